import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installBuiltinCatalogues } from '../../../model/templates/builtins';
import { forgetLibraryTemplate, getTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../../../model/templates/model';
import { layout, row } from '../../../model/templates/testing';
import { initialAlbumData, useAlbum } from '../albumStore';
import type { ImageMeta, Spread } from '../../../model/document/types';

const SIZE = '30x30';
const A = () => useAlbum.getState();
const cur = () => A().spreads[A().currentIndex];
const offer = (counts: number[], extra = 0) =>
  installBuiltinCatalogues({
    templates: counts.flatMap((n) => Array.from({ length: extra + 1 }, (_, k) => row(`sm/${SIZE}/${n}${k ? `-${k}` : ''}`, n, { size: SIZE }))),
  });
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], elementsFrom: '', ...patch });
const img = (id: string, ratio = 1.5): ImageMeta => ({ id, path: `/${id}`, name: id, width: 3, height: 2, ratio, capturedAt: '', thumb: '', isBw: false, stamp: '' });

function album(spreads: Spread[], current = 0) {
  useAlbum.setState({ ...initialAlbumData(), size: SIZE, spreads, currentIndex: current, images: ['a', 'b', 'c', 'd', 'e'].map((i) => img(i)) });
}

beforeEach(() => useAlbum.setState(initialAlbumData()));
afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  installBuiltinCatalogues(null);
});

describe('filling frames', () => {
  test.each([
    [[1, 2, 3, 4], 3, ['a', 'b', 'c']],
    [[1, 2, 4], 4, ['a', 'b', 'c']],
  ])('one photo more on a full 2-frame spread with counts %j takes a %i-frame layout', (counts, n, ids) => {
    offer(counts);
    album([sp('s', { templateId: `sm/${SIZE}/2`, elementsFrom: `sm/${SIZE}/2`, imageIds: ['a', 'b'], transforms: { 0: { zoom: 2 } } })]);
    A().addToSpread(['c']);
    expect(getTemplate(cur().templateId)?.slotCount).toBe(n);
    expect(cur().imageIds).toEqual(ids);
    expect(cur().transforms).toEqual({});
  });

  test('ten photos on a layout spread with at most 4 frames overflow into new spreads after it', () => {
    offer([1, 2, 3, 4]);
    album([sp('first'), sp('s', { templateId: `sm/${SIZE}/2`, elementsFrom: `sm/${SIZE}/2` }), sp('last')], 1);
    const ids = Array.from({ length: 10 }, (_, i) => `p${i}`);
    A().addToSpread(ids);
    expect(A().spreads.map((s) => s.imageIds.length)).toEqual([0, 4, 4, 2, 0]);
    expect(A().spreads.map((s) => s.id)[4]).toBe('last');
    expect(A().currentIndex).toBe(1);
    expect(A().spreads[3].templateId).toBe(`sm/${SIZE}/2`);
  });

  test('one photo on an empty spread without layout becomes a centred drawn frame filling the height', () => {
    album([sp('s')]);
    A().addToSpread(['a']);
    expect(cur().slotRects).toEqual({ 0: { x: 0.125, y: 0, w: 0.75, h: 1 } });
    expect(cur().imageIds).toEqual(['a']);
    expect(A().selectedSlot).toBe(0);
  });

  test('more photos on an empty spread without layout take the most even layout', () => {
    installBuiltinCatalogues({
      templates: [layout('uneven', [[0, 0, 0.8, 1], [0.8, 0, 0.2, 1]], { size: SIZE }), layout('even', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]], { size: SIZE })],
    });
    album([sp('s')]);
    A().addToSpread(['a', 'b']);
    expect(cur()).toMatchObject({ templateId: 'even', imageIds: ['a', 'b'] });
  });

  test('moving a photo into a spread already at the largest count is refused as a whole', () => {
    offer([1, 2]);
    album([sp('a', { templateId: `sm/${SIZE}/1`, imageIds: ['a'] }), sp('b', { templateId: `sm/${SIZE}/2`, imageIds: ['b', 'c'] })]);
    const before = A().spreads;
    A().moveImageToSpread(0, 0, 1);
    expect(A().spreads).toBe(before);
    A().moveImageToSpread(1, 0, 0);
    expect(A().spreads[0].imageIds).toEqual(['a', 'b']);
    expect(A().spreads[1].imageIds).toEqual(['', 'c']);
  });

  test('toggling a photo relays out the spread for its new count', () => {
    offer([1, 2, 3]);
    album([sp('s', { templateId: `sm/${SIZE}/1`, imageIds: ['a'], textEdits: { 0: {} } })]);
    A().toggleImage('b');
    expect(cur()).toMatchObject({ templateId: `sm/${SIZE}/2`, imageIds: ['a', 'b'], textEdits: {}, deletedSlots: [] });
    A().toggleImage('a');
    expect(cur()).toMatchObject({ templateId: `sm/${SIZE}/1`, imageIds: ['b'] });
  });

  test('filling layouts takes photos in order, skipping rejected ones and the cover', () => {
    offer([2]);
    album([sp('c', { isCover: true, templateId: `sm/${SIZE}/2` }), sp('s1', { templateId: `sm/${SIZE}/2` }), sp('s2', { templateId: `sm/${SIZE}/2` })]);
    useAlbum.setState({ photoMeta: { b: { rejected: true } } });
    A().fillTemplateSlots({ order: 'name' });
    expect(A().spreads.map((s) => s.imageIds)).toEqual([[], ['a', 'c'], ['d', 'e']]);
  });
});

