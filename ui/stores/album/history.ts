// Undo and redo of the album document, the gesture counter that makes one
// drag one step, the registry of the editor's canvas stage, and the colour
// helpers of the colour controls.
import { useAlbum, type AlbumState } from './albumStore';

const MAX_STEPS = 50;
const COALESCE_MS = 350;

/**
 * A snapshot is taken by reference: actions never change objects in place.
 * The album size travels with its spreads, because a size change rewrites
 * the spreads; undoing one without the other would leave spreads laid out
 * for another size.
 */
export interface Snapshot {
  spreads: AlbumState['spreads'];
  images: AlbumState['images'];
  photoMeta: AlbumState['photoMeta'];
  size: AlbumState['size'];
}

interface HistoryRecord {
  past: Snapshot[];
  future: Snapshot[];
  stable: Snapshot | null;
  lastPush: number;
  restoring: boolean;
  unsub: (() => void) | null;
}

const g = globalThis as { __albumHistory?: HistoryRecord };
const history: HistoryRecord = (g.__albumHistory ??= {
  past: [],
  future: [],
  stable: null,
  lastPush: 0,
  restoring: false,
  unsub: null,
});

function snap(s: AlbumState = useAlbum.getState()): Snapshot {
  return { spreads: s.spreads, images: s.images, photoMeta: s.photoMeta, size: s.size };
}

const same = (a: Snapshot | null, b: Snapshot) =>
  !!a && a.spreads === b.spreads && a.images === b.images && a.photoMeta === b.photoMeta && a.size === b.size;

function record(): void {
  if (history.restoring) return;
  const now = snap();
  if (same(history.stable, now)) return;
  const t = Date.now();
  if (t - history.lastPush > COALESCE_MS) {
    if (history.stable) {
      history.past.push(history.stable);
      if (history.past.length > MAX_STEPS) history.past.shift();
    }
    history.future = [];
  }
  history.lastPush = t;
  history.stable = now;
}

function restore(s: Snapshot): void {
  history.restoring = true;
  try {
    const n = s.spreads.length;
    const idx = useAlbum.getState().currentIndex;
    useAlbum.setState({
      spreads: s.spreads,
      images: s.images,
      photoMeta: s.photoMeta,
      size: s.size,
      currentIndex: n ? Math.min(Math.max(idx, 0), n - 1) : 0,
      selectedSlot: null,
      selectedText: null,
      selectedTypo: null,
      selectedElement: null,
      cropSlot: null,
      previewTemplateId: null,
      multiSel: [],
    });
    history.stable = s;
    // An edit right after an undo or redo is a step of its own: were it
    // coalesced with the edit before the undo, it would replace the state
    // undone to and the next undo would skip a step.
    history.lastPush = 0;
  } finally {
    history.restoring = false;
  }
}

export function initHistory(): () => void {
  history.unsub?.();
  history.stable = snap();
  const offStore = useAlbum.subscribe(() => {
    if (!isGesturing()) record();
  });
  const offGesture = onGestureEnd(record);
  const stop = () => {
    offStore();
    offGesture();
    if (history.unsub === stop) history.unsub = null;
  };
  history.unsub = stop;
  return stop;
}

export function undo(): boolean {
  const prev = history.past.pop();
  if (!prev) return false;
  history.future.push(snap());
  restore(prev);
  return true;
}

export const undoLast = undo;

export function redo(): boolean {
  const next = history.future.pop();
  if (!next) return false;
  history.past.push(snap());
  if (history.past.length > MAX_STEPS) history.past.shift();
  restore(next);
  return true;
}

export function clearHistory(): void {
  history.past = [];
  history.future = [];
  history.stable = snap();
  history.lastPush = 0;
}

/** How many steps can be undone and redone (for menus and tests). */
export function historyDepth(): { past: number; future: number } {
  return { past: history.past.length, future: history.future.length };
}

// ---------------------------------------------------------------- gestures

let gestures = 0;
const gestureEnd = new Set<() => void>();

function fireGestureEnd(): void {
  for (const fn of [...gestureEnd]) fn();
}

