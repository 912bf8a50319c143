import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { initialAlbumData, useAlbum } from './albumStore';
import { gapPtToMargin } from '../../model/document/model';
import type { ImageMeta, Spread } from '../../model/document/types';
import { installBuiltinCatalogues } from '../../model/templates/builtins';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate, setPreferredSource } from '../../model/templates/model';
import { layout, replay, row } from '../../model/templates/testing';

const SIZE = '30x30';
const A = () => useAlbum.getState();
const cur = () => A().spreads[A().currentIndex]!;
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], elementsFrom: '', ...patch });
const at = (i: number) => `2026-06-01 10:${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`;
const img = (i: number, ratio = 1.5): ImageMeta => ({ id: `p${i}`, path: `/p${i}.jpg`, name: `p${i}.jpg`, width: 3, height: 2, ratio, capturedAt: at(i), thumb: '', isBw: false, stamp: '' });

beforeEach(() => {
  installBuiltinCatalogues({ templates: [1, 2, 3, 4, 5, 6].map((n) => row(`sm/${SIZE}/${n}`, n, { size: SIZE })) });
  useAlbum.setState(initialAlbumData());
});
afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  installBuiltinCatalogues(null);
  setPreferredSource('all');
});

describe('applyTemplate', () => {
  const five = ['a', 'b', '', 'c', 'd', 'e'];

  test.each([
    [3, ['a', 'b', 'c']],
    [6, ['a', 'b', 'c', 'd', 'e', '']],
  ])('a %i-frame layout on a spread of five photos', (n, want) => {
    useAlbum.setState({ size: SIZE, spreads: [sp('s', { templateId: `sm/${SIZE}/5`, elementsFrom: `sm/${SIZE}/5`, imageIds: five })] });
    A().applyTemplate(`sm/${SIZE}/${n}`);
    expect(cur().imageIds).toEqual(want);
    expect(cur().templateId).toBe(`sm/${SIZE}/${n}`);
  });

  test('the spread loses what belonged to the old layout and keeps its own layers', () => {
    const own = { id: 'mine', elementId: 'x', ratioWH: 1, x: 0, y: 0, w: 0.1 };
    const old = { id: 'old', elementId: '', src: 'data:old', ratioWH: 1, x: 0, y: 0, w: 0.1, fromTemplate: 'lib/old' };
    useAlbum.setState({
      size: SIZE,
      previewTemplateId: 'lib/deco',
      selectedSlot: 1,
      spreads: [
        sp('s', {
          templateId: `sm/${SIZE}/2`,
          elementsFrom: `sm/${SIZE}/2`,
          imageIds: ['a', 'b'],
          transforms: { 0: { zoom: 2 } },
          slotRects: { 0: { x: 0.1 } },
          textEdits: { 0: { content: 'x' } },
          zOrder: ['s0', 's1'],
          deletedSlots: [1],
          hidden: ['s1', 'a:t1'],
          elements: [own, old],
        }),
      ],
    });
    registerLibraryTemplate(layout('lib/deco', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]], { elements: [{ src: 'data:image/png;base64,AA', x: 0, y: 0, w: 0.1, h: 0.1, band: 'fg', zKey: 'e0' }] }));
    A().applyTemplate('lib/deco');
    const s = cur();
    expect([s.transforms, s.slotRects, s.textEdits, s.deletedSlots, s.zOrder, s.hidden]).toEqual([{}, {}, {}, [], undefined, ['a:t1']]);
    expect(s.elements!.map((e) => e.fromTemplate ?? e.id)).toEqual(['mine', 'lib/deco']);
    expect(s.elementsFrom).toBe('lib/deco');
    expect([A().previewTemplateId, A().selectedSlot]).toEqual([null, null]);
  });

  test('a layout whose element images are not loaded yet leaves them to the update rule', () => {
    useAlbum.setState({ size: SIZE, spreads: [sp('s', { imageIds: ['a'] })] });
    registerLibraryTemplate(layout('lib/file', [[0, 0, 1, 1]], { elements: [{ src: 'deco.png', x: 0, y: 0, w: 0.1, h: 0.1, band: 'fg', zKey: 'e0' }] }));
    A().applyTemplate('lib/file');
    expect([cur().elementsFrom, cur().elements]).toEqual(['', []]);
  });

  test('a narrow layout goes on the side asked for; an unknown id changes nothing', () => {
    useAlbum.setState({ size: SIZE, spreads: [sp('s', { imageIds: ['a'] })] });
    registerLibraryTemplate(layout('lib/page', [[0, 0, 1, 1]], { ratioWH: 0.9 }));
    A().applyTemplate('lib/page', 'left');
    expect(cur().tplPage).toBe('left');
    const before = A().spreads;
    A().applyTemplate('nope');
    expect(A().spreads).toBe(before);
  });
});

