// Insert, eject and write-back of image files, and disks from the host's
// memory. An inserted image is read whole into memory and its file stays
// open, unshared, until the eject, which rewrites a modified image in place:
// a standard one, or an extended one that the real-disk model wrote; a flush
// does the same at any time and leaves the disk in the drive. The controller
// reset that ends every insert and eject is added by the exports.
//
// A disk from memory is the host's bytes, copied: it has no file, and its
// eject writes nothing. The host takes its changes with HostImage, which
// gives what a write-back would write.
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
// changed as the file held them) and the file takes the new length; before
// its file is first rewritten, the file as it was is kept beside it as
// NAME.orig (never replacing one), unless the host turned that off: a guest
// that formats over a protected original cannot take the original with it.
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
constexpr char kOriginalSuffix[] = ".orig";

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
bool SaveCopy(const DriveRecord& drive, const uint8_t* image, uint32_t size, Suffix* copy) {
  if (drive.Place == nullptr) return false;
  for (uint32_t number = 0; number < kCopyNames; ++number) {
    *copy = NumberedSuffix(kSavingSuffix, number);
    BesideResult result = SaveBeside(drive.Place, copy->text, image, size);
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

// The file as inserted, beside it, before an extended image's file is first
// rewritten; an existing NAME.orig (from this insert or an earlier one) is
// never replaced. A copy that cannot be made does not stop the rewrite.
void KeepOriginal(const DriveRecord& drive) {
  if (drive.SkipOriginal || !drive.PerSectorLengths || drive.FileBytes == nullptr || drive.Place == nullptr) return;
  SaveBeside(drive.Place, kOriginalSuffix, drive.FileBytes, drive.ImageSize);
}

// Rewrites the file with `size` bytes of `image`, guarded by the copy beside it.
WriteBackResult Rewrite(DriveRecord& drive, const uint8_t* image, uint32_t size) {
  KeepOriginal(drive);
  Suffix copy{};
  bool saved = SaveCopy(drive, image, size, &copy);
  // A file that keeps bytes past the new image's end is no whole image.
  bool rewritten = RewriteImageFile(drive.FileHandle, image, size) &&
                   (size == drive.FileLength || SetImageFileLength(drive.FileHandle, size));
  drive.Rewritten = 1;
  // After a failure the file's length is not known: the next rewrite sets it.
  drive.FileLength = rewritten ? size : kUnknownFileLength;
  drive.Saved = rewritten ? 1 : 0;
  if (!saved) return rewritten ? WriteBackResult::kWritten : WriteBackResult::kFailed;
  if (rewritten) {
    RemoveBeside(drive.Place, copy.text);
    return WriteBackResult::kWritten;
  }
  KeepCopy(drive, copy);
  return WriteBackResult::kKeptBeside;
}

// Whether the drive holds changes its file lacks.
bool HasUnsavedChanges(const DriveRecord& drive) {
  return drive.Inserted && !drive.WriteProtected && drive.Dirty && !drive.Saved;
}

// The drive to its state before an insert: empty, every flag of the last disk gone.
void ClearForInsert(DriveRecord& drive) {
  drive.PerSectorLengths = 0;
  drive.Inserted = 0;
  drive.Dirty = 0;
  drive.Saved = 0;
  drive.Rewritten = 0;
  drive.WriteProtected = 0;
  std::memset(drive.TrackChanged, 0, sizeof drive.TrackChanged);
}

// The rest of an insert once drive.Image holds the ImageSize bytes of the
// disk; false when the image cannot be used (the caller ejects).
bool SettleImage(DriveRecord& drive, bool from_memory) {
  drive.ImageBytes = drive.ImageSize;
  drive.FileLength = drive.ImageSize;
  // The disk's identity for a save state: the bytes as inserted, before any rebuild.
  ImageHashOf(drive.Image, drive.ImageSize, drive.ImageHash);
  // An extended image that cannot be rebuilt cannot be addressed by track:
  // the insert is refused rather than leaving an unreadable disk in the drive.
  if (drive.Image[0] == kExtendedFormMark && !NormaliseExtendedImage(drive, from_memory)) return false;
  std::memcpy(drive.DiskInfo, drive.Image, kDiskInfoSize);
  // The image as inserted, from which a save state brings back every track
  // slot it does not hold itself.
  if (!KeepPristineCopy(drive)) return false;
  std::memset(drive.TrackChanged, 0, sizeof drive.TrackChanged);
  return true;
}

void FinishInsert(DriveRecord& drive) {
  drive.Inserted = 1;
  drive.DiskChanged = 1;
  drive.Dirty = 0;
}

}  // namespace

void WriteBack(DriveRecord& drive) {
  if (drive.FileHandle == kNoFile || !HasUnsavedChanges(drive)) return;
  // The eject lays an extended image out in its own buffer: the slots are not needed after it.
  uint32_t size = drive.PerSectorLengths ? LayOutExtendedFile(drive, drive.Image) : drive.ImageSize;
  Rewrite(drive, drive.Image, size);
}

WriteBackResult FlushImage(DriveRecord& drive) {
  if (drive.Inserted && drive.FileHandle == kNoFile) return WriteBackResult::kNoFile;
  if (!HasUnsavedChanges(drive)) return WriteBackResult::kWritten;
  if (!drive.PerSectorLengths) return Rewrite(drive, drive.Image, drive.ImageSize);
  // The disk stays in the drive: its slots must stay as they are, so the
  // extended layout goes to a buffer of its own, for this flush only.
  uint32_t size = ExtendedFileSize(drive);
  uint8_t* laid_out = new (std::nothrow) uint8_t[size];
  if (laid_out == nullptr) return WriteBackResult::kNoMemory;
  LayOutExtendedFile(drive, laid_out);
  WriteBackResult result = Rewrite(drive, laid_out, size);
  delete[] laid_out;
  return result;
}

void EjectImage(DriveRecord& drive) {
  ForgetLoadedTrack(drive);  // the image goes, or another comes: every insert begins here
  if (drive.FileHandle == kNoFile && drive.Image == nullptr) return;
  WriteBack(drive);
  ReleaseImage(drive);
  CloseImagePlace(drive.Place);
  drive.Place = nullptr;
  if (drive.FileHandle != kNoFile) CloseImageFile(drive.FileHandle);
  drive.FileHandle = kNoFile;
  drive.Inserted = 0;
  // An empty drive holds no changes.
  drive.Dirty = 0;
  drive.Saved = 0;
  drive.Rewritten = 0;
}

void InsertImage(DriveRecord& drive, const char* file_name) {
  EjectImage(drive);
  ClearForInsert(drive);

  FileHandle file = OpenImageFile(file_name, true);
  if (file == kNoFile) {
    drive.WriteProtected = 1;
    file = OpenImageFile(file_name, false);
    if (file == kNoFile) return;
  }
  drive.FileHandle = file;

  // A file too short for its disk information block is no disk image.
  if (!ImageFileSize(file, &drive.ImageSize) || drive.ImageSize < kDiskInfoSize) return EjectImage(drive);
  drive.Image = new (std::nothrow) uint8_t[drive.ImageSize];
  if (drive.Image == nullptr) return EjectImage(drive);
  if (ReadImageFile(file, drive.Image, drive.ImageSize) != drive.ImageSize) return EjectImage(drive);
  if (!SettleImage(drive, false)) return EjectImage(drive);
  // Only a disk that can be written back needs the place for its copy.
  if (!drive.WriteProtected) drive.Place = OpenImagePlace(file_name, file);
  FinishInsert(drive);
}

bool InsertImageBytes(DriveRecord& drive, const uint8_t* bytes, size_t size, bool read_only) {
  EjectImage(drive);
  ClearForInsert(drive);
  drive.WriteProtected = read_only ? 1 : 0;
  // The limits of a file: its disk information block at least, a 32-bit size.
  if (bytes == nullptr || size < kDiskInfoSize || size >= kUnknownFileLength) return false;
  drive.ImageSize = static_cast<uint32_t>(size);
  drive.Image = new (std::nothrow) uint8_t[drive.ImageSize];
  if (drive.Image == nullptr) return false;
  std::memcpy(drive.Image, bytes, drive.ImageSize);
  if (!SettleImage(drive, true)) {
    EjectImage(drive);
    return false;
  }
  FinishInsert(drive);
  return true;
}

size_t HostImage(DriveRecord& drive, uint8_t* out, size_t room) {
  if (!drive.Inserted) return 0;
  size_t size = drive.ImageSize;
  if (!drive.PerSectorLengths) {
    if (out != nullptr && room >= size) std::memcpy(out, drive.Image, size);
  } else if (drive.Dirty) {
    // Changed (a rewrite, or a state loaded after one, keeps Dirty set): as
    // the write-back lays it out.
    size = ExtendedFileSize(drive);
    if (out != nullptr && room >= size) LayOutExtendedFile(drive, out);
  } else if (out != nullptr && room >= size) {
    // Unchanged: the bytes as inserted; a read-only file is read again, as
    // nothing is kept of it but the rebuilt tracks.
    if (drive.FileBytes != nullptr) {
      std::memcpy(out, drive.FileBytes, size);
    } else if (ReadImageFile(drive.FileHandle, out, drive.ImageSize) != drive.ImageSize) {
      return 0;
    }
  }
  // The host now holds the changes of a disk from memory: that is its write-back.
  if (drive.FileHandle == kNoFile && out != nullptr && room >= size && drive.Dirty) {
    drive.Rewritten = 1;
    drive.Saved = 1;
  }
  return size;
}

uint32_t DiskInserted(const DriveRecord& drive) { return drive.Inserted; }

bool DiskUnsaved(const DriveRecord& drive) { return HasUnsavedChanges(drive); }

}  // namespace vorn
