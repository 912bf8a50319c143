import { afterEach, describe, expect, test } from 'vitest';
import type { Spread } from '../document/types';
import { applyDesign, applyDesignByTime, byCaptureTime, photoOrder, planByTime, slotIndicesOf } from './designApply';
import { fitDesignSpread, refitToAlbum } from './fitDesign';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from './model';
import { layout, row } from './testing';

const sp = (id: string, templateId: string, patch: Partial<Spread> = {}): Spread => ({
  id,
  templateId,
  imageIds: [],
  transforms: {},
  textEdits: {},
  addedTexts: [],
  ...patch,
});

const counts: Record<string, number> = { one: 1, two: 2, three: 3 };
const frameCount = (id: string) => counts[id] ?? 0;
let n = 0;
const fresh = () => `new${++n}`;

afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
});

describe('photo order helpers', () => {
  test('usable frames skip deleted and hidden ones; drawn frames follow in index order', () => {
    const s = sp('a', 'three', { deletedSlots: [1], hidden: ['s2', 'e0'], slotRects: { 5: { x: 0 }, 4: { x: 0 }, 6: { x: 0 } }, ...{} });
    expect(slotIndicesOf({ ...s, hidden: ['s2', 's6'] }, 3)).toEqual([0, 4, 5]);
  });

  test('photos of the spreads in order, background first, without repeats, then the others', () => {
    const spreads = [sp('a', 'two', { bgImageId: 'bg', imageIds: ['x', '', 'y'] }), sp('b', 'two', { imageIds: ['y', 'z'] })];
    expect(photoOrder(spreads, ['z', 'w', 'x', 'v'])).toEqual(['bg', 'x', 'y', 'z', 'w', 'v']);
  });

  test('by capture time, an empty time first, then by name with numbers as numbers', () => {
    const p = (id: string, capturedAt: string, name = id) => ({ id, name, capturedAt, ratio: 1 });
    const got = byCaptureTime([p('c', '2026-01-02 10:00:00'), p('b', '2026-01-01 10:00:00', 'IMG_10'), p('a', '2026-01-01 10:00:00', 'IMG_9'), p('e', '')]);
    expect(got.map((x) => x.id)).toEqual(['e', 'a', 'b', 'c']);
  });
});

describe('applyDesign', () => {
  test('two 5-star photos open the first two spreads in their largest frames; the others follow in order', () => {
    registerLibraryTemplate(layout('three', [[0, 0, 0.2, 1], [0.2, 0, 0.6, 1], [0.8, 0, 0.2, 1]]));
    const design = [sp('d1', 'three'), sp('d2', 'three'), sp('d3', 'three')];
    const ratings = { h1: 5, h2: 5, f: 4 };
    const area = (_s: Spread, i: number) => [0.2, 0.6, 0.2][i]!;
    const r = applyDesign(design, ['a', 'h1', 'b', 'h2', 'c', 'f', 'd'], frameCount, fresh, { ratings, slotAreaOf: area });
    expect(r.spreads.map((s) => s.imageIds)).toEqual([
      ['a', 'h1', 'b'],
      ['c', 'h2', 'd'],
      ['', 'f', ''],
    ]);
    expect([r.placed, r.leftover]).toEqual([7, 0]);
    expect(r.spreads.every((s) => s.id.startsWith('new') && !('bgImageId' in s))).toBe(true);
  });

  test('photos beyond the frames are left over; a spread without frames takes none', () => {
    const r = applyDesign([sp('d1', 'two'), sp('d2', 'none')], ['a', 'b', 'c'], frameCount, fresh);
    expect(r.spreads.map((s) => s.imageIds)).toEqual([['a', 'b'], []]);
    expect(r.leftover).toBe(1);
  });
});

describe('the time planner', () => {
  // Group index per photo; a change of group between two photos of one spread costs 40.
  test.each([
    ['a spread one photo short (3) rather than one moment split (40)', [3, 2], [0, 0, 1, 1], 4, [2, 2]],
    ['an empty spread costs its frames', [2, 2], [0, 0], 2, [2, 0]],
    ['a spread without frames costs nothing', [0, 2], [0, 0], 2, [0, 2]],
    ['mixing only when nothing else uses every photo', [2], [0, 1], 2, [2]],
    ['three moments over three spreads of three', [3, 3, 3], [0, 0, 1, 1, 1, 2, 2], 7, [2, 3, 2]],
  ])('%s', (_name, capacity, groups, total, want) => {
    expect(planByTime(capacity, groups, total)).toEqual(want);
  });

  test('applyDesignByTime keeps moments apart, puts the best 4+ star photo in the largest frame and counts mixed pages', () => {
    registerLibraryTemplate(layout('three', [[0, 0, 0.2, 1], [0.2, 0, 0.6, 1], [0.8, 0, 0.2, 1]]));
    registerLibraryTemplate(layout('two', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]]));
    const at = (min: number) => `2026-06-01 10:${String(min).padStart(2, '0')}:00`;
    const ph = (id: string, min: number) => ({ id, name: id, capturedAt: at(min), ratio: 1.5 });
    // a1..a2 at 10:00, b1..b2 at 10:30: two moments.
    const photos = [ph('b2', 31), ph('a1', 0), ph('b1', 30), ph('a2', 1)];
    const area = (s: Spread, i: number) => (s.templateId === 'three' ? [0.2, 0.6, 0.2][i]! : 0.5);
    const r = applyDesignByTime([sp('d1', 'three'), sp('d2', 'two')], photos, frameCount, fresh, { ratings: { a2: 4 }, slotAreaOf: area });
    expect(r.spreads.map((s) => s.imageIds)).toEqual([
      ['a1', 'a2', ''],
      ['b1', 'b2'],
    ]);
    expect([r.placed, r.leftover, r.mixedPages]).toEqual([4, 0, 0]);
  });
});

