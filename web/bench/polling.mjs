// The per-byte polling loop in Node: the loop a guest's disk loader runs (a
// status read before every byte, then the data register), reading 40 tracks
// of nine 512-byte sectors with one READ DATA per track, through vorn.mjs's
// methods; and the same loop over a trivial WebAssembly pair (a constant
// status and a counter for data, web/bench/trivial_pair.c) called through the
// same methods, in the same run. The figure is the ratio of the two times per
// data byte: what the controller costs over the bare cost of calling into
// WebAssembly from JavaScript. The loop is bench/polling_host.h's.
//
//   node web/bench/polling.mjs [BUILD-WASM-FOLDER] [--iterations N]
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const at = args.indexOf('--iterations');
const iterations = at >= 0 ? Number(args.splice(at, 2)[1]) : 15;
const build = resolve(args[0] ?? join(fileURLToPath(new URL('../..', import.meta.url)), 'build-wasm'));
const { Vorn } = await import(join(build, 'web', 'npm', 'vorn.mjs'));

const TRACKS = 40, SECTORS = 9, SECTOR_BYTES = 512, TRACK_BYTES = SECTORS * SECTOR_BYTES;
const RQM = 0x80, EXM = 0x20;

// A standard image of 40 tracks, one side, sectors 1 to 9 of 512 bytes each.
function benchImage() {
  const trackSize = 0x100 + TRACK_BYTES;
  const image = new Uint8Array(0x100 + TRACKS * trackSize);
  const text = (at, s) => { for (let i = 0; i < s.length; ++i) image[at + i] = s.charCodeAt(i); };
  text(0, 'MV - CPCEMU Disk-File\r\nDisk-Info\r\n');
  image[0x30] = TRACKS;
  image[0x31] = 1;
  image[0x32] = trackSize & 0xFF;
  image[0x33] = trackSize >> 8;
  for (let c = 0; c < TRACKS; ++c) {
    const t = 0x100 + c * trackSize;
    text(t, 'Track-Info\r\n');
    image[t + 0x10] = c;
    image[t + 0x14] = 2;
    image[t + 0x15] = SECTORS;
    image[t + 0x16] = 0x4E;
    image[t + 0x17] = 0xE5;
    for (let s = 0; s < SECTORS; ++s) {
      image.set([c, 0, s + 1, 2, 0, 0, 0, 2], t + 0x18 + 8 * s);
      for (let i = 0; i < SECTOR_BYTES; ++i) image[t + 0x100 + s * SECTOR_BYTES + i] = (c * 7 + s * 13 + i) & 0xFF;
    }
  }
  return image;
}

// The trivial pair, behind methods of the same shape as Vorn's.
async function trivialPair() {
  const wasm = await readFile(join(build, 'web', 'bench', 'trivial_pair.wasm'));
  const module = await WebAssembly.compile(wasm);
  const imports = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) (imports[from] ??= {})[name] = () => 0;
  const { exports: x } = await WebAssembly.instantiate(module, imports);
  x._initialize?.();
  const p = x.trivial_create();
  return {
    statusRead() { return x.trivial_status_read(p); },
    dataRead() { return x.trivial_data_read(p); },
    dataWrite(v) { x.trivial_data_write(p, v); },
  };
}

// One pass over the tracks; returns the sector bytes taken and a sum of every byte read.
function readTracks(fdc) {
  let sum = 0, dataBytes = 0;
  const waitRqm = () => { let msr; do msr = fdc.statusRead(); while ((msr & RQM) === 0); return msr; };
  const put = (v) => { waitRqm(); fdc.dataWrite(v); };
  const get = () => { waitRqm(); sum += fdc.dataRead(); };
  for (let c = 0; c < TRACKS; ++c) {
    put(0x0F); put(0x00); put(c);  // SEEK drive 0 to the track
    put(0x08); get(); get();       // SENSE INTERRUPT STATUS: ST0, PCN
    for (const b of [0x46, 0x00, c, 0x00, 1, 0x02, SECTORS, 0x2A, 0xFF]) put(b);
    let n = 0;
    for (; n < TRACK_BYTES; ++n) {
      if ((waitRqm() & EXM) === 0) break;
      sum += fdc.dataRead();
    }
    dataBytes += n;
    for (let i = 0; i < 7; ++i) get();
  }
  return { dataBytes, sum };
}

function timed(fdc) {
  const start = process.hrtime.bigint();
  const tally = readTracks(fdc);
  return { ns: Number(process.hrtime.bigint() - start), ...tally };
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[s.length >> 1]; };

const fdc = await Vorn.create();
fdc.insertImage(0, benchImage());
fdc.setMotor(0x08);
const trivial = await trivialPair();

// Warm both loops up (the JIT compiles them), then time passes alternately.
for (let k = 0; k < 5; ++k) { timed(fdc); timed(trivial); }
const ratios = [], vornNs = [], baseNs = [];
for (let k = 0; k < iterations; ++k) {
  const first = k % 2 === 0;
  const a = first ? timed(fdc) : null;
  const b = timed(trivial);
  const v = a ?? timed(fdc);
  if (v.dataBytes !== TRACKS * TRACK_BYTES) throw new Error(`the controller handed out ${v.dataBytes} sector bytes, not ${TRACKS * TRACK_BYTES}`);
  vornNs.push(v.ns / v.dataBytes);
  baseNs.push(b.ns / b.dataBytes);
  ratios.push(v.ns / v.dataBytes / (b.ns / b.dataBytes));
}
fdc.destroy();
console.log(`node ${process.version}, ${iterations} passes of ${TRACKS} tracks x ${TRACK_BYTES} bytes each side`);
console.log(`vorn.wasm   ${median(vornNs).toFixed(2)} ns per data byte (median)`);
console.log(`trivial     ${median(baseNs).toFixed(2)} ns per data byte (median)`);
console.log(`ratio       ${median(ratios).toFixed(2)} (median of the passes' ratios; range ${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)})`);
