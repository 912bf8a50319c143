// The layers panel's thumbnails: one small canvas per row, drawn lazily from
// a reduced-size decode and kept in a bounded cache (least recently used
// out, evicted bitmaps released). Renders of one key in flight are shared.
import type { SlotTransform, Tone, VectorShape } from '../../model/document/types';
import { photoPlacement } from '../../views/scene/photoFit';
import { tonedImage } from '../../views/scene/pictures';
import type { LayerRow } from './rows';

export const THUMB_CSS = 34;
export const THUMB_CACHE_MAX = 200;

/** The pixel size of an image from its first bytes: PNG's IHDR, or JPEG's first frame marker. */
export function imageHeaderSize(b: Uint8Array): { w: number; h: number } | null {
  if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) {
    const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
    const w = dv.getUint32(16);
    const h = dv.getUint32(20);
    return w > 0 && h > 0 ? { w, h } : null;
  }
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null;
  let i = 2;
  while (i + 4 <= b.length) {
    if (b[i] !== 0xff) return null;
    const m = b[i + 1]!;
    if (m === 0xff) {
      i++;
      continue;
    }
    const len = (b[i + 2]! << 8) | b[i + 3]!;
    if (len < 2) return null;
    if (m === 0xe1 && i + 10 <= b.length && String.fromCharCode(...b.subarray(i + 4, i + 8)) === 'Exif') return null;
    if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc) {
      if (i + 9 > b.length) return null;
      const h = (b[i + 5]! << 8) | b[i + 6]!;
      const w = (b[i + 7]! << 8) | b[i + 8]!;
      return w > 0 && h > 0 ? { w, h } : null;
    }
    i += 2 + len;
  }
  return null;
}

/** The long side a thumbnail source is decoded at. */
export const decodeSide = (side: number, zoom: number) => Math.min(320, Math.ceil(side * Math.max(1, zoom) * 1.25));

const srcKey = (s: string | undefined) => (s ? `${s.length}:${s.slice(0, 64)}:${s.slice(-32)}` : '');

/** The cache key of a row's thumbnail at a pixel size. */
export function thumbKey(row: LayerRow, px: number): string {
  const t = row.transform;
  return [
    row.key,
    px,
    srcKey(row.thumb),
    row.aspect?.toFixed(4) ?? '',
    t ? [t.fit, t.zoom, t.panX, t.panY, t.rot, t.flipH, t.flipV].join(',') : '',
    row.vector ? JSON.stringify(row.vector) : '',
    row.tone ? JSON.stringify(row.tone) : '',
  ].join('|');
}

/** A least-recently-used map that releases what it drops. */
export class LruCache<V> {
  private map = new Map<string, V>();
  constructor(
    readonly max: number,
    private release: (v: V) => void = () => {},
  ) {}
  get(k: string): V | undefined {
    const v = this.map.get(k);
    if (v !== undefined) {
      this.map.delete(k);
      this.map.set(k, v);
    }
    return v;
  }
  set(k: string, v: V): void {
    const old = this.map.get(k);
    if (old !== undefined && old !== v) this.release(old);
    this.map.delete(k);
    this.map.set(k, v);
    while (this.map.size > this.max) {
      const first = this.map.keys().next().value as string;
      const gone = this.map.get(first)!;
      this.map.delete(first);
      this.release(gone);
    }
  }
  get size(): number {
    return this.map.size;
  }
}

type Bitmap = ImageBitmap | HTMLImageElement;
const cache = new LruCache<HTMLCanvasElement>(THUMB_CACHE_MAX, (c) => {
  c.width = 0;
  c.height = 0;
});
const pending = new Map<string, Promise<HTMLCanvasElement | null>>();

