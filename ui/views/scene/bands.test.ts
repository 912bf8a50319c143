import { describe, expect, it } from 'vitest';
import { layerBands, rectsOverlap, type BandInputs } from './bands';
import type { Rect } from './photoFit';

const R = (x: number, y: number, w: number, h: number): Rect => ({ x, y, w, h });

function bands(o: {
  z: string[];
  rects: Record<string, Rect>;
  behind?: string[];
  hidden?: string[];
  textOverlay?: boolean;
  lift?: { bgText: string[]; shown: string[] };
}) {
  const behind = new Set(o.behind ?? []);
  const hidden = new Set(o.hidden ?? []);
  const p: BandInputs = {
    z: o.z,
    rect: (k) => o.rects[k],
    behindPhoto: (k) => behind.has(k),
    textHidden: (k) => hidden.has(k),
    textOverlay: o.textOverlay ?? true,
    lift: o.lift && { bgText: (k) => o.lift!.bgText.includes(k), photoShown: (k) => o.lift!.shown.includes(k) },
  };
  const r = layerBands(p);
  return { sunk: [...r.sunk].sort(), under: [...r.under].sort() };
}

describe('layer bands', () => {
  it('touching edges do not overlap', () => {
    expect(rectsOverlap(R(0, 0, 1, 1), R(1, 0, 1, 1))).toBe(false);
    expect(rectsOverlap(R(0, 0, 1, 1), R(0.999, 0.999, 1, 1))).toBe(true);
  });

  it('an element behind a photo sinks; one above it that only overlaps the first sinks too', () => {
    const r = bands({
      z: ['ea', 's0', 'eb', 't0'],
      rects: { ea: R(0.1, 0.1, 0.2, 0.2), eb: R(0.25, 0.25, 0.1, 0.1), s0: R(0, 0, 0.2, 0.2), t0: R(0.8, 0.8, 0.1, 0.1) },
      behind: ['ea'],
    });
    expect(r.sunk).toEqual(['ea']);
    const r2 = bands({
      z: ['eb', 'ea', 's0'],
      rects: { ea: R(0.1, 0.1, 0.2, 0.2), eb: R(0.25, 0.25, 0.1, 0.1) },
      behind: ['ea'],
    });
    expect(r2.sunk).toEqual(['ea', 'eb']);
  });

  it('without a text overlay only the photo rule sinks, and nothing is under', () => {
    const r = bands({
      z: ['eb', 'ea', 't0'],
      rects: { ea: R(0.1, 0.1, 0.2, 0.2), eb: R(0.1, 0.1, 0.2, 0.2), t0: R(0.1, 0.1, 0.2, 0.2) },
      behind: ['ea'],
      textOverlay: false,
    });
    expect(r).toEqual({ sunk: ['ea'], under: [] });
  });

  it('a layout text never sinks by overlap with a sunk layer', () => {
    const r = bands({ z: ['t0', 'ea'], rects: { ea: R(0, 0, 1, 1), t0: R(0, 0, 1, 1) }, behind: ['ea'] });
    expect(r.sunk).toEqual(['ea']);
  });

  it('a background-band text lifts below a shown photo it overlaps, only with lift', () => {
    const z = ['s0', 't0', 's1'];
    const rects = { s0: R(0, 0, 0.5, 0.5), s1: R(0.6, 0.6, 0.2, 0.2), t0: R(0.4, 0.4, 0.1, 0.1) };
    expect(bands({ z, rects, lift: { bgText: ['t0'], shown: ['s0'] } }).sunk).toEqual(['t0']);
    expect(bands({ z, rects, lift: { bgText: ['t0'], shown: [] } }).sunk).toEqual([]);
    expect(bands({ z, rects }).sunk).toEqual([]);
  });

  it('layers under a shown text stay under the text foreground, and so do layers under those', () => {
    const r = bands({
      z: ['ec', 'eb', 'ea', 't0', 't1'],
      rects: { t0: R(0, 0, 0.2, 0.2), t1: R(0.6, 0.6, 0.2, 0.2), ea: R(0.1, 0.1, 0.2, 0.2), eb: R(0.25, 0.25, 0.1, 0.1), ec: R(0.7, 0.7, 0.05, 0.05) },
    });
    expect(r.under).toEqual(['ea', 'eb', 'ec']);
    const hiddenText = bands({
      z: ['ea', 't0'],
      rects: { t0: R(0, 0, 0.2, 0.2), ea: R(0.1, 0.1, 0.2, 0.2) },
      hidden: ['t0'],
    });
    expect(hiddenText.under).toEqual([]);
  });

  it('a layer without a rectangle neither sinks by overlap nor stays under', () => {
    const r = bands({ z: ['ex', 'ea', 't0'], rects: { ea: R(0, 0, 1, 1), t0: R(0, 0, 1, 1) }, behind: ['ea'] });
    expect(r).toEqual({ sunk: ['ea'], under: [] });
  });
});
