// The canvas provider on a fake 2D context: the canvas reports ascents of
// 0.7 × size, the drawn pixels reach 0.9 × size, so a scan is visible.
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { clearTextMeasureCache, flushTextMeasureStore, notifyFontsChanged, onFontsChanged, textMeasureStats, textMetrics, useInkBackendForTests } from './canvasMetrics';
import { registerFontSignature, resetFontSignatures } from './fonts';
import type { InkBackend, InkEntry } from './inkStore';
import { cssFont, cssSize } from './measure';

class FakeContext {
  font = '10px serif';
  letterSpacing = '0px';
  measured = 0;
  private drawn: { text: string; x: number; y: number; size: number; ls: number } | null = null;
  private advance(text: string) {
    const size = cssSize(this.font);
    const ls = parseFloat(this.letterSpacing) || 0;
    return [...text].length * (0.5 * size + ls);
  }
  measureText(text: string) {
    this.measured++;
    const size = cssSize(this.font);
    const width = this.advance(text);
    return { width, actualBoundingBoxLeft: 0, actualBoundingBoxRight: width, actualBoundingBoxAscent: 0.7 * size, actualBoundingBoxDescent: 0.2 * size, fontBoundingBoxAscent: 0.8 * size, fontBoundingBoxDescent: 0.25 * size };
  }
  setTransform() {}
  clearRect() {
    this.drawn = null;
  }
  fillText(text: string, x: number, y: number) {
    this.drawn = { text, x, y, size: cssSize(this.font), ls: parseFloat(this.letterSpacing) || 0 };
  }
  getImageData(_x: number, _y: number, w: number, h: number) {
    const data = new Uint8ClampedArray(w * h * 4);
    const d = this.drawn;
    if (d) {
      const x0 = Math.round(d.x);
      const x1 = Math.round(d.x + this.advance(d.text) - d.ls);
      const y0 = Math.round(d.y - 0.9 * d.size);
      const y1 = Math.round(d.y + 0.3 * d.size);
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) data[(y * w + x) * 4 + 3] = 255;
    }
    return { data };
  }
}

const contexts: FakeContext[] = [];
const stored = new Map<string, number[]>();
const backend: InkBackend = {
  count: async () => stored.size,
  entries: async () => [...stored] as InkEntry[],
  put: async (entries) => entries.forEach(([k, v]) => stored.set(k, v)),
  clear: async () => stored.clear(),
};

beforeAll(() => {
  (globalThis as Record<string, unknown>).OffscreenCanvas = class {
    constructor(
      public width: number,
      public height: number,
    ) {}
    getContext() {
      const c = new FakeContext();
      contexts.push(c);
      return c;
    }
  };
  useInkBackendForTests(() => backend);
});
afterAll(() => {
  delete (globalThis as Record<string, unknown>).OffscreenCanvas;
});
beforeEach(async () => {
  await clearTextMeasureCache();
  resetFontSignatures();
});

const round = (ink: Record<string, number>) => Object.fromEntries(Object.entries(ink).map(([k, v]) => [k, Math.round(v * 1000) / 1000]));

describe('canvas measurements', () => {
  test('widths come from the canvas with its letter spacing and are remembered', () => {
    const css = cssFont('Lora', 10);
    expect(textMetrics.width('abc', css, 1)).toBe(18);
    const before = contexts[0].measured;
    expect(textMetrics.width('abc', css, 1)).toBe(18);
    expect(contexts[0].measured).toBe(before);
    expect(textMetrics.offsets!('abc', css, 1)).toEqual([0, 6, 12, 18]);
    expect(textMetrics.vmetrics(css)).toEqual({ asc: 8, desc: 2.5 });
  });

  test('ink is scanned from the drawn pixels, not taken from the canvas box', () => {
    expect(round({ ...textMetrics.ink('Ẩm', cssFont('Lora', 20), 0) })).toEqual({ left: 0, right: 20, asc: 18, desc: 6 });
  });

  test('the same text at 12 px and 48 px uses one stored entry, keyed by the signature at 100 px', async () => {
    const sig = registerFontSignature('Lora', 'data:font/ttf;base64,AAAA');
    const a = textMetrics.ink('Việt', cssFont('Lora', 12), 1.2);
    const b = textMetrics.ink('Việt', cssFont('Lora', 48), 4.8);
    expect(b.asc / a.asc).toBeCloseTo(4, 9);
    expect(textMeasureStats().keptInk).toBe(1);
    await flushTextMeasureStore();
    expect([...stored.keys()]).toEqual([`${sig}|100px "Lora", "EB Garamond", Georgia, serif|10|Việt`]);
    expect(stored.values().next().value!.map((v: number) => Math.round(v))).toEqual([0, 230, 90, 30]);
  });

  test('a font change forgets what fonts without a signature measured and keeps the rest', () => {
    registerFontSignature('Kept', 'source');
    const loose = cssFont('Loose', 10);
    const kept = cssFont('Kept', 10);
    textMetrics.width('ab', loose, 0);
    textMetrics.width('ab', kept, 0);
    textMetrics.ink('ab', loose, 0);
    textMetrics.ink('ab', kept, 0);
    let heard = 0;
    const stop = onFontsChanged(() => heard++);
    notifyFontsChanged();
    stop();
    expect(heard).toBe(1);
    expect(textMeasureStats()).toMatchObject({ widths: 1, looseInk: 0, keptInk: 1 });
  });

  test('clearing empties every cache and the stored entries', async () => {
    registerFontSignature('Lora', 'x');
    textMetrics.ink('ab', cssFont('Lora', 10), 0);
    textMetrics.width('ab', cssFont('Lora', 10), 0);
    await flushTextMeasureStore();
    expect(stored.size).toBe(1);
    await clearTextMeasureCache();
    expect(stored.size).toBe(0);
    expect(textMeasureStats()).toEqual({ widths: 0, offsets: 0, vmetrics: 0, looseInk: 0, keptInk: 0 });
  });
});
