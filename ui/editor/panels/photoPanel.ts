// The rules of the photo and frame panels: the effective print resolution,
// the corner presets, the navigator's box and its pan, and the anchor
// alignment of a frame.
import type { SlotRect, SlotTransform } from '../../model/document/types';

/**
 * The effective PPI of a photo in a frame of the given size in cm: the cm
 * one photo pixel covers (the larger ratio, or the smaller for "contain"),
 * times the zoom (zooming in spreads fewer pixels over the frame).
 */
export function frameEffectivePpi(frameWcm: number, frameHcm: number, photoW: number, photoH: number, t: SlotTransform | undefined): number | null {
  const quarter = ((((Math.round((t?.rot ?? 0) / 90) % 4) + 4) % 4) * 90) % 180 !== 0;
  const pw = quarter ? photoH : photoW;
  const ph = quarter ? photoW : photoH;
  if (!(pw > 0 && ph > 0 && frameWcm > 0 && frameHcm > 0)) return null;
  const a = frameWcm / pw;
  const b = frameHcm / ph;
  const cmPerPx = t?.fit === 'contain' ? Math.min(a, b) : Math.max(a, b);
  const zoom = t?.zoom && t.zoom > 0 ? t.zoom : 1;
  return Math.round(2.54 / (cmPerPx * zoom));
}

export const LOW_PRINT_PPI = 200;

export const ROUND = 999;
export type Corners = [number, number, number, number];

export const CORNER_PRESETS = ['Even', 'Arch', 'Inverted arch', 'One corner', 'Pill'] as const;
export type CornerPreset = (typeof CORNER_PRESETS)[number];

/** The largest corner below fully round, or 24 when there is none. */
function largestCorner(radii: readonly number[] | undefined): number {
  const below = (radii ?? []).filter((r) => r > 0 && r < ROUND);
  return below.length ? Math.max(...below) : 24;
}

/** The transform fields a corner preset writes. */
export function cornerPreset(t: SlotTransform, preset: CornerPreset): Pick<SlotTransform, 'radiusPt' | 'radiiPt'> {
  const v = largestCorner(t.radiiPt);
  switch (preset) {
    case 'Even':
      return { radiusPt: t.radiusPt && t.radiusPt > 0 ? t.radiusPt : v, radiiPt: undefined };
    case 'Arch':
      return { radiiPt: [ROUND, ROUND, 0, 0] };
    case 'Inverted arch':
      return { radiiPt: [0, 0, ROUND, ROUND] };
    case 'One corner':
      return { radiiPt: [v, 0, 0, 0] };
    case 'Pill':
      return { radiiPt: [ROUND, ROUND, ROUND, ROUND] };
  }
}

/** The preset the corners match, if any. */
export function matchingPreset(t: SlotTransform): CornerPreset | null {
  const r = t.radiiPt;
  if (!r || r.length !== 4) return 'Even';
  const is = (want: readonly number[]) => want.every((w, i) => r[i] === w);
  if (is([ROUND, ROUND, ROUND, ROUND])) return 'Pill';
  if (is([ROUND, ROUND, 0, 0])) return 'Arch';
  if (is([0, 0, ROUND, ROUND])) return 'Inverted arch';
  if (r[0]! > 0 && r[0]! < ROUND && r[1] === 0 && r[2] === 0 && r[3] === 0) return 'One corner';
  if (r.every((x) => x === r[0])) return 'Even';
  return null;
}

/** A typed corner value kept within 0–999. */
export const clampCorner = (v: number) => Math.min(ROUND, Math.max(0, Number.isFinite(v) ? v : 0));

/** The navigator's frame preview: 152 px wide, its height 152 / aspect, both shrunk so the height stays ≤ 128. */
export function navigatorBox(aspect: number): { w: number; h: number } {
  const a = aspect > 0 && Number.isFinite(aspect) ? aspect : 1;
  let w = 152;
  let h = 152 / a;
  if (h > 128) {
    w *= 128 / h;
    h = 128;
  }
  return { w, h };
}

/** A pan after dragging by `d` px over an overflow of `over` px: clamped to −1..1, 0 without overflow. */
export const panBy = (start: number, d: number, over: number) => (over > 0.5 ? Math.min(1, Math.max(-1, start + d / over)) : 0);

export type AnchorEdge = 'left' | 'hcenter' | 'right' | 'top' | 'vcenter' | 'bottom';

/** The frame moved to line up with the anchor on one axis, the other axis kept. */
export function alignToAnchor(frame: Required<Pick<SlotRect, 'x' | 'y' | 'w' | 'h'>>, anchor: Required<Pick<SlotRect, 'x' | 'y' | 'w' | 'h'>>, edge: AnchorEdge): { x: number; y: number } {
  switch (edge) {
    case 'left':
      return { x: anchor.x, y: frame.y };
    case 'hcenter':
      return { x: anchor.x + (anchor.w - frame.w) / 2, y: frame.y };
    case 'right':
      return { x: anchor.x + anchor.w - frame.w, y: frame.y };
    case 'top':
      return { x: frame.x, y: anchor.y };
    case 'vcenter':
      return { x: frame.x, y: anchor.y + (anchor.h - frame.h) / 2 };
    case 'bottom':
      return { x: frame.x, y: anchor.y + anchor.h - frame.h };
  }
}

/** Six B&W channels at 0. */
export const BW_ZERO = { red: 0, yellow: 0, green: 0, cyan: 0, blue: 0, magenta: 0 } as const;
