// Layer styles, blend modes and clipping as the canvas, the layers panel and
// the export renderer share them: the style model with its defaults, the
// reach of a style, the geometry of shadows and gradients, the distance
// fields strokes and spreads are cut from, the order the export draws clip
// chains in, and which layers a merge takes. Pure functions.
import { isKind, rowOf } from './layerKey';
import type { Spread } from './types';

// ---------------------------------------------------------------- the style model

export const FX_KINDS = ['stroke', 'shadow', 'glow', 'color', 'gradient'] as const;
export type FxKind = (typeof FX_KINDS)[number];

export interface StrokeFx {
  on?: boolean;
  size: number;
  pos: 'outside' | 'inside' | 'center';
  color: string;
  opacity: number;
}
export interface ShadowFx {
  on?: boolean;
  color: string;
  opacity: number;
  angle: number;
  distance: number;
  size: number;
  spread: number;
}
export interface GlowFx {
  on?: boolean;
  color: string;
  opacity: number;
  size: number;
  spread: number;
}
export interface ColorFx {
  on?: boolean;
  color: string;
  opacity: number;
}
export interface GradientFx {
  on?: boolean;
  from: string;
  to: string;
  angle: number;
  opacity: number;
}

export interface LayerFx {
  stroke?: StrokeFx;
  shadow?: ShadowFx;
  glow?: GlowFx;
  color?: ColorFx;
  gradient?: GradientFx;
}

export const FX_DEFAULTS: Readonly<{ [K in FxKind]: Required<NonNullable<LayerFx[K]>> }> = Object.freeze({
  stroke: { on: true, size: 3, pos: 'outside', color: '#000000', opacity: 1 },
  shadow: { on: true, color: '#000000', opacity: 0.35, angle: 120, distance: 4, size: 6, spread: 0 },
  glow: { on: true, color: '#ffffbe', opacity: 0.75, size: 8, spread: 0 },
  color: { on: true, color: '#c0392b', opacity: 1 },
  gradient: { on: true, from: '#000000', to: '#ffffff', angle: 90, opacity: 1 },
});

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** An entry counts as on when it exists and its `on` is not false. */
export function fxOn(entry: { on?: boolean } | null | undefined): boolean {
  return !!entry && typeof entry === 'object' && entry.on !== false;
}

export function fxActive(style: LayerFx | null | undefined): boolean {
  return !!style && typeof style === 'object' && FX_KINDS.some((k) => fxOn(style[k]));
}

/** The style of a layer when it is of a kind that takes styles and at least one entry is on. */
export function activeFxOf(spread: Spread, key: string): LayerFx | undefined {
  if (!rowOf(key)) return undefined;
  const style = spread.fx?.[key] as LayerFx | undefined;
  return fxActive(style) ? style : undefined;
}

/** How far (pt) a style reaches beyond the layer's own pixels. */
export function fxExtent(style: LayerFx | null | undefined): number {
  if (!style) return 0;
  let out = 0;
  const s = style.stroke;
  if (fxOn(s) && s!.pos !== 'inside') out = Math.max(out, num(s!.size));
  const sh = style.shadow;
  if (fxOn(sh)) out = Math.max(out, num(sh!.distance) + 1.5 * num(sh!.size));
  const g = style.glow;
  if (fxOn(g)) out = Math.max(out, 1.5 * num(g!.size));
  return out;
}

const num = (v: unknown) => (finite(v) ? v : 0);

/** A shadow's offset: 120° puts it down and to the right. */
export function shadowOffset(angleDeg: number, distance: number): { dx: number; dy: number } {
  const a = (angleDeg * Math.PI) / 180;
  return { dx: -Math.cos(a) * distance, dy: Math.sin(a) * distance };
}

/** A size split by its spread (percent) into a hard grow and a soft blur. */
export function spreadSplit(size: number, spread: number): { grow: number; blur: number } {
  const grow = (size * clamp(num(spread), 0, 100)) / 100;
  return { grow, blur: size - grow };
}

