// The map of a disk as `vorn map` draws it: one row per track and side, one
// cell per sector in rotational order, as wide as the bytes READ DATA hands
// out and coloured by what the reads found; absent tracks grey. Between the
// sectors the page also draws each track's gap 3, as long as the track's
// information block in the image gives it (the gap a FORMAT TRACK laid down),
// on the same scale.
import { hexBytes, resultFlags, writableText } from './survey.mjs';

export const STYLES = [
  { kind: 'normal', label: 'normal', fill: '#8cc084' },
  { kind: 'weak', label: 'weak (reads differ)', fill: '#f0a030' },
  { kind: '8k', label: '8 KB sector', fill: '#5b84d6' },
  { kind: 'deleted', label: 'deleted data mark', fill: '#a66cc0' },
  { kind: 'error', label: 'stored error', fill: '#d64545' },
  { kind: 'absent', label: 'absent or unformatted track', fill: '#c8c8c8' },
  { kind: 'gap', label: 'gap 3', fill: '#e6d9a8' },
];

const styleOf = (kind) => STYLES.find((s) => s.kind === kind) ?? STYLES[0];

function escape(s) {
  return String(s).replace(/[&<>"]/g, (ch) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[ch]);
}

/**
 * The gap 3 length of each track block of a DSK image, by "cylinder/side"
 * (the byte at 0x16 of its "Track-Info"); tracks without one are left out.
 */
export function gapLengths(image) {
  const gaps = new Map();
  if (image.length < 256) return gaps;
  const extended = image[0] === 0x45;
  const tracks = image[0x30];
  const sides = image[0x31] === 2 ? 2 : 1;
  let offset = 256;
  for (let slot = 0; slot < tracks * sides; ++slot) {
    if (extended && 0x34 + slot >= 256) break;
    const size = extended ? image[0x34 + slot] * 256 : image[0x32] | (image[0x33] << 8);
    if (size > 0 && offset + 0x18 <= image.length && image[offset] === 0x54 /* T */) {
      gaps.set(`${Math.floor(slot / sides)}/${slot % sides}`, image[offset + 0x16]);
    }
    offset += size;
  }
  return gaps;
}

/** The SVG of the survey: the name, the geometry, the legend and a row per track. */
export function mapSvg(name, survey, gaps = new Map()) {
  const left = 70, trackWidth = 840, row = 16, rowGap = 3, top = 92;
  const lengthOf = (t) => t.sectors.reduce((sum, s) => sum + Math.max(s.data.length, 1) + (gaps.get(`${t.cylinder}/${t.side}`) ?? 0), 0);
  const widest = Math.max(1, ...survey.tracks.map(lengthOf));
  const scale = trackWidth / widest;
  const height = top + survey.tracks.length * (row + rowGap) + 20;
  const width = left + trackWidth + 20;
  const g = survey.geometry;
  const o = [];
  o.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="sans-serif" font-size="10">`);
  o.push(`<title>${escape(name)}</title>`, '<rect width="100%" height="100%" fill="#ffffff"/>');
  o.push(`<text x="10" y="20" font-size="14" font-weight="bold">${escape(name)}</text>`);
  o.push(`<text x="10" y="38">${g.extended ? 'extended' : 'standard'} image, ${g.tracks} tracks, ${g.sides} ${g.sides === 1 ? 'side' : 'sides'}, ${escape(writableText(g))}; each row a track and side, each cell a sector in rotational order, as wide as the bytes READ DATA hands out</text>`);
  o.push('<g id="legend">');
  let x = 10;
  for (const s of STYLES) {
    o.push(`<g class="legend-entry" data-kind="${s.kind}"><rect x="${x}" y="50" width="14" height="14" fill="${s.fill}" stroke="#333333"/><text x="${x + 18}" y="61">${escape(s.label)}</text></g>`);
    x += 30 + 6 * s.label.length;
  }
  o.push('</g>', '<text x="10" y="84" font-weight="bold">cyl/side</text>');
  let y = top;
  for (const t of survey.tracks) {
    o.push(`<g class="track" data-cylinder="${t.cylinder}" data-side="${t.side}">`);
    o.push(`<text x="10" y="${y + 12}">${t.cylinder}/${t.side}</text>`);
    if (!t.formatted) {
      o.push(`<rect class="sector absent" data-kind="absent" x="${left}" y="${y}" width="${trackWidth}" height="${row}" fill="${styleOf('absent').fill}" stroke="#666666"><title>cylinder ${t.cylinder} side ${t.side}: no track (absent or unformatted)</title></rect>`);
      o.push(`<text x="${left + trackWidth / 2}" y="${y + 12}" text-anchor="middle">absent or unformatted</text>`);
    }
    const gap = gaps.get(`${t.cylinder}/${t.side}`) ?? 0;
    let cx = left;
    t.sectors.forEach((sec, index) => {
      const s = styleOf(sec.kind);
      const w = scale * Math.max(sec.data.length, 1);
      const r = sec.id.r.toString(16).toUpperCase().padStart(2, '0');
      const copies = sec.copies > 1 ? ` W${sec.copies}` : '';
      const label = w >= 32 ? r + copies : r;
      let tip = `ID ${hexBytes([sec.id.c, sec.id.h, sec.id.r, sec.id.n])}, ${sec.data.length} bytes, result ${hexBytes(sec.result)} (${resultFlags(sec.result)}), ${s.label}`;
      if (sec.copies > 1) tip += `, ${sec.copies} copies stored (W${sec.copies})`;
      o.push(`<rect class="sector ${s.kind}" data-kind="${s.kind}" data-r="${sec.id.r}" data-index="${index}" data-copies="${sec.copies}" x="${cx}" y="${y}" width="${w}" height="${row}" fill="${s.fill}" stroke="#333333" stroke-width="0.5"><title>${escape(tip)}</title></rect>`);
      if (w >= 16) o.push(`<text x="${cx + w / 2}" y="${y + 12}" text-anchor="middle" pointer-events="none">${label}</text>`);
      cx += w;
      if (gap > 0) {
        const gw = scale * gap;
        o.push(`<rect class="gap" data-kind="gap" x="${cx}" y="${y}" width="${gw}" height="${row}" fill="${styleOf('gap').fill}"><title>gap 3: ${gap} bytes</title></rect>`);
        cx += gw;
      }
    });
    o.push('</g>');
    y += row + rowGap;
  }
  o.push('</svg>');
  return o.join('\n');
}
