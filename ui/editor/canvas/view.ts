// The canvas view's arithmetic: how big the stage is in its container, the
// units it draws in, the zoom steps, wheel paging, nudges, the loupe, the
// rulers' ticks, guides, the bleed lines and the hold while a layout loads.
// Pure; SpreadCanvas holds the state.

export interface Size {
  w: number;
  h: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Room left for the stage: 28 px around it and 40 px more kept free vertically. */
export function availableSize(containerW: number, containerH: number): Size {
  return { w: Math.max(containerW - 56, 10), h: Math.max(containerH - 56 - 40, 10) };
}

/** The stage fitted to the room at the spread's aspect, times the view zoom. */
export function stageSize(room: Size, aspect: number, zoom: number): Size {
  const a = aspect > 0 ? aspect : 2;
  const z = zoom > 0 ? zoom : 1;
  const fitH = room.w / room.h > a;
  const h = fitH ? room.h : room.w / a;
  const w = fitH ? room.h * a : room.w;
  return { w: w * z, h: h * z };
}

export interface StageUnits {
  pxPerCm: number;
  ppi: number;
  /** Pixels per point, for layer-style lengths, borders and radii. */
  ptPx: number;
}

/** Units of a stage H px high showing a page `pageHcm` high (none known: styles take H / 992 per point). */
export function stageUnits(H: number, pageHcm: number | null | undefined): StageUnits {
  if (!(pageHcm && pageHcm > 0)) return { pxPerCm: 0, ppi: 0, ptPx: H / 992 };
  const pxPerCm = H / pageHcm;
  return { pxPerCm, ppi: pxPerCm * 2.54, ptPx: (pxPerCm * 2.54) / 72 };
}

/** The zoom that shows the page at 96 CSS px per inch. */
export function actualSizeZoom(pageHcm: number, H: number, zoom: number): number {
  const fitH = H / (zoom > 0 ? zoom : 1);
  if (!(pageHcm > 0) || !(fitH > 0)) return 1;
  return clamp((pageHcm * 96) / 2.54 / fitH, 0.25, 6);
}

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;

/** Cmd/Ctrl + wheel: × 1.12 up, ÷ 1.12 down. */
export function wheelZoom(zoom: number, deltaY: number): number {
  return clamp(deltaY < 0 ? zoom * 1.12 : zoom / 1.12, ZOOM_MIN, ZOOM_MAX);
}


// ---------------------------------------------------------------- wheel paging

export interface WheelPaging {
  sum: number;
  /** No paging before this time (ms). */
  quietUntil: number;
}

export const WHEEL_IDLE: WheelPaging = { sum: 0, quietUntil: 0 };

/** Sums vertical wheel deltas; at 40 either way it moves one spread (down = next) and rests 250 ms. */
export function wheelPage(state: WheelPaging, deltaY: number, now: number): { state: WheelPaging; step: -1 | 0 | 1 } {
  if (now < state.quietUntil) return { state, step: 0 };
  const sum = state.sum + deltaY;
  if (Math.abs(sum) >= 40) return { state: { sum: 0, quietUntil: now + 250 }, step: sum > 0 ? 1 : -1 };
  return { state: { sum, quietUntil: state.quietUntil }, step: 0 };
}

// ---------------------------------------------------------------- nudges

export interface Nudge {
  slot: { dx: number; dy: number };
  stage: { dx: number; dy: number };
}

/**
 * An arrow key's move: 1 px, 10 px with Shift, as fractions of the inner
 * layout area for frames and of the stage for other layers; a stage of
 * unknown size counts as 1000 × 700.
 */
export function nudgeStep(key: string, shift: boolean, W: number, H: number, paddingPx: number): Nudge | null {
  const step = shift ? 10 : 1;
  const dir: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  const d = dir[key];
  if (!d) return null;
  const w = W > 0 ? W : 1000;
  const h = H > 0 ? H : 700;
  const px = d[0] * step;
  const py = d[1] * step;
  return {
    slot: { dx: px / Math.max(1, w - 2 * paddingPx), dy: py / Math.max(1, h - 2 * paddingPx) },
    stage: { dx: px / w, dy: py / h },
  };
}

/** The next shape of Shift+U, after sparkle back to rect. */
export function nextShape(kind: string, shapes: readonly string[]): string {
  const i = shapes.indexOf(kind);
  return shapes[(i + 1) % shapes.length];
}

// ---------------------------------------------------------------- loupe

export interface LoupeView {
  /** Centre of the magnifier, client px. */
  cx: number;
  cy: number;
  dia: number;
  /** Pixel ratio the stage region is rendered at. */
  k: number;
  /** Side of the stage region rendered, stage px. */
  region: number;
}

/**
 * Where the loupe sits for a pointer at (x, y) in a window `win` wide and
 * high: centred on the pointer, or 22 px plus its radius above it (below
 * when it would leave the window), kept inside the window.
 */
export function loupeView(x: number, y: number, dia: number, centered: boolean, loupeZoomPct: number, actualZoom: number, viewZoom: number, win: Size): LoupeView {
  const k = Math.max(0.05, ((loupeZoomPct / 100) * actualZoom) / (viewZoom > 0 ? viewZoom : 1));
  const r = dia / 2;
  let cy = y;
  if (!centered) {
    cy = y - 22 - r;
    if (cy - r < 0) cy = y + 22 + r;
  }
  const cx = clamp(x, r, Math.max(r, win.w - r));
  cy = clamp(cy, r, Math.max(r, win.h - r));
  return { cx, cy, dia, k, region: dia / k };
}

// ---------------------------------------------------------------- rulers and guides

/** Centimetres between ruler numbers: 1 from 26 px per cm, 2 from 13, else 5. */
export function rulerNumberStep(pxPerCm: number): number {
  return pxPerCm >= 26 ? 1 : pxPerCm >= 13 ? 2 : 5;
}

/** A guide dropped at a fraction is kept only strictly inside 0.004 .. 0.996. */
export function guideKept(frac: number): boolean {
  return frac > 0.004 && frac < 0.996;
}

export interface Guides {
  v: number[];
  h: number[];
}

// ---------------------------------------------------------------- bleed and gutter

export interface BleedLines {
  trim?: number;
  safe?: number;
  /** Gutter band width in px, on two-page spreads. */
  gutter?: number;
}

/** Insets (px) of the trim and safe lines, and the gutter band, for a stage at `pxPerCm`. */
export function bleedLines(trimMm: number, safeMm: number, pxPerCm: number, pages: number): BleedLines {
  const out: BleedLines = {};
  if (!(pxPerCm > 0)) return out;
  if (trimMm > 0) out.trim = (trimMm / 10) * pxPerCm;
  if (safeMm > 0) out.safe = (safeMm / 10) * pxPerCm;
  if (pages === 2) out.gutter = 1.2 * pxPerCm;
  return out;
}

// ---------------------------------------------------------------- hold while a layout loads

export const HOLD_MAX_MS = 2500;
export const HOLD_FADE_MS = 150;

export interface HoldState {
  /** The spread object on screen, its layout id, and since when the old picture is held. */
  shown: { spreadId: string; layoutId: string; spread: unknown } | null;
  since: number | null;
}

/**
 * Which spread to draw: a new layout for the same spread that is not ready
 * and decoded yet keeps the previous picture, for at most 2,500 ms.
 */
export function holdStep(
  s: HoldState,
  next: { spreadId: string; layoutId: string; spread: unknown },
  readyAndDecoded: boolean,
  now: number,
): { state: HoldState; draw: unknown; holding: boolean; faded: boolean } {
  const prev = s.shown;
  const changed = !!prev && prev.spreadId === next.spreadId && prev.layoutId !== next.layoutId;
  if (changed && !readyAndDecoded) {
    const since = s.since ?? now;
    if (now - since < HOLD_MAX_MS) return { state: { shown: prev, since }, draw: prev.spread, holding: true, faded: now - since >= HOLD_FADE_MS };
  }
  return { state: { shown: next, since: null }, draw: next.spread, holding: false, faded: false };
}

/**
 * The room the stage is fitted to, kept while `busy` holds once it is known:
 * a press that selects a layer opens layout mode and its rulers, and a stage
 * fitted anew under a layer being dragged would be planned and drawn again
 * at its new size in the drag's first frames. The last room offered meanwhile
 * is taken by `release`, once the drag is over.
 */
export function roomKeeper(busy: () => boolean, take: (room: Size) => void): { offer(room: Size): void; release(): void } {
  let known = false;
  let waiting: Size | null = null;
  return {
    offer(room) {
      if (known && busy()) {
        waiting = room;
        return;
      }
      known = true;
      waiting = null;
      take(room);
    },
    release() {
      if (!waiting || busy()) return;
      const r = waiting;
      waiting = null;
      take(r);
    },
  };
}
