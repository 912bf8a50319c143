// The export's settings as the dialog offers them and the pipeline reads
// them: JPEG levels, size presets and DPI choices, the pixel size of a file,
// the megapixel limits, file-name prefixes and names, the spread range, the
// failure texts, and the number formats of the size lines. Plain functions.
import { translateUi } from '../i18n';

// ---------------------------------------------------------------- JPEG levels

/** The JPEG quality of each level 0 … 12. */
export const JPEG_QUALITIES: readonly number[] = [45, 50, 55, 60, 65, 70, 74, 78, 82, 86, 90, 95, 100];
export const MAX_JPEG_LEVEL = JPEG_QUALITIES.length - 1;

/** A level rounded and clamped to 0 … 12 (not a number counts as 12). */
export function clampJpegLevel(level: number): number {
  if (!Number.isFinite(level)) return MAX_JPEG_LEVEL;
  return Math.max(0, Math.min(MAX_JPEG_LEVEL, Math.round(level)));
}

export function jpegQualityOfLevel(level: number): number {
  return JPEG_QUALITIES[clampJpegLevel(level)]!;
}

/** The level's label, translated. */
export function jpegLevelLabel(level: number): string {
  const l = clampJpegLevel(level);
  return translateUi(l <= 4 ? 'Low quality' : l <= 7 ? 'Medium quality' : l <= 9 ? 'High quality' : 'Maximum quality');
}

/** The level stored in web storage when it is a whole number 0 … 12, else 12. */
export function storedJpegLevel(text: string | null | undefined): number {
  if (text == null || !/^\s*\d+\s*$/.test(text)) return MAX_JPEG_LEVEL;
  const n = Number(text);
  return n >= 0 && n <= MAX_JPEG_LEVEL ? n : MAX_JPEG_LEVEL;
}

// ---------------------------------------------------------------- presets, DPI

export type PresetId = 'exact' | 'velmar' | 'custom';

export interface SizePreset {
  id: PresetId;
  /** English label (translated where shown). */
  label: string;
  dpi: number;
  bleedMm: number;
}

export const SIZE_PRESETS: readonly SizePreset[] = [
  { id: 'exact', label: 'Exact album size', dpi: 300, bleedMm: 0 },
  { id: 'velmar', label: 'Velmar Lab (3 mm bleed)', dpi: 300, bleedMm: 3 },
  { id: 'custom', label: 'Custom…', dpi: 300, bleedMm: 0 },
];

/** The common DPI values the DPI field offers. */
export const DPI_CHOICES: readonly number[] = [96, 150, 200, 300, 400, 600];
export const DPI_MIN = 30;
export const DPI_MAX = 1200;

/** A typed DPI committed: a number clamped to 30 … 1200 (rounded), else the current DPI. */
export function commitDpi(text: string, current: number): number {
  const t = text.trim();
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(t)) return current;
  return Math.max(DPI_MIN, Math.min(DPI_MAX, Math.round(Number(t))));
}

// ---------------------------------------------------------------- sizes

export interface PixelSizeInput {
  pageCm: { w: number; h: number };
  pages: number;
  dpi: number;
  bleedMm: number;
  splitPages: boolean;
}

export interface PixelSize {
  wCm: number;
  hCm: number;
  /** Width and height in pixels, bleed included. */
  wPx: number;
  hPx: number;
}

/** The size of one exported file: the spread (or its page when split) with bleed. */
export function exportPixelSize({ pageCm, pages, dpi, bleedMm, splitPages }: PixelSizeInput): PixelSize {
  const b = Math.round((dpi * bleedMm) / 25.4);
  let wPx = Math.round((dpi * pageCm.w * pages) / 2.54) + 2 * b;
  const hPx = Math.round((dpi * pageCm.h) / 2.54) + 2 * b;
  let wCm = pageCm.w * pages + (bleedMm / 10) * 2;
  const hCm = pageCm.h + (bleedMm / 10) * 2;
  if (splitPages && wPx > hPx) {
    wPx = Math.floor(wPx / 2);
    wCm /= 2;
  }
  return { wCm, hCm, wPx, hPx };
}

export const MP_WARN = 120;
export const MP_BLOCK = 250;
export type Verdict = 'ok' | 'warn' | 'block';

export function megapixelVerdict(mp: number): Verdict {
  return mp > MP_BLOCK ? 'block' : mp > MP_WARN ? 'warn' : 'ok';
}

