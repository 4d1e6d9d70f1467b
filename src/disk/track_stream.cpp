// The track as a double-density drive lays it down, from its block: gaps,
// sync fields, address marks, ID and data fields with their CRCs, one
// revolution of bytes from the index (the layout and its lengths are given
// with the constants in drive_record.h).
//
// How the image's stored bits become the stream:
// - ST1 DE without ST2 DD (a CRC error in the ID field): the ID field's CRC is
//   laid down inverted. DE with DD (a data error): the data field's CRC is.
// - ST2 CM: the data field carries the deleted data mark F8.
// - ST2 MD (no data address mark): the ID field and gap 2 are laid down, then
//   gap bytes where the sync and mark would be, then the stored bytes as they
//   are (what the drive finds there), without a CRC, then gap 3.
// - A weak sector (DE and DD, k >= 2 copies of 128 << N stored): its data
//   field holds the first copy; the reads of the sector itself give the copies
//   in turn (stored_copies.cpp).
// - A block that does not fit one revolution even with the shortest gaps: the
//   revolution is the whole stream, unless the stored bytes of a data field,
//   from 512 bytes before the 6250th byte of the stream on, show the start of
//   the next revolution: a run of at least 8 gap bytes and then at least 8
//   sync bytes, either as the clock bits (0x90 ... then 0xFF ...) or as the
//   data bits (0x4E ... then 0x00 ...). The imaging drive read that field on
//   over the index, so the revolution ends where the run begins, and the
//   bytes of the following revolutions are read in the phase the run shows.
//   The window allows for a drive's speed (a few per cent) and for gaps
//   shorter than the mastered ones. When the image shows nothing, the
//   following revolutions are read in the data phase.
#include <algorithm>
#include <cstring>

#include "disk/drive_record.h"

namespace vorn {
namespace {

constexpr uint8_t kSyncByte = 0x00;
constexpr uint8_t kIdMarkSync = 0xA1;     // before the ID and data marks
constexpr uint8_t kIndexMarkSync = 0xC2;  // before the index mark
constexpr uint8_t kClockGapByte = 0x90;   // 0x4E read as its clock bits
constexpr uint8_t kClockSyncByte = 0xFF;  // 0x00 read as its clock bits
constexpr uint32_t kTrackStartRun = 8;    // gap bytes, then sync bytes, that show a track start
constexpr uint32_t kIndexWindow = 512;    // before the 6250th byte, where a track start is looked for
constexpr uint8_t kBadCrc = 0xFF;         // a stored CRC error: the CRC laid down inverted

// Stored bits of an entry (the controller names them kSt1De ... too; this
// file sees only the image's layout).
constexpr uint8_t kStoredDe = 0x20, kStoredDd = 0x20, kStoredCm = 0x40, kStoredMd = 0x01;

// CRC-CCITT (x^16 + x^12 + x^5 + 1), preset to 0xFFFF, over the marks and the
// field, as the controller computes it; a byte at a time from a table.
struct CrcTable {
  uint16_t Step[256];
  constexpr CrcTable() : Step() {
    for (uint32_t value = 0; value < 256; ++value) {
      uint16_t crc = static_cast<uint16_t>(value << 8);
      for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
      Step[value] = crc;
    }
  }
};
constexpr CrcTable kCrc;

uint16_t CrcStep(uint16_t crc, uint8_t value) {
  return static_cast<uint16_t>(crc << 8 ^ kCrc.Step[(crc >> 8 ^ value) & 0xFF]);
}

// Lays bytes into the stream, every one bounded by its array.
class StreamWriter {
 public:
  explicit StreamWriter(TrackStream& stream) : stream_(stream) {}
  uint32_t At() const { return at_; }
  void Put(uint8_t value, bool mark = false) {
    if (at_ >= kTrackStreamSize) return;
    stream_.Bytes[at_] = value;
    uint8_t bit = static_cast<uint8_t>(1u << (at_ & 7));
    if (mark) stream_.MissingClock[at_ >> 3] |= bit;
    else stream_.MissingClock[at_ >> 3] &= static_cast<uint8_t>(~bit);
    ++at_;
    crc_ = CrcStep(crc_, value);
  }
  void Fill(uint8_t value, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) Put(value);
  }
  void Bytes(const uint8_t* data, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) Put(data[k]);
  }
  // Sync, three mark bytes with a missing clock bit, and the mark; the CRC
  // runs from the first of the three.
  void Mark(uint8_t sync_mark, uint8_t mark) {
    Fill(kSyncByte, kStreamSync);
    crc_ = 0xFFFF;
    for (int k = 0; k < 3; ++k) Put(sync_mark, true);
    Put(mark);
  }
  void Crc(bool bad) {
    uint16_t crc = bad ? static_cast<uint16_t>(crc_ ^ (kBadCrc << 8 | kBadCrc)) : crc_;
    Put(static_cast<uint8_t>(crc >> 8));
    Put(static_cast<uint8_t>(crc & 0xFF));
  }

