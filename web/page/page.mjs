// The page: a disk image dropped or chosen goes into drive 0 of a controller
// of its own; the page surveys it through the ports as `vorn info` does,
// draws the map, reads and writes sectors through READ DATA and WRITE DATA,
// and hands back the image as the controller holds it. No framework: the
// page is a handful of elements filled from the survey.
import { Vorn, VornError } from './vorn.mjs';
import { Drive, sectorSize } from './host.mjs';
import { probeGeometry, surveyDisk, surveyTrack, resultFlags, hexBytes, writableText } from './survey.mjs';
import { mapSvg, gapLengths } from './map.mjs';

const $ = (id) => document.getElementById(id);

const page = {
  fdc: null,       // the page's controller; its drive 0 holds the disk
  drive: null,
  name: '',
  original: null,  // the image as loaded, for the track blocks' gap lengths
  model: 0,
  survey: null,
  chosen: null,    // { track, index } of the sector shown
};

function setStatus(text, state) {
  $('status').textContent = text;
  document.body.dataset.state = state;
}

// A new step of the page's work lets the browser draw the status line first.
const nextFrame = () => new Promise((resolve) => setTimeout(resolve, 0));

async function controller() {
  page.fdc ??= await Vorn.create();
  page.drive ??= new Drive(page.fdc, 0);
  return page.fdc;
}

async function loadImage(name, bytes) {
  setStatus(`Reading ${name} ...`, 'busy');
  await nextFrame();
  try {
    const fdc = await controller();
    fdc.setDiskModel(page.model);
    page.drive.insert(bytes);
    page.name = name;
    page.original = bytes;
    page.chosen = null;
    $('sector').hidden = true;
    surveyNow();
    setStatus(`${name}: ${bytes.length} bytes, read.`, 'ready');
  } catch (e) {
    $('disk').hidden = true;
    $('sector').hidden = true;
    setStatus(e instanceof VornError ? `${name}: ${e.message}` : `${name}: ${e}`, 'refused');
  }
}

// Walks the whole disk under the chosen model (the disk stays in the drive,
// with what was written to it), then draws the information and the map.
function surveyNow() {
  const geometry = probeGeometry(page.drive, page.original, page.model);
  page.survey = surveyDisk(page.drive, geometry);
  showDisk();
}

function showDisk() {
  const { geometry: g, tracks } = page.survey;
  const counts = {};
  let sectors = 0;
  for (const t of tracks) for (const s of t.sectors) { counts[s.kind] = (counts[s.kind] ?? 0) + 1; ++sectors; }
  const unformatted = tracks.filter((t) => !t.formatted).length;
  const info = [
    ['image', page.name],
    ['size', `${page.original.length} bytes`],
    ['form', g.extended ? 'extended' : 'standard'],
    ['geometry', `${g.tracks} tracks, ${g.sides} ${g.sides === 1 ? 'side' : 'sides'}${unformatted ? `, ${unformatted} unformatted` : ''}`],
    ['writing', writableText(g)],
    ['sectors', `${sectors}: ` + Object.entries(counts).map(([k, n]) => `${n} ${k}`).join(', ')],
    ['model', page.model ? 'real disk' : 'classic'],
    ['changes', page.fdc.dirty(0) ? 'written, not yet downloaded' : 'none since loaded or downloaded'],
  ];
  const dl = $('info');
  dl.replaceChildren();
  for (const [term, value] of info) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    dd.dataset.field = term;
    dl.append(dt, dd);
  }
  $('map').innerHTML = mapSvg(page.name, page.survey, gapLengths(page.original));
  for (const rect of $('map').querySelectorAll('rect.sector:not(.absent)')) {
    const group = rect.closest('g.track');
    const track = tracks.findIndex((t) => t.cylinder === Number(group.dataset.cylinder) && t.side === Number(group.dataset.side));
    rect.addEventListener('click', () => showSector(track, Number(rect.dataset.index)));
  }
  if (page.chosen) markChosen();
  $('disk').hidden = false;
}

