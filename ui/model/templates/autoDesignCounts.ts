// The numbers the Auto Design dialog shows and runs with: how many photos are
// chosen, how many go on a spread, the bounds and value of the spread slider,
// and the spread count the plan will really use.
import type { ImageMeta, PhotoMeta } from '../document/types';
import { autoDesignPhotos } from './apply';
import { exactSplit } from './autolayout';
import { availableSlotCounts } from './model';

export type PhotoSource = 'all' | 'selected' | 'starred';

export interface DensityPreset {
  id: 'thua' | 'can' | 'day';
  label: string;
  range: [number, number];
}

export const DENSITY_PRESETS: readonly DensityPreset[] = [
  { id: 'thua', label: 'Sparse', range: [1, 2] },
  { id: 'can', label: 'Balanced', range: [3, 4] },
  { id: 'day', label: 'Dense', range: [5, 8] },
];

export const MAX_PER_SPREAD = 8;

export interface PhotoCounts {
  /** Photos not rejected. */
  all: number;
  /** Of those, the rated ones. */
  starred: number;
  /** Of those, the selected ones. */
  selected: number;
}

export function photoCounts(s: { images: ImageMeta[]; photoMeta: Record<string, PhotoMeta>; selectedPhotos: string[] }): PhotoCounts {
  const chosen = new Set(s.selectedPhotos);
  let all = 0;
  let starred = 0;
  let selected = 0;
  for (const im of s.images) {
    const m = s.photoMeta[im.id];
    if (m?.rejected) continue;
    all++;
    if ((m?.rating ?? 0) > 0) starred++;
    if (chosen.has(im.id)) selected++;
  }
  return { all, starred, selected };
}

/** The photos a choice uses, as the store will pick them (a choice of the selection without one uses all). */
export const chosenCount = (s: Parameters<typeof autoDesignPhotos>[0], source: PhotoSource): number => autoDesignPhotos(s, source).length;

/** Photos per spread: 1 to min(8, n) when automatic, else the chosen range. */
export function perSpread(n: number, auto: boolean, range: [number, number]): [number, number] {
  return auto ? [1, Math.min(MAX_PER_SPREAD, Math.max(1, n))] : range;
}

/** The slider's ends: enough spreads for the most photos per spread, no more than the fewest allow. */
export function spreadBounds(n: number, [min, max]: [number, number]): { fewest: number; most: number } {
  if (n <= 0) return { fewest: 1, most: 1 };
  const fewest = Math.max(1, Math.ceil(n / max));
  return { fewest, most: Math.max(fewest, Math.floor(n / Math.max(1, min))) };
}

/** The slider's value: the user's, else about 3.5 photos a spread, within the bounds. */
export function sliderValue(n: number, bounds: { fewest: number; most: number }, user: number | null): number {
  const v = user ?? (Math.round(n / 3.5) || 1);
  return Math.min(bounds.most, Math.max(bounds.fewest, v));
}

/**
 * The spread count nearest the slider value at which the photos split exactly
 * into spreads of lo..hi photos (counts the size offers), or the value itself
 * when there is no chosen range or no such count.
 */
export function spreadsUsed(value: number, n: number, range: [number, number] | null, size: string | null): number {
  if (!range || !size || n <= 0) return value;
  const ks = availableSlotCounts(size).filter((k) => k >= range[0] && k <= range[1]);
  if (!ks.length) return value;
  const feasible = exactSplit(ks);
  for (let d = 0; d <= n + value; d++)
    for (const c of d === 0 ? [value] : [value - d, value + d]) if (c >= 1 && feasible(n, c)) return c;
  return value;
}
