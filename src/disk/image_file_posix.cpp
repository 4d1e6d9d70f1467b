// Image files on POSIX systems. The file is held without sharing by an
// exclusive, non-blocking flock on its open file description: another open of
// the same file that asks for the lock (this library's other drive, or a
// second copy of it in another program) fails while the disk is in a drive.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disk/image_file.h"

namespace vorn {
namespace {

// A handle is the descriptor plus one, so that 0 stays "no file".
int Descriptor(FileHandle file) { return static_cast<int>(file - 1); }

}  // namespace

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
  uint32_t done = 0;
  while (done < size) {
    ssize_t put = pwrite(fd, data + done, size - done, done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<uint32_t>(put);
  }
  return fsync(fd) == 0;
}

void CloseImageFile(FileHandle file) { close(Descriptor(file)); }

}  // namespace vorn
