// The two disk models a host chooses between. The classic model is the
// controller as this library has always answered; the real-disk model is
// closer to what a real drive shows, for loaders that check it. A model is a
// small record of rules; the routines ask it at the few points where the
// models differ, and everything else has one code path.
#pragma once

#include <cstdint>

namespace vorn {

struct ControllerState;

struct DiskModel {
  // ---- sector transfer (sector_transfer.cpp) ----
  // An extended entry hands out at most its size from the command's N, however
  // many bytes the image stores for it (gap bytes, several copies).
  uint8_t LengthCappedAtN;
  // An entry with DE and DD whose stored length is k times its size (k >= 2)
  // holds k copies and hands out the next of them at each read, unaltered.
  uint8_t StoredWeakCopies;
  // An 8 KB sector (DE and DD, N 6) with 8192 bytes stored hands those out;
  // else 6144 stored bytes and a generated tail.
  uint8_t StoredEightK;
  // A read of more bytes than the sector stores goes on into the track as the
  // drive laid it down (its CRC, gap 3, the next fields, past the index), up to
  // the TransferBuffer's 8192 bytes; a sector that stores a data error in one
  // copy hands out its stored bytes unchanged. Else weak copies change a byte,
  // an 8 KB sector gets a generated tail, and a longer read runs on into the
  // next entries' stored bytes (standard form) or stops at the stored ones.
  uint8_t ReadsOnAlongTrack;

  // ---- READ ID (read_id.cpp) ----
  // READ ID obeys the resets that a sensed seek arms: the head goes back to the
  // first entry before it moves on.
  uint8_t ReadIdResets;

  // ---- read commands (read_commands.cpp) ----
  // The drive's Position after No Data: 0 (the next search starts at entry 1),
  // or 0xFF, the head at the index (the next one starts at entry 0).
  uint8_t PositionAfterNoData;
  // SK and the other data mark: the sector is passed over as done (the read
  // goes on with R + 1, or ends at EOT) and the result carries CM; else it is
  // taken as an entry whose ID does not match.
  uint8_t SkipPassesSector;
  // READ TRACK as the chip runs it: it ends at an ID with no data address mark
  // (IC 01, MA and ND, MD); an ID other than the command's sets ND, a data
  // field of another length than N gives (or a stored data error) sets DE and
  // DD, and these stay to the result, with EN or OR. Else each entry's stored
  // bits are taken afresh and the result shows EN (and the last entry's ST2).
  uint8_t ReadTrackAsChip;

  // ---- FORMAT TRACK (format_track.cpp) ----
  // FORMAT TRACK is carried out; else it is dropped at its command byte and
  // its parameter bytes are taken as commands.
  uint8_t FormatsTracks;

  // ---- what loaders check on a real chip ----
  // An overrun ends a read (ports.cpp, read_commands.cpp): the rest of the
  // sector is dropped, no further sector is offered, and the result follows
  // with IC 01 and OR; else the read goes on as after the sector's last byte.
  uint8_t OverrunEndsRead;
  // The status-read countdown is armed when a sector's first byte is offered
  // (ports.cpp); else by the first data read that leaves bytes behind it.
  uint8_t CountdownFromFirstByte;
  // SEEK and RECALIBRATE of drive n set MSR bit n until the SENSE INTERRUPT
  // STATUS that reports the seek (seek_commands.cpp, sense_commands.cpp);
  // else the drive-busy bits never show.
  uint8_t SeekShowsDriveBusy;
  // SENSE INTERRUPT STATUS reports every drive's ended seek, one per command,
  // drive 0's before drive 1's (as the chip polls its drives in turn), and
  // answers 0x80 alone when nothing waits (sense_commands.cpp); else it looks
  // at the drive of the last SEEK or RECALIBRATE only.
  uint8_t SensesSeeksOneByOne;
  // A stored data error (DE and DD) ends READ DATA and READ DELETED DATA after
  // that sector with IC 01, DE and DD and no EN, multi-sector reads too
  // (read_commands.cpp); else IC 00 and EN, and multi-sector reads drop it.
  uint8_t DataErrorEndsRead;
  // No Data reports the command's C, H, R, N, with WC or BC when an ID with
  // the wanted R but another C passed (read_commands.cpp); else the last
  // examined entry's C, H, N and bits with R 1.
  uint8_t NoDataReportsCommandId;

  // WRITE DATA and WRITE DELETED DATA find each sector by its whole ID (C, H,
  // R, N) as a read does, R from the command's R to EOT in turn, end with No
  // Data when one is not found and with IC 01 and EN after the sector EOT
  // (write_commands.cpp); else they take every entry whose R lies between R
  // and EOT, in list order, and end with IC 00.
  uint8_t WriteFindsWholeId;

  // A data-port read in the command phase answers ST3 of the drive last
  // selected, as SENSE DRIVE STATUS would report it now (ports.cpp,
  // sense_commands.cpp); else the MSR's RQM and DIO bits (0x80). The model
  // is that of the last command byte.
  uint8_t CommandPhaseReadGivesSt3;

  // After the last parameter byte of READ DATA, READ DELETED DATA, READ TRACK
  // and READ ID the MSR reads CB alone (0x10) while the head searches
  // (ports.cpp): untimed, for the first status read; else the first byte or
  // the result is offered at once.
  uint8_t ReadBeginsWithSearch;

  // ---- write protection (readiness.cpp) ----
  // An extended image whose file opened for writing takes WRITE DATA, WRITE
  // DELETED DATA and FORMAT TRACK and is written back in the extended form;
  // else it is write-protected.
  uint8_t WritesExtendedImages;
};

// The rules of the command in progress: the host's choice as it stood at the
// command byte.
const DiskModel& Model(const ControllerState& fdc);

// The rules of a model by its number (CommandModel, ChosenModel).
const DiskModel& ModelOf(uint8_t model);

// Bit 0 of the host's value: clear the classic model, set the real-disk one.
// The choice takes effect at the next command byte.
void SetDiskModel(ControllerState& fdc, uint8_t value);

// Runs at every command byte: the command works under the model chosen now.
void LatchDiskModel(ControllerState& fdc);

}  // namespace vorn
