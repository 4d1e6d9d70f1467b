// What a guest program sees of a disk through the controller: the geometry,
// the sector IDs of each track in rotational order as successive READ IDs
// report them, and what a READ DATA of each sector hands out. The same walk
// as `vorn info` and `vorn map`, so the answers are theirs.
import { Drive, sectorSize, ST1_MISSING_ADDRESS_MARK, ST0_NOT_READY } from './host.mjs';

const ST1_DATA_ERROR = 0x20;
const ST2_CONTROL_MARK = 0x40;
const ST2_DATA_ERROR_IN_DATA = 0x20;

// Copies of a weak sector counted: the classic one-byte change comes round
// only after 256 reads, so the count stops well before.
const MOST_COPIES = 64;
// Two turns of the longest possible list (255 entries): enough for the
// shortest period of the READ ID sequence to be that of the list itself.
const WALK_LENGTH = 512;

/** The kinds of sector, as `vorn map` colours them. */
export const KINDS = ['normal', 'weak', '8k', 'deleted', 'error'];

function idFromResult(r) {
  return r.length === 7 ? { c: r[3], h: r[4], r: r[5], n: r[6], st1: r[1], st2: r[2] } : { c: 0, h: 0, r: 0, n: 0, st1: 0, st2: 0 };
}

function sameId(a, b) {
  return a.c === b.c && a.h === b.h && a.r === b.r && a.n === b.n && a.st1 === b.st1 && a.st2 === b.st2;
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// Shortest p with s[i] == s[i + p] for every i (prefix function).
function shortestPeriod(s) {
  const border = new Array(s.length + 1).fill(0);
  for (let i = 1; i < s.length; ++i) {
    let k = border[i];
    while (k > 0 && !sameId(s[i], s[k])) k = border[k];
    if (sameId(s[i], s[k])) ++k;
    border[i + 1] = k;
  }
  return s.length - border[s.length];
}

/** Names of the bits a read result reports (ST1 without EN, ST2), "ok" for none. */
export function resultFlags(result) {
  if (result.length < 3) return 'no result';
  const bits = [[1, 0x20, 'DE'], [1, 0x10, 'OR'], [1, 0x04, 'ND'], [1, 0x02, 'NW'], [1, 0x01, 'MA'],
    [2, 0x40, 'CM'], [2, 0x20, 'DD'], [2, 0x10, 'WC'], [2, 0x02, 'BC'], [2, 0x01, 'MD']];
  const names = bits.filter(([reg, bit]) => result[reg] & bit).map(([, , name]) => name);
  if (result[0] & ST0_NOT_READY) names.unshift('NR');
  return names.length ? names.join(' ') : 'ok';
}

/** Bytes as two-digit upper-case hex, separated by spaces. */
export function hexBytes(bytes) {
  return Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
}

/** "writable", "write-protected", or which model writes the disk. */
export function writableText(g) {
  if (g.writable.classic === g.writable.real) return g.writable.classic ? 'writable' : 'write-protected';
  return g.writable.real ? 'write-protected under the classic model, writable under the real-disk model'
    : 'writable under the classic model, write-protected under the real-disk model';
}

/** The IDs of the track in rotational order from the index; null when the track has no "Track-Info". */
export function rotationalOrder(drive, cylinder, side) {
  // A track without "Track-Info" answers READ DATA at once with MA alone and
  // no bytes; every formatted track gives EN, ND or data.
  drive.seek(cylinder);
  const probe = drive.readSector(side, { c: cylinder, h: side, r: 0, n: 0 });
  if (probe.data.length === 0 && probe.result.length === 7 && probe.result[1] === ST1_MISSING_ADDRESS_MARK) return null;
  // After a SEEK the head stands before entry 1, so READ ID k reports entry
  // (k + 1) mod count: the entry at the index comes last in each period.
  drive.seek(cylinder);
  const seen = [];
  for (let k = 0; k < WALK_LENGTH; ++k) seen.push(idFromResult(drive.readId(side)));
  const period = shortestPeriod(seen);
  return [seen[period - 1], ...seen.slice(0, period - 1)];
}

// The copies of a weak sector (DE and DD) that the image stores, as the
// controller shows them: in the classic model one read hands out all k of
// them (k times the size from N), in the real-disk model each read the next,
// so the reads come round to the first again after k.
function storedCopies(drive, side, id, first, second) {
  const size = sectorSize(id.n);
  if (first.length >= 2 * size && first.length % size === 0) return first.length / size;
  if (second.length !== size) return 1;
  for (let k = 2; k < MOST_COPIES; ++k) if (sameBytes(drive.readSector(side, id).data, first)) return k;
  return 1;
}

/** Reads a sector twice and classifies what the reads found. */
export function surveySector(drive, side, id) {
  const first = drive.readSector(side, id);
  const second = drive.readSector(side, id);
  const r = first.result;
  const s = { id, result: r, data: first.data, weak: !sameBytes(first.data, second.data), copies: 1, kind: 'normal' };
  const deDd = r.length === 7 && (r[1] & ST1_DATA_ERROR) !== 0 && (r[2] & ST2_DATA_ERROR_IN_DATA) !== 0;
  if (deDd && s.weak) s.copies = storedCopies(drive, side, id, s.data, second.data);
  const storedError = r.length !== 7 || (r[1] & 0x7F) !== 0 || (r[2] & 0x3F) !== 0 || s.data.length === 0;
  if (deDd && id.n === 6 && s.data.length === 8192) s.kind = '8k';
  else if (s.weak) s.kind = 'weak';
  else if (r.length === 7 && (r[2] & ST2_CONTROL_MARK)) s.kind = 'deleted';
  else if (storedError) s.kind = 'error';
  return s;
}

export function surveyTrack(drive, cylinder, side) {
  const ids = rotationalOrder(drive, cylinder, side);
  return { cylinder, side, formatted: ids !== null, sectors: (ids ?? []).map((id) => surveySector(drive, side, id)) };
}

/**
 * The geometry of the disk in the drive: the form and track count from the
 * image's disk information block, the sides and write protection as the
 * controller reports them (under both models; the model chosen is set again).
 */
export function probeGeometry(drive, image, model) {
  const g = { extended: image[0] === 0x45, tracks: image[0x30], sides: 1, writeProtected: false, writable: {} };
  drive.seek(0);
  g.sides = drive.sideExists(1) ? 2 : 1;
  g.writeProtected = drive.writeProtected();
  for (const [name, m] of [['classic', 0], ['real', 1]]) {
    drive.fdc.setDiskModel(m);
    g.writable[name] = !drive.writeProtected();
  }
  drive.fdc.setDiskModel(model);
  return g;
}

/** Surveys every track and side of the disk in the drive; `onTrack(done, total)` is told the progress. */
export function surveyDisk(drive, geometry, onTrack = null) {
  const tracks = [];
  const total = geometry.tracks * geometry.sides;
  for (let c = 0; c < geometry.tracks; ++c) {
    for (let h = 0; h < geometry.sides; ++h) {
      tracks.push(surveyTrack(drive, c, h));
      onTrack?.(tracks.length, total);
    }
  }
  return { geometry, tracks };
}

/**
 * Surveys the image with a controller of the caller's (a Vorn): inserts it
 * into drive 0 under the model (0 classic, 1 real disk), walks every track
 * and side, and ejects it again, as `vorn info` does.
 */
export function surveyImage(fdc, image, model = 0, onTrack = null) {
  fdc.setDiskModel(model);
  const drive = new Drive(fdc, 0);
  drive.insert(image);
  const survey = surveyDisk(drive, probeGeometry(drive, image, model), onTrack);
  fdc.eject(0);
  return survey;
}
