import { describe, expect, it } from 'vitest';
import { coverColorInForeground, inkInBackground, inkInForeground, patchColor } from './plateMeasure';
import type { PixelData } from './filters';

/** A white 100 × 50 picture with a dark (or opaque) block at [x0, x1) × [y0, y1). */
function picture(x0: number, y0: number, x1: number, y1: number, mode: 'dark' | 'alpha', fill = [255, 255, 255, 255]): PixelData {
  const w = 100;
  const h = 50;
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      const o = (y * w + x) * 4;
      if (mode === 'dark') data.set(inside ? [20, 20, 20, 255] : fill, o);
      else data.set(inside ? [250, 250, 250, 255] : fill, o);
    }
  return { width: w, height: h, data };
}

describe('plate measurements', () => {
  it('the ink of a text in the background is the dark block near its box', () => {
    const img = picture(30, 20, 40, 30, 'dark');
    expect(inkInBackground(img, { x: 0.3, y: 0.4, w: 0.05, h: 0.1 })).toEqual({ x: 0.3, y: 0.4, w: 0.1, h: 0.2 });
    expect(inkInBackground(picture(0, 0, 0, 0, 'dark'), { x: 0.3, y: 0.4, w: 0.05, h: 0.1 })).toBeNull();
  });

  it('the ink in the foreground is opaque pixels; the cover colour is the opaque surround', () => {
    const clear = [0, 0, 0, 0];
    const fg = picture(30, 20, 40, 30, 'alpha', clear);
    expect(inkInForeground(fg, { x: 0.3, y: 0.4, w: 0.1, h: 0.2 })).toEqual({ x: 0.3, y: 0.4, w: 0.1, h: 0.2 });
    expect(coverColorInForeground(fg, { x: 0.3, y: 0.4, w: 0.1, h: 0.2 })).toBeNull();
    const solid = picture(30, 20, 40, 30, 'alpha', [200, 10, 10, 255]);
    expect(coverColorInForeground(solid, { x: 0.3, y: 0.4, w: 0.1, h: 0.2 })).toBe('#c80a0a');
  });

  it('a text cover takes the spread background, else the surround, else white', () => {
    const box = { x: 0.3, y: 0.4, w: 0.1, h: 0.2 };
    expect(patchColor(null, box, '#123456')).toBe('#123456');
    expect(patchColor(null, box)).toBe('#ffffff');
    expect(patchColor(picture(30, 20, 40, 30, 'dark', [0, 128, 0, 255]), box)).toBe('#008000');
  });
});
