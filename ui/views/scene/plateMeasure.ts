// Measurements on a layout's baked plates, from pictures sampled at most
// 700 px on their long side: where a text's ink lies in the background or
// the foreground picture (so an edited text can cut exactly its own hole or
// be covered), and which colour surrounds it (so the cover matches). Pure
// over pixel arrays; boxes in and out are fractions of the picture.
import type { PixelData } from './filters';
import type { Rect } from './photoFit';

export const SAMPLE_MAX = 700;

const luma = (d: Uint8ClampedArray, o: number) => 0.299 * d[o] + 0.587 * d[o + 1] + 0.114 * d[o + 2];

function searchArea(img: PixelData, box: Rect, kw: number, kh: number, extra: number) {
  const bx = box.x * img.width;
  const by = box.y * img.height;
  const bw = box.w * img.width;
  const bh = box.h * img.height;
  const gx = kw * bw + extra;
  const gy = kh * bh + extra;
  const x0 = Math.max(0, Math.floor(bx - gx));
  const y0 = Math.max(0, Math.floor(by - gy));
  const x1 = Math.min(img.width, Math.ceil(bx + bw + gx));
  const y1 = Math.min(img.height, Math.ceil(by + bh + gy));
  return { x0, y0, x1, y1 };
}

function boundsOf(img: PixelData, box: Rect, kw: number, kh: number, extra: number, minShare: number, hit: (o: number) => boolean): Rect | null {
  const a = searchArea(img, box, kw, kh, extra);
  const area = (a.x1 - a.x0) * (a.y1 - a.y0);
  if (!(area > 0)) return null;
  let n = 0;
  let l = Infinity;
  let t = Infinity;
  let r = -Infinity;
  let b = -Infinity;
  for (let y = a.y0; y < a.y1; y++)
    for (let x = a.x0; x < a.x1; x++) {
      if (!hit((y * img.width + x) * 4)) continue;
      n++;
      if (x < l) l = x;
      if (x > r) r = x;
      if (y < t) t = y;
      if (y > b) b = y;
    }
  if (n < area * minShare) return null;
  return { x: l / img.width, y: t / img.height, w: (r + 1 - l) / img.width, h: (b + 1 - t) / img.height };
}

/** The text's ink in the background picture: dark pixels (luma below 140) around its box. */
export function inkInBackground(img: PixelData, box: Rect): Rect | null {
  return boundsOf(img, box, 0.6, 1.4, 10, 0.0006, (o) => luma(img.data, o) < 140);
}

/** The text's ink in the foreground picture: opaque pixels (alpha above 128) around its box. */
export function inkInForeground(img: PixelData, box: Rect): Rect | null {
  return boundsOf(img, box, 0.5, 1, 6, 0.0008, (o) => img.data[o + 3] > 128);
}

/** The most frequent colour (channels quantised to 16 levels) among samples, averaged over its members. */
function dominant(samples: number[][]): string | null {
  if (!samples.length) return null;
  const groups = new Map<number, { n: number; r: number; g: number; b: number }>();
  for (const [r, g, b] of samples) {
    const k = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    const e = groups.get(k) ?? { n: 0, r: 0, g: 0, b: 0 };
    e.n++;
    e.r += r;
    e.g += g;
    e.b += b;
    groups.set(k, e);
  }
  let best: { n: number; r: number; g: number; b: number } | undefined;
  for (const e of groups.values()) if (!best || e.n > best.n) best = e;
  const hex = (v: number) => Math.round(v).toString(16).padStart(2, '0');
  return `#${hex(best!.r / best!.n)}${hex(best!.g / best!.n)}${hex(best!.b / best!.n)}`;
}

/** Pixels every `step` px along the four sides of a rectangle (px of the picture), inside the picture. */
function ring(img: PixelData, x0: number, y0: number, x1: number, y1: number, step: number): number[][] {
  const out: number[][] = [];
  const at = (x: number, y: number) => {
    const xi = Math.round(x);
    const yi = Math.round(y);
    if (xi < 0 || yi < 0 || xi >= img.width || yi >= img.height) return;
    const o = (yi * img.width + xi) * 4;
    out.push([img.data[o], img.data[o + 1], img.data[o + 2], img.data[o + 3]]);
  };
  for (let x = x0; x <= x1; x += step) {
    at(x, y0);
    at(x, y1);
  }
  for (let y = y0 + step; y < y1; y += step) {
    at(x0, y);
    at(x1, y);
  }
  return out;
}

/**
 * The colour around a text's ink in the foreground picture, when more than
 * 60 % of the samples around it are opaque.
 */
export function coverColorInForeground(img: PixelData, ink: Rect): string | null {
  const bw = ink.w * img.width;
  const bh = ink.h * img.height;
  const gx = 0.18 * bw + 4;
  const gy = 0.5 * bh + 4;
  const x0 = ink.x * img.width - gx;
  const y0 = ink.y * img.height - gy;
  const samples = ring(img, x0, y0, x0 + bw + 2 * gx, y0 + bh + 2 * gy, 10);
  const opaque = samples.filter((s) => s[3] > 128);
  if (!samples.length || opaque.length <= 0.6 * samples.length) return null;
  return dominant(opaque);
}

const lum = (hex: string) => {
  const v = parseInt(hex.slice(1), 16);
  return (0.299 * ((v >> 16) & 255) + 0.587 * ((v >> 8) & 255) + 0.114 * (v & 255)) / 255;
};

function aroundBox(img: PixelData, box: Rect, grow: number): string | null {
  const bw = box.w * img.width;
  const bh = box.h * img.height;
  const gx = bw * grow + 4;
  const gy = bh * grow + 4;
  const x0 = box.x * img.width - gx;
  const y0 = box.y * img.height - gy;
  return dominant(ring(img, x0, y0, x0 + bw + 2 * gx, y0 + bh + 2 * gy, 8));
}

/**
 * The colour of the patch that hides a baked text in the background: the
 * spread's own background colour when it has one; else the colour around
 * the box grown by 60 %, or around it grown by 140 % when that is lighter
 * and the first is dark; white when nothing was sampled.
 */
export function patchColor(img: PixelData | null, box: Rect, spreadBg?: string | null): string {
  if (spreadBg) return spreadBg;
  if (!img) return '#ffffff';
  const near = aroundBox(img, box, 0.6);
  if (!near) return '#ffffff';
  if (lum(near) < 0.5) {
    const far = aroundBox(img, box, 1.4);
    if (far && lum(far) > lum(near)) return far;
  }
  return near;
}
