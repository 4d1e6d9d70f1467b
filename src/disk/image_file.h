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

// Makes the file `size` bytes long, cutting off what lies past it, and
// flushes that to the device. False when it failed.
bool SetImageFileLength(FileHandle file, uint32_t size);

// Releases the file.
void CloseImageFile(FileHandle file);

// ---- files beside an image file --------------------------------------------
// A write-back first saves the whole new image in a new file beside the image
// file (its directory, its name with a suffix such as ".saving"), so that a
// rewrite that fails or is cut short cannot lose it.

// Where those files are made: the image file's directory and its name there,
// taken when the disk goes in, so that a later change of the host's working
// directory does not move them. It holds the room for every name built from
// it, so that a write-back allocates nothing.
struct ImagePlace;

// The longest suffix the calls below take, without its terminating zero.
constexpr uint32_t kMaxSuffixLength = 15;

// The place of the image file `name`, which `file` holds open; none when it
// cannot be had (the write-back then rewrites the image without a copy).
ImagePlace* OpenImagePlace(const char* name, FileHandle file);

// Releases the place (none is allowed).
void CloseImagePlace(ImagePlace* place);

// What a call on a name beside the image did.
enum class BesideResult {
  kDone,
  kTaken,   // a file of the (target) name exists; nothing was touched
  kFailed,  // anything else went wrong; nothing is left of the attempt
};

// Creates the file of the image's name plus `suffix`, never replacing one that
// exists, writes `size` bytes of `data` into it (retrying short writes) and
// flushes it, and the directory entry where the system has that, to the
// device. A file that was created but could not be written whole is removed.
BesideResult SaveBeside(ImagePlace* place, const char* suffix, const uint8_t* data, uint32_t size);

// Renames the file of suffix `from` to that of suffix `to`, never replacing a
// file that exists (kTaken), and flushes the directory where the system can.
BesideResult RenameBeside(ImagePlace* place, const char* from, const char* to);

// Removes the file of the image's name plus `suffix`.
void RemoveBeside(ImagePlace* place, const char* suffix);

}  // namespace vorn