describe('layout choice', () => {
  test('shuffling walks the layouts of the same count and shuffling back returns', () => {
    offer([2], 2);
    album([sp('s', { templateId: `sm/${SIZE}/2`, imageIds: ['a', 'b'], textEdits: { 0: { content: 'x' } } })]);
    A().shuffleCurrent();
    expect(cur().templateId).toBe(`sm/${SIZE}/2-1`);
    expect(cur().textEdits).toEqual({});
    A().shuffleCurrent();
    expect(cur().templateId).toBe(`sm/${SIZE}/2-2`);
    A().shuffleBack();
    A().shuffleBack();
    expect(cur().templateId).toBe(`sm/${SIZE}/2`);
    const s = A().spreads;
    A().shuffleBack();
    expect(A().spreads).toBe(s);
  });

  test('redesign picks another layout of the same count and keeps the photos in order', () => {
    offer([3], 1);
    album([sp('s', { templateId: `sm/${SIZE}/3`, imageIds: ['a', 'b'] })]);
    A().redesignSpread();
    expect(cur()).toMatchObject({ templateId: `sm/${SIZE}/3-1`, imageIds: ['a', 'b', ''] });
  });

  test('changing the frame count moves to the nearest offered count', () => {
    offer([1, 2, 4]);
    album([sp('s', { templateId: `sm/${SIZE}/2`, imageIds: ['a', 'b'], textEdits: { 0: { content: 'kept' } } })]);
    A().changeSlotCount(1);
    expect(getTemplate(cur().templateId)?.slotCount).toBe(2); // 3 is not offered, 2 is nearest
    A().changeSlotCount(2);
    expect(cur()).toMatchObject({ templateId: `sm/${SIZE}/4`, textEdits: { 0: { content: 'kept' } } });
    A().clearTemplate();
    expect(cur()).toMatchObject({ templateId: '', textEdits: {}, deletedSlots: [] });
  });
});

