import { describe, expect, it } from 'vitest';
import {
  bgPhotoRect,
  clampBgTransform,
  cropWheelZoom,
  effectivePpi,
  fadeRamp,
  filterPixelRatio,
  frameFilters,
  motionAngleFor,
  motionDistancePx,
  panAfterDrag,
  photoPlacement,
} from './photoFit';

describe('background photo', () => {
  it.each([
    ['zoom 1 of a wide photo: x limited to ±0.25, y to 0', { zoom: 1, x: 0.9, y: -0.5 }, { zoom: 1, x: 0.25, y: 0 }],
    ['zoom 9 is stored as 4', { zoom: 9, x: 0, y: 0 }, { zoom: 4, x: 0, y: 0 }],
    ['zoom 0 counts as 1', { zoom: 0, x: -1, y: 0 }, { zoom: 1, x: -0.25, y: 0 }],
    ['a missing pan counts as 0', { zoom: 2 }, { zoom: 2, x: 0, y: 0 }],
  ])('%s', (_, t, want) => {
    expect(clampBgTransform(t, 3000, 2000, 1000, 1000)).toEqual(want);
  });

  it('unknown sizes keep only the zoom', () => {
    expect(clampBgTransform({ zoom: 3, x: 0.4, y: 0.4 }, 0, 2000, 1000, 1000)).toEqual({ zoom: 3, x: 0, y: 0 });
  });

  it('a 3000 × 2000 photo covers a 1000 × 1000 frame at scale 0.5, and pans within it', () => {
    expect(bgPhotoRect(3000, 2000, 1000, 1000)).toEqual({ x: -250, y: 0, w: 1500, h: 1000 });
    expect(bgPhotoRect(3000, 2000, 1000, 1000, { zoom: 1, x: 0.25, y: 0 })).toEqual({ x: 0, y: 0, w: 1500, h: 1000 });
    expect(bgPhotoRect(3000, 2000, 1000, 1000, { zoom: 2, x: -5, y: 5 })).toEqual({ x: -2000, y: 0, w: 3000, h: 2000 });
  });
});

describe('a photo in its frame', () => {
  const r = { x: 100, y: 50, w: 400, h: 300 };
  it.each([
    ['cover fills the frame', {}, { scale: 0.3, ox: 40, oy: 0 }],
    ['contain shows it whole', { fit: 'contain' }, { scale: 0.25, ox: 0, oy: 0 }],
    ['a quarter turn swaps the sides', { rot: 90 }, { scale: 0.4, ox: 0, oy: 170 }],
    ['zoom multiplies the cover scale', { zoom: 2 }, { scale: 0.6, ox: 280, oy: 150 }],
  ])('%s', (_, t, want) => {
    const p = photoPlacement(r, 1600, 1000, t);
    expect(p.scale).toBeCloseTo(want.scale, 9);
    expect(p.ox).toBeCloseTo(want.ox, 9);
    expect(p.oy).toBeCloseTo(want.oy, 9);
  });

  it('the pan moves the centre by the overflow', () => {
    const p = photoPlacement(r, 1600, 900, { zoom: 2, panX: -1, panY: 0.5 });
    expect([p.cx, p.cy]).toEqual([300 - p.ox, 200 + 0.5 * p.oy]);
  });

  it('crop panning: a contained photo has no overflow and stays centred', () => {
    const p = photoPlacement(r, 1600, 900, { fit: 'contain', zoom: 1 });
    expect([p.ox, p.oy]).toEqual([0, 0]);
    expect(panAfterDrag({ panX: 0, panY: 0 }, 80, -40, p.ox, p.oy)).toEqual({ panX: 0, panY: 0 });
    expect(panAfterDrag({ panX: 0.5 }, 100, -400, 100, 100)).toEqual({ panX: 1, panY: -1 });
  });

  it.each([
    [1, -100, 1.1],
    [5.8, -100, 6],
    [1, 100, 1],
    [2, 100, 1.8],
  ])('crop wheel at zoom %s by %s gives %s', (z, dy, want) => {
    expect(cropWheelZoom(z, dy)).toBeCloseTo(want, 9);
  });

  it('print resolution comes from the photo record, not its preview', () => {
    // A 1,200 px wide photo filling a 10 cm wide frame, on a stage at 40 px per cm.
    const ppi = 40 * 2.54;
    const frame = { x: 0, y: 0, w: 400, h: 300 };
    const record = photoPlacement(frame, 1200, 900, {});
    expect(effectivePpi(ppi, record.scale)).toBeCloseTo(304.8, 6);
    expect(effectivePpi(ppi, photoPlacement(frame, 1200, 900, { zoom: 2.5 }).scale)).toBeLessThan(150);
  });
});

describe('filters', () => {
  it.each([
    [{ dist: 0.4 }, 600, 400, 40],
    [{ dist: 2 }, 600, 400, 100],
    [{ dist: 0.001 }, 600, 400, 0.1],
    [undefined, 600, 400, 0],
  ])('motion distance %j on %s × %s is %s px', (m, w, h, want) => {
    expect(motionDistancePx(m, w, h)).toBeCloseTo(want, 9);
  });

  it.each([
    [30, 90, true, false, 240],
    [30, 0, false, false, 30],
    [30, 0, false, true, -30],
    [30, 180, true, true, -330],
  ])('motion angle %s, turned %s, flips %s/%s: %s', (a, rot, h, v, want) => {
    expect(motionAngleFor(a, rot, h, v)).toBe(want);
  });

  it('filters run in their fixed order, each only when enabled', () => {
    const f = frameFilters(
      { grain: { amount: 0.5 }, motion: { dist: 0.2, angle: 10 }, blur: 0.1, contrast: 20, brightness: -0.1, bw: { on: true } },
      400,
      300,
    );
    expect(f.order).toEqual(['bw', 'brighten', 'contrast', 'blur', 'motion', 'grain']);
    expect(f.blur).toBeCloseTo(0.1 * 300 * 0.12, 9);
    expect(f.grain).toEqual({ amount: 0.5, size: 0.25, rough: 0.5 });
    expect(frameFilters({ grain: { amount: 0.001 }, motion: { dist: 0.001 }, bw: { on: false } }, 400, 300).order).toEqual([]);
  });

  it('the cached picture is no finer than the image and no larger than 120 Mpx', () => {
    expect(filterPixelRatio(2, 1600, 400, 300)).toBe(2);
    expect(filterPixelRatio(2, 1600, 1000, 800)).toBe(1.6);
    expect(filterPixelRatio(1, 100000, 20000, 20000)).toBeCloseTo(Math.sqrt(120e6 / 4e8), 9);
    expect(filterPixelRatio(1, 1, 4000, 200)).toBe(1 / 200);
  });
});

describe('fades', () => {
  it('opaque to start, clear from end, end kept after start', () => {
    expect(fadeRamp({ dir: 'down', start: 0.4, end: 1 }, 100, 50)).toEqual({
      kind: 'linear',
      x0: 0,
      y0: 0,
      x1: 0,
      y1: 50,
      stops: [
        [0, 1],
        [0.4, 1],
        [1, 0],
      ],
    });
    const r = fadeRamp({ dir: 'radial', start: 0.6, end: 0.2 }, 30, 40);
    expect(r).toMatchObject({ kind: 'radial', cx: 15, cy: 20, r: 25 });
    expect(r.stops[2][0]).toBeCloseTo(0.601, 9);
  });
});
