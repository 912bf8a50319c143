// The alpha channels of the pictures the canvas hit-tests pixel by pixel
// (raster elements, baked texts, preset parts): each drawn at most 512 px on
// its long side, the last 120 kept. A mask is built on first use, from the
// decoded-image cache; until it exists, and when the picture cannot be read,
// the answer is "unknown", which the hit test counts as a hit.
import { loadCachedImage, peekCachedImage, type DecodedImage } from '../../model/text/imageCache';
import type { AlphaMask } from './hitTest';

const LONG_SIDE = 512;
const KEEP = 120;

const masks = new Map<string, AlphaMask | 'unknown'>();

function remember(url: string, m: AlphaMask | 'unknown'): void {
  masks.delete(url);
  masks.set(url, m);
  while (masks.size > KEEP) masks.delete(masks.keys().next().value as string);
}

function build(img: DecodedImage): AlphaMask | 'unknown' {
  const k = Math.min(1, LONG_SIDE / Math.max(1, img.width, img.height));
  const w = Math.max(1, Math.round(img.width * k));
  const h = Math.max(1, Math.round(img.height * k));
  try {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d', { willReadFrequently: true });
    if (!g) return 'unknown';
    g.drawImage(img as CanvasImageSource, 0, 0, w, h);
    const rgba = g.getImageData(0, 0, w, h).data;
    const alpha = new Uint8Array(w * h);
    for (let i = 0; i < alpha.length; i++) alpha[i] = rgba[i * 4 + 3]!;
    return { w, h, alpha };
  } catch {
    return 'unknown';
  }
}

/** The mask of a picture, or "unknown" while it is being made (or when it cannot be). */
export function alphaMask(url: string): AlphaMask | 'unknown' {
  const m = masks.get(url);
  if (m) return m;
  const img = peekCachedImage(url);
  if (img) {
    const made = build(img);
    remember(url, made);
    return made;
  }
  remember(url, 'unknown');
  void loadCachedImage(url).then((decoded) => {
    if (decoded) remember(url, build(decoded));
  });
  return 'unknown';
}

export function clearAlphaMasks(): void {
  masks.clear();
}
