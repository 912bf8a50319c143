// The multi-selection box's scale rules: a corner scales uniformly about the
// opposite corner, an edge stretches one axis about the opposite edge, both
// clamped to 0.1..10; a change within 0.5 % writes nothing. Pure.
import type { Rect } from '../scene/photoFit';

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
