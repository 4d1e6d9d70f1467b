// The JavaScript module over the instance API: what a host calls, its errors,
// and controllers that share nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { npmDir, scratch, generatedImages } from './helpers.mjs';

const { Vorn, VornError } = await import(join(npmDir, 'vorn.mjs'));
const { Drive } = await import(join(npmDir, 'host.mjs'));

const id = { c: 0, h: 0, r: 0xC1, n: 2 };

function sampleDisk(t) {
  return generatedImages(scratch(t)).find((i) => i.name === 'sample').bytes;
}

async function withDisk(image, options) {
  const fdc = await Vorn.create();
  const drive = new Drive(fdc, 0);
  drive.insert(image, options);
  drive.seek(0);
  return { fdc, drive };
}

test('a new controller is as the library is when loaded: ports inert, drives empty', async () => {
  const fdc = await Vorn.create();
  assert.equal(fdc.statusRead(), 0x00);
  assert.equal(fdc.inserted(0), false);
  assert.equal(fdc.inserted(1), false);
  fdc.initialise();
  assert.equal(fdc.statusRead(), 0x80);
  fdc.destroy();
});

test('refusals and failures are VornErrors with the library\'s codes', async (t) => {
  const image = sampleDisk(t);
  const fdc = await Vorn.create();
  const failsWith = (fn, wanted) => assert.throws(fn, (e) => e instanceof VornError && e instanceof Error && e.code === wanted);

  failsWith(() => fdc.insertImage(0, new Uint8Array(255)), 'VORN_IMAGE_REFUSED');
  assert.equal(fdc.inserted(0), false);
  failsWith(() => fdc.diskImage(0), 'VORN_NO_DISK');
  assert.throws(() => fdc.insertImage(2, image), RangeError);

  fdc.insertImage(1, image);
  const state = fdc.saveState();
  failsWith(() => fdc.loadState(state.subarray(0, state.length - 1)), 'VORN_STATE_TRUNCATED');
  const wrongMagic = state.slice();
  wrongMagic[0] ^= 0xFF;
  failsWith(() => fdc.loadState(wrongMagic), 'VORN_STATE_BAD_FORMAT');
  fdc.eject(1);
  failsWith(() => fdc.loadState(state), 'VORN_STATE_DRIVE1_OTHER_DISK');
  failsWith(() => fdc.loadState(new Uint8Array(0)), 'VORN_STATE_BAD_FORMAT');

  fdc.destroy();
  failsWith(() => fdc.statusRead(), 'VORN_DESTROYED');
  failsWith(() => fdc.insertImage(0, image), 'VORN_DESTROYED');
  fdc.destroy();  // a second destroy does nothing
});

test('a write reaches the image handed back, and dirty() follows it', async (t) => {
  const image = sampleDisk(t);
  const { fdc, drive } = await withDisk(image);
  assert.equal(fdc.dirty(0), false);
  assert.deepEqual(fdc.diskImage(0), image);  // nothing written: the bytes as inserted

  const bytes = new Uint8Array(512).map((_, i) => (i * 7) & 0xFF);
  const reply = drive.writeSector(0, id, bytes);
  assert.equal(reply.taken, 512);
  assert.equal(reply.result[1] & 0x7F, 0);  // no error but EN, the end of a single-sector command
  assert.equal(fdc.dirty(0), true);

  const written = fdc.diskImage(0);
  assert.equal(fdc.dirty(0), false);  // taking the image is the write-back of a disk from memory
  assert.equal(written.length, image.length);
  assert.notDeepEqual(written, image);
  // The written image reads back the sector in another controller.
  const other = await withDisk(written);
  assert.deepEqual(other.drive.readSector(0, id).data, bytes);
  fdc.destroy();
  other.fdc.destroy();
});

test('a read-only image refuses writes (NW) and stays as inserted', async (t) => {
  const image = sampleDisk(t);
  const { fdc, drive } = await withDisk(image, { readOnly: true });
  assert.equal(drive.writeProtected(), true);
  const reply = drive.writeSector(0, id, new Uint8Array(512));
  assert.equal(reply.result[1] & 0x02, 0x02);
  assert.equal(fdc.dirty(0), false);
  assert.deepEqual(fdc.diskImage(0), image);
  fdc.destroy();
});

test('a state saved from one controller loads into another holding the same disk, and both answer alike', async (t) => {
  const image = sampleDisk(t);
  const a = await withDisk(image);
  a.drive.seek(1);
  a.drive.readId(0);
  const b = await withDisk(image);
  b.fdc.loadState(a.fdc.saveState());
  for (let k = 0; k < 12; ++k) assert.deepEqual(b.drive.readId(0), a.drive.readId(0));
  // The weak sector of cylinder 1 changes from read to read, the same way in both.
  const weak = { c: 1, h: 0, r: 5, n: 2 };
  for (let k = 0; k < 3; ++k) assert.deepEqual(b.drive.readSector(0, weak), a.drive.readSector(0, weak));
  a.fdc.destroy();
  b.fdc.destroy();
});

test('controllers share nothing: a write and a reset in one leave the other as it was', async (t) => {
  const image = sampleDisk(t);
  const a = await withDisk(image);
  const b = await withDisk(image);
  a.drive.writeSector(0, id, new Uint8Array(512).fill(0x55));
  a.fdc.initialise();
  assert.equal(b.fdc.dirty(0), false);
  assert.deepEqual(b.fdc.diskImage(0), image);
  assert.deepEqual(b.drive.readSector(0, id).data, image.subarray(0x100 + 0x100, 0x100 + 0x100 + 512));
  a.fdc.destroy();
  b.fdc.destroy();
});

test('the module can print nothing and touch no file: it imports only system calls, which answer "not supported"', async () => {
  const { readFileSync } = await import('node:fs');
  const module = await WebAssembly.compile(readFileSync(join(npmDir, 'vorn.wasm')));
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    const allowed = from === 'wasi_snapshot_preview1' || (from === 'env' && (name.startsWith('__syscall_') || name === 'emscripten_notify_memory_growth'));
    assert.ok(allowed, `import ${from}.${name}`);
  }
  // The compiled module serves as create's `wasm`: a controller of an instance of its own.
  const fdc = await Vorn.create({ wasm: module });
  fdc.initialise();
  assert.equal(fdc.statusRead(), 0x80);
  fdc.destroy();
});

test('advanceTime: under the real-disk model a timed READ ID waits for the disk to turn', async (t) => {
  const image = sampleDisk(t);
  const fdc = await Vorn.create();
  if (typeof fdc.advanceTime !== 'function') {
    t.skip('the library of this module has no vorn_fdc_advance_time');
    fdc.destroy();
    return;
  }
  fdc.setDiskModel(1);
  fdc.insertImage(0, image);
  fdc.setMotor(0x08);
  fdc.advanceTime(0);  // the first call: from now on the real-disk model follows time
  fdc.dataWrite(0x4A);
  fdc.dataWrite(0x00);
  const searching = fdc.statusRead();
  assert.equal(searching & 0x90, 0x10, `MSR ${searching.toString(16)} while the head loads and the ID comes round`);
  fdc.advanceTime(1_000_000);  // past the head load (512 ms before the first SPECIFY) and a revolution
  assert.equal(fdc.statusRead() & 0xD0, 0xD0);
  const result = Array.from({ length: 7 }, () => fdc.dataRead());
  assert.equal(result[0] & 0xC0, 0);
  assert.deepEqual(result.slice(3, 5), [0, 0]);  // an ID of cylinder 0, head 0
  assert.equal(fdc.statusRead(), 0x80);
  fdc.destroy();
});
