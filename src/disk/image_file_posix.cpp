// Image files on POSIX systems. The file is held without sharing by an
// exclusive, non-blocking flock on its open file description: another open of
// the same file that asks for the lock (this library's other drive, or a
// second copy of it in another program) fails while the disk is in a drive.
//
// The files beside an image are made through a descriptor of its directory,
// opened at insert, and flushed with it: a new file's directory entry is only
// durable once the directory is. Keeping a copy renames it without replacing
// anything: renameat2 with RENAME_NOREPLACE where the system has it (Linux),
// else, and where the file system refuses that flag, a hard link to the new
// name (which fails when the name exists) and the removal of the old one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "disk/image_file.h"

namespace vorn {
namespace {

// A handle is the descriptor plus one, so that 0 stays "no file".
int Descriptor(FileHandle file) { return static_cast<int>(file - 1); }

// Writes `size` bytes from offset 0, retrying short and interrupted writes.
bool WriteWhole(int fd, const uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t put = pwrite(fd, data + done, size - done, done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<uint32_t>(put);
  }
  return true;
}

}  // namespace

struct ImagePlace {
  int directory;   // the image file's directory
  bool flushable;  // opened for reading, so that fsync can flush its entries
  mode_t mode;     // permissions of new files: the image file's read and write bits
  uint32_t length; // of the image file's name in the directory
  char* from;      // that name, with room for a suffix after it
  char* to;        // the same, for the target of a rename
};

FileHandle OpenImageFile(const char* name, bool writable) {
  if (name == nullptr) return kNoFile;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  // Only regular files are kept, for which the flag changes nothing.
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do {
    fd = open(name, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return kNoFile;
  }
  int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return static_cast<FileHandle>(fd) + 1;
}

bool ImageFileSize(FileHandle file, uint32_t* size) {
  struct stat info;
  if (fstat(Descriptor(file), &info) != 0) return false;
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) >= 0xFFFFFFFFull) return false;
  *size = static_cast<uint32_t>(info.st_size);
  return true;
}

uint32_t ReadImageFile(FileHandle file, uint8_t* buffer, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t got = pread(Descriptor(file), buffer + done, size - done, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

bool RewriteImageFile(FileHandle file, const uint8_t* data, uint32_t size) {
  int fd = Descriptor(file);
  return WriteWhole(fd, data, size) && fsync(fd) == 0;
}

bool SetImageFileLength(FileHandle file, uint32_t size) {
  int fd = Descriptor(file);
  int result;
  do {
    result = ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 && fsync(fd) == 0;
}

void CloseImageFile(FileHandle file) { close(Descriptor(file)); }

// ---- files beside an image file --------------------------------------------

namespace {

int OpenDirectory(const char* name, int extra) {
  int fd;
  do {
    fd = open(name, O_DIRECTORY | O_CLOEXEC | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The image's name with `suffix` after it, in `buffer`; none for a suffix too long.
const char* Named(const ImagePlace& place, char* buffer, const char* suffix) {
  size_t length = std::strlen(suffix);
  if (length > kMaxSuffixLength) return nullptr;
  std::memcpy(buffer + place.length, suffix, length + 1);
  return buffer;
}

// A failed flush of the directory is not fatal: the entry is then as durable
// as the system makes it by itself.
void FlushDirectory(const ImagePlace& place) {
  if (place.flushable) fsync(place.directory);
}

}  // namespace

ImagePlace* OpenImagePlace(const char* name, FileHandle file) {
  if (name == nullptr) return nullptr;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  size_t length = std::strlen(base);
  struct stat info;
  if (length == 0 || length > 0xFFFF || fstat(Descriptor(file), &info) != 0) return nullptr;

  // The directory: ".", "/", or the name up to its last slash.
  int directory = -1;
  bool flushable = true;
  {
    size_t dir_length = slash == nullptr ? 0 : (slash == name ? 1 : static_cast<size_t>(slash - name));
    char* dir_name = new (std::nothrow) char[dir_length + 2];
    if (dir_name == nullptr) return nullptr;
    if (slash == nullptr) {
      std::memcpy(dir_name, ".", 2);
    } else {
      std::memcpy(dir_name, name, dir_length);
      dir_name[dir_length] = 0;
    }
    directory = OpenDirectory(dir_name, O_RDONLY);
#ifdef O_PATH
    // A directory that may be searched but not read still takes new files.
    if (directory < 0 && errno == EACCES) {
      directory = OpenDirectory(dir_name, O_PATH);
      flushable = false;
    }
#endif
    delete[] dir_name;
  }
  if (directory < 0) return nullptr;

  size_t room = length + kMaxSuffixLength + 1;
  ImagePlace* place = new (std::nothrow) ImagePlace{directory, flushable, static_cast<mode_t>(info.st_mode & 0666),
                                                    static_cast<uint32_t>(length), nullptr, nullptr};
  if (place != nullptr) {
    place->from = new (std::nothrow) char[room];
    place->to = new (std::nothrow) char[room];
  }
  if (place == nullptr || place->from == nullptr || place->to == nullptr) {
    CloseImagePlace(place);
    if (place == nullptr) close(directory);
    return nullptr;
  }
  std::memcpy(place->from, base, length);
  std::memcpy(place->to, base, length);
  return place;
}

void CloseImagePlace(ImagePlace* place) {
  if (place == nullptr) return;
  close(place->directory);
  delete[] place->from;
  delete[] place->to;
  delete place;
}

BesideResult SaveBeside(ImagePlace* place, const char* suffix, const uint8_t* data, uint32_t size) {
  const char* name = Named(*place, place->from, suffix);
  if (name == nullptr) return BesideResult::kFailed;
  int fd;
  do {
    fd = openat(place->directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, place->mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EEXIST ? BesideResult::kTaken : BesideResult::kFailed;
  bool saved = WriteWhole(fd, data, size) && fsync(fd) == 0;
  close(fd);
  if (!saved) {
    unlinkat(place->directory, name, 0);
    return BesideResult::kFailed;
  }
  FlushDirectory(*place);
  return BesideResult::kDone;
}

BesideResult RenameBeside(ImagePlace* place, const char* from, const char* to) {
  const char* old_name = Named(*place, place->from, from);
  const char* new_name = Named(*place, place->to, to);
  if (old_name == nullptr || new_name == nullptr) return BesideResult::kFailed;
#ifdef RENAME_NOREPLACE
  if (renameat2(place->directory, old_name, place->directory, new_name, RENAME_NOREPLACE) == 0) {
    FlushDirectory(*place);
    return BesideResult::kDone;
  }
  if (errno == EEXIST) return BesideResult::kTaken;
  // Only a file system or kernel without the flag falls back to the link.
  if (errno != EINVAL && errno != ENOSYS) return BesideResult::kFailed;
#endif
  if (linkat(place->directory, old_name, place->directory, new_name, 0) != 0)
    return errno == EEXIST ? BesideResult::kTaken : BesideResult::kFailed;
  unlinkat(place->directory, old_name, 0);
  FlushDirectory(*place);
  return BesideResult::kDone;
}

void RemoveBeside(ImagePlace* place, const char* suffix) {
  const char* name = Named(*place, place->from, suffix);
  if (name != nullptr) unlinkat(place->directory, name, 0);
}

}  // namespace vorn
