// Insert, eject and write-back of image files. An inserted image is read
// whole into memory and its file stays open, unshared, until the eject, which
// rewrites a modified image in place: a standard one, or an extended one that
// the real-disk model wrote. The controller reset that ends
// every insert and eject is added by the exports.
//
// The write-back cannot lose the new image: it is first saved whole, and
// flushed, in a new file beside the image file (NAME.saving, or NAME.saving.1
// to NAME.saving.99 when that is taken); then the image file is rewritten in
// place; then the copy is removed. A rewrite that fails keeps the copy as
// NAME.unsaved (numbered the same way); one that is cut short (the host killed,
// the power lost) leaves NAME.saving. Nothing applies either by itself. When
// the copy cannot be made (no room, no permission, every name taken) the image
// is rewritten in place all the same, as it would be without the copy.
//
// A standard image is written back as it is held, at the file's own length.
// An extended image is laid out anew in the extended form (tracks no command
// changed as the file held them) and the file takes the new length.
#include <cstring>
#include <new>

#include "disk/drive_record.h"

namespace vorn {
namespace {

void ReleaseImage(DriveRecord& drive) {
  delete[] drive.Image;
  delete[] drive.FileBytes;
  drive.Image = nullptr;
  delete[] drive.Pristine;
  drive.FileBytes = nullptr;
  drive.Pristine = nullptr;
  drive.ImageBytes = 0;
  drive.SlotRoom = 0;
}

// The names of the copy: the plain one, then the numbered ones.
constexpr uint32_t kCopyNames = 100;
constexpr char kSavingSuffix[] = ".saving";
constexpr char kUnsavedSuffix[] = ".unsaved";

struct Suffix {
  char text[kMaxSuffixLength + 1];
};

// `stem` for number 0, else `stem` "." number (1 to 99).
Suffix NumberedSuffix(const char* stem, uint32_t number) {
  Suffix suffix{};
  size_t length = std::strlen(stem);
  std::memcpy(suffix.text, stem, length);
  if (number > 0) {
    suffix.text[length++] = '.';
    if (number >= 10) suffix.text[length++] = static_cast<char>('0' + number / 10);
    suffix.text[length++] = static_cast<char>('0' + number % 10);
  }
  return suffix;
}
static_assert(sizeof kUnsavedSuffix - 1 + 3 <= kMaxSuffixLength);

// Saves the whole new image under the first free copy name; false when no
// copy could be made.
bool SaveCopy(const DriveRecord& drive, uint32_t size, Suffix* copy) {
  if (drive.Place == nullptr) return false;
  for (uint32_t number = 0; number < kCopyNames; ++number) {
    *copy = NumberedSuffix(kSavingSuffix, number);
    BesideResult result = SaveBeside(drive.Place, copy->text, drive.Image, size);
    if (result != BesideResult::kTaken) return result == BesideResult::kDone;
  }
  return false;
}

// Renames the copy to the first free NAME.unsaved name. When none is free, or
// the rename fails, it stays under its NAME.saving name, whole all the same.
void KeepCopy(const DriveRecord& drive, const Suffix& copy) {
  for (uint32_t number = 0; number < kCopyNames; ++number) {
    if (RenameBeside(drive.Place, copy.text, NumberedSuffix(kUnsavedSuffix, number).text) != BesideResult::kTaken)
      return;
  }
}

}  // namespace

void WriteBack(DriveRecord& drive) {
  if (drive.FileHandle == kNoFile || drive.WriteProtected || !drive.Dirty) return;
  uint32_t size = drive.FileBytes != nullptr ? LayOutExtendedFile(drive) : drive.ImageSize;
  Suffix copy{};
  bool saved = SaveCopy(drive, size, &copy);
  // Nothing can tell the host whether the rewrite failed: the copy is what
  // keeps the new image then. A file that keeps bytes past the new image's
  // end is no whole image either.
  bool rewritten = RewriteImageFile(drive.FileHandle, drive.Image, size) &&
                   (size == drive.ImageSize || SetImageFileLength(drive.FileHandle, size));
  drive.Dirty = 0;
  if (!saved) return;
  if (rewritten) {
    RemoveBeside(drive.Place, copy.text);
  } else {
    KeepCopy(drive, copy);
  }
}

void EjectImage(DriveRecord& drive) {
  ForgetLoadedTrack(drive);  // the image goes, or another comes: every insert begins here
  if (drive.FileHandle == kNoFile) return;
  WriteBack(drive);
  ReleaseImage(drive);
  CloseImagePlace(drive.Place);
  drive.Place = nullptr;
  CloseImageFile(drive.FileHandle);
  drive.FileHandle = kNoFile;
  drive.Inserted = 0;
}

void InsertImage(DriveRecord& drive, const char* file_name) {
  EjectImage(drive);
  drive.PerSectorLengths = 0;
  drive.Inserted = 0;
  drive.Dirty = 0;
  drive.WriteProtected = 0;
  std::memset(drive.TrackChanged, 0, sizeof drive.TrackChanged);

  FileHandle file = OpenImageFile(file_name, true);
  if (file == kNoFile) {
    drive.WriteProtected = 1;
    file = OpenImageFile(file_name, false);
    if (file == kNoFile) return;
  }
  drive.FileHandle = file;

  // A file too short for its disk information block is no disk image.
  if (!ImageFileSize(file, &drive.ImageSize) || drive.ImageSize < kDiskInfoSize) {
    EjectImage(drive);
    return;
  }
  drive.Image = new (std::nothrow) uint8_t[drive.ImageSize];
  if (drive.Image == nullptr) {
    EjectImage(drive);
    return;
  }
  drive.ImageBytes = drive.ImageSize;
  if (ReadImageFile(file, drive.Image, drive.ImageSize) != drive.ImageSize) {
    EjectImage(drive);
    return;
  }
  // The disk's identity for a save state: the file as read, before any rebuild.
  ImageHashOf(drive.Image, drive.ImageSize, drive.ImageHash);
  // An extended image that cannot be rebuilt cannot be addressed by track:
  // the insert is refused rather than leaving an unreadable disk in the drive.
  if (drive.Image[0] == kExtendedFormMark && !NormaliseExtendedImage(drive)) {
    EjectImage(drive);
    return;
  }
  std::memcpy(drive.DiskInfo, drive.Image, kDiskInfoSize);
  // The image as inserted, from which a save state brings back every track
  // slot it does not hold itself.
  if (!KeepPristineCopy(drive)) {
    EjectImage(drive);
    return;
  }
  std::memset(drive.TrackChanged, 0, sizeof drive.TrackChanged);
  // Only a disk that can be written back needs the place for its copy.
  if (!drive.WriteProtected) drive.Place = OpenImagePlace(file_name, file);
  drive.Inserted = 1;
  drive.DiskChanged = 1;
  drive.Dirty = 0;
}

uint32_t DiskInserted(const DriveRecord& drive) { return drive.Inserted; }

}  // namespace vorn