describe('frames', () => {
  test('shuffling two photos always swaps them', () => {
    album([sp('s', { imageIds: ['a', '', 'b'] })]);
    for (const r of [0, 0.99]) {
      vi.spyOn(Math, 'random').mockReturnValue(r);
      const before = cur().imageIds;
      A().shuffleImages();
      expect(cur().imageIds).toEqual([before[2], '', before[0]]);
      vi.restoreAllMocks();
    }
  });

  test('removing the first of three drawn frames renumbers the others with their styles', () => {
    registerLibraryTemplate(layout('L', [[0, 0, 0.5, 1]]));
    const r = (x: number) => ({ x, y: 0, w: 0.1, h: 0.1 });
    album([
      sp('s', {
        templateId: 'L',
        elementsFrom: 'L',
        imageIds: ['a', 'b', 'c', 'd'],
        transforms: { 3: { zoom: 2 } },
        slotRects: { 1: r(0.1), 2: r(0.2), 3: r(0.3) },
        fx: { s2: { stroke: 1 }, s1: { glow: 1 } },
        blend: { s3: 'multiply' },
        zOrder: ['s0', 's1', 's2', 's3'],
        hidden: ['s3'],
      }),
    ]);
    A().removeDrawnSlot(1);
    expect(cur()).toMatchObject({
      imageIds: ['a', 'c', 'd'],
      transforms: { 2: { zoom: 2 } },
      slotRects: { 1: r(0.2), 2: r(0.3) },
      fx: { s1: { stroke: 1 } },
      blend: { s2: 'multiply' },
      zOrder: ['s0', 's1', 's2'],
      hidden: ['s2'],
    });
    const before = A().spreads;
    A().removeDrawnSlot(0); // a layout frame is not a drawn one
    expect(A().spreads).toBe(before);
  });

  test('frame edits', () => {
    registerLibraryTemplate(layout('L', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]], { source: 'velmar' }));
    album([sp('s', { templateId: 'L', elementsFrom: 'L', imageIds: ['a'], deletedSlots: [1] })]);
    A().setSlotImage(1, 'b');
    expect(cur()).toMatchObject({ imageIds: ['a', 'b'], deletedSlots: [] });
    expect(A().selectedSlot).toBe(1);
    A().rotateSlot(0);
    A().rotateSlot(0);
    A().flipSlot(0, 'h');
    expect(cur().transforms[0]).toEqual({ rot: 180, zoom: 1, panX: 0, panY: 0, flipH: true });
    A().setSlotShape(1, 'heart');
    expect(cur().slotRects![1]).toEqual({ x: 0.5, y: 0, w: 0.5, h: 1, shape: 'heart' });
    A().setSlotsAngle([0], 12.6);
    expect(cur().slotRects![0]).toEqual({ x: 0, y: 0, w: 0.5, h: 1, rotDeg: 13 });
    A().removeSlot(0);
    expect(cur()).toMatchObject({ imageIds: ['', 'b'], deletedSlots: [0] });
    A().setAsBackground(1);
    expect(cur()).toMatchObject({ imageIds: ['', ''], bgImageId: 'b', bgTransform: null });
    A().swapImages(0, 1);
    expect(A().swapSource).toBeNull();
  });

  test.each([
    ['setSlotShape', () => A().setSlotShape(0, 'heart'), { shape: 'heart' }],
    ['setSlotsAngle', () => A().setSlotsAngle([0], 12.6), { rotDeg: 13 }],
  ])('%s copies the frame as placed on a letterboxed stage', (_n, act, extra) => {
    // A 2:1 designed layout on a 20x30 cm page sits in the band y 1/3 to 2/3.
    registerLibraryTemplate(layout('W', [[0.1, 0.1, 0.3, 0.8]], { source: 'velmar' }));
    album([sp('s', { templateId: 'W', elementsFrom: 'W', imageIds: ['a'] })]);
    useAlbum.setState({ size: '20x30cm' });
    act();
    const r = cur().slotRects![0];
    expect(r).toMatchObject({ x: 0.1, w: 0.3, ...extra });
    expect(r.y).toBeCloseTo(0.3667, 4);
    expect(r.h).toBeCloseTo(0.2667, 4);
  });

  test('a new photo frame is a portrait 2:3 frame on the right page of a spread', () => {
    album([sp('s')]);
    A().addPhotoFrame();
    const r = cur().slotRects![0];
    expect(r.h).toBe(0.4);
    expect(r.w).toBeCloseTo((0.4 * 2) / 3 / 2, 12);
    expect(r.x! + r.w! / 2).toBeCloseTo(0.75, 12);
    expect(A()).toMatchObject({ selectedSlot: 0, tool: 'select' });
  });

  test('photos move between spreads as list entries', () => {
    offer([1, 2, 3]);
    album([sp('a', { templateId: `sm/${SIZE}/2`, imageIds: ['a', 'b'] }), sp('b', { templateId: `sm/${SIZE}/1`, imageIds: ['c'] })]);
    A().moveSpreadPhoto(0, 0, 1, 0);
    expect(A().spreads[0]).toMatchObject({ templateId: `sm/${SIZE}/1`, imageIds: ['b'] });
    expect(A().spreads[1]).toMatchObject({ templateId: `sm/${SIZE}/2`, imageIds: ['a', 'c'] });
    A().moveSpreadPhoto(1, 0, 1, 2);
    expect(A().spreads[1].imageIds).toEqual(['c', 'a']);
    A().swapSpreadPhoto(0, 0, 1, 1);
    expect([A().spreads[0].imageIds, A().spreads[1].imageIds]).toEqual([['a'], ['c', 'b']]);
  });
});

