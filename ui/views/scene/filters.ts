// The pixel filters of photo frames that the scene graph lacks: motion
// blur, film grain and a black-and-white channel mixer. Each has the scene
// graph's filter form (called on the cached pixels with the node as `this`,
// reading its attributes), so the canvas and the export renderer install
// the same functions. The grain's hash and noise are exact, so a print
// shows the grain the screen showed.
import type { BwMix } from '../../model/document/types';

/** What a filter reads of its node. */
export interface FilterNode {
  getAttr(name: string): unknown;
  width(): number;
}

export interface PixelData {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// ---------------------------------------------------------------- motion blur

/** The distinct sample offsets of a blur of length d px along `deg` degrees. */
export function motionOffsets(d: number, deg: number): Array<[number, number]> {
  const n = Math.max(2, Math.min(32, Math.round(d) + 1));
  const a = (deg * Math.PI) / 180;
  const seen = new Set<string>();
  const out: Array<[number, number]> = [];
  for (let i = 0; i < n; i++) {
    const t = (i / (n - 1) - 0.5) * d;
    const o: [number, number] = [Math.round(Math.cos(a) * t) || 0, Math.round(Math.sin(a) * t) || 0];
    const k = `${o[0]},${o[1]}`;
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(o);
  }
  return out;
}

/** Motion blur of `d` px (cache px) along `deg`: alpha-weighted mean of samples clamped to the edges. */
export function motionBlurPixels(img: PixelData, d: number, deg: number): void {
  const { width: w, height: h, data } = img;
  if (!(d >= 1) || w < 1 || h < 1) return;
  const offs = motionOffsets(d, deg);
  if (offs.length < 2) return;
  const src = new Uint8ClampedArray(data);
  const n = offs.length;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let k = 0; k < n; k++) {
        const sx = clamp(x + offs[k][0], 0, w - 1);
        const sy = clamp(y + offs[k][1], 0, h - 1);
        const o = (sy * w + sx) * 4;
        const al = src[o + 3];
        r += src[o] * al;
        g += src[o + 1] * al;
        b += src[o + 2] * al;
        a += al;
      }
      const o = (y * w + x) * 4;
      if (a > 0) {
        data[o] = r / a;
        data[o + 1] = g / a;
        data[o + 2] = b / a;
      }
      data[o + 3] = a / n;
    }
}

/** Scene-graph filter: attributes "motionDist" (px at the node's size) and "motionAngle" (degrees). */
export function motionBlurFilter(this: FilterNode, img: PixelData): void {
  const nodeW = this.width();
  const d = num(this.getAttr('motionDist'), 0) * (nodeW > 0 ? img.width / nodeW : 1);
  if (!(d > 0)) return;
  motionBlurPixels(img, d, num(this.getAttr('motionAngle'), 0));
}

// ---------------------------------------------------------------- film grain

/** The lattice hash in [0, 1): 32-bit integer arithmetic with wrap-around. */
export function grainHash(x: number, y: number): number {
  let n = (Math.imul(x, 374761393) + Math.imul(y, 668265263)) | 0;
  n = Math.imul(n ^ (n >>> 13), 1274126177);
  n = n ^ (n >>> 16);
  return (n >>> 0) / 4294967296;
}

const smooth = (t: number) => t * t * (3 - 2 * t);

/** The grain noise at pixel (xp, yp) for cell size c and roughness r, in [0, 1). */
export function grainNoise(xp: number, yp: number, c: number, r: number): number {
  const fy = yp / c;
  const cy = Math.floor(fy);
  const ty = smooth(fy - cy);
  const fx = xp / c;
  const cx = Math.floor(fx);
  const tx = smooth(fx - cx);
  const h00 = grainHash(cx, cy);
  const top = h00 + (grainHash(cx + 1, cy) - h00) * tx;
  const h01 = grainHash(cx, cy + 1);
  const bottom = h01 + (grainHash(cx + 1, cy + 1) - h01) * tx;
  const v = top + (bottom - top) * ty;
  const m = h00 * 0.5 + grainHash(xp + 7919, yp + 104729) * 0.5;
  return v * (1 - r) + m * r;
}

/** Film grain over the pixels; weakest in deep shadows and highlights. */
export function grainPixels(img: PixelData, amount: number, size = 0.25, rough = 0.5): void {
  if (!(amount > 0.001)) return;
  const { width: w, height: h, data } = img;
  const c = Math.max(1, ((0.3 + size * 3) * Math.min(w, h)) / 1000);
  const r = clamp(rough, 0, 1);
  const k = Math.min(1, amount) * 150;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const o = (y * w + x) * 4;
      const L = (0.299 * data[o] + 0.587 * data[o + 1] + 0.114 * data[o + 2]) / 255;
      const f = (grainNoise(x, y, c, r) - 0.5) * k * (1 - Math.abs(2 * L - 1) * 0.6);
      data[o] += f;
      data[o + 1] += f;
      data[o + 2] += f;
    }
}

/** Scene-graph filter: attributes "grainAmount", "grainSize" (0.25), "grainRough" (0.5). */
export function grainFilter(this: FilterNode, img: PixelData): void {
  grainPixels(img, num(this.getAttr('grainAmount'), 0), num(this.getAttr('grainSize'), 0.25), num(this.getAttr('grainRough'), 0.5));
}

// ---------------------------------------------------------------- black and white

export const BW_CHANNELS = ['red', 'yellow', 'green', 'cyan', 'blue', 'magenta'] as const;
const BW_BASE = { red: 0.4, yellow: 0.6, green: 0.4, cyan: 0.6, blue: 0.2, magenta: 0.8 };

/** The grey of one pixel under the mixer's channel weights. */
export function bwGrey(R: number, G: number, B: number, wt: Record<(typeof BW_CHANNELS)[number], number>): number {
  let grey: number;
  if (R >= G && R >= B) grey = G >= B ? B + (G - B) * wt.yellow + (R - G) * wt.red : G + (B - G) * wt.magenta + (R - B) * wt.red;
  else if (G >= R && G >= B) grey = R >= B ? B + (R - B) * wt.yellow + (G - R) * wt.green : R + (B - R) * wt.cyan + (G - B) * wt.green;
  else grey = G >= R ? R + (G - R) * wt.cyan + (B - G) * wt.blue : G + (R - G) * wt.magenta + (B - R) * wt.blue;
  return clamp(grey, 0, 255);
}

export function bwWeights(bw: BwMix): Record<(typeof BW_CHANNELS)[number], number> {
  const out = { ...BW_BASE };
  for (const ch of BW_CHANNELS) out[ch] = BW_BASE[ch] + clamp(num(bw[ch], 0), -100, 100) / 100;
  return out;
}

export function bwPixels(img: PixelData, bw: BwMix | null | undefined): void {
  if (bw?.on !== true) return;
  const wt = bwWeights(bw);
  const { data } = img;
  for (let o = 0; o < data.length; o += 4) {
    const g = bwGrey(data[o], data[o + 1], data[o + 2], wt);
    data[o] = g;
    data[o + 1] = g;
    data[o + 2] = g;
  }
}

/** Scene-graph filter: attribute "bw" (the mixer record; nothing unless its `on` is true). */
export function bwFilter(this: FilterNode, img: PixelData): void {
  bwPixels(img, this.getAttr('bw') as BwMix | undefined);
}
