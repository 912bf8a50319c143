// Snapping of moved, resized and drawn boxes on the stage (px): to the
// page's quarter lines and the user's guides, to the edges and centres of
// the other layers and, for frames, to the photo gap beside other frames.
// Also the distance badges shown while a box moves, and the process-wide
// "snapping off" flag that holding Alt sets. Pure but for that flag.
import { isKind } from '../../model/document/layerKey';
import type { Rect } from '../../views/scene/photoFit';

/** A line to snap to: `page` for a quarter line or a guide; `side` for a gap line before ("lo") or after ("hi") a frame. */
export interface SnapLine {
  p: number;
  page?: boolean;
  side?: 'lo' | 'hi';
}

export interface SnapLines {
  v: SnapLine[];
  h: SnapLine[];
}

/** A layer the moving box can snap to: its rotated bounding box. */
export interface SnapLayer {
  key: string;
  bounds: Rect;
  frame: boolean;
}

/** What snapping needs of the stage. */
export interface SnapField {
  W: number;
  H: number;
  /** The user's guides, fractions of the stage. */
  guides: { v: readonly number[]; h: readonly number[] };
  /** The visible layers (hidden layers and deleted frames left out). */
  layers: readonly SnapLayer[];
  /** Half the album border, px: frames are drawn that much inside their boxes. */
  halfBorder: number;
  /** The photo gap, px. */
  gap: number;
}

export const SNAP_PX = 6;
export const GAP_SNAP_PX = 10;
const GAP_BONUS = 3;
export const MIN_FRAME_PX = 24;

// ---------------------------------------------------------------- snapping off (Alt held)

let off = false;

/** Whether snapping is off now (Alt held). */
export const snapOff = (): boolean => off;

export function setSnapOff(v: boolean): void {
  off = v;
}

/** Follows Alt: key down and up (capture), every pointer move's altKey, focus loss. Answers the remover. */
export function installSnapToggle(win: Window): () => void {
  const key = (e: KeyboardEvent) => {
    if (e.key === 'Alt') off = e.type === 'keydown';
  };
  const move = (e: PointerEvent | MouseEvent) => {
    off = e.altKey;
  };
  const blur = () => (off = false);
  win.addEventListener('keydown', key, true);
  win.addEventListener('keyup', key, true);
  win.addEventListener('pointermove', move, true);
  win.addEventListener('mousemove', move, true);
  win.addEventListener('blur', blur);
  return () => {
    win.removeEventListener('keydown', key, true);
    win.removeEventListener('keyup', key, true);
    win.removeEventListener('pointermove', move, true);
    win.removeEventListener('mousemove', move, true);
    win.removeEventListener('blur', blur);
    off = false;
  };
}

// ---------------------------------------------------------------- candidates

const isFrameKey = (k: string) => isKind(k, 'frame');

/**
 * The lines a box moving with the keys `moving` can snap to: page quarters
 * and guides; edges and centres of every other layer (frames shrunk by half
 * the border); when a frame moves and there is a gap, the gap lines around
 * every other frame, pushed out by the extra inset `e`.
 */
export function snapCandidates(f: SnapField, moving: readonly string[], e = 0): SnapLines {
  const v: SnapLine[] = [];
  const h: SnapLine[] = [];
  for (const q of [0, 0.25, 0.5, 0.75, 1]) {
    v.push({ p: q * f.W, page: true });
    h.push({ p: q * f.H, page: true });
  }
  for (const g of f.guides.v) v.push({ p: g * f.W, page: true });
  for (const g of f.guides.h) h.push({ p: g * f.H, page: true });
  const still = f.layers.filter((l) => !moving.includes(l.key));
  for (const l of still) {
    const s = l.frame ? f.halfBorder : 0;
    const b = { x: l.bounds.x + s, y: l.bounds.y + s, w: Math.max(0, l.bounds.w - 2 * s), h: Math.max(0, l.bounds.h - 2 * s) };
    v.push({ p: b.x }, { p: b.x + b.w / 2 }, { p: b.x + b.w });
    h.push({ p: b.y }, { p: b.y + b.h / 2 }, { p: b.y + b.h });
  }
  if (moving.some(isFrameKey) && f.gap > 0.5)
    for (const l of still) {
      if (!l.frame) continue;
      const b = l.bounds;
      v.push({ p: b.x - f.gap - e, side: 'lo' }, { p: b.x + b.w + f.gap + e, side: 'hi' });
      h.push({ p: b.y - f.gap - e, side: 'lo' }, { p: b.y + b.h + f.gap + e, side: 'hi' });
    }
  return { v, h };
}