describe('autoDesign', () => {
  const album = (n: number, patch: Record<string, unknown> = {}) =>
    useAlbum.setState({ size: SIZE, images: Array.from({ length: n }, (_, i) => img(i)), spreads: [sp('cover', { isCover: true, pages: 2 }), sp('old')], ...patch });
  const photosOf = () => A().spreads.slice(1).flatMap((s) => s.imageIds.filter(Boolean));

  test('the cover stays in front of the new spreads; the first new one becomes current', () => {
    album(20);
    A().autoDesign({ spreads: 5, range: [1, 8], smart: true, random: replay(0) });
    expect(A().spreads[0]!.id).toBe('cover');
    expect(A().spreads).toHaveLength(6);
    expect(A().currentIndex).toBe(1);
    expect(photosOf().sort()).toEqual(Array.from({ length: 20 }, (_, i) => `p${i}`).sort());
    const margin = gapPtToMargin(A().settings.gapPt, SIZE);
    expect(A().spreads.slice(1).every((s) => s.id.startsWith('sp_') && s.margin === margin && s.addedTexts.length === 0)).toBe(true);
  });

  test('rejected photos never take part, also when selected; an empty selection counts as all', () => {
    album(6, { photoMeta: { p0: { rejected: true }, p1: { rating: 3 } }, selectedPhotos: ['p0', 'p1'] });
    A().autoDesign({ source: 'selected', spreads: 1, random: replay(0) });
    expect(photosOf()).toEqual(['p1']);
    album(6, { photoMeta: { p0: { rejected: true } }, selectedPhotos: [] });
    A().autoDesign({ source: 'selected', spreads: 2, random: replay(0) });
    expect(photosOf().sort()).toEqual(['p1', 'p2', 'p3', 'p4', 'p5']);
  });

  test('starred uses only rated photos; none at all changes nothing', () => {
    album(4, { photoMeta: { p2: { rating: 5 } } });
    A().autoDesign({ source: 'starred', spreads: 1, random: replay(0) });
    expect(photosOf()).toEqual(['p2']);
    album(4, { photoMeta: {} });
    const before = A().spreads;
    A().autoDesign({ source: 'starred', spreads: 1 });
    expect(A().spreads).toBe(before);
  });

  test('without a spread count the album density decides the photos per spread', () => {
    album(12, { density: 'thua', spreads: [sp('a')] });
    A().autoDesign({ random: replay(0.99) });
    expect(A().spreads.map((s) => s.imageIds.filter(Boolean).length)).toEqual([2, 2, 2, 2, 2, 2]);
    expect(A().currentIndex).toBe(0);
  });

  test('a layout source becomes the preferred source', () => {
    album(3);
    registerLibraryTemplate(row('lib/3', 3, { size: SIZE, source: 'velmar' }));
    A().autoDesign({ spreads: 1, layoutSource: 'velmar', random: replay(0) });
    expect(A().spreads[1]!.templateId).toBe('lib/3');
  });
});
