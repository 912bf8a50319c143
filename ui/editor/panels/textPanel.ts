// The rules of the text panel: the font size control's steps, the values
// shown for a styled range, the arc warp of a bend, and how a layout text's
// edit is shown (its zoom).
import { toLf, type Run } from '../../model/text/runs';
import type { TextEdit } from '../../model/document/types';

export const SIZE_PRESETS = [6, 8, 9, 10, 11, 12, 14, 16, 18, 24, 30, 36, 48, 60, 72] as const;

const round1 = (v: number) => Math.round(v * 10) / 10;

/** The base size in points: the given one, or 15 when there is none. */
export const sizeBase = (basePt: number) => (basePt > 0 ? basePt : 15);

/** The shown size of a scale over a base, to one decimal. */
export const shownSize = (basePt: number, scale: number) => round1(sizeBase(basePt) * scale);

/** The scale a typed size stores, or null for sizes that are not above 0. */
export function scaleForSize(size: number, basePt: number): number | null {
  if (!(size > 0) || !Number.isFinite(size)) return null;
  return Math.min(8, Math.max(0.05, size / sizeBase(basePt)));
}

/** The size "+" (up) or "−" (down) goes to from a shown size. */
export function stepSize(size: number, dir: 1 | -1): number {
  if (dir > 0) return SIZE_PRESETS.find((p) => p > size + 0.01) ?? Math.round(size + 1);
  const below = SIZE_PRESETS.filter((p) => p < size - 0.01);
  return below.length ? below[below.length - 1]! : Math.max(1, Math.round(size - 1));
}

/** The text an input of the size field keeps: digits and one "." only. */
export const sizeFieldText = (s: string) => s.replace(/[^0-9.]/g, '');

/** The arc warp a bend stores: none below 1 in magnitude, else the rounded bend. */
export function warpOfBend(bend: number): { style: 'arc'; bend: number } | undefined {
  if (!Number.isFinite(bend) || Math.abs(bend) < 1) return undefined;
  return { style: 'arc', bend: Math.round(bend) };
}

/** The bend a warp holds (0 for none). */
export function bendOf(warp: unknown): number {
  const b = warp && typeof warp === 'object' ? (warp as { bend?: unknown }).bend : undefined;
  return typeof b === 'number' && Number.isFinite(b) ? b : 0;
}

/** A layout text's zoom: its own, or the mean of its scales when they agree within 2 %, else 1. */
export function editZoom(e: TextEdit | undefined): number {
  if (!e) return 1;
  if (typeof e.zoom === 'number' && e.zoom > 0) return e.zoom;
  const sx = e.scaleX ?? 1;
  const sy = e.scaleY ?? 1;
  if (sx > 0 && sy > 0 && Math.abs(sx - sy) / Math.max(sx, sy) <= 0.02) return Math.sqrt(sx * sy);
  return 1;
}

/** The first value of each character field over a range, and which of them differ. */
export interface RangeValues extends Pick<Run, 'font' | 'color' | 'sizeFrac' | 'tracking' | 'bold' | 'italic'> {
  /** The differing ones among "several fonts", "several sizes", "several colours", "several letter spacings". */
  differs: string[];
}

/** The values of the runs that overlap [start, end): the first of each, and which of them differ. */
export function rangeValues(runs: readonly Run[], start: number, end: number, baseFrac: number): RangeValues {
  const fonts: string[] = [];
  const colors: string[] = [];
  const sizes: number[] = [];
  const trackings: number[] = [];
  const bolds: boolean[] = [];
  const italics: boolean[] = [];
  let at = 0;
  for (const r of runs) {
    const len = toLf(r.text).length;
    const a = at;
    at += len;
    if (len === 0 || at <= start || a >= end) continue;
    if (r.font !== undefined) fonts.push(r.font);
    if (r.color !== undefined) colors.push(r.color.toLowerCase());
    sizes.push(Math.round((r.sizeFrac ?? baseFrac) * 100000));
    if (r.tracking !== undefined) trackings.push(Math.round(r.tracking * 1000));
    if (r.bold !== undefined) bolds.push(r.bold);
    if (r.italic !== undefined) italics.push(r.italic);
  }
  const several = (xs: unknown[]) => new Set(xs).size > 1;
  const differs = [
    several(fonts) ? 'several fonts' : '',
    several(sizes) ? 'several sizes' : '',
    several(colors) ? 'several colours' : '',
    several(trackings) ? 'several letter spacings' : '',
  ].filter(Boolean);
  return {
    ...(fonts.length ? { font: fonts[0] } : {}),
    ...(colors.length ? { color: colors[0] } : {}),
    ...(sizes.length ? { sizeFrac: sizes[0]! / 100000 } : {}),
    ...(trackings.length ? { tracking: trackings[0]! / 1000 } : {}),
    ...(bolds.length ? { bold: bolds[0] } : {}),
    ...(italics.length ? { italic: italics[0] } : {}),
    differs,
  };
}

/** The character fields that a range styles; the rest go to the whole text. */
export const RANGE_FIELDS = ['font', 'color', 'bold', 'italic', 'tracking'] as const;

/** Splits a change into what the range takes and what the whole text takes. */
export function routeChange(patch: Record<string, unknown>, inRange: boolean): { range: Record<string, unknown>; whole: Record<string, unknown> } {
  if (!inRange) return { range: {}, whole: patch };
  const range: Record<string, unknown> = {};
  const whole: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(patch)) ((RANGE_FIELDS as readonly string[]).includes(k) ? range : whole)[k] = v;
  return { range, whole };
}

/** The selected text quoted for the "Styling only" line: its first 40 characters, "…" when longer. */
export const quotedRange = (text: string) => `“${text.length > 40 ? text.slice(0, 40) + '…' : text}”`;
