// How photos sit in their boxes, shared by the canvas and the export
// renderer: the spread's background photo (cover fit with zoom and pan),
// a photo in its frame (fit, zoom, pan, quarter turn, flips), crop panning,
// the print resolution a frame gives its photo, and which pixel filters a
// frame runs in which order. Pure functions; sizes are px of the surface.
import type { BwMix, FadeFx, GrainFx, MotionFx, SlotTransform } from '../../model/document/types';

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface BgTransform {
  zoom: number;
  x: number;
  y: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// ---------------------------------------------------------------- background photo

/** Zoom kept within 1..4 and the pan within the photo's overflow on each axis. */
export function clampBgTransform(
  t: Partial<BgTransform> | null | undefined,
  iw: number,
  ih: number,
  fw: number,
  fh: number,
): BgTransform {
  const zoom = Math.min(4, Math.max(1, (finite(t?.zoom) && t.zoom) || 1));
  if (!(iw > 0) || !(ih > 0) || !(fw > 0) || !(fh > 0)) return { zoom, x: 0, y: 0 };
  const scale = Math.max(fw / iw, fh / ih) * zoom;
  const ox = Math.max(0, (iw * scale - fw) / 2) / fw;
  const oy = Math.max(0, (ih * scale - fh) / 2) / fh;
  const x = finite(t?.x) ? t.x : 0;
  const y = finite(t?.y) ? t.y : 0;
  return { zoom, x: clamp(x, -ox, ox) || 0, y: clamp(y, -oy, oy) || 0 };
}

/** Where the background photo is drawn: it always covers the frame. */
export function bgPhotoRect(iw: number, ih: number, fw: number, fh: number, t?: Partial<BgTransform> | null): Rect {
  const c = clampBgTransform(t ?? { zoom: 1, x: 0, y: 0 }, iw, ih, fw, fh);
  const scale = iw > 0 && ih > 0 ? Math.max(fw / iw, fh / ih) * c.zoom : 0;
  const w = iw * scale;
  const h = ih * scale;
  return { x: (fw - w) / 2 + c.x * fw, y: (fh - h) / 2 + c.y * fh, w, h };
}

// ---------------------------------------------------------------- a photo in its frame

export interface PhotoPlacement {
  /** Surface px per photo px. */
  scale: number;
  /** The photo's own width and height (before its quarter turn), px of the photo. */
  photoW: number;
  photoH: number;
  /** Overflow beyond the frame on each axis, surface px (0 when the photo fits). */
  ox: number;
  oy: number;
  /** Centre of the picture, surface px. */
  cx: number;
  cy: number;
  rot: number;
  flipH: boolean;
  flipV: boolean;
}

export const quarterTurn = (rot: unknown) => (((Math.round((finite(rot) ? rot : 0) / 90) % 4) + 4) % 4) * 90;

/**
 * A photo of `pw` × `ph` px (the photo record's own size) in frame `r`: for
 * a quarter turn the sides swap; "contain" fits it whole, anything else
 * covers the frame; zoom multiplies; the pan moves it within its overflow.
 */
export function photoPlacement(r: Rect, pw: number, ph: number, t: SlotTransform | null | undefined): PhotoPlacement {
  const rot = quarterTurn(t?.rot);
  const turned = rot === 90 || rot === 270;
  const w = Math.max(1, turned ? ph : pw);
  const h = Math.max(1, turned ? pw : ph);
  const kx = r.w / w;
  const ky = r.h / h;
  const zoom = finite(t?.zoom) && t.zoom > 0 ? t.zoom : 1;
  const scale = (t?.fit === 'contain' ? Math.min(kx, ky) : Math.max(kx, ky)) * zoom;
  const ox = Math.max(0, (w * scale - r.w) / 2);
  const oy = Math.max(0, (h * scale - r.h) / 2);
  const panX = finite(t?.panX) ? t.panX : 0;
  const panY = finite(t?.panY) ? t.panY : 0;
  return {
    scale,
    photoW: Math.max(1, pw),
    photoH: Math.max(1, ph),
    ox,
    oy,
    cx: r.x + r.w / 2 + panX * ox,
    cy: r.y + r.h / 2 + panY * oy,
    rot,
    flipH: !!t?.flipH,
    flipV: !!t?.flipV,
  };
}

/** The pan after dragging by (dx, dy) px from a start pan; 0 on an axis without overflow. */
export function panAfterDrag(
  start: { panX?: number; panY?: number },
  dx: number,
  dy: number,
  ox: number,
  oy: number,
): { panX: number; panY: number } {
  const axis = (s: number | undefined, d: number, o: number) => (o > 0 ? clamp((finite(s) ? s : 0) + d / o, -1, 1) : 0);
  return { panX: axis(start.panX, dx, ox), panY: axis(start.panY, dy, oy) };
}

/** Crop-mode wheel zoom: ×1.1 up, ×0.9 down, within 1..6. */
export function cropWheelZoom(zoom: number | undefined, deltaY: number): number {
  const z = finite(zoom) && zoom > 0 ? zoom : 1;
  return clamp(deltaY < 0 ? z * 1.1 : z * 0.9, 1, 6);
}

/**
 * Photo pixels per inch of print: the stage's px per inch over the
 * placement scale. `scale` must come from the photo record's own size, not
 * from the decoded preview's, which is only a reduction of it.
 */
export function effectivePpi(stagePpi: number, scale: number): number {
  return scale > 0 ? stagePpi / scale : Infinity;
}

export const LOW_PPI = 150;

// ---------------------------------------------------------------- filters

/** Motion blur length in px for a frame: a quarter of its shorter side at distance 1. */
export function motionDistancePx(motion: MotionFx | null | undefined, fw: number, fh: number): number {
  const d = finite(motion?.dist) ? motion.dist : 0;
  return clamp(d, 0, 1) * Math.min(fw, fh) * 0.25;
}

/**
 * The blur angle in the photo's own pixels: the filter runs before the
 * quarter turn and the flips, so they are undone here and the blur on
 * screen runs along the chosen angle.
 */
export function motionAngleFor(angle: number, rotation = 0, flipH = false, flipV = false): number {
  let a = (finite(angle) ? angle : 0) - rotation;
  if (flipH) a = 180 - a;
  if (flipV) a = -a;
  return a;
}

export type FilterName = 'bw' | 'brighten' | 'contrast' | 'blur' | 'motion' | 'grain';

export interface FrameFilters {
  /** In the order they run. */
  order: FilterName[];
  bw?: BwMix;
  brightness: number;
  contrast: number;
  /** Blur radius at pixel ratio 1 (multiply by the cache's ratio). */
  blur: number;
  motionPx: number;
  motionAngle: number;
  grain?: { amount: number; size: number; rough: number };
}

export const grainOn = (g: GrainFx | null | undefined) => !!g && finite(g.amount) && g.amount > 0.001;

/**
 * Which filters a frame `r.w` × `r.h` px runs for its transform: black and
 * white, brighten, contrast, blur, motion blur (at least 1 px long), grain;
 * each only when it changes something.
 */
export function frameFilters(t: SlotTransform | null | undefined, fw: number, fh: number): FrameFilters {
  const order: FilterName[] = [];
  const bw = t?.bw;
  const brightness = finite(t?.brightness) ? t.brightness : 0;
  const contrast = finite(t?.contrast) ? t.contrast : 0;
  const blurV = finite(t?.blur) ? t.blur : 0;
  const motion = t?.motion;
  const grain = t?.grain;
  if (bw?.on === true) order.push('bw');
  if (brightness !== 0) order.push('brighten');
  if (contrast !== 0) order.push('contrast');
  const blur = blurV > 0 ? blurV * Math.min(fw, fh) * 0.12 : 0;
  if (blur > 0) order.push('blur');
  const motionPx = motionDistancePx(motion, fw, fh);
  if (motionPx >= 1) order.push('motion');
  if (grainOn(grain)) order.push('grain');
  return {
    order,
    bw: bw?.on === true ? bw : undefined,
    brightness,
    contrast,
    blur,
    motionPx: motionPx >= 1 ? motionPx : 0,
    motionAngle: motionAngleFor(finite(motion?.angle) ? motion.angle : 0, quarterTurn(t?.rot), !!t?.flipH, !!t?.flipV),
    grain: grainOn(grain)
      ? { amount: grain!.amount as number, size: finite(grain!.size) ? grain!.size : 0.25, rough: finite(grain!.rough) ? grain!.rough : 0.5 }
      : undefined,
  };
}

/**
 * The pixel ratio (cache px per surface px) of a filtered picture drawn
 * `drawnW` × `drawnH` px from an image `imageW` px wide: the device ratio,
 * no finer than the image itself, the cached area within 120 million px,
 * and at least one px on the shorter side.
 */
export function filterPixelRatio(dpr: number, imageW: number, drawnW: number, drawnH: number): number {
  let p = dpr > 0 ? dpr : 1;
  if (drawnW > 0 && imageW > 0) p = Math.min(p, imageW / drawnW);
  const area = drawnW * drawnH;
  if (area > 0) p = Math.min(p, Math.sqrt(120_000_000 / area));
  const shorter = Math.min(drawnW, drawnH);
  if (shorter > 0) p = Math.max(p, 1 / shorter);
  return p;
}

// ---------------------------------------------------------------- fades

/**
 * The alpha ramp of a fade over a w × h box: a linear gradient's end points
 * (or a radial one's centre and radius) and its two stops, opaque up to
 * `start`, clear from `end` (at least start + 0.001).
 */
export function fadeRamp(g: FadeFx, w: number, h: number) {
  const start = clamp(finite(g.start) ? g.start : 0.4, 0, 1);
  const end = Math.max(clamp(finite(g.end) ? g.end : 1, 0, 1), start + 0.001);
  const stops: Array<[number, number]> = [
    [0, 1],
    [start, 1],
    [Math.min(1, end), 0],
  ];
  if (end < 1) stops.push([1, 0]);
  switch (g.dir) {
    case 'up':
      return { kind: 'linear' as const, x0: 0, y0: h, x1: 0, y1: 0, stops };
    case 'right':
      return { kind: 'linear' as const, x0: 0, y0: 0, x1: w, y1: 0, stops };
    case 'left':
      return { kind: 'linear' as const, x0: w, y0: 0, x1: 0, y1: 0, stops };
    case 'radial':
      return { kind: 'radial' as const, cx: w / 2, cy: h / 2, r: Math.hypot(w, h) / 2, stops };
    default:
      return { kind: 'linear' as const, x0: 0, y0: 0, x1: 0, y1: h, stops };
  }
}
