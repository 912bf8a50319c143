// Measurements on a layout's plates for the scene plan: each plate decoded
// by the image cache is sampled once at most 700 px on its long side (24
// sampled pictures kept, oldest out), and every text's ink and surround are
// measured once per plate and text box. Boxes in and out are fractions of
// the stage; the plates themselves cover the layout's placement on it.
import { peekCachedImage, type DecodedImage } from '../../model/text/imageCache';
import type { Box, Template, TemplateText } from '../../model/templates/types';
import type { PixelData } from './filters';
import { coverColorInForeground, inkInBackground, inkInForeground, patchColor, SAMPLE_MAX } from './plateMeasure';
import type { PlateMeasures } from './plan';

const SAMPLES_MAX = 24;
const samples = new Map<string, PixelData | null>();
const results = new Map<string, unknown>();
const RESULTS_MAX = 4000;

/** A short, stable key for an image address (data URIs can be megabytes long). */
export function urlKey(url: string): string {
  if (url.length < 200) return url;
  let a = 0x811c9dc5;
  let b = 5381;
  for (let i = 0; i < url.length; i++) {
    const c = url.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193);
    b = (Math.imul(b, 33) + c) | 0;
  }
  return `${url.length}:${(a >>> 0).toString(36)}:${(b >>> 0).toString(36)}:${url.slice(0, 48)}`;
}

function sample(url: string): PixelData | null | undefined {
  const key = urlKey(url);
  if (samples.has(key)) {
    const hit = samples.get(key)!;
    samples.delete(key);
    samples.set(key, hit);
    return hit;
  }
  const img = peekCachedImage(url) as (DecodedImage & CanvasImageSource) | undefined;
  if (!img) return undefined;
  let out: PixelData | null = null;
  try {
    const k = Math.min(1, SAMPLE_MAX / Math.max(1, img.width, img.height));
    const c = document.createElement('canvas');
    c.width = Math.max(1, Math.round(img.width * k));
    c.height = Math.max(1, Math.round(img.height * k));
    const g = c.getContext('2d', { willReadFrequently: true })!;
    g.drawImage(img, 0, 0, c.width, c.height);
    const d = g.getImageData(0, 0, c.width, c.height);
    out = { data: d.data, width: d.width, height: d.height };
  } catch {
    out = null;
  }
  samples.set(key, out);
  while (samples.size > SAMPLES_MAX) samples.delete(samples.keys().next().value as string);
  return out;
}

/** Forgets every sampled picture and measurement (the settings' cache clearing). */
export function clearPlateMeasures(): void {
  samples.clear();
  results.clear();
}

function memo<T>(key: string, make: () => T): T {
  if (results.has(key)) return results.get(key) as T;
  const v = make();
  if (results.size >= RESULTS_MAX) results.clear();
  results.set(key, v);
  return v;
}

/**
 * The measurements of a layout's texts on its plates, placed on the stage in
 * `fit`. `texts` are the placed texts (fractions of the stage).
 */
export function plateMeasures(layout: Template | undefined, texts: readonly TemplateText[], fit: Box, spreadBg?: string | null): PlateMeasures {
  if (!layout) return {};
  const toPlate = (b: Box): Box => ({ x: (b.x - fit.x) / fit.w, y: (b.y - fit.y) / fit.h, w: b.w / fit.w, h: b.h / fit.h });
  const toStage = (b: Box | null): Box | null => (b ? { x: fit.x + b.x * fit.w, y: fit.y + b.y * fit.h, w: b.w * fit.w, h: b.h * fit.h } : null);
  const boxKey = (t: TemplateText) => `${t.x},${t.y},${t.w},${t.h}`;
  const on = <T,>(url: string | undefined, i: number, what: string, f: (img: PixelData, t: TemplateText) => T): T | undefined => {
    const t = texts[i];
    if (!url || !t) return undefined;
    const key = `${what}|${urlKey(url)}|${boxKey(t)}`;
    if (results.has(key)) return results.get(key) as T;
    const img = sample(url);
    if (img === undefined) return undefined;
    return memo(key, () => (img ? f(img, t) : (null as T)));
  };
  return {
    bgInk: (i) => on(layout.bg, i, 'bg', (img, t) => toStage(inkInBackground(img, toPlate(t)))),
    fgInk: (i) => on(layout.fg, i, 'fg', (img, t) => toStage(inkInForeground(img, toPlate(t)))),
    fgCover: (i) =>
      on(layout.fg, i, 'fgc', (img, t) => {
        const ink = inkInForeground(img, toPlate(t));
        return ink ? coverColorInForeground(img, ink) : null;
      }),
    patch: (i) =>
      spreadBg
        ? spreadBg
        : on(layout.bg, i, 'patch', (img, t) => {
            const box = toPlate(t);
            return patchColor(img, inkInBackground(img, box) ?? box);
          }),
  };
}
