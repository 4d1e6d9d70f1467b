// The page in a real browser (headless Chromium): a generated image chosen in
// the page is mapped track by track as the native survey finds it, a
// sector's hex view holds the bytes `vorn read` reads, a write made in the
// page and the image it downloads are what `vorn write` makes of the file,
// a screenshot of the page is not blank, a refused image is reported, and an
// image dropped on the page takes the place of the first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { siteDir, wasmBuild, scratch, generatedImages, vorn } from './helpers.mjs';
import { serve, launch } from './browser.mjs';

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// Equal hex texts, reported briefly where they differ.
function sameBytes(actual, expected, what) {
  if (actual === expected) return;
  const at = [...actual].findIndex((ch, i) => ch !== expected[i]);
  assert.fail(`${what}: ${actual.length / 3} bytes shown, ${expected.length / 3} expected; first difference near byte ${Math.floor(at / 3)}`);
}

async function waitForFile(dir, name, size) {
  const path = join(dir, name);
  for (let k = 0; k < 200; ++k) {
    if (existsSync(path) && readFileSync(path).length === size && !readdirSync(dir).some((f) => f.endsWith('.crdownload'))) return readFileSync(path);
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error(`the download of ${name} did not arrive in ${dir}`);
}

test('the page maps a generated image, reads and writes a sector through the controller, and downloads the image', async (t) => {
  const dir = scratch(t);
  const images = generatedImages(dir);
  const image = images.find((i) => i.name === 'sample');
  const server = await serve(siteDir);
  t.after(() => server.close());
  const chromium = await launch();
  t.after(() => chromium.close());

  const page = await chromium.browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
  // Offline: the page asks for nothing but its own files.
  page.on('request', (r) => { if (!/^(data|blob):/.test(r.url()) && !r.url().startsWith(server.url)) problems.push(`request elsewhere: ${r.url()}`); });
  await page.setViewport({ width: 1100, height: 900 });
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-state="empty"]');

  // Choose the image; the page surveys it under the classic model.
  const input = await page.$('#file');
  await input.uploadFile(image.path);
  await page.waitForSelector('body[data-state="ready"]', { timeout: 30000 });

  // The map: a row per track and side, the kinds of the native survey in rotational order.
  const native = JSON.parse(vorn('info', '--json', image.path));
  const rows = await page.$$eval('#map g.track', (groups) => groups.map((g) => ({
    cylinder: Number(g.dataset.cylinder), side: Number(g.dataset.side),
    cells: Array.from(g.querySelectorAll('rect.sector'), (r) => [r.dataset.kind, Number(r.dataset.r ?? -1)]),
  })));
  assert.deepEqual(rows, native.track_list.map((tr) => ({
    cylinder: tr.cylinder, side: tr.side,
    cells: tr.formatted ? tr.sectors.map((s) => [s.kind, s.r]) : [['absent', -1]],
  })));
  const kinds = new Set(rows.flatMap((r) => r.cells.map(([k]) => k)));
  for (const k of ['normal', 'weak', '8k', 'deleted', 'error', 'absent']) assert.ok(kinds.has(k), `the map shows a ${k} cell`);
  assert.ok(await page.$('#map rect.gap'), 'the map shows gap 3');
  assert.equal(await page.$eval('#info dd[data-field="form"]', (d) => d.textContent), native.form);

  // A sector's bytes under each model, as `vorn read` reads them.
  const readIn = async (model, cylinder, side, r) => {
    if (await page.$eval('#model', (s) => s.value) !== String(model)) {
      await page.select('#model', String(model));
      await page.waitForSelector('body[data-state="ready"]');
    }
    await page.click(`#map g.track[data-cylinder="${cylinder}"][data-side="${side}"] rect.sector[data-r="${r}"]`);
    return page.$eval('#hex', (p) => p.dataset.bytes);
  };
  for (const [modelName, model, c, h, r] of [['classic', 0, 0, 0, 0xC1], ['classic', 0, 2, 1, 0x0A], ['real', 1, 2, 1, 0x0A], ['real', 1, 0, 0, 0xC1]]) {
    const file = join(dir, `read-${modelName}-${c}-${h}-${r}`);
    vorn('read', image.path, String(c), String(h), String(r), '--out', file, '--disk-model', modelName);
    sameBytes(await readIn(model, c, h, r), hex(readFileSync(file)), `the ${modelName} read of ${c}/${h} ${r.toString(16)}`);
  }

  // A write of sector C1 (real-disk model, still chosen), then the download.
  await page.$eval('#fill', (e) => { e.value = 'A5'; });
  await page.click('#write');
  await page.waitForSelector('body[data-written="1"]');
  assert.match(await page.$eval('#write-result', (e) => e.textContent), /took 512 bytes/);
  sameBytes(await page.$eval('#hex', (p) => p.dataset.bytes), hex(new Uint8Array(512).fill(0xA5)), 'the sector read after the write');
  assert.equal(await page.$eval('#info dd[data-field="changes"]', (d) => d.textContent), 'written, not yet downloaded');

  const downloads = join(dir, 'downloads');
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#download');
  const size = Number(await page.$eval('#download-link', (a) => a.dataset.size));
  const downloaded = await waitForFile(downloads, 'sample.dsk', size);

  const copy = join(dir, 'native-written.dsk');
  copyFileSync(image.path, copy);
  writeFileSync(join(dir, 'a5'), new Uint8Array(512).fill(0xA5));
  vorn('write', copy, '0', '0', '0xC1', '--in', join(dir, 'a5'), '--disk-model', 'real');
  assert.ok(downloaded.equals(readFileSync(copy)), 'the downloaded image is the file vorn write rewrote');
  assert.equal(await page.$eval('#info dd[data-field="changes"]', (d) => d.textContent), 'none since loaded or downloaded');

  // The screenshot (kept beside the build for a person to look at) is not blank:
  // the browser decodes it and counts its colours and the pixels off the background.
  const png = await page.screenshot({ fullPage: true });
  writeFileSync(join(wasmBuild, 'web', 'page-screenshot.png'), png);
  const look = await page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = new OffscreenCanvas(img.width, img.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const px = ctx.getImageData(0, 0, img.width, img.height).data;
    const colours = new Set();
    let off = 0;
    for (let i = 0; i < px.length; i += 4) {
      const c = (px[i] << 16) | (px[i + 1] << 8) | px[i + 2];
      colours.add(c);
      if (c !== ((px[0] << 16) | (px[1] << 8) | px[2])) ++off;
    }
    return { width: img.width, height: img.height, colours: colours.size, off: off / (px.length / 4) };
  }, Buffer.from(png).toString('base64'));
  assert.ok(look.width >= 1000 && look.height >= 600, `screenshot ${look.width} x ${look.height}`);
  assert.ok(look.colours >= 7, `the screenshot has ${look.colours} colours`);
  assert.ok(look.off > 0.05, `${(look.off * 100).toFixed(1)} % of the screenshot is off the background`);

  // An image the library refuses (chosen): the page says so with the module's code.
  writeFileSync(join(dir, 'short.dsk'), new Uint8Array(100));
  await input.uploadFile(join(dir, 'short.dsk'));
  await page.waitForSelector('body[data-state="refused"]');
  assert.match(await page.$eval('#status', (e) => e.textContent), /VORN_IMAGE_REFUSED/);

  // An image dropped on the page replaces the one in the drive.
  const dropped = images.find((i) => i.name === 'system-ext');
  await page.evaluate((name, b64) => {
    const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], name));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, 'system-ext.dsk', Buffer.from(dropped.bytes).toString('base64'));
  await page.waitForSelector('body[data-state="ready"]');
  assert.equal(await page.$$eval('#map g.track', (g) => g.length), 40);
  assert.equal(await page.$eval('#info dd[data-field="form"]', (d) => d.textContent), 'extended');
  assert.equal(await page.$eval('#info dd[data-field="writing"]', (d) => d.textContent),
    'write-protected under the classic model, writable under the real-disk model');

  assert.deepEqual(problems, []);
});
