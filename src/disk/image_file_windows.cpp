// Image files on Windows, through kernel32 alone: CreateFileA, GetFileSize,
// ReadFile, SetFilePointer, WriteFile, SetEndOfFile, FlushFileBuffers and
// CloseHandle. The
// file is opened with share mode 0, so nobody (this library's other drive
// included) can open it again while the disk is in a drive. A directory cannot
// be opened this way, and a device or pipe reports no size or one below a disk
// information block. A write-back is flushed to the device before the eject
// returns.
//
// The files beside an image are named from its full name (GetFullPathNameA
// at insert, so that the host's later changes of the current directory, which
// the common file dialogs make, do not move them), created with CREATE_NEW,
// renamed with MoveFileA (which never replaces a file) and removed with
// DeleteFileA; GetLastError tells a name that is taken from other failures.
// NTFS keeps its directory entries itself: there is no directory to flush.
#include <windows.h>

#include <cstring>
#include <new>

#include "disk/image_file.h"

namespace vorn {
namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

bool Rewind(HANDLE handle) {
  return SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// Writes `size` bytes at the file position, retrying short writes.
bool WriteWhole(HANDLE handle, const uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    DWORD put = 0;
    BOOL ok = WriteFile(handle, data + done, size - done, &put, nullptr);
    done += put;
    if (!ok || put == 0) return false;
  }
  return true;
}

bool NameTaken() {
  DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

}  // namespace

FileHandle OpenImageFile(const char* name, bool writable) {
  if (name == nullptr) return kNoFile;
  DWORD access = writable ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  HANDLE handle = CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // No open file is ever null, so kNoFile cannot collide with a real handle.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kNoFile;
  return reinterpret_cast<FileHandle>(handle);
}

bool ImageFileSize(FileHandle file, uint32_t* size) {
  // The high half is asked for only to refuse a file of 4 GiB or more, which
  // the 32-bit image size cannot describe.
  DWORD high = 0;
  DWORD low = GetFileSize(Handle(file), &high);
  if (low == INVALID_FILE_SIZE || high != 0) return false;
  *size = low;
  return true;
}

uint32_t ReadImageFile(FileHandle file, uint8_t* buffer, uint32_t size) {
  HANDLE handle = Handle(file);
  if (!Rewind(handle)) return 0;
  uint32_t done = 0;
  while (done < size) {
    DWORD got = 0;
    BOOL ok = ReadFile(handle, buffer + done, size - done, &got, nullptr);
    done += got;  // the count holds what was read, also when the call fails
    if (!ok || got == 0) break;
  }
  return done;
}

bool RewriteImageFile(FileHandle file, const uint8_t* data, uint32_t size) {
  HANDLE handle = Handle(file);
  return Rewind(handle) && WriteWhole(handle, data, size) && FlushFileBuffers(handle);
}

bool SetImageFileLength(FileHandle file, uint32_t size) {
  HANDLE handle = Handle(file);
  return SetFilePointer(handle, static_cast<LONG>(size), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         SetEndOfFile(handle) && FlushFileBuffers(handle);
}

void CloseImageFile(FileHandle file) { CloseHandle(Handle(file)); }

// ---- files beside an image file --------------------------------------------

struct ImagePlace {
  uint32_t length;  // of the image file's full name
  char* from;       // that name, with room for a suffix after it
  char* to;         // the same, for the target of a rename
};

namespace {

// The image's full name with `suffix` after it, in `buffer`; none for a suffix too long.
const char* Named(const ImagePlace& place, char* buffer, const char* suffix) {
  size_t length = std::strlen(suffix);
  if (length > kMaxSuffixLength) return nullptr;
  std::memcpy(buffer + place.length, suffix, length + 1);
  return buffer;
}

}  // namespace

ImagePlace* OpenImagePlace(const char* name, FileHandle) {
  if (name == nullptr) return nullptr;
  DWORD need = GetFullPathNameA(name, 0, nullptr, nullptr);  // with the terminating zero
  if (need == 0 || need > 0x10000) return nullptr;
  DWORD room = need + kMaxSuffixLength;
  ImagePlace* place = new (std::nothrow) ImagePlace{0, nullptr, nullptr};
  if (place == nullptr) return nullptr;
  place->from = new (std::nothrow) char[room];
  place->to = new (std::nothrow) char[room];
  DWORD length = place->from == nullptr ? 0 : GetFullPathNameA(name, need, place->from, nullptr);
  if (place->to == nullptr || length == 0 || length >= need) {
    CloseImagePlace(place);
    return nullptr;
  }
  place->length = length;
  std::memcpy(place->to, place->from, length);
  return place;
}

void CloseImagePlace(ImagePlace* place) {
  if (place == nullptr) return;
  delete[] place->from;
  delete[] place->to;
  delete place;
}

BesideResult SaveBeside(ImagePlace* place, const char* suffix, const uint8_t* data, uint32_t size) {
  const char* name = Named(*place, place->from, suffix);
  if (name == nullptr) return BesideResult::kFailed;
  HANDLE handle = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return NameTaken() ? BesideResult::kTaken : BesideResult::kFailed;
  bool saved = WriteWhole(handle, data, size) && FlushFileBuffers(handle);
  CloseHandle(handle);
  if (!saved) {
    DeleteFileA(name);
    return BesideResult::kFailed;
  }
  return BesideResult::kDone;
}

BesideResult RenameBeside(ImagePlace* place, const char* from, const char* to) {
  const char* old_name = Named(*place, place->from, from);
  const char* new_name = Named(*place, place->to, to);
  if (old_name == nullptr || new_name == nullptr) return BesideResult::kFailed;
  if (MoveFileA(old_name, new_name)) return BesideResult::kDone;
  return NameTaken() ? BesideResult::kTaken : BesideResult::kFailed;
}

void RemoveBeside(ImagePlace* place, const char* suffix) {
  const char* name = Named(*place, place->from, suffix);
  if (name != nullptr) DeleteFileA(name);
}

}  // namespace vorn