describe('fitDesignSpread', () => {
  test('a plain layout made for 30x30 on a 25x35 album: its frames get rectangles letterboxed into the new stage', () => {
    registerLibraryTemplate(row('plain', 2, { source: 'basic' }));
    const s = sp('s', 'plain', { addedTexts: [{ id: 't', content: 'x', sizeFrac: 0.1, x: 0.5, y: 0, boxW: 0.2 }], textEdits: { 0: { dx: 0.1, dy: 0.1 } } });
    const d = 50 / 35;
    const out = fitDesignSpread(s, 2, d);
    const y0 = (1 - d / 2) / 2;
    expect(out.slotRects?.[0]).toEqual({ x: 0, y: y0, w: 0.5, h: d / 2 });
    expect(out.slotRects?.[1]?.x).toBe(0.5);
    expect(out.addedTexts[0]).toMatchObject({ x: 0.5, y: y0, boxW: 0.2 });
    expect(out.addedTexts[0]!.sizeFrac).toBeCloseTo(0.1 * (d / 2), 12);
    expect(out.textEdits[0]).toEqual({ dx: 0.1, dy: 0.1 * (d / 2) });
  });

  test('an aspect within 3 % is left as it is, only the page side dropped', () => {
    registerLibraryTemplate(row('plain', 2, { source: 'basic' }));
    const s = sp('s', 'plain', { tplPage: 'left', tplOnePage: 'plain', slotRects: { 0: { x: 0.1, y: 0.1, w: 0.2, h: 0.2 } } });
    const out = fitDesignSpread(s, 2, 61 / 30);
    expect(out.slotRects).toBe(s.slotRects);
    expect('tplPage' in out || 'tplOnePage' in out).toBe(false);
  });

  test('a designed single page onto a two-page stage goes onto the given page', () => {
    registerLibraryTemplate(layout('page', [[0.1, 0.1, 0.8, 0.8]], { ratioWH: 25 / 35, source: 'velmar', size: '25x35cm' }));
    const s = sp('s', 'page', { slotRects: { 0: { x: 0.1, y: 0.1, w: 0.8, h: 0.8 } }, elements: [{ id: 'e', elementId: '', ratioWH: 1, x: 0, y: 0.5, w: 0.5 }] });
    const out = fitDesignSpread(s, 25 / 35, 50 / 35, undefined, 'right');
    const r = out.slotRects![0]!;
    [r.x, r.y, r.w, r.h].forEach((v, i) => expect(v).toBeCloseTo([0.55, 0.1, 0.4, 0.8][i]!, 12));
    expect(out.elements![0]).toMatchObject({ x: 0.5, y: 0.5, w: 0.25 });
    expect([out.tplPage, out.tplOnePage]).toEqual(['right', 'page']);
  });

  test('no refit without a positive aspect', () => {
    const s = sp('s', 'x');
    expect(fitDesignSpread(s, 0, 2)).toBe(s);
  });

  test('refit to the album: onto two pages for a spread album, onto its own stage for a one-page cover', () => {
    registerLibraryTemplate(row('plain', 1, { source: 'basic' }));
    const design = sp('s', 'plain', { slotRects: { 0: { x: 0, y: 0, w: 1, h: 1 } } });
    const spreadAlbum = refitToAlbum(design, '30x30', '25x35', {}, undefined, false);
    expect(spreadAlbum.slotRects![0]!.h).toBeCloseTo(50 / 35 / 2, 12);
    const cover = refitToAlbum(design, '30x30', '25x35', { isCover: true, pages: 1 }, 'right', false);
    expect(cover.slotRects![0]!.w).toBeCloseTo(1, 12);
    expect(cover.slotRects![0]!.h).toBeCloseTo(25 / 35 / 2, 12);
    expect(cover.tplPage).toBeUndefined();
    expect(refitToAlbum(design, '30x30', null, {}, undefined, false)).toBe(design);
  });
});
