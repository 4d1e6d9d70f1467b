// The two drives, the DSK image layout, and the track access through which
// every data command reaches an image. Nothing here knows of ports or phases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/image_file.h"

namespace vorn {

// ---- image layout ----------------------------------------------------------

constexpr uint32_t kDiskInfoSize = 0x100;      // the disk information block
constexpr uint32_t kDiskInfoTracks = 0x30;     // number of tracks
constexpr uint32_t kDiskInfoSides = 0x31;      // number of sides; 2 is double-sided
constexpr uint32_t kDiskInfoTrackSize = 0x32;  // standard form: bytes per track block (16-bit)
constexpr uint32_t kDiskInfoSizeTable = 0x34;  // extended form: one byte per track, size / 256
constexpr uint8_t kExtendedFormMark = 0x45;    // 'E': first byte of an extended image

// A valid track block begins with "Track-Info" and CR LF; only the ten
// letters are checked, the line end is written with them.
constexpr char kTrackHeader[12] = {'T', 'r', 'a', 'c', 'k', '-', 'I', 'n', 'f', 'o', '\r', '\n'};
constexpr uint32_t kTrackSignatureLength = 10;
constexpr uint32_t kTrackSizeCode = 0x14;    // N of the track, for the standard sector size
constexpr uint32_t kTrackSectorCount = 0x15; // entries in the sector information list
constexpr uint32_t kTrackGapLength = 0x16;   // GAP#3: the gap 3 length the track was formatted with
constexpr uint32_t kTrackSectorList = 0x18;  // the first SectorInfo
constexpr uint32_t kTrackInfoSize = 0x100;   // the track information block; data follow it
constexpr uint32_t kTrackBufferSize = kTrackInfoSize + 32768;

// Track slots: the place of each track block in the image, cylinder by
// cylinder (and side by side on a double-sided disk). 256 cylinders of two
// sides at most.
constexpr uint32_t kMaxTrackSlots = 512;

// The identity of an image as inserted: SHA-256 of the file's bytes.
constexpr uint32_t kImageHashSize = 32;

// One entry of a track's sector information list, as stored in the image.
struct SectorInfo {
  uint8_t C, H, R, N;  // the sector's ID field
  uint8_t ST1, ST2;    // status bits stored with the sector
  uint8_t DataLengthLow, DataLengthHigh;  // extended form: bytes stored for the sector