// ---------------------------------------------------------------- matching

type Point = 'lo' | 'mid' | 'hi';

interface Match {
  line: SnapLine;
  d: number;
  score: number;
}

/**
 * The best line for the points: a line matches a point within `near` px
 * (`gapNear` for gap lines, inclusive or not), scored by the distance less
 * 3 for gap lines; the lowest score wins, the first found on a tie.
 */
function bestMatch(
  lines: readonly SnapLine[],
  points: ReadonlyArray<readonly [Point, number]>,
  allowed: (line: SnapLine, pt: Point) => boolean,
  near: number,
  gapNear: number,
  inclusive: boolean,
): Match | null {
  let best: Match | null = null;
  for (const line of lines)
    for (const [name, at] of points) {
      if (!allowed(line, name)) continue;
      const d = line.p - at;
      const reach = line.side ? gapNear : near;
      if (inclusive ? Math.abs(d) > reach : Math.abs(d) >= reach) continue;
      const score = Math.abs(d) - (line.side ? GAP_BONUS : 0);
      if (!best || score < best.score) best = { line, d, score };
    }
  return best;
}

// In a move, a "lo" gap line (before a frame) takes the box's far edge, a "hi" one its near edge.
const moveAllowed = (line: SnapLine, pt: Point) => !line.side || (line.side === 'lo' ? pt === 'hi' : pt === 'lo');

export interface SnapResult {
  x: number;
  y: number;
  v: SnapLine | null;
  h: SnapLine | null;
}

/** A box moved with `moving`: snapped to the best line on each axis (nothing when snapping is off). */
export function snapMove(f: SnapField, box: Rect, moving: readonly string[], isOff = off): SnapResult {
  if (isOff) return { x: box.x, y: box.y, v: null, h: null };
  const inset = moving.some(isFrameKey) ? f.halfBorder : 0;
  const c = snapCandidates(f, moving, inset);
  // Each axis: the near edge (inside the inset), the centre and the far edge.
  const axis = (lines: SnapLine[], at: number, size: number) =>
    bestMatch(
      lines,
      [
        ['lo', at + inset],
        ['mid', at + size / 2],
        ['hi', at + size - inset],
      ],
      moveAllowed,
      SNAP_PX,
      GAP_SNAP_PX,
      true,
    );
  const mx = axis(c.v, box.x, box.w);
  const my = axis(c.h, box.y, box.h);
  return { x: box.x + (mx?.d ?? 0), y: box.y + (my?.d ?? 0), v: mx?.line ?? null, h: my?.line ?? null };
}

export interface ResizeResult {
  box: Rect;
  v: SnapLine[];
  h: SnapLine[];
}

/**
 * A frame resized: its near edge snaps to page, layer and "hi" gap lines
 * (and moves, keeping the far edge), its far edge to page, layer and "lo"
 * gap lines (setting the size); at least 24 × 24 px.
 */
export function snapResize(f: SnapField, box: Rect, key: string, isOff = off): ResizeResult {
  const v: SnapLine[] = [];
  const h: SnapLine[] = [];
  let [x, w] = [box.x, box.w];
  let [y, hh] = [box.y, box.h];
  if (!isOff) {
    const inset = isFrameKey(key) ? f.halfBorder : 0;
    const c = snapCandidates(f, [key], inset);
    const edge = (lines: SnapLine[], at: number, side: 'lo' | 'hi') =>
      bestMatch(lines, [[side, at]], (l) => !l.side || l.side === (side === 'lo' ? 'hi' : 'lo'), SNAP_PX, GAP_SNAP_PX, true);
    // One axis: the near edge moves (keeping the far one), then the far edge sets the size.
    const axis = (lines: SnapLine[], at: number, size: number, hit: SnapLine[]): [number, number] => {
      const near = edge(lines, at + inset, 'lo');
      if (near) {
        at += near.d;
        size -= near.d;
        hit.push(near.line);
      }
      const far = edge(lines, at + size - inset, 'hi');
      if (far) {
        size += far.d;
        hit.push(far.line);
      }
      return [at, size];
    };
    [x, w] = axis(c.v, x, w, v);
    [y, hh] = axis(c.h, y, hh, h);
  }
  return { box: { x, y, w: Math.max(MIN_FRAME_PX, w), h: Math.max(MIN_FRAME_PX, hh) }, v, h };
}

