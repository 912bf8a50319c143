import { describe, expect, it } from 'vitest';
import {
  alphaHash,
  blendOf,
  clipOrder,
  distanceTransform,
  fxActive,
  fxExtent,
  gradientLine,
  innerRingAlpha,
  mergePlan,
  replaceMerged,
  rgba,
  ringAlpha,
  shadowOffset,
  spreadSplit,
} from './effects';
import { clipChains } from './model';
import type { Spread } from './types';

describe('style model', () => {
  it.each([
    ['no style', undefined, false, 0],
    ['an entry switched off', { stroke: { on: false, size: 9 } }, false, 0],
    ['an outside stroke reaches its size', { stroke: { size: 6, pos: 'outside' } }, true, 6],
    ['an inside stroke reaches nowhere', { stroke: { size: 6, pos: 'inside' } }, true, 0],
    ['a shadow reaches its distance and 1.5 sizes', { shadow: { distance: 4, size: 6 } }, true, 13],
    ['a glow reaches 1.5 sizes; the largest wins', { glow: { size: 8 }, stroke: { size: 3, pos: 'center' } }, true, 12],
    ['a colour overlay is active but reaches nowhere', { color: { color: '#f00' } }, true, 0],
  ])('%s', (_, style, active, extent) => {
    expect(fxActive(style as never)).toBe(active);
    expect(fxExtent(style as never)).toBe(extent);
  });

  it('shadow offsets: 120° is down and to the right', () => {
    const o = shadowOffset(120, 10);
    expect(o.dx).toBeCloseTo(5, 9);
    expect(o.dy).toBeCloseTo(8.660254, 5);
  });

  it.each([
    [6, 0, { grow: 0, blur: 6 }],
    [6, 100, { grow: 6, blur: 0 }],
    [6, 250, { grow: 6, blur: 0 }],
    [8, 25, { grow: 2, blur: 6 }],
  ])('spread split of size %s at %s %%', (size, spread, want) => {
    expect(spreadSplit(size, spread)).toEqual(want);
  });

  it('a 90° gradient runs from the bottom edge to the top edge', () => {
    const g = gradientLine(90, 200, 100);
    expect(g.x0).toBeCloseTo(100, 9);
    expect(g.y0).toBeCloseTo(100, 9);
    expect(g.x1).toBeCloseTo(100, 9);
    expect(g.y1).toBeCloseTo(0, 9);
    const z = gradientLine(0, 200, 100);
    expect([z.x0, z.y0, z.x1, z.y1].map((v) => Math.round(v))).toEqual([0, 50, 200, 50]);
  });

  it('rgba texts', () => {
    expect(rgba('#ff8000', 0.5)).toBe('rgba(255,128,0,0.5)');
    expect(rgba('#abc', 2)).toBe('rgba(170,187,204,1)');
    expect(rgba('nope', 0.3)).toBe('rgba(0,0,0,0.3)');
  });

  it('blend modes outside the list draw as normal', () => {
    const sp = { blend: { e1: 'multiply', e2: 'dissolve' } } as unknown as Spread;
    expect([blendOf(sp, 'e1'), blendOf(sp, 'e2'), blendOf(sp, 'e3')]).toEqual(['multiply', undefined, undefined]);
  });
});

describe('distance fields', () => {
  // Brute force, for comparison.
  const brute = (mask: number[], w: number, h: number) => {
    const out: number[] = [];
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        let best = Infinity;
        for (let j = 0; j < h; j++) for (let i = 0; i < w; i++) if (mask[j * w + i]) best = Math.min(best, Math.hypot(i - x, j - y));
        out.push(best);
      }
    return out;
  };

  it('is the exact Euclidean distance to the nearest set pixel', () => {
    let seed = 7;
    const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    for (const [w, h] of [
      [9, 7],
      [1, 12],
      [13, 1],
    ]) {
      const mask = Array.from({ length: w * h }, () => (rnd() < 0.15 ? 1 : 0));
      mask[3 % (w * h)] = 1;
      const got = Array.from(distanceTransform(mask, w, h));
      brute(mask, w, h).forEach((d, i) => expect(got[i]).toBeCloseTo(d, 4));
    }
  });

  it('rings: full inside the radius, half at the edge, none beyond', () => {
    const d = new Float32Array([0, 2.5, 3, 3.5, 4]);
    expect(Array.from(ringAlpha(d, 3))).toEqual([255, 255, 128, 0, 0]);
    expect(Array.from(innerRingAlpha(d, 3, [200, 200, 200, 200, 200]))).toEqual([200, 200, 100, 0, 0]);
  });

  it('a centred 6 pt stroke is 3 pt each side: outer and inner rings of radius 3', () => {
    // A 1-D edge: pixels 0..4 set, 5..9 unset.
    const mask = [1, 1, 1, 1, 1, 0, 0, 0, 0, 0];
    const outer = ringAlpha(distanceTransform(mask, 10, 1), 3);
    const inner = innerRingAlpha(distanceTransform(mask.map((v) => 1 - v), 10, 1), 3, mask.map((v) => v * 255));
    const drawn = (a: ArrayLike<number>) => Array.from(a).map((v) => (v > 127 ? 1 : 0));
    expect(drawn(outer)).toEqual([1, 1, 1, 1, 1, 1, 1, 1, 0, 0]);
    expect(drawn(inner)).toEqual([0, 0, 1, 1, 1, 0, 0, 0, 0, 0]);
  });

  it('alpha hash: FNV-1a over alpha bytes only', () => {
    expect(alphaHash([])).toBe(0x811c9dc5);
    expect(alphaHash([9, 9, 9, 0x61])).toBe(0xe40c292c);
    expect(alphaHash([1, 2, 3, 7])).toBe(alphaHash([200, 100, 0, 7]));
  });
});