  uint16_t DataLength() const { return static_cast<uint16_t>(DataLengthLow | DataLengthHigh << 8); }
};
static_assert(sizeof(SectorInfo) == 8);

// ---- the track stream (track_stream.cpp) -----------------------------------

// A double-density drive: MFM at 250 kbit/s, 300 revolutions a minute. One
// revolution is 200 ms and holds 6250 bytes, 32 us each.
constexpr uint32_t kRevolutionBytes = 6250;
constexpr uint32_t kStreamByteMicroseconds = 32;
constexpr uint32_t kRevolutionMicroseconds = kRevolutionBytes * kStreamByteMicroseconds;

// The IBM System 34 double-density layout (the one the controller's FORMAT
// TRACK writes): gap 4a of 80 bytes 0x4E after the index, 12 sync bytes 0x00
// before every mark, the index mark C2 C2 C2 FC, gap 1 of 50 bytes, then per
// sector the ID field (A1 A1 A1 FE, C H R N, CRC), gap 2 of 22 bytes (the
// chip's WRITE DATA lays the data field that far after the ID), the data field
// (A1 A1 A1 FB or F8, the data, CRC), gap 3 of the track's GPL; gap 4b fills
// the revolution. A track that does not fit shortens gap 3, then gaps 4a and
// 1, to kStreamMinimumGap bytes each; gap 2 and the sync fields stay.
constexpr uint32_t kStreamGap4a = 80;
constexpr uint32_t kStreamGap1 = 50;
constexpr uint32_t kStreamGap2 = 22;
constexpr uint32_t kStreamMinimumGap = 4;
constexpr uint32_t kStreamSync = 12;
constexpr uint32_t kStreamMarkBytes = 4;  // three A1 (or C2) with a missing clock bit, and the mark byte
constexpr uint32_t kStreamCrcBytes = 2;
constexpr uint8_t kStreamGapByte = 0x4E;
constexpr uint8_t kStreamIdMark = 0xFE, kStreamDataMark = 0xFB, kStreamDeletedMark = 0xF8, kStreamIndexMark = 0xFC;

// A list has at most 255 entries (its count is one byte).
constexpr uint32_t kMaxStreamSectors = 255;
// The longest stream: every gap at its minimum, every entry with its fields,
// and all the data a TrackBuffer can hold.
constexpr uint32_t kStreamSectorFields =
    2 * (kStreamSync + kStreamMarkBytes + kStreamCrcBytes) + 4 + kStreamGap2 + kStreamMinimumGap;
constexpr uint32_t kTrackStreamSize = 2 * kStreamMinimumGap + kStreamSync + kStreamMarkBytes +
                                      kMaxStreamSectors * kStreamSectorFields + (kTrackBufferSize - kTrackInfoSize);

// Where one listed sector lies in the stream, in bytes from the index. A
// field cut by the end of the revolution ends there.
struct StreamSector {
  uint32_t IdField;    // the first sync byte of its ID field
  uint32_t IdEnd;      // the byte after the ID field's CRC
  uint32_t DataField;  // the first sync byte of its data field (where it would lie, with no data mark)
  uint32_t DataFirst;  // its first data byte (the first stored byte, with no data mark)
  uint32_t DataEnd;    // the byte after the data field's CRC (after the stored bytes, with no data mark)
  uint8_t HasDataMark; // a data address mark follows the ID; clear when the image stores MD
};

// The track as the drive laid it down, from the block in the TrackBuffer.
struct TrackStream {
  uint8_t Built;       // the stream is that of the block in the TrackBuffer now
  uint8_t ClockPhase;  // bytes past the index are read in the clock-bit phase
  uint16_t Sectors;    // entries of the list laid down, in list order
  uint32_t Length;     // bytes laid down (Revolution, or more when a field runs over the index)
  uint32_t Revolution; // bytes from index to index: 6250; when the fields need more, Length, or where a
                       // field's stored bytes show the next revolution begin (5738 on)
  uint8_t Gap4a, Gap1, Gap3;  // the gap lengths laid down (gap 4a from the index, gap 1, gap 3 after each data field)
  StreamSector Sector[kMaxStreamSectors];
  uint8_t Bytes[kTrackStreamSize];                 // the bytes as the drive reads them in the data phase
  uint8_t MissingClock[(kTrackStreamSize + 7) / 8];  // bit set: a mark byte written without one clock bit
};

// ---- the drive record ------------------------------------------------------

struct DriveRecord {
  uint8_t Inserted;          // an image is loaded in the drive
  uint8_t Dirty;             // the guest stored into the disk since insert (or its file was rewritten, then a state loaded)
  uint8_t Saved;             // the file, or the host for a disk from memory, holds the image as it stands: set by a flush, cleared by a store
  uint8_t Rewritten;         // the file was rewritten, or the host handed the image, since insert
  uint8_t SkipOriginal;      // the host's choice: no NAME.orig beside an extended image's file at its first rewrite
  ::vorn::FileHandle FileHandle;  // the image file, held open while the disk is in; kNoFile when none
  ImagePlace* Place;         // where a write-back's copy is made, beside the image file; none when it cannot be
  uint8_t* Image;            // the image in memory; none when no image is held
  uint32_t ImageSize;        // size of the image file (or the host's bytes) when it was inserted
  uint32_t FileLength;       // the image file's length now: ImageSize at insert, the new length after each rewrite
  uint32_t ImageBytes;       // bytes of Image that hold the disk (ImageSize, or the slots of a rebuilt image)
  uint8_t WriteProtected;    // the file opened for reading only, or host's bytes given read-only: no writes accepted, never written back
  uint8_t PerSectorLengths;  // extended form: each sector's data take its own data length
  const uint8_t* FileBytes;  // extended image, writable or from memory: the bytes as inserted, unchanged until eject; else none
  uint32_t SlotRoom;         // writable extended image: bytes between track slots, room for a block to grow; else 0
  uint8_t DiskChanged;       // a disk was inserted and SENSE INTERRUPT STATUS has not told yet
  uint8_t Cylinder;          // the cylinder under the head
  uint8_t Head;              // the selected side, 0 or 1
  uint8_t Position;          // list index of the sector that passed under the head last; 0xFF before the first
  uint8_t SeekDone;          // a SEEK or RECALIBRATE waits to be reported
  uint8_t SeekStatus;        // the ST0 bits of that seek: SE, with IC 01 when SEEK stopped at the last track
  uint8_t TrackLoaded;       // TrackBuffer holds the block at LoadedCylinder and LoadedHead as the image holds it
  uint8_t LoadedCylinder;    // the cylinder and side of that block
  uint8_t LoadedHead;
  uint8_t DiskInfo[kDiskInfoSize];        // the image's disk information block, taken at insert
  uint32_t TrackBufferFilled;  // TrackBuffer bytes from here on are all zero
  uint8_t TrackBuffer[kTrackBufferSize];  // the track block the current command works on
  uint8_t TrackChanged[kMaxTrackSlots];   // the slot was stored into by a command since insert
  uint8_t ImageHash[kImageHashSize];      // SHA-256 of the file's bytes as read at insert, before any rebuild
  uint8_t* Pristine;         // the slots as they stood at the end of insert (pristine_copy.cpp); none when no image
  TrackStream Stream;        // the loaded block as the drive laid it down; built at its first use after a load
};

// ---- track_access.cpp ------------------------------------------------------

// Bytes in one track block, as the disk information block gives it.
uint32_t TrackSize(const DriveRecord& drive);

// Index of the track block under the head: Cylinder * sides + Head, sides 2
// when the disk information block says 2, else 1 (and Head not counted).
uint32_t TrackSlot(const DriveRecord& drive);

// Offset in the image of the track block under the head.
uint32_t LocateTrack(const DriveRecord& drive);

// The slot of the block LoadTrack copied last (LoadedCylinder, LoadedHead),
// whether or not the TrackBuffer still holds it.
uint32_t LoadedTrackSlot(const DriveRecord& drive);

// Slots the disk can address: 512 on a double-sided disk, else 256.
uint32_t TrackSlotCount(const DriveRecord& drive);

// Offset in the image of a slot's block: slots lie SlotRoom bytes apart on a
// writable extended image, else the track size.
uint32_t SlotOffset(const DriveRecord& drive, uint32_t slot);

// Bytes of a slot's block that a load takes and the track access ever reads
// (StoredTrackLength of that slot): everything a read or a write-back can see
// of it.
uint32_t SlotLength(const DriveRecord& drive, uint32_t slot);

// The same for a slot whose block would be `block`, of which only the first
// `known` bytes are looked at, changed since insert or not as `changed` says:
// for a slot's bytes taken from elsewhere before they are put in place. An
// end that lies past the known bytes counts as lying at known + 1.
uint32_t SlotLengthOf(const DriveRecord& drive, uint32_t slot, bool changed, const uint8_t* block, uint32_t known);

// Bytes of the track block under the head that the image holds and the
// TrackBuffer can take: what LoadTrack reads.
uint32_t StoredTrackLength(const DriveRecord& drive);

// The room the block under the head may fill when it is stored: the slot of a
// writable extended image (within the TrackBuffer), else what LoadTrack reads.
uint32_t TrackRoom(const DriveRecord& drive);

// Where the sector data of an extended block end by its own list (entries'
// lengths after the data start), at most `limit`.
uint32_t ExtendedBlockEnd(const uint8_t* block, uint32_t limit);

// Makes the TrackBuffer hold the track block under the head: copies it from
// the image, unless the buffer holds that block already, unchanged since it
// was copied (TrackLoaded). True when the block carries the "Track-Info"
// signature.
bool LoadTrack(DriveRecord& drive);

// Something other than LoadTrack wrote TrackBuffer bytes up to `end`: the
// next load clears them where its block does not reach, so that bytes past a
// block never come from an earlier track or disk.
void NoteTrackBufferFilled(DriveRecord& drive, uint32_t end);

// The TrackBuffer no longer counts as a copy of any block: the next LoadTrack
// copies afresh. For whatever may change the buffer or the image without
// storing the one into the other (a write or format taking bytes, a reset,
// an insert or eject, a state restored).
void ForgetLoadedTrack(DriveRecord& drive);

// Copies the TrackBuffer back into the image, marks the image dirty (and no
// longer saved) and the slot changed.
void StoreTrack(DriveRecord& drive);

// The size of every sector of the loaded track in the standard form, from its N.
uint32_t StandardSectorSize(const DriveRecord& drive);

// The loaded track's sector count, and its entry `index` (offset in the TrackBuffer).
uint8_t SectorCount(const DriveRecord& drive);
uint32_t SectorEntryOffset(uint32_t index);
// The index of the entry at `entry_offset` in the TrackBuffer: SectorEntryOffset undone.
inline uint32_t SectorEntryIndex(uint32_t entry_offset) { return (entry_offset - kTrackSectorList) / sizeof(SectorInfo); }
// A stored length that holds k >= 2 whole copies of a sector of `size`
// bytes: how an image keeps a weak sector's copies.
inline bool HoldsCopies(uint32_t stored, uint32_t size) { return stored >= 2 * size && stored % size == 0; }
const SectorInfo& SectorEntryAt(const DriveRecord& drive, uint32_t entry_offset);
SectorInfo& SectorEntryAt(DriveRecord& drive, uint32_t entry_offset);

// Where the data of entry `index` begin in the TrackBuffer (may lie beyond it),
// and the room an entry takes: its own length with PerSectorLengths, else
// `standard_size`.
uint32_t SectorDataOffset(const DriveRecord& drive, uint32_t index, uint32_t standard_size);
uint32_t SectorDataSize(const DriveRecord& drive, const SectorInfo& entry, uint32_t standard_size);

// Bytes of `length` from `offset` that lie inside the TrackBuffer.
uint32_t TrackBufferBytes(uint32_t offset, uint32_t length);

// Offset of the first sector's data in a block with `count` entries. A list of
// more than 29 entries runs past 0x100; the extended form then puts the data at
// the next multiple of 256 after the list.
uint32_t ExtendedDataStart(uint32_t count);

// ---- track_stream.cpp ------------------------------------------------------
// Knows the TrackBuffer's layout only; calls nothing of the other files, so
// that the vorn program can lay out a block the same way.

// Lays down the stream of a track block (`length` bytes of `block` hold it;
// the rest counts as not stored); `per_sector_lengths` as the drive's
// PerSectorLengths.
void BuildTrackStream(const uint8_t* block, uint32_t length, bool per_sector_lengths, TrackStream& stream);

// The stream of the block in the drive's TrackBuffer: built at the first call
// after the block was loaded, and kept until the next load (ForgetLoadedTrack).
const TrackStream& LoadedTrackStream(DriveRecord& drive);

// Copies `count` bytes of the stream from `offset` (bytes from the index the
// read started after) to `out`: bytes at or past the end of the revolution
// are those of the following revolutions, in the clock-bit phase when the
// stream's ClockPhase says so.
void CopyTrackStream(const TrackStream& stream, uint32_t offset, uint32_t count, uint8_t* out);

// The byte the drive reads when its data separator locks onto the clock bits
// of `value`, whose previous data bit was `previous_bit`; a mark byte lacks
// one clock bit (A1 the one before its bit 2, C2 the one before its bit 3).
uint8_t ClockBitsOf(uint8_t value, uint8_t previous_bit, bool mark);

// ---- sector_store.cpp ------------------------------------------------------

// Extended block in the TrackBuffer: gives entry `index`, whose data begin at
// `data_offset`, room for exactly `length` bytes by moving the data of the
// entries after it, and makes that its data length. False, with nothing
// changed, when the track's data would not lie within TrackRoom, or do not
// lie within what was loaded now.
bool ResizeSectorData(DriveRecord& drive, uint32_t index, uint32_t data_offset, uint32_t length);

// ---- track_format.cpp ------------------------------------------------------

// A track as FORMAT TRACK lays it down: SectorCount sectors of 128 << N bytes
// each, every byte Filler; Gap is the gap length kept in the track block.
struct TrackLayout {
  uint8_t N, SectorCount, Gap, Filler;
};

// The sector list of a standard track block ends within its 256-byte track
// information block: 29 entries at most.
constexpr uint32_t kMaxTrackSectors = (kTrackInfoSize - kTrackSectorList) / sizeof(SectorInfo);

// True when the layout can be laid down on the track block under the head.
// Standard form: the whole block lies inside the image and the TrackBuffer,
// and the list and the sectors' data fit in it. Extended form (writable): the
// block's slot lies inside the image and the list and data, from the next
// multiple of 256 after a long list, fit the TrackBuffer.
bool TrackLayoutFits(const DriveRecord& drive, const TrackLayout& layout);

// Rewrites the TrackBuffer as a valid track of the layout, whose sector IDs
// are the C, H, R, N already in the first four bytes of each of its entries,
// and stores it into the image (which becomes dirty). Only for a layout that fits.
void FormatTrack(DriveRecord& drive, const TrackLayout& layout);

// ---- image_files.cpp -------------------------------------------------------

// A file length no image file has (ImageFileSize refuses it): the length is
// not known after a rewrite that failed.
constexpr uint32_t kUnknownFileLength = 0xFFFFFFFF;

// Loads the named file into the drive, ejecting what was there first; the
// drive stays empty when the file cannot be opened, read or used.
void InsertImage(DriveRecord& drive, const char* file_name);

// Loads a copy of the host's `size` bytes into the drive, ejecting what was
// there first, with the checks of a file; a disk with no file, writable as a
// file that opens for writing unless `read_only`. False, the drive empty,
// when the bytes cannot be used.
bool InsertImageBytes(DriveRecord& drive, const uint8_t* bytes, size_t size, bool read_only);

// Writes a modified image back, releases the image and closes its file.
void EjectImage(DriveRecord& drive);

// What a rewrite of an image file did.
enum class WriteBackResult {
  kWritten,     // written, or nothing to write
  kNoFile,      // a disk from memory: the host takes its changes
  kKeptBeside,  // the rewrite failed; the new image is whole in NAME.unsaved (or NAME.saving)
  kFailed,      // the rewrite failed and no copy could be made beside the file
  kNoMemory,    // no memory to lay an extended image out: nothing written
};

// Rewrites a modified, writable image into its file, guarded by a copy of the
// new image beside it that is removed again once the rewrite succeeded. An
// extended image is laid out in the extended form in its own buffer, which
// then no longer holds the slots: only for the eject.
void WriteBack(DriveRecord& drive);

// The same at any time: the disk stays in the drive as it is (an extended
// image is laid out in a buffer of the flush's own), and a command in
// progress is not touched. A disk from memory has no file to write.
WriteBackResult FlushImage(DriveRecord& drive);

// The image as a write-back would write it now (the bytes as inserted while
// nothing changed): its size, and the bytes in `out` when `room` is enough;
// 0 for an empty drive (or a read-only file that cannot be read again).
// Handing back a changed disk from memory counts as its write-back.
size_t HostImage(DriveRecord& drive, uint8_t* out, size_t room);

// 1 when the drive holds a disk.
uint32_t DiskInserted(const DriveRecord& drive);

// The drive holds changes that its file (or the host, for a disk from memory)
// lacks.
bool DiskUnsaved(const DriveRecord& drive);

// ---- pristine_copy.cpp -----------------------------------------------------

// Keeps the drive's Pristine copy of the disk as it stands now, at the end of
// an insert (DiskInfo already taken); false when there is no memory for it.
bool KeepPristineCopy(DriveRecord& drive);

// Brings a slot back to its bytes as inserted, as far as a load of a slot no
// command changed takes them; the caller clears its TrackChanged flag.
void RestorePristineSlot(DriveRecord& drive, uint32_t slot);

// ---- image_identity.cpp ----------------------------------------------------

// SHA-256 of `size` bytes.
void ImageHashOf(const uint8_t* data, uint32_t size, uint8_t (&hash)[kImageHashSize]);

// ---- extended_image.cpp ----------------------------------------------------

// Rebuilds the drive's extended image into equal track slots, with per-sector
// lengths; false when there is no memory for it. A writable disk keeps the
// file's bytes as read and gets slots with room for every block to grow; a
// read-only one keeps them only when `keep_bytes`.
bool NormaliseExtendedImage(DriveRecord& drive, bool keep_bytes);

// The size of the file LayOutExtendedFile lays out.
uint32_t ExtendedFileSize(const DriveRecord& drive);

// Lays an extended image that keeps its FileBytes out in the extended form,
// into `out` (ExtendedFileSize bytes): tracks no command changed as the file
// held them, changed ones as valid blocks of their sectors' lengths. `out` may
// be the drive's own Image (the eject's write-back), which then no longer
// holds the slots. The size of the new file.
uint32_t LayOutExtendedFile(const DriveRecord& drive, uint8_t* out);

}  // namespace vorn
