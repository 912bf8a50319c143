// Album sizes of the New-album wizard: a custom size entered as the whole
// spread or the single page in cm, inches or pixels (at 300 per inch), its
// limits per page side, and the size id it makes; the size picker's rows,
// icon and where its list opens.
import { isSinglePageSize, isSocialSize, parseSizeCm, parseSizePx, ALBUM_SIZES, SOCIAL_SIZES, STANDEE_SIZES, type SizePreset } from './sizes';

export type SizeUnit = 'cm' | 'inch' | 'px';
export const SIZE_UNITS: readonly SizeUnit[] = ['cm', 'inch', 'px'];
export const PRINT_DPIS = [150, 200, 300, 400, 600] as const;

/** Centimetres per unit. */
const CM_PER: Record<SizeUnit, number> = { cm: 1, inch: 2.54, px: 2.54 / 300 };

export const PAGE_MIN_CM = 10;
export const PAGE_MAX_CM = 300;

const round1 = (v: number) => Math.round(v * 10) / 10;
const round2 = (v: number) => Math.round(v * 100) / 100;
/** A number with one decimal at most, as an id or a text shows it. */
export const oneDecimal = (v: number) => String(round1(v));

export interface CustomSize {
  width: string;
  height: string;
  unit: SizeUnit;
  /** 2: the numbers are the whole spread; 1: a single page. */
  pages: 1 | 2;
}

export type SizeCheck = { ok: true; id: string; pageCm: { w: number; h: number } } | { ok: false; errors: string[] };

/** The texts of the checks, as the dictionary holds them; values go in their placeholders. */
export const SIZE_ERRORS = {
  width: 'Enter the page width in cm.',
  height: 'Enter the page height in cm.',
  widthLow: 'Page width {v} cm is below the minimum {min} cm.',
  heightLow: 'Page height {v} cm is below the minimum {min} cm.',
  widthHigh: 'Page width {v} cm exceeds the maximum {max} cm.',
  heightHigh: 'Page height {v} cm exceeds the maximum {max} cm.',
} as const;

/** Fills a text's placeholders (the caller translates the text first). */
export type Fill = (text: string, values?: Record<string, unknown>) => string;
const plainFill: Fill = (text, values = {}) => text.replace(/\{(\w+)\}/g, (w, k: string) => (k in values ? String(values[k]) : w));

/** The custom size checked: its size id and page, or the error of each side that fails. */
export function checkCustomSize(c: CustomSize, fill: Fill = plainFill): SizeCheck {
  const k = CM_PER[c.unit];
  const w = Number(c.width);
  const h = Number(c.height);
  const errors: string[] = [];
  const side = (v: number, empty: string, low: string, high: string): number | null => {
    if (!Number.isFinite(v) || v <= 0) {
      errors.push(fill(empty));
      return null;
    }
    const r = round1(v);
    if (r < PAGE_MIN_CM) errors.push(fill(low, { v: oneDecimal(r), min: PAGE_MIN_CM }));
    else if (r > PAGE_MAX_CM) errors.push(fill(high, { v: oneDecimal(r), max: PAGE_MAX_CM }));
    else return r;
    return null;
  };
  const pw = side((w * k) / c.pages, SIZE_ERRORS.width, SIZE_ERRORS.widthLow, SIZE_ERRORS.widthHigh);
  const ph = side(h * k, SIZE_ERRORS.height, SIZE_ERRORS.heightLow, SIZE_ERRORS.heightHigh);
  if (pw === null || ph === null) return { ok: false, errors };
  const id = `${oneDecimal(pw)}x${oneDecimal(ph)}${c.pages === 1 ? 'cm' : ''}`;
  return { ok: true, id, pageCm: { w: pw, h: ph } };
}

/** The entered numbers in another unit, rounded to 2 decimals; a field that is not a number stays. */
export function convertUnit(c: CustomSize, unit: SizeUnit): CustomSize {
  const conv = (text: string) => {
    const v = Number(text);
    return text.trim() !== '' && Number.isFinite(v) ? String(round2((v * CM_PER[c.unit]) / CM_PER[unit])) : text;
  };
  return { ...c, unit, width: conv(c.width), height: conv(c.height) };
}

/** Switching between a spread and a single page halves or doubles the entered width. */
export function switchPages(c: CustomSize, pages: 1 | 2): CustomSize {
  if (pages === c.pages) return c;
  const v = Number(c.width);
  const width = c.width.trim() !== '' && Number.isFinite(v) ? String(round2(pages === 1 ? v / 2 : v * 2)) : c.width;
  return { ...c, pages, width };
}

/** What the wizard says of a size's shape: its kind and its whole width × height, to one decimal. */
export function sizeNote(id: string, fill: Fill = plainFill): string {
  const px = isSocialSize(id) ? parseSizePx(id) : null;
  if (px) return fill('Single page · {w} × {h} px', { w: oneDecimal(px.w), h: oneDecimal(px.h) });
  const cm = parseSizeCm(id);
  if (!cm) return '';
  if (isSinglePageSize(id)) return fill('Single page · {w} × {h} cm', { w: oneDecimal(cm.w), h: oneDecimal(cm.h) });
  return fill('2-page spread · {w} × {h} cm', { w: oneDecimal(cm.w * 2), h: oneDecimal(cm.h) });
}

