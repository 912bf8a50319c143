// Font search from an image: the AI finds up to three lettering blocks with
// their text, traits and likely font names; candidates come from the font
// store, this computer and Google Fonts; each candidate draws the block's
// text and is compared with the lettering pixel by pixel, or, where that
// cannot be done, the AI compares them on a sheet; a web font judged the
// very same font is installed.
import { aiImageUri, callAiText, type AiOp } from '../call';
import { hasVietnamese, rankCatalogFonts } from '../cleanup';
import { parseBox } from '../readers';
import { choiceSchema, compareSheet, cropBlock } from '../sample/read';
import { sampleImaging } from '../sample/imaging';
import { newCanvas } from '../sample/canvas';
import { cachedAiFontCatalog, loadFontsPublic } from '../suggest';
import type { AiFontCatalog, Box } from '../types';
import { core } from '../../commands/commands';
import { khoFileFor, khoFontNameForFile } from '../../stores/fonts/kho';
import { isSubstituteFont } from '../../stores/fonts/registry';
import { useFontIndex } from '../../stores/fonts/store';
import { alphaInk, cropInk, gridRows, gridScore, inkBox, inkGrid, sameIndex, GRID_COLS } from './grid';
import { cleanFontName, installWebFont, previewWebFont, type WebCandidate } from './web';

export type Stage = 'read' | 'kho' | 'web' | 'compare' | 'install';

export interface ImageBlock {
  box: Box;
  text: string;
  kind: string;
  weight: string;
  width: string;
  italic: boolean;
  upper: boolean;
  guesses: string[];
  google: string[];
}

export interface Candidate {
  name: string;
  draw: string;
  src: 'kho' | 'may' | 'google';
  named: boolean;
  same?: boolean;
  score?: number;
  web?: WebCandidate;
}

export interface BlockResult {
  block: ImageBlock;
  crop: string;
  rows: Candidate[];
  unknown: string[];
  installed?: string;
}

export interface FontImageResult {
  note: string;
  blocks: BlockResult[];
}

export const BAD_PICTURE = 'Không đọc được ảnh.';

const KINDS = ['script', 'handwritten', 'serif', 'didone', 'sans', 'geometric_sans', 'condensed', 'slab', 'display', 'blackletter', 'decorative', 'mono'];
const WEIGHTS = ['hairline', 'light', 'regular', 'bold', 'black'];
const WIDTHS = ['condensed', 'normal', 'wide'];

const READ_PROMPT = [
  'The image contains lettering (a wedding album page, invitation, poster, logo, screenshot or a photo of printed text). Identify the typefaces.',
  'Return chu = up to 3 lettering blocks that use DIFFERENT typefaces, the most prominent first (ignore tiny body text unless it is the only text). For each block:',
  '- box_2d = [ymin, xmin, ymax, xmax] on a 0-1000 scale of the WHOLE image, tight around that lettering;',
  '- noi_dung = the exact characters as they appear (keep Vietnamese diacritics; "\\n" between lines);',
  '- loai_font, net (stroke weight), rong (letter width), nghieng (italic / slanted), in_hoa (all capitals);',
  '- ten_font = up to 4 exact font names this lettering could be set in (any foundry, free or commercial), most likely first. Vietnamese-ized fonts (names starting SVN-, UTM, VNF, iCiel, FS…) count — also name the original font;',
  '- google = up to 6 GOOGLE FONTS families (exact Google Fonts names) that look the closest and support Vietnamese, closest first. If the font itself is on Google Fonts put it first.',
  'mo_ta = ONE short sentence in Vietnamese describing the lettering style.',
].join('\n');

const COMPARE_PROMPT = [
  "Each image (numbered from 0 in order) shows at the top a piece of lettering cut from a customer's picture, and below it numbered rows of candidate fonts writing the same words. For EACH image:",
  '- hang = the 4 rows whose typeface is CLOSEST to the top lettering (letter shapes, contrast, weight, width, serif / script style, how the letters connect), best first;',
  '- trung = the row number whose typeface is THE SAME font as the top lettering (identical design — not merely similar), or -1 if none is the same font.',
  'Ignore colour, size and the background. Return chon = [{anh: image index, hang: [row numbers], trung: row number or -1}].',
].join('\n');

