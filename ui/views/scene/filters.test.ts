import { describe, expect, it } from 'vitest';
import { bwFilter, bwGrey, bwWeights, grainFilter, grainHash, grainNoise, motionBlurFilter, motionOffsets, type PixelData } from './filters';

function pixels(w: number, h: number, rgba: number[][]): PixelData {
  const data = new Uint8ClampedArray(w * h * 4);
  rgba.forEach((p, i) => data.set(p, i * 4));
  return { data, width: w, height: h };
}

const node = (attrs: Record<string, unknown>, width = 0) => ({ getAttr: (k: string) => attrs[k], width: () => width });
const px = (img: PixelData, i: number) => Array.from(img.data.slice(i * 4, i * 4 + 4));

describe('black and white mixer', () => {
  const zero = bwWeights({ on: true });
  it.each([
    ['pure red', [255, 0, 0], 102],
    ['pure blue', [0, 0, 255], 51],
    ['yellow', [255, 255, 0], 153],
    ['cyan', [0, 255, 255], 153],
    ['magenta', [255, 0, 255], 204],
    ['grey stays grey', [90, 90, 90], 90],
  ])('%s with all six at 0', (_, [r, g, b], want) => {
    expect(bwGrey(r, g, b, zero)).toBeCloseTo(want, 9);
  });

  it('a channel value moves its weight and the grey is clamped', () => {
    expect(bwGrey(255, 0, 0, bwWeights({ on: true, red: 100 }))).toBe(255);
    expect(bwGrey(255, 0, 0, bwWeights({ on: true, red: -40 }))).toBe(0);
    expect(bwGrey(255, 0, 0, bwWeights({ on: true, red: 500 }))).toBe(255);
  });

  it('the filter runs only when on, and leaves alpha alone', () => {
    const img = pixels(2, 1, [
      [255, 0, 0, 200],
      [0, 0, 255, 9],
    ]);
    bwFilter.call(node({ bw: { on: false } }), img);
    expect(px(img, 0)).toEqual([255, 0, 0, 200]);
    bwFilter.call(node({ bw: { on: true } }), img);
    expect([px(img, 0), px(img, 1)]).toEqual([
      [102, 102, 102, 200],
      [51, 51, 51, 9],
    ]);
  });
});

describe('motion blur', () => {
  it('a 1.2 px blur at 45° rounds both samples to the pixel itself: unchanged', () => {
    expect(motionOffsets(1.2, 45)).toEqual([[0, 0]]);
    const img = pixels(2, 1, [
      [10, 20, 30, 255],
      [200, 100, 0, 255],
    ]);
    motionBlurFilter.call(node({ motionDist: 1.2, motionAngle: 45 }, 2), img);
    expect(px(img, 0)).toEqual([10, 20, 30, 255]);
  });

  it('averages colour by alpha and alpha over the distinct samples, clamped at the edges', () => {
    const img = pixels(3, 1, [
      [0, 0, 0, 255],
      [255, 255, 255, 255],
      [0, 0, 0, 0],
    ]);
    motionBlurFilter.call(node({ motionDist: 2, motionAngle: 0 }, 3), img);
    expect(px(img, 1)).toEqual([128, 128, 128, 170]);
    // The left edge samples itself twice (clamped) and its neighbour once.
    expect(px(img, 0)).toEqual([85, 85, 85, 255]);
  });

  it('scales with the cached pixels per node unit', () => {
    expect(motionOffsets(4, 0)).toEqual([[-2, 0], [-1, 0], [0, 0], [1, 0], [2, 0]]);
    const a = pixels(5, 1, [[255, 0, 0, 255]]);
    const b = pixels(5, 1, [[255, 0, 0, 255]]);
    motionBlurFilter.call(node({ motionDist: 2, motionAngle: 0 }, 2.5), a);
    motionBlurFilter.call(node({ motionDist: 4, motionAngle: 0 }, 5), b);
    expect(Array.from(a.data)).toEqual(Array.from(b.data));
  });
});

describe('film grain', () => {
  // The hash in exact integer arithmetic, to catch lost wrap-around.
  const ref = (x: number, y: number) => {
    const M = 2n ** 32n;
    const u = (v: bigint) => ((v % M) + M) % M;
    let n = u(BigInt(x) * 374761393n + BigInt(y) * 668265263n);
    n = u((n ^ (n >> 13n)) * 1274126177n);
    n = n ^ (n >> 16n);
    return Number(n) / 2 ** 32;
  };

  it.each([
    [0, 0],
    [1, 0],
    [0, 1],
    [7919, 104729],
    [123456, 654321],
    [-3, 5],
  ])('hash of (%s, %s) in 32-bit wrap-around', (x, y) => {
    expect(grainHash(x, y)).toBe(ref(x, y));
  });

  it('noise: value noise at roughness 0, fine noise at roughness 1', () => {
    expect(grainNoise(0, 0, 2, 0)).toBe(ref(0, 0));
    expect(grainNoise(1, 0, 2, 0)).toBeCloseTo((ref(0, 0) + ref(1, 0)) / 2, 12);
    expect(grainNoise(3, 5, 2, 1)).toBeCloseTo(ref(1, 2) * 0.5 + ref(3 + 7919, 5 + 104729) * 0.5, 12);
  });

  it('amount 2 is as strong as amount 1; 0.001 is off; alpha untouched', () => {
    const grey = () => pixels(4, 4, Array.from({ length: 16 }, () => [128, 128, 128, 77]));
    const [a, b, c] = [grey(), grey(), grey()];
    grainFilter.call(node({ grainAmount: 1 }), a);
    grainFilter.call(node({ grainAmount: 2 }), b);
    grainFilter.call(node({ grainAmount: 0.001 }), c);
    expect(Array.from(a.data)).toEqual(Array.from(b.data));
    expect(Array.from(c.data)).toEqual(Array.from(grey().data));
    expect(a.data.filter((_, i) => i % 4 === 3).every((v) => v === 77)).toBe(true);
  });

  it('one pixel follows the formula: offset (noise − 0.5) × 150 × (1 − |2L − 1| × 0.6)', () => {
    const img = pixels(1, 1, [[0, 0, 0, 255]]);
    grainFilter.call(node({ grainAmount: 1, grainSize: 0.25, grainRough: 0.5 }), img);
    const f = (grainNoise(0, 0, 1, 0.5) - 0.5) * 150 * 0.4;
    expect(img.data[0]).toBe(Math.max(0, Math.round(f)));
  });
});