export function beginGesture(): void {
  gestures += 1;
}

export function endGesture(): void {
  if (gestures === 0) return;
  gestures -= 1;
  if (gestures === 0) fireGestureEnd();
}

export function isGesturing(): boolean {
  return gestures > 0;
}

export function onGestureEnd(fn: () => void): () => void {
  gestureEnd.add(fn);
  return () => gestureEnd.delete(fn);
}

/**
 * A pointer released or cancelled, or the window losing focus, ends any
 * gesture left open; the check waits one turn so a regular endGesture in
 * the same handler runs first.
 */
export function gestureSafetyNet(): void {
  if (gestures === 0) return;
  setTimeout(() => {
    if (gestures === 0) return;
    gestures = 0;
    fireGestureEnd();
  }, 0);
}

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  for (const type of ['pointerup', 'pointercancel', 'blur'])
    window.addEventListener(type, gestureSafetyNet, { capture: true });
}

// ---------------------------------------------------------------- the canvas stage

let stage: unknown = null;

export function setActiveStage<T>(s: T | null): void {
  stage = s;
}

export function activeStage<T = unknown>(): T | null {
  return stage as T | null;
}

// ---------------------------------------------------------------- colours

export type Rgb = [number, number, number];

export function rgbToHex(r: number, g: number, b: number): string {
  const h = (v: number) => Math.min(255, Math.max(0, Math.round(v))).toString(16).padStart(2, '0');
  return `#${h(r)}${h(g)}${h(b)}`;
}

export function hexToRgb(text: string): Rgb | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(text ?? '').trim());
  if (!m) return null;
  const v = parseInt(m[1], 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

export function colorDistance(a: Rgb, b: Rgb): number {
  return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

export function dominantColors(pixels: ArrayLike<number>, count = 8, minDistance = 48): string[] {
  const buckets = new Map<number, { n: number; r: number; g: number; b: number }>();
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    if (pixels[i + 3] < 128) continue;
    const r = pixels[i];
    const gg = pixels[i + 1];
    const b = pixels[i + 2];
    const key = ((r >> 4) << 8) | ((gg >> 4) << 4) | (b >> 4);
    const e = buckets.get(key) ?? { n: 0, r: 0, g: 0, b: 0 };
    e.n += 1;
    e.r += r;
    e.g += gg;
    e.b += b;
    buckets.set(key, e);
  }
  const taken: Rgb[] = [];
  for (const e of [...buckets.values()].sort((a, b) => b.n - a.n)) {
    if (taken.length >= count) break;
    const c: Rgb = [e.r / e.n, e.g / e.n, e.b / e.n];
    if (taken.every((t) => colorDistance(t, c) >= minDistance)) taken.push(c);
  }
  return taken.map((c) => rgbToHex(...c));
}

export function mergePalette(first: string[], second: string[], max = 14, minDistance = 18): string[] {
  const out: string[] = [];
  const rgb: Rgb[] = [];
  for (const text of [...first, ...second]) {
    if (out.length >= max) break;
    const c = hexToRgb(text);
    if (!c || rgb.some((t) => colorDistance(t, c) < minDistance)) continue;
    rgb.push(c);
    out.push(rgbToHex(...c));
  }
  return out;
}

export function hexToHsv(hex: string): { h: number; s: number; v: number } {
  const [r, g2, b] = (hexToRgb(hex) ?? [255, 255, 255]).map((c) => c / 255);
  const max = Math.max(r, g2, b);
  const min = Math.min(r, g2, b);
  const d = max - min;
  let h = 0;
  if (d > 0) {
    if (max === r) h = 60 * (((g2 - b) / d) % 6);
    else if (max === g2) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g2) / d + 4);
  }
  if (h < 0) h += 360;
  return { h: h % 360, s: max === 0 ? 0 : d / max, v: max };
}

export function hsvToHex(h: number, s: number, v: number): string {
  const f = (n: number) => {
    const k = (n + h / 60) % 6;
    return (v - v * s * Math.max(0, Math.min(k, 4 - k, 1))) * 255;
  };
  return rgbToHex(f(5), f(3), f(1));
}