/** Whole numbers with "." between groups of thousands: 14173 → "14.173". */
export function formatInt(n: number): string {
  const s = String(Math.round(Math.abs(n)));
  return (n < 0 ? '-' : '') + s.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

/** Centimetres with one decimal and "," as the decimal mark: 60.6 → "60,6". */
export function formatCm(n: number): string {
  return n.toFixed(1).replace('.', ',');
}

// ---------------------------------------------------------------- names

export const DEFAULT_PREFIX = 'To_';

/** The stored prefix when it is not blank, else "To_". */
export function defaultPrefix(stored: string | null | undefined): string {
  return stored && stored.trim() !== '' ? stored : DEFAULT_PREFIX;
}

/**
 * A user-typed name made fit for a file name: \ / : * ? " < > |, control
 * characters and every run of two or more dots become "_". The core refuses
 * a name holding "..", as it refuses one holding "/": such a prefix would
 * fail the whole export after its folder was made.
 */
const unsafeCharsOut = (text: string) => text.replace(/[\\/:*?"<>|\u0000-\u001f\u007f]|\.{2,}/g, '_');

export function fileNameSafe(text: string): string {
  return unsafeCharsOut(text).trim();
}

/** The prefix stands before every file name as typed; only characters no file name may hold are replaced. */
export const filePrefix = (prefix: string): string => unsafeCharsOut(prefix);

/** The most bytes a file name may hold on the disks an export writes to. */
export const FILE_NAME_MAX_BYTES = 255;
// The longest text an export puts after the prefix: the second page of a
// spread numbered in the hundreds, as JPEG, with the number the core adds
// when the name is taken.
const LONGEST_TAIL = '999_2 (9999).jpeg';

/**
 * What is wrong with a file-name prefix before an export starts (an English
 * text to translate), or null when every name it gives can be written.
 */
export function prefixProblem(prefix: string): string | null {
  const bytes = new TextEncoder().encode(filePrefix(prefix) + LONGEST_TAIL).length;
  return bytes > FILE_NAME_MAX_BYTES ? 'This file name prefix is too long.' : null;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The name of each export folder: "Export_" and the local date as YYYY-MM-DD. */
export function exportFolderBase(now: Date = new Date()): string {
  return `Export_${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

/** A spread's name in the file names: "Bia" for the cover, else its number with two digits. */
export const spreadFileName = (cover: boolean, number: number): string => (cover ? 'Bia' : two(number));

/** The file names of one spread: one, or its two halves when split. */
export function spreadFileNames(prefix: string, name: string, ext: string, split: boolean): string[] {
  const p = filePrefix(prefix);
  return split ? [`${p}${name}_1.${ext}`, `${p}${name}_2.${ext}`] : [`${p}${name}.${ext}`];
}

// ---------------------------------------------------------------- the spread range

/** "1,2,5-7" → [1, 2, 5, 6, 7]; null unless every part is a number or a range within 1 … count. */
export function parseSpreadRange(text: string, count: number): number[] | null {
  const parts = text
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (!parts.length) return null;
  const out = new Set<number>();
  for (const part of parts) {
    const m = /^(\d+)(?:\s*-\s*(\d+))?$/.exec(part);
    if (!m) return null;
    const a = Number(m[1]);
    const b = m[2] === undefined ? a : Number(m[2]);
    if (a < 1 || b < a || a > count) return null;
    for (let n = a; n <= Math.min(b, count); n++) out.add(n);
  }
  return out.size ? [...out].sort((x, y) => x - y) : null;
}

// ---------------------------------------------------------------- failures

/** What failed in a spread: the kind of layer, its frame number and its file or item name. */
export interface LayerFailure {
  kind: 'photo' | 'bg' | 'mask' | 'element' | 'typo' | 'page' | string;
  frame?: number;
  name?: string;
}

/** The text that ends an export stopped by a layer that could not be drawn. */
export function exportFailureText(spreadName: string, layer: LayerFailure): string {
  const v = { n: layer.frame ?? 0, file: layer.name ?? '', name: layer.name ?? '' };
  const what =
    layer.kind === 'photo'
      ? translateUi("the photo in frame {n} ({file}) couldn't be read", v)
      : layer.kind === 'bg'
        ? translateUi("the background photo ({file}) couldn't be read", v)
        : layer.kind === 'mask'
          ? translateUi("the shape of frame {n} couldn't be read", v)
          : layer.kind === 'element'
            ? translateUi("a decoration ({name}) couldn't be read", v)
            : layer.kind === 'typo'
              ? translateUi("a typo ({name}) couldn't be read", v)
              : translateUi("the page couldn't be drawn (out of graphics memory)");
  return translateUi('Export stopped at spread {name}: {what}. Nothing was left out silently — check the file, then export again.', {
    name: spreadName,
    what,
  });
}