/** The gradient line of an angle over a w × h box: 90° runs from the bottom edge to the top edge. */
export function gradientLine(angleDeg: number, w: number, h: number): { x0: number; y0: number; x1: number; y1: number } {
  const a = (angleDeg * Math.PI) / 180;
  const dx = Math.cos(a);
  const dy = -Math.sin(a);
  const half = (Math.abs(w * Math.cos(a)) + Math.abs(h * Math.sin(a))) / 2;
  return { x0: w / 2 - dx * half, y0: h / 2 - dy * half, x1: w / 2 + dx * half, y1: h / 2 + dy * half };
}

/** An `#rrggbb` (or short) colour at an opacity as an rgba() text. */
export function rgba(hex: string, opacity: number): string {
  let h = String(hex ?? '').trim().replace(/^#/, '');
  if (h.length === 3) h = h.replace(/./g, (c) => c + c);
  const v = /^[0-9a-f]{6}$/i.test(h) ? parseInt(h, 16) : 0;
  return `rgba(${(v >> 16) & 255},${(v >> 8) & 255},${v & 255},${clamp(num(opacity), 0, 1)})`;
}

// ---------------------------------------------------------------- blend modes

export const BLEND_MODES = ['darken', 'multiply', 'lighten', 'screen', 'overlay', 'soft-light', 'hard-light', 'saturation', 'color'] as const;
export type BlendMode = (typeof BLEND_MODES)[number];

export function isBlendMode(v: unknown): v is BlendMode {
  return (BLEND_MODES as readonly unknown[]).includes(v);
}

/** A layer's blend mode; any other stored value draws as normal (none). */
export function blendOf(spread: Spread, key: string): BlendMode | undefined {
  const v = spread.blend?.[key];
  return isBlendMode(v) ? v : undefined;
}

// ---------------------------------------------------------------- distance fields

const INF = 1e20;

/** One line of the squared-distance transform by the lower envelope of parabolas. */
function edt1d(f: Float64Array, n: number, d: Float64Array, v: Int32Array, z: Float64Array): void {
  let k = 0;
  v[0] = 0;
  z[0] = -INF;
  z[1] = INF;
  for (let q = 1; q < n; q++) {
    let s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    while (s <= z[k]) {
      k--;
      s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    }
    k++;
    v[k] = q;
    z[k] = s;
    z[k + 1] = INF;
  }
  k = 0;
  for (let q = 0; q < n; q++) {
    while (z[k + 1] < q) k++;
    const dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
}

/**
 * The exact Euclidean distance (px) of every pixel to the nearest set pixel
 * of the mask (0 on set pixels); far from everything when none is set.
 */
export function distanceTransform(mask: ArrayLike<number>, width: number, height: number): Float32Array {
  const n = Math.max(width, height);
  const f = new Float64Array(n);
  const d = new Float64Array(n);
  const v = new Int32Array(n);
  const z = new Float64Array(n + 1);
  const g = new Float64Array(width * height);
  for (let i = 0; i < g.length; i++) g[i] = mask[i] ? 0 : INF;
  for (let x = 0; x < width; x++) {
    for (let y = 0; y < height; y++) f[y] = g[y * width + x];
    edt1d(f, height, d, v, z);
    for (let y = 0; y < height; y++) g[y * width + x] = d[y];
  }
  const out = new Float32Array(width * height);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) f[x] = g[row + x];
    edt1d(f, width, d, v, z);
    for (let x = 0; x < width; x++) out[row + x] = Math.sqrt(d[x]);
  }
  return out;
}

/** The alpha of a ring of radius t around the set pixels: clamp(t + 0.5 − d, 0, 1) × 255. */
export function ringAlpha(dist: Float32Array, t: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(dist.length);
  for (let i = 0; i < dist.length; i++) out[i] = clamp(t + 0.5 - dist[i], 0, 1) * 255;
  return out;
}