const str = { type: 'string' };
const oneOf = (values: string[]) => ({ type: 'string', enum: values });
const READ_SCHEMA = {
  type: 'object',
  properties: {
    mo_ta: str,
    chu: {
      type: 'array',
      items: {
        type: 'object',
        properties: {
          box_2d: { type: 'array', items: { type: 'integer' } },
          noi_dung: str,
          loai_font: oneOf(KINDS),
          net: oneOf(WEIGHTS),
          rong: oneOf(WIDTHS),
          nghieng: { type: 'boolean' },
          in_hoa: { type: 'boolean' },
          ten_font: { type: 'array', items: str },
          google: { type: 'array', items: str },
        },
        required: ['box_2d', 'noi_dung', 'loai_font', 'net', 'rong', 'nghieng', 'in_hoa', 'ten_font', 'google'],
      },
    },
  },
  required: ['mo_ta', 'chu'],
};
const COMPARE_SCHEMA = choiceSchema(true);

/** The key names are compared by: no marks, lower case, no blanks, "-" or "_". */
export const fontKey = (name: string) =>
  String(name ?? '')
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/[\s\-_]+/g, '');

const textList = (v: unknown, most: number): string[] => {
  const out: string[] = [];
  for (const x of Array.isArray(v) ? v : []) {
    const t = typeof x === 'string' ? x.trim() : '';
    if (t && !out.includes(t)) out.push(t);
  }
  return out.slice(0, most);
};

/** The blocks of the first answer: at most 3, each with a box and a text. */
export function readBlocks(answer: unknown): { note: string; blocks: ImageBlock[] } {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const blocks: ImageBlock[] = [];
  for (const raw of Array.isArray(a.chu) ? a.chu : []) {
    if (blocks.length >= 3) break;
    const e = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
    const box = parseBox(e.box_2d);
    const text = (typeof e.noi_dung === 'string' ? e.noi_dung : '').replace(/\\n/g, '\n').trim();
    if (!box || !text) continue;
    const pick = (v: unknown, list: string[], d: string) => (typeof v === 'string' && list.includes(v) ? v : d);
    blocks.push({
      box,
      text,
      kind: pick(e.loai_font, KINDS, 'sans'),
      weight: pick(e.net, WEIGHTS, 'regular'),
      width: pick(e.rong, WIDTHS, 'normal'),
      italic: e.nghieng === true,
      upper: e.in_hoa === true,
      guesses: textList(e.ten_font, 4),
      google: textList(e.google, 6),
    });
  }
  return { note: typeof a.mo_ta === 'string' ? a.mo_ta.trim() : '', blocks };
}

/** Rows of a block: the same font first, then the order (valid, once each; the first five without one), five at most, then the named local ones not shown. */
export function blockRows(cands: readonly Candidate[], order: readonly number[], same: number | null): Candidate[] {
  const picked: number[] = [];
  const add = (i: number) => {
    if (Number.isInteger(i) && i >= 0 && i < cands.length && !picked.includes(i)) picked.push(i);
  };
  if (same !== null) add(same);
  order.forEach(add);
  if (!picked.length) cands.slice(0, 5).forEach((_, i) => add(i));
  const shown = picked.slice(0, 5);
  cands.forEach((c, i) => {
    if (c.named && c.src !== 'google' && !shown.includes(i)) shown.push(i);
  });
  return shown.map((i) => ({ ...cands[i]!, same: i === same }));
}

/** The guesses found nowhere among the candidates. */
export function unknownNames(guesses: readonly string[], cands: readonly Candidate[]): string[] {
  const keys = cands.map((c) => fontKey(c.name));
  return guesses.filter((g) => {
    const k = fontKey(g);
    return !keys.some((c) => k.startsWith(c) || c.startsWith(k));
  });
}

// ---------------------------------------------------------------- the web view's part

const PROBE = 'mmmmmmmmmmlliWW@#Ợ';

/** Whether the web view really draws the named font (its width differs from a generic family's). */
export function fontAvailable(name: string): boolean {
  try {
    const { ctx } = newCanvas(1, 1);
    const fam = `"${name.replace(/["\\]/g, '')}"`;
    for (const generic of ['monospace', 'serif']) {
      ctx.font = `72px ${generic}`;
      const base = ctx.measureText(PROBE).width;
      ctx.font = `72px ${fam}, ${generic}`;
      if (ctx.measureText(PROBE).width !== base) return true;
    }
  } catch {
    // no canvas: cannot tell
  }
  return false;
}

/** A picture as JPEG, scaled down to a longer side of at most `max`, on white. */
export async function toJpegUri(uri: string, max = 1600): Promise<string> {
  try {
    return await sampleImaging().jpeg(uri, max, 0.92);
  } catch {
    throw new Error(BAD_PICTURE);
  }
}

/** An image file as a JPEG data URI, longer side at most 1600. */
export const imageFileUri = (path: string) => aiImageUri(path, 1600);