describe('clip chains and clip order', () => {
  it('an element clipped over a layout text (without clipAll) stays unclipped', () => {
    const { chains, baseOf } = clipChains(['s0', 't0', 'ea'], ['ea'], [], false);
    expect(baseOf.has('ea')).toBe(false);
    expect(chains.get('s0')).toEqual([]);
    expect(clipChains(['s0', 't0', 'ea'], ['ea'], [], true).baseOf.get('ea')).toBe('t0');
  });

  it('a hidden clipped layer is not drawn but still counts as clipped', () => {
    const { chains, baseOf } = clipChains(['s0', 'ea', 'eb'], ['ea', 'eb'], ['ea'], false);
    expect(chains.get('s0')).toEqual(['eb']);
    expect(baseOf.get('ea')).toBe('s0');
  });

  it('members follow their base directly, bases first', () => {
    const baseOf = new Map([
      ['ea', 's0'],
      ['eb', 's0'],
      ['ec', 'yq'],
    ]);
    expect(clipOrder(['ea', 'yq', 's0', 'ec', 'eb', 'ax'], baseOf)).toEqual(['yq', 'ec', 's0', 'ea', 'eb', 'ax']);
    expect(clipOrder(['ea', 'ax'], baseOf)).toEqual(['ea', 'ax']);
  });
});

describe('merge plans', () => {
  const z = ['s0', 'ea', 'yb', 't0', 'ac', 'ed'];
  it.each([
    ['down from an element onto an element', ['yb'], 'down', [], { keys: ['ea', 'yb'], target: 'ea', skipped: [] }],
    ['down from the bottom-most element', ['ea'], 'down', [], { error: 'BELOW_NOT_MERGEABLE' }],
    ['down onto a layout text', ['ac'], 'down', [], { error: 'BELOW_NOT_MERGEABLE' }],
    ['down skips hidden layers', ['ed'], 'down', ['ac'], { error: 'BELOW_NOT_MERGEABLE' }],
    ['down with two selected', ['ea', 'yb'], 'down', [], { error: 'NOTHING' }],
    ['down from a frame', ['s0'], 'down', [], { error: 'NOTHING' }],
    ['selected keeps mergeable visible ones', ['ed', 's0', 'ea', 'ac'], 'selected', [], { keys: ['ea', 'ac', 'ed'], target: 'ed', skipped: ['s0'] }],
    ['selected with one', ['ea', 't0'], 'selected', [], { error: 'NEED_TWO' }],
    ['selected with none', ['t0'], 'selected', [], { error: 'NOTHING' }],
    ['visible merges above the top-most other layer', [], 'visible', [], { keys: ['ac', 'ed'], target: 'ed', skipped: ['ea', 'yb'] }],
    ['visible: a hidden splitter does not split', [], 'visible', ['t0'], { keys: ['ea', 'yb', 'ac', 'ed'], target: 'ed', skipped: [] }],
    ['visible with one above', [], 'visible', ['ac'], { error: 'NEED_TWO' }],
  ])('%s', (_, sel, mode, hidden, want) => {
    expect(mergePlan(z, sel, mode as never, hidden)).toEqual(want);
  });

  it('the result takes the place of the target', () => {
    expect(replaceMerged(['s0', 'ea', 'yb', 't0'], ['ea', 'yb'], 'ea', 'enew')).toEqual(['s0', 'enew', 't0']);
  });
});