/** The inner ring over the distance to the unset pixels, times the layer's own alpha. */
export function innerRingAlpha(inner: Float32Array, t: number, alpha: ArrayLike<number>): Uint8ClampedArray {
  const out = new Uint8ClampedArray(inner.length);
  for (let i = 0; i < inner.length; i++) out[i] = clamp(t + 0.5 - inner[i], 0, 1) * alpha[i];
  return out;
}

/** 32-bit FNV-1a over the alpha bytes of RGBA pixels. */
export function alphaHash(rgba: ArrayLike<number>): number {
  let h = 0x811c9dc5;
  for (let i = 3; i < rgba.length; i += 4) {
    h ^= rgba[i];
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

// ---------------------------------------------------------------- clipping and merges

/**
 * The keys reordered so that every clipped key whose base is in the list
 * follows its base directly: bases first, members in list order.
 */
export function clipOrder(keys: readonly string[], baseOf: ReadonlyMap<string, string>): string[] {
  const inList = new Set(keys);
  const members = new Map<string, string[]>();
  for (const k of keys) {
    const b = baseOf.get(k);
    if (b && b !== k && inList.has(b)) {
      if (!members.has(b)) members.set(b, []);
      members.get(b)!.push(k);
    }
  }
  const out: string[] = [];
  const placed = new Set<string>();
  for (const k of keys) {
    const b = baseOf.get(k);
    if (b && b !== k && inList.has(b)) continue;
    out.push(k);
    placed.add(k);
    for (const m of members.get(k) ?? []) if (!placed.has(m)) {
      placed.add(m);
      out.push(m);
    }
  }
  return out;
}

export type MergeMode = 'down' | 'selected' | 'visible';
export type MergeError = 'NOTHING' | 'BELOW_NOT_MERGEABLE' | 'NEED_TWO';
export type MergePlan = { keys: string[]; target: string; skipped: string[] } | { error: MergeError };

/** Elements, typography presets and added texts can be merged into one image. */
export function isMergeable(key: string): boolean {
  return isKind(key, 'element') || isKind(key, 'typo') || isKind(key, 'addedText');
}

const countError = (n: number): MergeError => (n === 1 ? 'NEED_TWO' : 'NOTHING');

/** Which layers a merge takes, where the result goes, and what it leaves out. Hidden layers are ignored. */
export function mergePlan(z: readonly string[], selected: readonly string[], mode: MergeMode, hidden: readonly string[] = []): MergePlan {
  const hid = new Set(hidden);
  const visible = z.filter((k) => !hid.has(k));
  if (mode === 'down') {
    if (selected.length !== 1 || !isMergeable(selected[0]) || hid.has(selected[0])) return { error: 'NOTHING' };
    const at = visible.indexOf(selected[0]);
    const below = at > 0 ? visible[at - 1] : undefined;
    if (!below || !isMergeable(below)) return { error: 'BELOW_NOT_MERGEABLE' };
    return { keys: [below, selected[0]], target: below, skipped: [] };
  }
  if (mode === 'selected') {
    const sel = new Set(selected);
    const keys = visible.filter((k) => sel.has(k) && isMergeable(k));
    if (keys.length < 2) return { error: countError(keys.length) };
    const taken = new Set(keys);
    return { keys, target: keys[keys.length - 1], skipped: selected.filter((k) => !taken.has(k)) };
  }
  let split = -1;
  for (let i = visible.length - 1; i >= 0; i--)
    if (!isMergeable(visible[i])) {
      split = i;
      break;
    }
  const keys = visible.slice(split + 1);
  if (keys.length < 2) return { error: countError(keys.length) };
  return { keys, target: keys[keys.length - 1], skipped: visible.slice(0, Math.max(0, split)).filter(isMergeable) };
}

/** The order with the merged keys gone and the result key in the target's place. */
export function replaceMerged(order: readonly string[], merged: readonly string[], target: string, result: string): string[] {
  const gone = new Set(merged);
  const out: string[] = [];
  for (const k of order) {
    if (k === target) out.push(result);
    else if (!gone.has(k)) out.push(k);
  }
  if (!order.includes(target)) out.push(result);
  return out;
}
