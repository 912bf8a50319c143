// Readers of the AI's answers, and the box and colour operations they use.
// An answer is read defensively: a missing or malformed part never fails, it
// gives defaults, skipped entries and short Vietnamese warnings. Every text
// the AI wrote is cleaned before use (dates and years brought to today unless
// the customer typed them, handles and the vendor's brand word turned into
// the studio's).
import { fixStudioName, stripHandle, studioHandle } from './brand';
import { codePoints, fitLines, fixHandles, refreshDates, refreshYears } from './cleanup';
import { DECOR_KINDS, FRAME_FORMS, keepsTemplateText, LETTER_SPACINGS, SAMPLE_ALIGNS, TEXT_EFFECTS, TEXT_ROLES } from './prompts';
import type {
  Box,
  FillBlock,
  FillOption,
  FillResult,
  PromptBlock,
  SampleBackground,
  SampleDecor,
  SamplePhoto,
  SampleSpec,
  SampleText,
  SpaceBlock,
  SpaceOption,
  SpaceResult,
  TextSlot,
} from './types';

type Obj = Record<string, unknown>;

const objectOf = (v: unknown): Obj => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');
const aiLines = (v: unknown) => textOf(v).replace(/\\n/g, '\n').trim();

export const WARN_EMPTY = 'AI bỏ trống — giữ chữ cũ';
export const WARN_COVERS = 'có thể đè người — kiểm lại vị trí';
const DECORATIONS = ['[', ']', '◇', '|', '•', '·'];
const HAS_HANDLE = /@[\p{L}\p{M}\p{N}_.]/u;
const HEX_COLOR = /^#[0-9a-f]{6}$/i;

// ---------------------------------------------------------------- boxes