describe('spreads', () => {
  test('the cover never moves and nothing moves in front of it', () => {
    album([sp('cover', { isCover: true }), sp('a'), sp('b')]);
    const before = A().spreads;
    A().moveSpread(0, 2);
    expect(A().spreads).toBe(before);
    A().moveSpread(2, 0);
    expect(A().spreads.map((s) => s.id)).toEqual(['cover', 'b', 'a']);
    expect(A().currentIndex).toBe(1);
    expect(A().moveSpreads([0, 2], 1)).toBe(true);
    expect(A().spreads.map((s) => s.id)).toEqual(['cover', 'a', 'b']);
    expect(A().moveSpreads([1], 1)).toBe(false);
  });

  test('adding, duplicating and removing spreads and the cover', () => {
    album([sp('cover', { isCover: true, pages: 2, margin: 0.01 }), sp('a', { imageIds: ['x'] })], 1);
    A().duplicateSpread(0);
    expect(A().spreads[1]).not.toHaveProperty('isCover');
    expect(A().spreads[1].id).not.toBe('cover');
    A().removeSpread(1);
    A().removeSpread(0);
    A().removeSpread(0); // the last spread stays
    expect(A().spreads.map((s) => s.id)).toEqual(['a']);
    expect(A().currentIndex).toBe(0);
    A().addCover();
    expect(A().spreads[0]).toMatchObject({ isCover: true, pages: 2 });
    A().setCoverPages(1);
    expect(A().spreads[0].pages).toBe(1);
    A().removeCover();
    expect(A().spreads.map((s) => s.id)).toEqual(['a']);
    A().addSpreadAfter(0);
    expect(A()).toMatchObject({ currentIndex: 1 });
    expect(A().spreads).toHaveLength(2);
  });

  test('spacing and backgrounds', () => {
    album([sp('a'), sp('b')]);
    A().setGapPt(8.4, true);
    expect(A().settings.gapPt).toBe(8);
    expect(A().spreads.map((s) => s.margin)).toEqual([(8 * 2.54) / (72 * 30), (8 * 2.54) / (72 * 30)]);
    A().setPadding(0.02);
    A().applySpacingAll();
    expect(A().spreads[1].padding).toBe(0.02);
    A().setSpreadBg({ split: true });
    expect(cur().bg).toEqual({ color: '#ffffff', opacity: 1, noise: 0, split: true });
    A().resetSpreadBg();
    expect(cur()).not.toHaveProperty('bg');
    const before = A().spreads;
    A().setBgTransform({ zoom: 2, x: 0, y: 0 });
    expect(A().spreads).toBe(before);
  });

  test('the background photo goes back into a frame', () => {
    offer([1, 2]);
    album([sp('s', { templateId: `sm/${SIZE}/1`, imageIds: ['a'], bgImageId: 'b', bgTransform: { zoom: 2, x: 0, y: 0 } })]);
    A().backgroundToSlot();
    expect(cur()).toMatchObject({ templateId: `sm/${SIZE}/2`, imageIds: ['a', 'b'] });
    expect(cur()).not.toHaveProperty('bgImageId');
  });
});