async function decode(src: string, side: number, zoom: number): Promise<Bitmap | null> {
  try {
    const res = await fetch(src);
    const blob = await res.blob();
    const head = new Uint8Array(await blob.slice(0, 256 * 1024).arrayBuffer());
    const size = imageHeaderSize(head);
    const long = decodeSide(side, zoom);
    if (typeof createImageBitmap === 'function') {
      if (size) {
        const k = long / Math.max(size.w, size.h);
        if (k < 1) return await createImageBitmap(blob, { resizeWidth: Math.max(1, Math.round(size.w * k)), resizeHeight: Math.max(1, Math.round(size.h * k)), resizeQuality: 'medium' });
      }
      return await createImageBitmap(blob);
    }
  } catch {
    // not decodable as a bitmap: an image element below
  }
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

function drawVector(g: CanvasRenderingContext2D, side: number, v: VectorShape): void {
  const inset = side * 0.14;
  const w = side - 2 * inset;
  g.beginPath();
  if (v.shape === 'ellipse' || v.shape === 'circle') g.ellipse(side / 2, side / 2, w / 2, w / 2, 0, 0, Math.PI * 2);
  else if (v.shape === 'rect') g.rect(inset, inset, w, w);
  else g.roundRect(inset, inset, w, w, w * 0.2);
  if (v.fill && v.fill !== 'none') {
    g.fillStyle = v.fill;
    g.fill();
  }
  if (v.stroke && v.stroke !== 'none') {
    g.strokeStyle = v.stroke;
    g.lineWidth = Math.max(1, side * 0.05);
    g.stroke();
  }
}

function drawPhoto(g: CanvasRenderingContext2D, side: number, img: Bitmap, aspect: number, t: SlotTransform | undefined): void {
  const a = aspect > 0 ? aspect : 1;
  const fw = a >= 1 ? side : side * a;
  const fh = a >= 1 ? side / a : side;
  const r = { x: (side - fw) / 2, y: (side - fh) / 2, w: fw, h: fh };
  g.fillStyle = '#3a3a3a';
  g.fillRect(r.x, r.y, r.w, r.h);
  const p = photoPlacement(r, img.width, img.height, t);
  g.save();
  g.beginPath();
  g.rect(r.x, r.y, r.w, r.h);
  g.clip();
  g.translate(p.cx, p.cy);
  g.rotate((p.rot * Math.PI) / 180);
  g.scale(p.flipH ? -1 : 1, p.flipV ? -1 : 1);
  const dw = p.photoW * p.scale;
  const dh = p.photoH * p.scale;
  g.drawImage(img, -dw / 2, -dh / 2, dw, dh);
  g.restore();
}

function drawContained(g: CanvasRenderingContext2D, side: number, img: Bitmap, tone: Tone | undefined): void {
  const src: CanvasImageSource = (tone && tonedImage(img as never, tone)) || img;
  const k = Math.min(side / img.width, side / img.height);
  const w = img.width * k;
  const h = img.height * k;
  g.drawImage(src, (side - w) / 2, (side - h) / 2, w, h);
}

/** The row's thumbnail at `px` square pixels, from the cache or rendered once. */
export function renderThumb(row: LayerRow, px: number): Promise<HTMLCanvasElement | null> {
  const key = thumbKey(row, px);
  const hit = cache.get(key);
  if (hit) return Promise.resolve(hit);
  const inFlight = pending.get(key);
  if (inFlight) return inFlight;
  const job = (async () => {
    const c = document.createElement('canvas');
    c.width = px;
    c.height = px;
    const g = c.getContext('2d');
    if (!g) return null;
    if (row.vector) drawVector(g, px, row.vector);
    else if (row.thumb) {
      const img = await decode(row.thumb, px, row.transform?.zoom ?? 1);
      if (!img) return null;
      if (row.type === 'photo') drawPhoto(g, px, img, row.aspect ?? 1, row.transform);
      else drawContained(g, px, img, row.tone);
      if ('close' in img) img.close();
    } else return null;
    cache.set(key, c);
    return c;
  })().finally(() => pending.delete(key));
  pending.set(key, job);
  return job;
}
