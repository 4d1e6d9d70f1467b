// Image files on Windows, through kernel32 alone: CreateFileA, GetFileSize,
// ReadFile, SetFilePointer, WriteFile and CloseHandle. The file is opened with
// share mode 0, so nobody (this library's other drive included) can open it
// again while the disk is in a drive. A directory cannot be opened this way,
// and a device or pipe reports no size or one below a disk information block.
//
// The write-back is not followed by FlushFileBuffers: the file is handed to
// the system's cache and reaches the device when the system writes it, as
// every other program's writes do.
#include <windows.h>

#include "disk/image_file.h"

namespace vorn {
namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

bool Rewind(HANDLE handle) {
  return SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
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
  if (!Rewind(handle)) return false;
  uint32_t done = 0;
  while (done < size) {
    DWORD put = 0;
    BOOL ok = WriteFile(handle, data + done, size - done, &put, nullptr);
    done += put;
    if (!ok || put == 0) return false;
  }
  return true;
}

void CloseImageFile(FileHandle file) { CloseHandle(Handle(file)); }

}  // namespace vorn
