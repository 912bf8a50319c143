// Every action replaces only what it changes: the other spreads, the photo
// list and the metadata map stay the very same objects, which history,
// autosave and thumbnails rely on.
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installBuiltinCatalogues } from '../../model/templates/builtins';
import { row } from '../../model/templates/testing';
import { initialAlbumData, useAlbum, type AlbumState } from './albumStore';
import type { ImageMeta, Spread } from '../../model/document/types';

const SIZE = '30x30';
const img = (id: string): ImageMeta => ({ id, path: `/${id}`, name: id, width: 3, height: 2, ratio: 1.5, capturedAt: '', thumb: '', isBw: false, stamp: '' });
const spread = (id: string, ids: string[]): Spread => ({
  id,
  templateId: `sm/${SIZE}/2`,
  elementsFrom: `sm/${SIZE}/2`,
  imageIds: ids,
  transforms: {},
  textEdits: {},
  addedTexts: [{ id: `t${id}`, content: 'hi', x: 0.1, y: 0.1, sizeFrac: 0.03 }],
  typos: [],
  elements: [{ id: `e${id}`, elementId: '', ratioWH: 1, x: 0.2, y: 0.2, w: 0.1 }],
});

beforeEach(() => {
  installBuiltinCatalogues({ templates: [1, 2, 3].flatMap((n) => [row(`sm/${SIZE}/${n}`, n, { size: SIZE }), row(`sm/${SIZE}/${n}b`, n, { size: SIZE })]) });
  useAlbum.setState({
    ...initialAlbumData(),
    size: SIZE,
    images: [img('a'), img('b'), img('c'), img('d'), img('e'), img('f')],
    photoMeta: { a: { rating: 3 } },
    spreads: [spread('s0', ['a', 'b']), spread('s1', ['c', 'd']), spread('s2', ['e', 'f'])],
    currentIndex: 1,
  });
});
afterEach(() => installBuiltinCatalogues(null));

const A = () => useAlbum.getState();

test.each<[string, (s: AlbumState) => void]>([
  ['setSlotRect', (s) => s.setSlotRect(0, { x: 0.1, y: 0, w: 0.3, h: 1 })],
  ['setSlotImage', (s) => s.setSlotImage(0, 'z')],
  ['clearSlot', (s) => s.clearSlot(0)],
  ['rotateSlot', (s) => s.rotateSlot(0)],
  ['shuffleCurrent', (s) => s.shuffleCurrent()],
  ['redesignSpread', (s) => s.redesignSpread()],
  ['shuffleImages', (s) => s.shuffleImages()],
  ['setMargin', (s) => s.setMargin(0.02)],
  ['setSpreadBg', (s) => s.setSpreadBg({ color: '#000000' })],
  ['moveGroup', (s) => s.moveGroup({ keys: ['ees1'], slot: { dx: 0, dy: 0 }, stage: { dx: 0.1, dy: 0 } })],
  ['arrangeZ', (s) => s.arrangeZ('ees1', 'back')],
  ['toggleLayerHidden', (s) => s.toggleLayerHidden('ees1')],
  ['setLayerBlend', (s) => s.setLayerBlend(['ees1'], 'multiply')],
  ['toggleClip', (s) => s.toggleClip(['ees1'])],
  ['setLayerLock', (s) => s.setLayerLock(['ees1'], 'position', true)],
  ['groupLayers', (s) => s.groupLayers(['ees1', 'ats1'])],
  ['duplicateLayer', (s) => s.duplicateLayer('ees1')],
  ['renameLayer', (s) => s.renameLayer('ees1', 'Flower')],
  ['updateAddedText', (s) => s.updateAddedText('ts1', { content: 'new' })],
  ['addText', (s) => s.addText({ content: 'more' })],
  ['editTplText', (s) => s.editTplText(0, { color: '#ff0000' })],
  ['updateElement', (s) => s.updateElement('es1', { x: 0.5 })],
  ['removeElement', (s) => s.removeElement('es1')],
  ['addShapeElement', (s) => s.addShapeElement({ x: 0, y: 0, w: 0.1, ratioWH: 1 }, 'star')],
])('%s changes only the current spread', (_, act) => {
  const before = A();
  act(before);
  const after = A();
  expect(after.spreads[1]).not.toBe(before.spreads[1]);
  expect(after.spreads[0]).toBe(before.spreads[0]);
  expect(after.spreads[2]).toBe(before.spreads[2]);
  expect(after.images).toBe(before.images);
  expect(after.photoMeta).toBe(before.photoMeta);
});

test.each<[string, (s: AlbumState) => void]>([
  ['ratePhotos', (s) => s.ratePhotos(['b'], 2)],
  ['labelPhotos', (s) => s.labelPhotos(['b'], 1)],
  ['toggleRejected', (s) => s.toggleRejected(['b'])],
  ['setSelectedPhotos', (s) => s.setSelectedPhotos(['a'])],
  ['selectElement', (s) => s.selectElement('es1')],
  ['setTool', (s) => s.setTool('shape')],
  ['setBgColor', (s) => s.setBgColor('#000000')],
  ['resyncTemplateElements with nothing to sync', (s) => s.resyncTemplateElements()],
])('%s leaves every spread alone', (_, act) => {
  const before = A();
  act(before);
  expect(A().spreads).toBe(before.spreads);
  expect(A().images).toBe(before.images);
});

test.each<[string, (s: AlbumState) => void]>([
  ['setSlotImage out of range spread', (s) => s.swapSpreadPhoto(9, 0, 8, 0)],
  ['removeSpread of a missing index', (s) => s.removeSpread(9)],
  ['moveSpreads without a change', (s) => void s.moveSpreads([1], 1)],
  ['updateTypo of a missing layer', (s) => s.updateTypo('none', { x: 1 })],
  ['exchangePhotos with itself', (s) => s.exchangePhotos({ spread: 0, slot: 0 }, { spread: 0, slot: 0 })],
  ['addImages of known photos', (s) => s.addImages([img('a')])],
])('%s changes nothing', (_, act) => {
  const before = A();
  act(before);
  expect(A()).toBe(before);
});

test('moving one frame of a plain two-frame layout gives the other frame a rectangle in the same update', () => {
  A().setSlotRect(0, { x: 0, y: 0, w: 0.45, h: 1 });
  const rects = A().spreads[1].slotRects!;
  expect(rects[0]).toEqual({ x: 0, y: 0, w: 0.45, h: 1 });
  expect(rects[1]).toEqual({ x: 0.5, y: 0, w: 0.5, h: 1 });
});