/** A `box_2d` [ymin, xmin, ymax, xmax] on a 0-1000 scale as a box of fractions; nothing when too small or malformed. */
export function parseBox(v: unknown): Box | null {
  if (!Array.isArray(v) || v.length !== 4 || !v.every((n) => typeof n === 'number' && Number.isFinite(n))) return null;
  const [y0, x0, y1, x1] = (v as number[]).map((n) => Math.min(1, Math.max(0, n / 1000)));
  const box = { x: Math.min(x0!, x1!), y: Math.min(y0!, y1!), w: Math.abs(x1! - x0!), h: Math.abs(y1! - y0!) };
  return box.w > 0.005 && box.h > 0.005 ? box : null;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** The box moved (and shrunk when needed) to lie at least the margin inside the page. */
export function insetBox(b: Box, m = 0.035): Box {
  const w = Math.min(b.w, 1 - 2 * m);
  const h = Math.min(b.h, 1 - 2 * m);
  return { x: clamp(b.x, m, 1 - m - w), y: clamp(b.y, m, 1 - m - h), w, h };
}

/** How much of a is covered by b, as a fraction of a's area. */
export function coverFraction(a: Box, b: Box): number {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
  const area = a.w * a.h;
  return w > 0 && h > 0 && area > 0 ? (w * h) / area : 0;
}

const NUDGES: ReadonlyArray<readonly [number, number]> = [
  [0, -1],
  [0, 1],
  [-1, 0],
  [1, 0],
  [-1, -1],
  [1, -1],
  [-1, 1],
  [1, 1],
];

/** The nearest place, in steps of 0.02 up to 0.5, where no obstacle covers more than `maxCover` of the box. */
export function nudgeClear(box: Box, obstacles: readonly Box[], maxCover = 0.04): Box | null {
  const free = (b: Box) => obstacles.every((o) => coverFraction(b, o) <= maxCover);
  if (free(box)) return box;
  for (let k = 1; k <= 25; k++) {
    const s = 0.02 * k;
    for (const [dx, dy] of NUDGES) {
      const c = insetBox({ ...box, x: box.x + dx * s, y: box.y + dy * s });
      if (free(c)) return c;
    }
  }
  return null;
}

// ---------------------------------------------------------------- colours

const channel = (c: number) => {
  const v = c / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
};

/** Relative luminance of an sRGB colour given by its channels 0-255. */
export function luminanceRgb(r: number, g: number, b: number): number {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

/** Relative luminance of "#rrggbb"; NaN for any other text. */
export function luminance(color: string): number {
  const t = String(color ?? '').trim();
  if (!HEX_COLOR.test(t)) return NaN;
  const v = parseInt(t.slice(1), 16);
  return luminanceRgb((v >> 16) & 255, (v >> 8) & 255, v & 255);
}

const contrast = (a: number, b: number) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

/** The colour when it reads on the background (contrast 3 or more), else a dark brown or white, whichever reads better. */
export function readableColor(color: string, bg: number): string {
  if (HEX_COLOR.test(String(color ?? '')) && contrast(luminance(color), bg) >= 3) return color;
  return contrast(luminance('#2a2522'), bg) >= contrast(1, bg) ? '#2a2522' : '#ffffff';
}

const colorOr = (v: unknown, fallback: string) => {
  const t = textOf(v).trim();
  return HEX_COLOR.test(t) ? t : fallback;
};

// ---------------------------------------------------------------- shared parts

function head(a: Obj) {
  return {
    analysis: textOf(a.phan_tich).trim(),
    concept: textOf(a.concept).trim(),
    conceptVi: textOf(a.concept_vi).trim(),
    titles: listOf(a.tieu_de_goi_y)
      .map((t) => textOf(t).trim())
      .filter(Boolean)
      .slice(0, 5),
  };
}

const optionName = (o: Obj, i: number) => textOf(o.ten).trim() || `Phương án ${i + 1}`;

/** The words of `chu_xen` that occur in the text, any case. */
function emphasisIn(v: unknown, text: string): string[] {
  const lower = text.toLowerCase();
  return listOf(v)
    .map(textOf)
    .filter((w) => w && lower.includes(w.toLowerCase()));
}

function cleaned(v: unknown, brand: string, keep: string, today: Date): string {
  return fixStudioName(refreshDates(refreshYears(aiLines(v), keep, today), keep, today), brand);
}

function meaningOf(v: unknown, brand: string, keep: string, today: Date): string | undefined {
  const t = fixStudioName(refreshDates(textOf(v).trim(), keep, today), brand);
  return t || undefined;
}

const oneLine = (t: string) => t.replace(/\s*\n\s*/g, ' ');

/** How far the new text's length is from the old one's, as a fraction. */
function lengthDrift(oldText: string, newText: string, wraps: boolean): number {
  if (wraps) {
    const len = (t: string) => codePoints(t.replace(/\s+/g, ' '));
    const old = len(oldText) || 1;
    return Math.abs(len(newText) - old) / old;
  }
  const oldLines = oldText.split('\n');
  const newLines = newText.split('\n');
  let worst = 0;
  oldLines.forEach((line, i) => {
    const c = Math.max(3, codePoints(line));
    worst = Math.max(worst, Math.abs(codePoints(newLines[i] ?? '') - c) / c);
  });
  return worst;
}

// ---------------------------------------------------------------- rewrite answers

/** A page rewrite or sample wording answer, one option per concept, one block per page block. */
export function parseFill(
  answer: unknown,
  slots: readonly TextSlot[],
  blocks: readonly PromptBlock[],
  brand: string,
  keep = '',
  today: Date = new Date(),
): FillResult {
  const a = objectOf(answer);
  const options: FillOption[] = listOf(a.phuong_an).map((raw, i) => {
    const o = objectOf(raw);
    const byId = new Map<string, Obj>();
    for (const k of listOf(o.khoi)) {
      const e = objectOf(k);
      if (typeof e.id === 'string') byId.set(e.id, e);
    }
    const out: FillBlock[] = [];
    blocks.forEach((block, j) => {
      const slot = slots[j];
      if (!slot) return;
      if (block.vai_tro === 'chu_ky') {
        out.push({ key: slot.key, text: fixHandles(slot.content, brand), emphasis: [], warn: [] });
        return;
      }
      if (keepsTemplateText(block)) {
        out.push({ key: slot.key, text: slot.content, emphasis: [], warn: [] });
        return;
      }
      const e = byId.get(block.id) ?? {};
      let text = cleaned(e.noi_dung, brand, keep, today);
      if (!text) {
        out.push({ key: slot.key, text: slot.content, emphasis: [], warn: [WARN_EMPTY] });
        return;
      }
      text = block.tu_xuong_dong ? oneLine(text) : fitLines(text, block.so_dong, block.ky_tu_moi_dong);
      if (block.in_hoa && slot.content === slot.content.toUpperCase()) text = text.toUpperCase();
      const warn: string[] = [];
      const lost = DECORATIONS.filter((d) => slot.content.includes(d) && !text.includes(d));
      if (lost.length) warn.push(`mất ${lost.join(' ')}`);
      const drift = lengthDrift(slot.content, text, block.tu_xuong_dong);
      if (drift > 0.2) warn.push(`dài lệch ${Math.round(drift * 100)} %`);
      const fb: FillBlock = { key: slot.key, text, emphasis: emphasisIn(e.chu_xen, text), warn };
      const kind = textOf(e.loai_font);
      if (kind) fb.font = { kind, weight: textOf(e.net) || 'regular' };
      const vi = meaningOf(e.nghia_vi, brand, keep, today);
      if (vi) fb.vi = vi;
      out.push(fb);
    });
    return { name: optionName(o, i), blocks: out };
  });
  return { ...head(a), options };
}

// ---------------------------------------------------------------- text-ideas answers

const SPOT_ROLES = new Set(['hashtag', 'nhan_nho', 'nhan_doc', 'thanh_dau_trang']);

/** The studio handle a signature block reads. */
function signatureText(brand: string): string {
  const b = String(brand ?? '').trim();
  if (!stripHandle(b)) return '@VELMAR';
  return b.startsWith('@') ? b : studioHandle(b);
}

/** A text-ideas answer: the boxes to keep clear and, per concept, the new texts placed clear of them and of each other. */
export function parseSpace(answer: unknown, brand: string, maxCover = 0.04, keep = '', today: Date = new Date()): SpaceResult {
  const a = objectOf(answer);
  const forbidden = listOf(a.vung_cam)
    .map((v) => parseBox(objectOf(v).box_2d))
    .filter((b): b is Box => !!b);
  const options: SpaceOption[] = listOf(a.phuong_an).map((raw, i) => {
    const o = objectOf(raw);
    const blocks: SpaceBlock[] = [];
    for (const k of listOf(o.khoi)) {
      const e = objectOf(k);
      const parsed = parseBox(e.box_2d);
      let text = cleaned(e.noi_dung, brand, keep, today);
      if (!parsed || !text) continue;
      const box = insetBox(parsed, 0.035);
      if (HAS_HANDLE.test(text)) text = fixHandles(text, brand);
      const role = (TEXT_ROLES as readonly string[]).includes(textOf(e.vai_tro)) ? textOf(e.vai_tro) : 'tieu_de';
      if (role === 'chu_ky') text = signatureText(brand);
      const placed = nudgeClear(box, [...forbidden, ...blocks.map((b) => b.box)], maxCover);
      const block: SpaceBlock = {
        role,
        box: placed ?? box,
        text,
        color: colorOr(e.mau, '#222222'),
        font: { kind: textOf(e.loai_font) || 'serif', weight: textOf(e.net) || 'regular' },
        emphasis: emphasisIn(e.chu_xen, text),
        warn: placed ? [] : [WARN_COVERS],
        on: false,
      };
      const vi = meaningOf(e.nghia_vi, brand, keep, today);
      if (vi) block.vi = vi;
      blocks.push(block);
    }
    const clean = blocks.filter((b) => !b.warn.length);
    const title = clean.find((b) => b.role === 'tieu_de');
    const spot = clean.find((b) => SPOT_ROLES.has(b.role)) ?? clean.find((b) => b.role === 'tieu_de_phu');
    if (title) title.on = true;
    if (spot) spot.on = true;
    return { name: optionName(o, i), blocks };
  });
  return { ...head(a), forbidden, options };
}

// ---------------------------------------------------------------- sample answers

const inList = (list: readonly string[], v: unknown) => typeof v === 'string' && list.includes(v);

/** A sample reading as a layout spec. */
export function parseSample(answer: unknown): SampleSpec {
  const a = objectOf(answer);
  const bgs: SampleBackground[] = [];
  for (const raw of listOf(a.nen)) {
    const e = objectOf(raw);
    const box = parseBox(e.box_2d);
    if (box) bgs.push({ box, photo: e.kieu === 'anh', color: colorOr(e.mau, '#ffffff') });
  }
  const photos: SamplePhoto[] = [];
  for (const raw of listOf(a.o_anh)) {
    const e = objectOf(raw);
    const box = parseBox(e.box_2d);
    if (!box) continue;
    const p: SamplePhoto = { box, bw: e.den_trang === true };
    if (inList(FRAME_FORMS, e.hinh) && e.hinh !== 'chu_nhat') p.form = e.hinh as string;
    photos.push(p);
  }
  const texts: SampleText[] = [];
  listOf(a.chu).forEach((raw, k) => {
    const e = objectOf(raw);
    const box = parseBox(e.box_2d);
    const text = aiLines(e.noi_dung);
    if (!box || !text) return;
    const turn = typeof e.xoay === 'number' && Number.isFinite(e.xoay) ? e.xoay : 0;
    texts.push({
      id: `k${k}`,
      box,
      role: inList(TEXT_ROLES, e.vai_tro) ? (e.vai_tro as string) : 'nhan_nho',
      text,
      rot: turn > 45 ? 90 : turn < -45 ? -90 : 0,
      align: inList(SAMPLE_ALIGNS, e.canh) ? (e.canh as string) : 'center',
      upper: e.in_hoa === true,
      color: colorOr(e.mau, '#222222'),
      kind: textOf(e.loai_font) || 'serif',
      weight: textOf(e.net) || 'regular',
      width: textOf(e.rong) || 'normal',
      tracking: Object.prototype.hasOwnProperty.call(LETTER_SPACINGS, textOf(e.gian_chu)) ? LETTER_SPACINGS[textOf(e.gian_chu)]! : 0,
      style: textOf(e.kieu_font),
      fx: listOf(e.dac_biet).filter((x): x is string => inList(TEXT_EFFECTS, x)),
      mixWords: listOf(e.chu_xen).map(textOf).filter(Boolean),
      mixKind: textOf(e.chu_xen_loai_font) || 'script',
      group: textOf(e.nhom).trim(),
    });
  });
  const decor: SampleDecor[] = [];
  listOf(a.trang_tri).forEach((raw, k) => {
    const e = objectOf(raw);
    const b = e.box_2d;
    if (!inList(DECOR_KINDS, e.kieu) || !Array.isArray(b) || b.length !== 4 || !b.every((n) => typeof n === 'number' && Number.isFinite(n))) return;
    const [y0, x0, y1, x1] = b as number[];
    const box = parseBox([Math.min(y0!, y1! - 3), Math.min(x0!, x1! - 3), Math.max(y1!, y0! + 3), Math.max(x1!, x0! + 3)]);
    if (!box) return;
    const color = colorOr(e.mau, '#222222');
    const v = parseInt(color.slice(1), 16);
    if (((v >> 16) & 255) >= 180 && ((v >> 8) & 255) <= 90 && (v & 255) <= 90) return;
    decor.push({ id: `d${k}`, box, kind: e.kieu as string, color, desc: textOf(e.mo_ta) });
  });
  return { style: textOf(a.ten_phong_cach), bgs, photos, texts, decor };
}

/** The new texts with each group's word split into its initial letter and the rest, fitted to the rest's lines. */
export function splitGroups(spec: SampleSpec, texts: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = { ...texts };
  const groups = new Map<string, SampleText[]>();
  for (const t of spec.texts) if (t.group) groups.set(t.group, [...(groups.get(t.group) ?? []), t]);
  for (const members of groups.values()) {
    const initials = members.filter((t) => t.role === 'chu_cai');
    if (initials.length !== 1 || members.length !== 2) continue;
    const initial = initials[0]!;
    const other = members.find((t) => t !== initial)!;
    const word = Array.from(String(texts[initial.id] ?? '').replace(/\s+/g, ' ').trim());
    if (word.length < 2) continue;
    out[initial.id] = word[0]!;
    const rest = word.slice(1).join('').trim();
    const template = other.text.split('\n');
    const lengths = template.map((l) => codePoints(l));
    let fitted = fitLines(rest, template.length, lengths);
    if (fitted.split('\n').length < template.length) {
      const letters = Array.from(rest.replace(/\s+/g, ''));
      const total = lengths.reduce((s, n) => s + n, 0) || 1;
      const pieces: string[] = [];
      let at = 0;
      lengths.forEach((n, i) => {
        const take = i === lengths.length - 1 ? letters.length - at : Math.max(1, Math.round((n / total) * letters.length));
        pieces.push(letters.slice(at, at + take).join(''));
        at += take;
      });
      fitted = pieces.filter(Boolean).join('\n');
    }
    out[other.id] = fitted;
  }
  return out;
}