function markChosen() {
  for (const r of $('map').querySelectorAll('rect.chosen')) r.classList.remove('chosen');
  const t = page.survey.tracks[page.chosen.track];
  const group = $('map').querySelector(`g.track[data-cylinder="${t.cylinder}"][data-side="${t.side}"]`);
  group?.querySelector(`rect.sector[data-index="${page.chosen.index}"]`)?.classList.add('chosen');
}

function hexDump(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    const text = Array.from(row, (b) => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${at.toString(16).padStart(4, '0')}  ${hexBytes(row).padEnd(47)}  ${text}`);
  }
  return lines.join('\n');
}

// A READ DATA of the sector through the ports, as the survey found its ID.
function showSector(track, index) {
  const t = page.survey.tracks[track];
  if (!t?.sectors[index]) {
    page.chosen = null;
    $('sector').hidden = true;
    return;
  }
  page.chosen = { track, index };
  const id = t.sectors[index].id;
  page.drive.seek(t.cylinder);
  const reply = page.drive.readSector(t.side, id);
  $('sector-title').textContent = `Cylinder ${t.cylinder}, side ${t.side}, sector ${hexBytes([id.r])} (ID ${hexBytes([id.c, id.h, id.r, id.n])})`;
  $('sector-result').textContent = `READ DATA (${page.model ? 'real-disk' : 'classic'} model): ${reply.data.length} bytes, result ${hexBytes(reply.result)} (${resultFlags(reply.result)})`;
  $('hex').textContent = hexDump(reply.data);
  $('hex').dataset.bytes = hexBytes(reply.data);
  $('sector').hidden = false;
  markChosen();
}

// The bytes WRITE DATA takes for a sector of size code n: what a standard
// image stores (6144 from N 6 up), or on an extended image 128 << N.
function storedSize(n, extended) {
  if (extended) return sectorSize(n);
  return n >= 6 ? 6144 : sectorSize(n);
}

function writeChosen(event) {
  event.preventDefault();
  const { track, index } = page.chosen;
  const t = page.survey.tracks[track];
  const id = t.sectors[index].id;
  const bytes = new Uint8Array(storedSize(id.n, page.survey.geometry.extended));
  const text = $('text').value;
  if (text) {
    const code = new TextEncoder().encode(text);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = code[i % code.length];
  } else {
    bytes.fill(parseInt($('fill').value || '0', 16) & 0xFF);
  }
  page.drive.seek(t.cylinder);
  const reply = page.drive.writeSector(t.side, id, bytes);
  $('write-result').textContent = reply.starved
    ? `the controller wanted more than ${bytes.length} bytes: nothing written`
    : `WRITE DATA took ${reply.taken} bytes, result ${hexBytes(reply.result)} (${resultFlags(reply.result)})`;
  page.survey.tracks[track] = surveyTrack(page.drive, t.cylinder, t.side);
  showDisk();
  showSector(track, index);
  document.body.dataset.written = String(Number(document.body.dataset.written ?? 0) + 1);
}

function download() {
  const bytes = page.fdc.diskImage(0);
  const link = $('download-link');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = page.name || 'disk.dsk';
  link.dataset.size = String(bytes.length);
  link.click();
  showDisk();
}

async function loadFile(file) {
  await loadImage(file.name, new Uint8Array(await file.arrayBuffer()));
}

$('file').addEventListener('change', (e) => { if (e.target.files[0]) loadFile(e.target.files[0]); });
$('model').addEventListener('change', async (e) => {
  page.model = Number(e.target.value);
  if (!page.survey) return;
  setStatus('Reading again under the chosen model ...', 'busy');
  await nextFrame();
  page.fdc.setDiskModel(page.model);
  surveyNow();
  if (page.chosen) showSector(page.chosen.track, page.chosen.index);
  setStatus(`${page.name}: read under the ${page.model ? 'real-disk' : 'classic'} model.`, 'ready');
});
$('write-form').addEventListener('submit', writeChosen);
$('download').addEventListener('click', download);
document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (e.dataTransfer.files[0]) loadFile(e.dataTransfer.files[0]);
});
document.body.dataset.state = 'empty';