// ---------------------------------------------------------------- resizing an open album

/** One page in cm as the album properties take it, with the spread or single page it makes. */
export interface PageEntry {
  width: string;
  height: string;
  pages: 1 | 2;
}

/** A page entry checked by the same rule as the wizard's custom size (the numbers are one page). */
export function checkPageEntry(e: PageEntry, fill: Fill = plainFill): SizeCheck {
  const w = Number(e.width);
  // The wizard's entry is the whole spread: a spread's page is given it doubled.
  const width = e.pages === 2 && e.width.trim() !== '' && Number.isFinite(w) ? String(w * 2) : e.width;
  return checkCustomSize({ width, height: e.height, unit: 'cm', pages: e.pages }, fill);
}

/** What the resize question calls a checked custom size. */
export function customSizeLabel(pageCm: { w: number; h: number }, pages: 1 | 2, fill: Fill = plainFill): string {
  const values = { w: oneDecimal(pageCm.w), h: oneDecimal(pageCm.h) };
  return pages === 1 ? fill('{w}×{h} cm, one page (custom)', values) : fill('{w}×{h} cm (custom)', values);
}

/** An album's size as the size picker shows it: an offered size, a custom size in cm, or a size in px of its own. */
export type AlbumSizeKind = { kind: 'preset'; preset: SizePreset } | { kind: 'cm'; entry: PageEntry } | { kind: 'px'; w: number; h: number } | { kind: 'none' };

/** A size in cm as one page and its page count (sizes in px have none). */
export function pageEntryOf(size: string | null | undefined): PageEntry | null {
  const cm = isSocialSize(size) ? null : parseSizeCm(size);
  return cm ? { width: oneDecimal(cm.w), height: oneDecimal(cm.h), pages: isSinglePageSize(size) ? 1 : 2 } : null;
}

export function albumSizeKind(size: string | null | undefined): AlbumSizeKind {
  if (!size) return { kind: 'none' };
  for (const [, list] of PICKER_GROUPS) {
    const preset = list.find((p) => p.id === size);
    if (preset) return { kind: 'preset', preset };
  }
  const px = parseSizePx(size);
  if (px) return { kind: 'px', ...px };
  const entry = pageEntryOf(size);
  return entry ? { kind: 'cm', entry } : { kind: 'none' };
}

// ---------------------------------------------------------------- the picker

export type PickerRow = { kind: 'head'; label: string } | { kind: 'preset'; preset: SizePreset } | { kind: 'custom' };

export const PICKER_GROUPS: ReadonlyArray<readonly [string, readonly SizePreset[]]> = [
  ['Print album', ALBUM_SIZES],
  ['Social media (1 page)', SOCIAL_SIZES],
  ['Standee (1 page)', STANDEE_SIZES],
];

export function pickerRows(): PickerRow[] {
  const rows: PickerRow[] = [];
  for (const [label, list] of PICKER_GROUPS) {
    rows.push({ kind: 'head', label });
    for (const preset of list) rows.push({ kind: 'preset', preset });
  }
  rows.push({ kind: 'custom' });
  return rows;
}

export const CUSTOM_VALUE = '__custom__';
export const rowValue = (r: PickerRow): string | null => (r.kind === 'preset' ? r.preset.id : r.kind === 'custom' ? CUSTOM_VALUE : null);

/** The icon of a size: its shape (two pages wide with a spine for a spread) in at most 22 × 16 px, no side under 3 px. */
export function sizeIcon(id: string): { w: number; h: number; spine: boolean } | null {
  const page = parseSizeCm(id);
  if (!page) return null;
  const spread = !isSinglePageSize(id);
  const w = spread ? page.w * 2 : page.w;
  const k = Math.min(22 / w, 16 / page.h);
  return { w: Math.max(3, Math.round(w * k)), h: Math.max(3, Math.round(page.h * k)), spine: spread };
}

export interface ListPlace {
  left: number;
  width: number;
  /** Set when the list opens downwards: its top. */
  top?: number;
  /** Set when it opens upwards: its bottom's distance from the window's bottom. */
  bottom?: number;
  maxHeight: number;
}

/** Where the list opens over the page at the button. */
export function listPlacement(button: { left: number; top: number; bottom: number; width: number }, win: { width: number; height: number }): ListPlace {
  const width = Math.min(win.width - 16, Math.max(button.width, 380));
  const left = Math.max(8, Math.min(button.left, win.width - width - 8));
  const below = win.height - button.bottom;
  const above = button.top;
  const up = below < 300 && above > below;
  const maxHeight = Math.min(520, Math.max(160, (up ? above : below) - 4));
  return up ? { left, width, bottom: win.height - button.top, maxHeight } : { left, width, top: button.bottom, maxHeight };
}

/** The next choosable row from `at` in a direction, stopping at the ends. */
export function stepRow(rows: PickerRow[], at: number, dir: 1 | -1): number {
  for (let i = at + dir; i >= 0 && i < rows.length; i += dir) if (rows[i]!.kind !== 'head') return i;
  return at;
}