/** The lines drawn at 100 px in the face, black on transparency: its ink. */
function drawnInk(lines: readonly string[], face: string): { ink: Uint8Array; w: number; h: number } {
  const { ctx: probe } = newCanvas(1, 1);
  const font = `100px "${face.replace(/["\\]/g, '')}"`;
  probe.font = font;
  const widest = Math.max(...lines.map((l) => probe.measureText(l).width));
  const w = Math.ceil(widest + 150);
  const h = Math.ceil(100 * (1.2 * lines.length + 1));
  const { ctx } = newCanvas(w, h);
  ctx.font = font;
  ctx.fillStyle = '#000';
  ctx.textAlign = 'center';
  lines.forEach((l, i) => ctx.fillText(l, w / 2, 100 * (1.2 + 1.2 * i)));
  return { ink: alphaInk(ctx.getImageData(0, 0, w, h).data, w, h), w, h };
}

/** Scores of the candidates' faces against the crop's lettering; none when the lettering cannot be measured. */
async function pixelScores(cropUri: string, text: string, faces: readonly string[]): Promise<number[] | null> {
  const lines = text
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
  if (!lines.length || !faces.length) return null;
  const px = await sampleImaging().pixels(cropUri);
  const sampleInk = cropInk(px.data, px.w, px.h);
  const box = inkBox(sampleInk, px.w, px.h);
  if (!box || box.w < 8 || box.h < 4) return null;
  const rows = gridRows(box);
  const sample = inkGrid(sampleInk, px.w, box, GRID_COLS, rows);
  const scores: number[] = [];
  for (const face of faces) {
    await document.fonts?.load(`100px "${face.replace(/["\\]/g, '')}"`).catch(() => undefined);
    if (isSubstituteFont(face) || !fontAvailable(face)) {
      scores.push(0);
      continue;
    }
    const d = drawnInk(lines, face);
    const cb = inkBox(d.ink, d.w, d.h);
    scores.push(cb ? gridScore(sample, box, inkGrid(d.ink, d.w, cb, GRID_COLS, rows), cb) : 0);
  }
  return scores;
}

// ---------------------------------------------------------------- the search

/** Candidates of one block from the store, this computer and the catalogue ranking. */
function localCandidates(block: ImageBlock, catalog: AiFontCatalog | null): { named: Candidate[]; ranked: Candidate[] } {
  const index = useFontIndex.getState().index;
  const named: Candidate[] = [];
  for (const g of block.guesses) {
    const kho = khoFileFor(g);
    if (kho?.exact) {
      const name = khoFontNameForFile(kho.file) ?? g;
      named.push({ name, draw: name, src: 'kho', named: true });
      continue;
    }
    const k = fontKey(g);
    const hit = index.find((e) => fontKey(e.family) === k || fontKey(e.postscript) === k);
    if (hit) named.push({ name: hit.family, draw: hit.family, src: 'may', named: true });
  }
  const ranked = catalog
    ? rankCatalogFonts(catalog, { kind: block.kind, weight: block.weight, width: block.width, italic: block.italic, text: block.text, upper: block.upper }, khoFontNameForFile, 24).map(
        (name): Candidate => ({ name, draw: name, src: 'kho', named: false }),
      )
    : [];
  return { named, ranked };
}

