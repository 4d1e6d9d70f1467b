// What a user of the npm package gets: `npm pack` of the package folder, the
// tarball installed into an empty directory (from the file, no registry), and
// a test there that reads a sector of a generated image through
// `import { Vorn } from 'vorn'`, run with node --test, giving the bytes the
// native vorn program reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { npmDir, scratch, generatedImages, vorn } from './helpers.mjs';

const typescript = join(fileURLToPath(new URL('..', import.meta.url)), 'node_modules', 'typescript', 'bin', 'tsc');
const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

test('npm pack gives a tarball that installs into an empty directory and reads a real image in Node', async (t) => {
  const dir = scratch(t);
  const version = JSON.parse(readFileSync(join(npmDir, 'package.json'), 'utf8')).version;
  const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', dir, npmDir], dir))[0];
  assert.equal(packed.filename, `vorn-${version}.tgz`);
  const files = packed.files.map((f) => f.path).sort();
  assert.deepEqual(files, ['README.md', 'host.d.ts', 'host.mjs', 'package.json', 'survey.d.ts', 'survey.mjs',
    'vorn.d.ts', 'vorn.mjs', 'vorn.wasm']);

  const app = join(dir, 'app');
  mkdirSync(app);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  npm(['install', '--offline', '--no-audit', '--no-fund', join(dir, packed.filename)], app);

  const image = generatedImages(dir).find((i) => i.name === 'sample');
  const expected = join(dir, 'expected.bin');
  vorn('read', image.path, '0', '0', '0xC1', '--out', expected);
  writeFileSync(join(app, 'read.test.mjs'), `
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { Vorn, VornError } from 'vorn';
import { Drive } from 'vorn/host';

test('a sector of a real image, read through the installed package', async () => {
  const fdc = await Vorn.create();
  const drive = new Drive(fdc, 0);
  drive.insert(readFileSync(${JSON.stringify(image.path)}));
  drive.seek(0);
  const { data, result } = drive.readSector(0, { c: 0, h: 0, r: 0xC1, n: 2 });
  assert.equal(result[1] & 0x7F, 0);
  assert.deepEqual(Buffer.from(data), readFileSync(${JSON.stringify(expected)}));
  assert.throws(() => fdc.insertImage(1, new Uint8Array(10)), (e) => e instanceof VornError && e.code === 'VORN_IMAGE_REFUSED');
  fdc.destroy();
});
`);
  // A test run of its own: without the variable that tells node --test it runs inside another.
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const out = execFileSync(process.execPath, ['--test', 'read.test.mjs'], { cwd: app, env, encoding: 'utf8' });
  assert.match(out, /^# pass 1$/m);
  assert.match(out, /^# fail 0$/m);

  // The declarations: a TypeScript host of the installed package compiles
  // under strict checks, and a wrong call does not.
  writeFileSync(join(app, 'host.ts'), `
import { Vorn, VornError, DISK_MODEL_REAL } from 'vorn';
import { Drive, type Reply } from 'vorn/host';
import { surveyImage, type DiskSurvey } from 'vorn/survey';

export async function look(bytes: Uint8Array): Promise<[DiskSurvey, Reply, Uint8Array, boolean]> {
  const fdc: Vorn = await Vorn.create();
  fdc.setDiskModel(DISK_MODEL_REAL);
  const survey = surveyImage(fdc, bytes, 1);
  const drive = new Drive(fdc, 0);
  drive.insert(bytes, { readOnly: true });
  const reply = drive.readSector(0, { c: 0, h: 0, r: 0xC1, n: 2 });
  const status: number = fdc.statusRead();
  fdc.advanceTime?.(64);
  try { fdc.loadState(fdc.saveState()); } catch (e) { if (e instanceof VornError && e.code === 'VORN_STATE_TRUNCATED') throw e; }
  const image = fdc.diskImage(0);
  fdc.destroy();
  return [survey, reply, image, status === 0x80];
}
`);
  writeFileSync(join(app, 'wrong.ts'), "import { Vorn } from 'vorn';\nexport const x = (f: Vorn) => f.insertImage(2, 'not bytes');\n");
  const tsc = (file) => execFileSync(process.execPath, [typescript, '--noEmit', '--strict', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--target', 'es2022', '--lib', 'es2022,dom', file], { cwd: app, encoding: 'utf8' });
  tsc('host.ts');
  assert.throws(() => tsc('wrong.ts'), (e) => /wrong\.ts\(2,/.test(e.stdout));
});