 private:
  TrackStream& stream_;
  uint32_t at_ = 0;
  uint16_t crc_ = 0xFFFF;
};

// One entry as the stream needs it: its ID, stored bits, and the stored
// bytes its data field holds (within the block's known bytes).
struct EntryBytes {
  const uint8_t* Id;  // C H R N ST1 ST2, as stored
  uint32_t Offset;    // where its data lie in the block
  uint32_t Length;    // bytes of them the data field holds
};

uint32_t SizeOfN(uint8_t n) { return n >= 8 ? 0x10000u : 128u << n; }

EntryBytes EntryAt(const uint8_t* block, uint32_t length, bool per_sector_lengths, uint32_t index,
                   uint32_t& data_offset) {
  const uint8_t* id = block + kTrackSectorList + 8 * index;
  uint32_t stored;
  if (per_sector_lengths) {
    stored = static_cast<uint32_t>(id[6] | id[7] << 8);
    // A weak sector's copies: the field holds one.
    uint32_t size = SizeOfN(id[3]);
    bool weak = (id[4] & kStoredDe) && (id[5] & kStoredDd);
    if (weak && HoldsCopies(stored, size)) stored = size;
  } else {
    uint8_t n = block[kTrackSizeCode];
    stored = n >= 6 ? 6144u : 128u << n;
  }
  EntryBytes entry{id, data_offset, 0};
  uint32_t room = data_offset < length ? length - data_offset : 0;
  entry.Length = std::min(stored, room);
  data_offset += per_sector_lengths ? static_cast<uint32_t>(id[6] | id[7] << 8) : stored;
  return entry;
}

uint32_t DataStartOf(const uint8_t* block, bool per_sector_lengths) {
  uint32_t list_end = kTrackSectorList + 8 * block[kTrackSectorCount];
  if (!per_sector_lengths || list_end <= kTrackInfoSize) return kTrackInfoSize;
  return (list_end + 0xFF) & ~0xFFu;
}

// Bytes an entry's fields take, gap 3 left out.
uint32_t FieldBytes(const EntryBytes& entry) {
  return kStreamSync + kStreamMarkBytes + 4 + kStreamCrcBytes + kStreamGap2 + kStreamSync + kStreamMarkBytes +
         entry.Length + ((entry.Id[5] & kStoredMd) ? 0 : kStreamCrcBytes);
}

struct Gaps {
  uint32_t Gap4a, Gap1, Gap3;
};

// The longest gap 3 (at most `gpl`, at least the minimum or gpl when that is
// less) with which `fixed` bytes and `count` gaps fit the revolution.
uint32_t FittingGap3(uint32_t fixed, uint32_t count, uint32_t gpl) {
  uint32_t floor = std::min(gpl, kStreamMinimumGap);
  if (count == 0) return gpl;
  if (fixed >= kRevolutionBytes) return floor;
  return std::clamp((kRevolutionBytes - fixed) / count, floor, gpl);
}

