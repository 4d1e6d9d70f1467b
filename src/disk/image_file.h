// The platform's file calls for image files, behind one small interface.
// image_file_posix.cpp and image_file_windows.cpp implement it; the build
// picks one. The disk code calls nothing else of the system.
#pragma once

#include <cstdint>

namespace vorn {

// An open image file. kNoFile (0) stands for none, so that a drive record
// that is all zero holds no file.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = 0;

// Opens an existing file (never creates one), for reading and writing when
// `writable`, else for reading only, and holds it without sharing until
// CloseImageFile: a second open of the same file, from this process or another,
// fails while it is held. The name goes to the system unchanged.
FileHandle OpenImageFile(const char* name, bool writable);

// The file's size in bytes; false when it cannot be had or does not fit 32 bits.
bool ImageFileSize(FileHandle file, uint32_t* size);

// Reads `size` bytes from the start of the file; the count of bytes read.
uint32_t ReadImageFile(FileHandle file, uint8_t* buffer, uint32_t size);

// Rewrites `size` bytes from the start of the file, retrying short writes, and
// flushes them to the device. False when the write or the flush failed.
bool RewriteImageFile(FileHandle file, const uint8_t* data, uint32_t size);

// Releases the file.
void CloseImageFile(FileHandle file);

}  // namespace vorn
