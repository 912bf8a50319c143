// The multi-selection box's scale rules: a corner scales uniformly about the
// opposite corner, an edge stretches one axis about the opposite edge, both
// clamped to 0.1..10; a change within 0.5 % writes nothing; what the store
// is told to scale about. Pure.
import { isKind, layerIndex } from '../../model/document/layerKey';
import type { Rect } from '../../views/scene/photoFit';
import type { ScenePlan } from '../../views/scene/types';
import { itemsByKey } from './hitTest';

export type GroupHandle = 'nw' | 'ne' | 'sw' | 'se' | 'n' | 's' | 'w' | 'e';

const clamp = (v: number) => Math.max(0.1, Math.min(10, v));

/** The handle's point on the box and the point it scales about. */
export function handlePoints(u: Rect, h: GroupHandle): { cx: number; cy: number; ax: number; ay: number } {
  const xOf = (west: boolean, east: boolean, far: boolean) => (west ? (far ? u.x + u.w : u.x) : east ? (far ? u.x : u.x + u.w) : u.x + u.w / 2);
  const yOf = (north: boolean, south: boolean, far: boolean) => (north ? (far ? u.y + u.h : u.y) : south ? (far ? u.y : u.y + u.h) : u.y + u.h / 2);
  const w = h.includes('w');
  const e = h.includes('e');
  const n = h.includes('n');
  const s = h.includes('s');
  return { cx: xOf(w, e, false), cy: yOf(n, s, false), ax: xOf(w, e, true), ay: yOf(n, s, true) };
}

/** The scale factors with the handle dragged to (px, py), stage px. */
export function groupFactors(u: Rect, h: GroupHandle, px: number, py: number): { kx: number; ky: number } {
  const { cx, cy, ax, ay } = handlePoints(u, h);
  if (h === 'w' || h === 'e') return { kx: clamp(Math.abs(px - ax) / Math.max(1, u.w)), ky: 1 };
  if (h === 'n' || h === 's') return { kx: 1, ky: clamp(Math.abs(py - ay) / Math.max(1, u.h)) };
  const k = clamp(Math.hypot(px - ax, py - ay) / Math.max(1, Math.hypot(cx - ax, cy - ay)));
  return { kx: k, ky: k };
}

/** Whether a scale changes enough to be written. */
export const scaleWrites = (f: { kx: number; ky: number }) => Math.abs(f.kx - 1) > 0.005 || Math.abs(f.ky - 1) > 0.005;

/** The stage a group is scaled on: its size, inner layout area, frame gap and plan, px. */
export interface ScaleStage {
  W: number;
  H: number;
  inner: Rect;
  gap: number;
  plan: Pick<ScenePlan, 'frames' | 'items'>;
}

/**
 * The anchor (ax, ay) as fractions of the inner area (frames) and of the
 * stage (the rest), each frame's gap inset (none for a full-bleed frame) and
 * each live layout text's baked-look offset, so that a text scales about the
 * origin it is drawn at.
 */
export function scaleAbout(sc: ScaleStage, members: readonly string[], ax: number, ay: number) {
  const { W, H, inner } = sc;
  const slotInset: Record<string, { ix: number; iy: number }> = {};
  const tplPivot: Record<string, { pdx: number; pdy: number }> = {};
  for (const m of members) {
    if (isKind(m, 'frame')) {
      const fr = sc.plan.frames.find((x) => x.index === layerIndex(m));
      slotInset[m] = fr?.fullBleed ? { ix: 0, iy: 0 } : { ix: sc.gap / 2 / inner.w, iy: sc.gap / 2 / inner.h };
    } else if (isKind(m, 'layoutText')) {
      const node = itemsByKey(sc.plan.items).get(m)?.node;
      const off = node?.kind === 'layoutText' ? node.bakedOffset : undefined;
      if (off) tplPivot[m] = { pdx: off.dx / W, pdy: off.dy / H };
    }
  }
  return { slot: { ox: (ax - inner.x) / inner.w, oy: (ay - inner.y) / inner.h }, stage: { ox: ax / W, oy: ay / H }, slotInset, tplPivot };
}