export async function findFontsInImage(uri: string, stage: (s: Stage) => void, op: AiOp): Promise<FontImageResult> {
  stage('read');
  const reply = await callAiText(
    op,
    [
      { kind: 'jpeg', data: uri },
      { kind: 'text', text: READ_PROMPT },
    ],
    READ_SCHEMA,
    0.2,
    { thinking: 'low' },
  );
  const { note, blocks } = readBlocks(reply.json);
  if (!blocks.length) return { note, blocks: [] };

  stage('kho');
  const catalog = await cachedAiFontCatalog().catch(() => null);
  const local = blocks.map((b) => localCandidates(b, catalog));

  stage('web');
  const installed = new Set(useFontIndex.getState().index.map((e) => fontKey(e.family)));
  const previews = new Map<string, Promise<WebCandidate | null>>();
  const webRows = await Promise.all(
    blocks.map(async (b, i) => {
      const cleaned = b.guesses.map(cleanFontName).filter(Boolean);
      let found: Awaited<ReturnType<typeof core.webfont_lookup>> = [];
      try {
        found = await core.webfont_lookup({ families: [...new Set([...cleaned, ...b.google])] });
      } catch {
        found = [];
      }
      const taken = new Set([...local[i]!.named, ...local[i]!.ranked].map((c) => fontKey(c.name)));
      const viet = hasVietnamese(b.text);
      const rows: Candidate[] = [];
      for (const f of found) {
        if (rows.length >= 6) break;
        const k = fontKey(f.family);
        if ((viet && !f.viet) || taken.has(k) || installed.has(k)) continue;
        if (!previews.has(f.family)) previews.set(f.family, previewWebFont(f));
        const web = await previews.get(f.family)!;
        if (!web) continue;
        taken.add(k);
        rows.push({ name: f.family, draw: web.preview, src: 'google', named: cleaned.some((c) => fontKey(c) === k), web });
      }
      return rows;
    }),
  );
  const candidates = blocks.map((_, i) => {
    const out: Candidate[] = [];
    const seen = new Set<string>();
    const add = (c: Candidate) => {
      const k = fontKey(c.name);
      if (seen.has(k)) return;
      seen.add(k);
      out.push(c);
    };
    local[i]!.named.forEach(add);
    local[i]!.ranked.slice(0, 24).forEach(add);
    webRows[i]!.slice(0, 6).forEach(add);
    return out;
  });
  await loadFontsPublic(candidates.flat().filter((c) => c.src !== 'google').map((c) => c.name));

  const img = sampleImaging();
  const size = await img.size(uri).catch(() => ({ w: 1, h: 1 }));
  const crops = await Promise.all(
    blocks.map(async (b) => {
      const bw = b.box.w * size.w;
      const bh = b.box.h * size.h;
      try {
        return (await cropBlock({ uri }, { box: b.box, rot: 0 }, bh > bw ? (800 * bw) / bh : 800)).uri;
      } catch {
        return '';
      }
    }),
  );

  stage('compare');
  const scores: Array<number[] | null> = [];
  for (let i = 0; i < blocks.length; i++) {
    const b = blocks[i]!;
    scores.push(crops[i] ? await pixelScores(crops[i]!, b.upper ? b.text.toUpperCase() : b.text, candidates[i]!.map((c) => c.draw)).catch(() => null) : null);
  }
  const orders: number[][] = blocks.map(() => []);
  const sames: Array<number | null> = blocks.map(() => null);
  const sheets: Array<{ block: number; uri: string }> = [];
  for (let i = 0; i < blocks.length; i++) {
    if (scores[i] || !candidates[i]!.length) continue;
    try {
      const faces = candidates[i]!.slice(0, 12).map((c) => c.draw);
      sheets.push({ block: i, uri: await compareSheet({ uri }, { box: blocks[i]!.box, rot: 0, upper: false }, blocks[i]!.text, faces) });
    } catch {
      // no sheet: the block keeps its first candidates
    }
  }
  if (sheets.length) {
    try {
      const r = await callAiText(op, [...sheets.map((s) => ({ kind: 'jpeg' as const, data: s.uri })), { kind: 'text', text: COMPARE_PROMPT }], COMPARE_SCHEMA, 0.2, {
        thinking: 'low',
        media: 'medium',
      });
      const chon = (r.json as { chon?: unknown } | null)?.chon;
      for (const raw of Array.isArray(chon) ? chon : []) {
        const e = (raw ?? {}) as { anh?: unknown; hang?: unknown };
        const sheet = typeof e.anh === 'number' ? sheets[e.anh] : undefined;
        if (sheet) orders[sheet.block] = Array.isArray(e.hang) ? e.hang.filter((n): n is number => typeof n === 'number') : [];
      }
    } catch {
      // the comparison is a help, not a need
    }
  }
  for (let i = 0; i < blocks.length; i++) {
    const s = scores[i];
    if (!s) continue;
    orders[i] = s.map((v, j) => ({ v, j })).sort((a, b) => b.v - a.v).map((x) => x.j);
    sames[i] = sameIndex(s);
  }

  const results: BlockResult[] = blocks.map((block, i) => {
    const rows = blockRows(candidates[i]!, orders[i]!, sames[i]!).map((row) => {
      const j = candidates[i]!.findIndex((c) => c.name === row.name);
      return scores[i] ? { ...row, score: scores[i]![j] ?? 0 } : row;
    });
    return { block, crop: crops[i]!, rows, unknown: unknownNames(block.guesses, candidates[i]!) };
  });

  for (const r of results) {
    const first = r.rows[0];
    if (!first?.same || first.src !== 'google' || !first.web) continue;
    stage('install');
    try {
      await installWebFont(first.web);
      r.installed = first.name;
      r.rows[0] = { ...first, src: 'may' };
    } catch {
      // left as a web font the user may install
    }
  }
  return { note, blocks: results };
}
