// The same image through the WebAssembly module and through the native
// library (the vorn program) gives the same answers and the same bytes: the
// survey of `vorn info`, every sector as `vorn dump` reads it, one sector as
// `vorn read` reads it, and the image after `vorn write`, for a table of
// generated images under both disk models. The JavaScript side makes the
// program's calls in the program's order, each on a new controller, so even
// the weak sectors' bytes must agree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { npmDir, scratch, generatedImages, vorn, MODELS } from './helpers.mjs';

const { Vorn } = await import(join(npmDir, 'vorn.mjs'));
const { Drive, sectorSize } = await import(join(npmDir, 'host.mjs'));
const { surveyImage, probeGeometry, rotationalOrder, resultFlags } = await import(join(npmDir, 'survey.mjs'));

// A controller holding the image in drive 0 under the model, geometry probed, as the program starts each command.
async function programStart(image, model) {
  const fdc = await Vorn.create();
  fdc.setDiskModel(model);
  const drive = new Drive(fdc, 0);
  drive.insert(image);
  return { fdc, drive, geometry: probeGeometry(drive, image, model) };
}

// The program's JSON survey, in the shape of survey.mjs's.
function asProgramJson(survey) {
  const g = survey.geometry;
  return {
    form: g.extended ? 'extended' : 'standard', tracks: g.tracks, sides: g.sides, write_protected: g.writeProtected,
    writable: g.writable,
    track_list: survey.tracks.map((t) => ({
      cylinder: t.cylinder, side: t.side, formatted: t.formatted,
      sectors: t.sectors.map((s) => ({
        c: s.id.c, h: s.id.h, r: s.id.r, n: s.id.n, st1: s.id.st1, st2: s.id.st2, bytes: s.data.length,
        result: s.result, status: resultFlags(s.result), weak: s.weak, copies: s.copies, kind: s.kind,
      })),
    })),
  };
}

// `vorn dump`: every sector of every track, in cylinder, head, sector order.
async function dump(image, model) {
  const { fdc, drive, geometry } = await programStart(image, model);
  const parts = [];
  for (let c = 0; c < geometry.tracks; ++c) {
    for (let h = 0; h < geometry.sides; ++h) {
      const ids = (rotationalOrder(drive, c, h) ?? []).sort((a, b) => a.r - b.r);
      for (const id of ids) parts.push(drive.readSector(h, id).data);
    }
  }
  fdc.destroy();
  return Buffer.concat(parts);
}

// `vorn read` and `vorn write` of one sector: locate the track, find the ID, then the command.
async function onSector(image, model, { c, h, r }, action) {
  const { fdc, drive, geometry } = await programStart(image, model);
  const id = rotationalOrder(drive, c, h).find((s) => s.c === c && s.h === h && s.r === r);
  const reply = action(drive, id, geometry);
  return { fdc, reply };
}

// Bytes WRITE DATA takes, as `vorn write` gives them.
const storedSize = (n, extended) => (extended ? sectorSize(n) : n >= 6 ? 6144 : sectorSize(n));

for (const [modelName, model] of MODELS) {
  test(`under the ${modelName} model the module reads and writes each image as the native library does`, async (t) => {
    const dir = scratch(t);
    for (const image of generatedImages(dir)) {
      await t.test(image.name, async () => {
        const fdc = await Vorn.create();
        const survey = asProgramJson(surveyImage(fdc, image.bytes, model));
        fdc.destroy();
        const native = JSON.parse(vorn('info', '--json', '--disk-model', modelName, image.path));
        delete native.image;
        assert.deepEqual(survey, native);

        const raw = join(dir, `${image.name}-${modelName}.raw`);
        vorn('dump', image.path, '--out', raw, '--disk-model', modelName);
        assert.deepEqual(await dump(image.bytes, model), readFileSync(raw));

        const { c, h, r } = image.sector;
        const sectorFile = join(dir, `${image.name}-${modelName}.sector`);
        vorn('read', image.path, String(c), String(h), String(r), '--out', sectorFile, '--disk-model', modelName);
        const read = await onSector(image.bytes, model, image.sector, (drive, id) => drive.readSector(h, id));
        assert.deepEqual(Buffer.from(read.reply.data), readFileSync(sectorFile));
        read.fdc.destroy();

        // A write of a pattern: the program rewrites the file at its eject,
        // the module hands back the image; both must be the same bytes.
        const copy = join(dir, `${image.name}-${modelName}-written.dsk`);
        copyFileSync(image.path, copy);
        const n = survey.track_list.find((tr) => tr.cylinder === c && tr.side === h).sectors.find((s) => s.r === r).n;
        const pattern = new Uint8Array(storedSize(n, survey.form === 'extended')).map((_, i) => (i * 31 + r) & 0xFF);
        writeFileSync(join(dir, 'pattern'), pattern);
        let nativeWrote = true;
        try {
          vorn('write', copy, String(c), String(h), String(r), '--in', join(dir, 'pattern'), '--disk-model', modelName);
        } catch {
          nativeWrote = false;  // write-protected under this model: the program refuses before writing
        }
        const written = await onSector(image.bytes, model, image.sector, (drive, id) => drive.writeSector(h, id, pattern));
        assert.equal((written.reply.result[1] & 0x02) === 0, nativeWrote, 'NW exactly where the program refuses');
        assert.deepEqual(Buffer.from(written.fdc.diskImage(0)), readFileSync(copy));
        written.fdc.destroy();
      });
    }
  });
}
