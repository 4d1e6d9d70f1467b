// Insert, eject and write-back of image files. An inserted image is read
// whole into memory and its file stays open, unshared, until the eject, which
// rewrites a modified standard image in place. The controller reset that ends
// every insert and eject is added by the exports.
#include <cstring>
#include <new>

#include "disk/drive_record.h"

namespace vorn {
namespace {

void ReleaseImage(DriveRecord& drive) {
  delete[] drive.Image;
  drive.Image = nullptr;
  drive.ImageBytes = 0;
}

}  // namespace

void WriteBack(uint32_t drive_number) {
  DriveRecord& drive = SelectDrive(drive_number);
  if (drive.FileHandle == kNoFile || drive.WriteProtected || !drive.Dirty) return;
  // Nothing can tell the host that the write failed; the changes are then lost.
  RewriteImageFile(drive.FileHandle, drive.Image, drive.ImageSize);
  drive.Dirty = 0;
}

void EjectImage(uint32_t drive_number) {
  DriveRecord& drive = SelectDrive(drive_number);
  if (drive.FileHandle == kNoFile) return;
  WriteBack(drive_number);
  ReleaseImage(drive);
  CloseImageFile(drive.FileHandle);
  drive.FileHandle = kNoFile;
  drive.Inserted = 0;
}

void InsertImage(const char* file_name, uint32_t drive_number) {
  EjectImage(drive_number);
  DriveRecord& drive = SelectDrive(drive_number);
  drive.PerSectorLengths = 0;
  drive.Inserted = 0;
  drive.Dirty = 0;
  drive.WriteProtected = 0;

  FileHandle file = OpenImageFile(file_name, true);
  if (file == kNoFile) {
    drive.WriteProtected = 1;
    file = OpenImageFile(file_name, false);
    if (file == kNoFile) return;
  }
  drive.FileHandle = file;

  // A file too short for its disk information block is no disk image.
  if (!ImageFileSize(file, &drive.ImageSize) || drive.ImageSize < kDiskInfoSize) {
    EjectImage(drive_number);
    return;
  }
  drive.Image = new (std::nothrow) uint8_t[drive.ImageSize];
  if (drive.Image == nullptr) {
    EjectImage(drive_number);
    return;
  }
  drive.ImageBytes = drive.ImageSize;
  if (ReadImageFile(file, drive.Image, drive.ImageSize) != drive.ImageSize) {
    EjectImage(drive_number);
    return;
  }
  // An extended image that cannot be rebuilt cannot be addressed by track:
  // the insert is refused rather than leaving an unreadable disk in the drive.
  if (drive.Image[0] == kExtendedFormMark && !NormaliseExtendedImage(drive_number)) {
    EjectImage(drive_number);
    return;
  }
  drive.Inserted = 1;
  drive.DiskChanged = 1;
  std::memcpy(drive.DiskInfo, drive.Image, kDiskInfoSize);
  drive.Dirty = 0;
}

uint32_t DiskInserted(uint32_t drive_number) { return SelectDrive(drive_number).Inserted; }

}  // namespace vorn