Gaps ChooseGaps(uint32_t fields, uint32_t count, uint32_t gpl) {
  constexpr uint32_t kIndexField = kStreamSync + kStreamMarkBytes;
  Gaps gaps{kStreamGap4a, kStreamGap1, gpl};
  uint32_t prefix = kStreamGap4a + kIndexField + kStreamGap1;
  if (prefix + fields + count * gpl <= kRevolutionBytes) return gaps;
  gaps.Gap3 = FittingGap3(prefix + fields, count, gpl);
  if (prefix + fields + count * gaps.Gap3 <= kRevolutionBytes) return gaps;
  gaps.Gap4a = gaps.Gap1 = kStreamMinimumGap;
  gaps.Gap3 = FittingGap3(2 * kStreamMinimumGap + kIndexField + fields, count, gpl);
  return gaps;
}

// Where a data field's stored bytes show the start of the next revolution
// (see the top of the file): its offset, or 0 when they show none. `clock`
// tells the phase the run is in.
uint32_t FindTrackStart(const TrackStream& stream, const StreamSector& sector, bool& clock) {
  uint32_t from = std::max(sector.DataFirst, kRevolutionBytes - kIndexWindow);
  uint32_t end = std::min(sector.DataEnd, stream.Length);
  const uint8_t* b = stream.Bytes;
  for (uint32_t i = from; i + 2 * kTrackStartRun <= end;) {
    uint8_t gap = b[i];
    if (gap != kClockGapByte && gap != kStreamGapByte) {
      ++i;
      continue;
    }
    uint8_t sync = gap == kClockGapByte ? kClockSyncByte : kSyncByte;
    uint32_t run = i;
    while (run < end && b[run] == gap) ++run;
    uint32_t syncs = run;
    while (syncs < end && syncs - run < kTrackStartRun && b[syncs] == sync) ++syncs;
    if (run - i >= kTrackStartRun && syncs - run >= kTrackStartRun) {
      clock = gap == kClockGapByte;
      return i;
    }
    i = run;
  }
  return 0;
}

// The stream is longer than a revolution: the revolution ends where a data
// field's stored bytes show the next one begin, or holds the whole stream.
void SettleRevolution(TrackStream& stream) {
  stream.Revolution = stream.Length;
  for (uint32_t k = 0; k < stream.Sectors; ++k) {
    StreamSector& sector = stream.Sector[k];
    if (sector.DataEnd <= kRevolutionBytes - kIndexWindow) continue;
    bool clock = false;
    uint32_t start = FindTrackStart(stream, sector, clock);
    if (start == 0) continue;
    stream.Revolution = start;
    stream.ClockPhase = clock ? 1 : 0;
    for (uint32_t later = k; later < stream.Sectors; ++later) {
      StreamSector& cut = stream.Sector[later];
      cut.IdField = std::min(cut.IdField, start);
      cut.IdEnd = std::min(cut.IdEnd, start);
      cut.DataField = std::min(cut.DataField, start);
      cut.DataFirst = std::min(cut.DataFirst, start);
      cut.DataEnd = std::min(cut.DataEnd, start);
    }
    return;
  }
}

}  // namespace