const DRAWN_SNAP_PX = 7;

/**
 * A frame drawn (or committed unrotated): the near edge snaps, else the far
 * edge snaps and the box follows it; then the far edge snaps again to set the
 * size, kept only above 24 px. Near edges never take "lo" lines, far edges
 * never "hi" ones. Applies even while snapping is off; `selected` is the
 * selected frame's key, whose own lines are left out.
 */
export function snapDrawnFrame(f: SnapField, box: Rect, selected: string | null = null): Rect {
  const c = snapCandidates(f, selected ? [selected] : [], 0);
  const one = (lines: SnapLine[], at: number, side: 'lo' | 'hi'): number => {
    const m = bestMatch(lines, [[side, at]], (l) => !l.side || l.side !== side, DRAWN_SNAP_PX, GAP_SNAP_PX, false);
    return m ? at + m.d : at;
  };
  const axis = (lines: SnapLine[], p: number, size: number): [number, number] => {
    let at = p;
    const near = one(lines, at, 'lo');
    if (near !== at) at = near;
    else at += one(lines, at + size, 'hi') - (at + size);
    const far = one(lines, at + size, 'hi') - at;
    return [at, far > MIN_FRAME_PX ? far : size];
  };
  const [x, w] = axis(c.v, box.x, box.w);
  const [y, h] = axis(c.h, box.y, box.h);
  return { x, y, w, h };
}

// ---------------------------------------------------------------- distance badges

export interface Badge {
  x: number;
  y: number;
  text: string;
  line: { x1: number; y1: number; x2: number; y2: number };
}

/** A length in centimetres with one decimal and a comma. */
export const cmText = (px: number, pxPerCm: number) => `${(px / pxPerCm).toFixed(1).replace('.', ',')} cm`;

/**
 * The gaps between the moving box and the layers beside it on its page, as
 * badges: the boxes overlapping it across, sorted along, each consecutive
 * pair more than 2 px apart. Nothing without a physical size.
 */
export function gapBadges(box: Rect, others: readonly Rect[], W: number, pages: number, pxPerCm: number): Badge[] {
  if (!(pxPerCm > 0)) return [];
  const pageOf = (r: Rect) => (pages >= 2 ? (r.x + r.w / 2 < W / 2 ? 0 : 1) : 0);
  const page = pageOf(box);
  const mates = others.filter((r) => pageOf(r) === page);
  const out: Badge[] = [];
  const run = (across: 'x' | 'y') => {
    const along = across === 'x' ? 'y' : 'x';
    const size = (a: 'x' | 'y') => (a === 'x' ? 'w' : 'h');
    const overlaps = (a: Rect, b: Rect) => a[across] < b[across] + b[size(across)] && b[across] < a[across] + a[size(across)];
    const list = [box, ...mates.filter((r) => overlaps(r, box))].sort((a, b) => a[along] - b[along]);
    for (let i = 0; i + 1 < list.length; i++) {
      const a = list[i]!;
      const b = list[i + 1]!;
      const from = a[along] + a[size(along)];
      const gap = b[along] - from;
      if (gap <= 2) continue;
      const lo = Math.max(a[across], b[across]);
      const hi = Math.min(a[across] + a[size(across)], b[across] + b[size(across)]);
      const mid = hi > lo ? (lo + hi) / 2 : (a[across] + a[size(across)] / 2 + b[across] + b[size(across)] / 2) / 2;
      const m = from + gap / 2;
      if (along === 'y') out.push({ x: mid, y: m, text: cmText(gap, pxPerCm), line: { x1: mid, y1: from, x2: mid, y2: b.y } });
      else out.push({ x: m, y: mid, text: cmText(gap, pxPerCm), line: { x1: from, y1: mid, x2: b.x, y2: mid } });
    }
  };
  run('x');
  run('y');
  return out;
}
