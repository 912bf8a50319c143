// Derived pictures the scene draws: text images recoloured by an edit's
// colour, element images under a tone, and the grain tile of a spread
// background. Memoised per source image; canvases are made where the page
// makes them, so the export and the canvas share them.
import type { Tone } from '../../model/templates/textRules';
import { tonePixels } from './tone';

type Source = CanvasImageSource & { width: number; height: number };

function canvasOf(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

/** A bounded memo per source image: at most `max` variants, oldest out. */
class Variants<V> {
  private map = new WeakMap<object, Map<string, V>>();
  constructor(private max: number) {}
  get(src: object, key: string, make: () => V): V {
    let m = this.map.get(src);
    if (!m) this.map.set(src, (m = new Map()));
    const hit = m.get(key);
    if (hit !== undefined) {
      m.delete(key);
      m.set(key, hit);
      return hit;
    }
    const v = make();
    m.set(key, v);
    while (m.size > this.max) m.delete(m.keys().next().value as string);
    return v;
  }
}

const tints = new Variants<HTMLCanvasElement>(7);

/** The image with every pixel's colour replaced by `color` (alpha kept). */
export function tintedImage(img: Source, color: string): HTMLCanvasElement {
  return tints.get(img, color, () => {
    const c = canvasOf(img.width, img.height);
    const g = c.getContext('2d')!;
    g.drawImage(img, 0, 0, c.width, c.height);
    g.globalCompositeOperation = 'source-in';
    g.fillStyle = color;
    g.fillRect(0, 0, c.width, c.height);
    return c;
  });
}

const tones = new Variants<HTMLCanvasElement | null>(5);
const TONE_MAX = 2048;

/** The image recoloured by a tone, reduced to at most 2,048 px on its long side; null when it cannot be read. */
export function tonedImage(img: Source, tone: Tone): HTMLCanvasElement | null {
  const key = JSON.stringify([tone.colorize ?? '', tone.hue ?? 0, tone.sat ?? 0, tone.light ?? 0]);
  return tones.get(img, key, () => {
    const k = Math.min(1, TONE_MAX / Math.max(1, img.width, img.height));
    const c = canvasOf(img.width * k, img.height * k);
    const g = c.getContext('2d', { willReadFrequently: true })!;
    g.drawImage(img, 0, 0, c.width, c.height);
    try {
      const data = g.getImageData(0, 0, c.width, c.height);
      tonePixels(data, tone);
      g.putImageData(data, 0, 0);
    } catch {
      return null;
    }
    return c;
  });
}

let noise: HTMLCanvasElement | null = null;

/** A 128 × 128 tile of grey grain, the same on screen and in print (a fixed seed). */
export function noiseTile(): HTMLCanvasElement {
  if (noise) return noise;
  const c = canvasOf(128, 128);
  const g = c.getContext('2d')!;
  const img = g.createImageData(128, 128);
  let seed = 0x2f6b1d;
  for (let o = 0; o < img.data.length; o += 4) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const v = seed >>> 24;
    img.data[o] = v;
    img.data[o + 1] = v;
    img.data[o + 2] = v;
    img.data[o + 3] = 255;
  }
  g.putImageData(img, 0, 0);
  return (noise = c);
}