void BuildTrackStream(const uint8_t* block, uint32_t length, bool per_sector_lengths, TrackStream& stream) {
  length = std::min(length, kTrackBufferSize);
  stream.ClockPhase = 0;
  stream.Sectors = 0;
  bool formatted = length >= kTrackInfoSize && std::memcmp(block, kTrackHeader, kTrackSignatureLength) == 0;
  // The list is read only as far as the bytes given hold it.
  uint32_t count =
      formatted ? std::min<uint32_t>({block[kTrackSectorCount], kMaxStreamSectors, (length - kTrackSectorList) / 8}) : 0;
  uint8_t gpl = formatted ? block[kTrackGapLength] : kStreamGapByte;

  uint32_t fields = 0;
  uint32_t data_offset = formatted ? DataStartOf(block, per_sector_lengths) : 0;
  for (uint32_t k = 0; k < count; ++k) fields += FieldBytes(EntryAt(block, length, per_sector_lengths, k, data_offset));
  Gaps gaps = ChooseGaps(fields, count, gpl);

  stream.Gap4a = static_cast<uint8_t>(gaps.Gap4a);
  stream.Gap1 = static_cast<uint8_t>(gaps.Gap1);
  stream.Gap3 = static_cast<uint8_t>(gaps.Gap3);
  StreamWriter out(stream);
  out.Fill(kStreamGapByte, gaps.Gap4a);
  out.Mark(kIndexMarkSync, kStreamIndexMark);
  out.Fill(kStreamGapByte, gaps.Gap1);
  data_offset = formatted ? DataStartOf(block, per_sector_lengths) : 0;
  for (uint32_t k = 0; k < count; ++k) {
    EntryBytes entry = EntryAt(block, length, per_sector_lengths, k, data_offset);
    const uint8_t* id = entry.Id;
    StreamSector& sector = stream.Sector[k];
    sector.IdField = out.At();
    out.Mark(kIdMarkSync, kStreamIdMark);
    out.Bytes(id, 4);
    out.Crc((id[4] & kStoredDe) && !(id[5] & kStoredDd));
    sector.IdEnd = out.At();
    out.Fill(kStreamGapByte, kStreamGap2);
    sector.DataField = out.At();
    sector.HasDataMark = (id[5] & kStoredMd) ? 0 : 1;
    if (sector.HasDataMark) {
      out.Mark(kIdMarkSync, (id[5] & kStoredCm) ? kStreamDeletedMark : kStreamDataMark);
    } else {
      out.Fill(kStreamGapByte, kStreamSync + kStreamMarkBytes);
    }
    sector.DataFirst = out.At();
    out.Bytes(block + entry.Offset, entry.Length);
    if (sector.HasDataMark) out.Crc((id[4] & kStoredDe) && (id[5] & kStoredDd));
    sector.DataEnd = out.At();
    out.Fill(kStreamGapByte, gaps.Gap3);
  }
  stream.Sectors = static_cast<uint16_t>(count);
  if (out.At() < kRevolutionBytes) out.Fill(kStreamGapByte, kRevolutionBytes - out.At());
  stream.Length = out.At();
  stream.Revolution = kRevolutionBytes;
  if (stream.Length > kRevolutionBytes) SettleRevolution(stream);
  stream.Built = 1;
}

const TrackStream& LoadedTrackStream(DriveRecord& drive) {
  if (!drive.Stream.Built) BuildTrackStream(drive.TrackBuffer, kTrackBufferSize, drive.PerSectorLengths, drive.Stream);
  return drive.Stream;
}

uint8_t ClockBitsOf(uint8_t value, uint8_t previous_bit, bool mark) {
  // A clock bit is written between two zero data bits.
  uint8_t before = static_cast<uint8_t>(value >> 1 | (previous_bit & 1) << 7);
  uint8_t clock = static_cast<uint8_t>(~(value | before));
  if (mark) clock &= static_cast<uint8_t>(value == kIndexMarkSync ? ~0x08 : ~0x04);
  return clock;
}

void CopyTrackStream(const TrackStream& stream, uint32_t offset, uint32_t count, uint8_t* out) {
  uint32_t revolution = std::max<uint32_t>(stream.Revolution, 1);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t place = offset + k;
    uint32_t at = place % revolution;
    uint8_t value = stream.Bytes[at];
    if (stream.ClockPhase && place >= revolution) {
      // The index follows gap 4b, whose 0x4E ends in a zero bit.
      uint8_t previous = at == 0 ? kStreamGapByte : stream.Bytes[at - 1];
      bool mark = (stream.MissingClock[at >> 3] >> (at & 7)) & 1;
      value = ClockBitsOf(value, previous & 1, mark);
    }
    out[k] = value;
  }
}

}  // namespace vorn
