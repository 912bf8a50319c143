import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installBuiltinCatalogues } from '../../model/templates/builtins';
import { forgetLibraryTemplate, getPreferredSource, loadedLibraryTemplates, registerLibraryTemplate } from '../../model/templates/model';
import { layout, row } from '../../model/templates/testing';
import { applyUpdateRule, initialAlbumData, useAlbum } from './albumStore';
import { installPhotoServices } from './photoSeam';
import { parseProject } from './project';
import type { ImageMeta, Spread } from '../../model/document/types';

const img = (id: string, patch: Partial<ImageMeta> = {}): ImageMeta => ({
  id,
  path: `/p/${id}.jpg`,
  name: `${id}.jpg`,
  width: 300,
  height: 200,
  ratio: 1.5,
  capturedAt: '2026-06-01 10:00:00',
  thumb: '',
  isBw: false,
  stamp: '',
  ...patch,
});

const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({
  id,
  templateId: '',
  imageIds: [],
  transforms: {},
  textEdits: {},
  addedTexts: [],
  typos: [],
  elements: [],
  elementsFrom: '',
  ...patch,
});

const A = () => useAlbum.getState();

beforeEach(() => useAlbum.setState(initialAlbumData()));
afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  installBuiltinCatalogues(null);
});

describe('document actions', () => {
  test('createAlbum: a cover and the spreads on a two-page size, no cover on a single page', () => {
    A().createAlbum('30x30', 2);
    expect(A().spreads.map((s) => !!s.isCover)).toEqual([true, false, false]);
    expect(A().spreads[0].pages).toBe(2);
    expect(A().spreads[1].margin).toBeCloseTo((8 * 2.54) / (72 * 30), 12);
    A().createAlbum('20x30cm', 3, { bgColor: '#000000' });
    expect(A().spreads.map((s) => !!s.isCover)).toEqual([false, false, false]);
    expect(A()).toMatchObject({ size: '20x30cm', bgColor: '#000000', currentIndex: 0, images: [], photoMeta: {} });
  });

  test('setSize to the same size keeps the very same spreads', () => {
    A().createAlbum('30x30', 1);
    const before = A().spreads;
    A().setSize('30x30');
    expect(A().spreads).toBe(before);
  });

  test('setSize relays out spreads whose layout does not fit the new size', () => {
    installBuiltinCatalogues({ templates: [row('a2', 2, { size: '25x35' })] });
    registerLibraryTemplate(row('old2', 2, { size: '30x30' }));
    registerLibraryTemplate(row('any1', 1, { size: '*' }));
    useAlbum.setState({
      size: '30x30',
      spreads: [sp('s1', { templateId: 'old2', imageIds: ['x', 'y'], slotRects: { 0: { x: 0 } }, zOrder: ['s0'], textEdits: { 0: { content: 'a' } } }), sp('s2', { templateId: 'any1', elementsFrom: 'any1', imageIds: ['z'] })],
      selectedSlot: 1,
    });
    const keep = A().spreads[1];
    A().setSize('25x35');
    expect(A().spreads[0]).toMatchObject({ templateId: 'a2', textEdits: {} });
    expect(A().spreads[0]).not.toHaveProperty('slotRects');
    expect(A().spreads[0]).not.toHaveProperty('zOrder');
    expect(A().spreads[1]).toBe(keep);
    expect(A().selectedSlot).toBeNull();
  });

  test('resizeKeepDesign to a single page turns the cover into a plain spread', () => {
    A().createAlbum('30x30', 1);
    A().resizeKeepDesign('20x30cm');
    expect(A().size).toBe('20x30cm');
    expect(A().spreads[0]).not.toHaveProperty('isCover');
  });

  test('applyProject replaces the document and hands over the layout source', () => {
    const p = parseProject(JSON.stringify({ version: 1, size: '25x35', bgColor: '#eeeeee', currentIndex: 0, spreads: [sp('a')], settings: { layoutSource: 'basic' } }));
    useAlbum.setState({ images: [img('x')], selectedPhotos: ['x'], multiSel: ['s0'] });
    A().applyProject(p);
    expect(A()).toMatchObject({ size: '25x35', bgColor: '#eeeeee', images: [], selectedPhotos: [], multiSel: [] });
    expect(A().spreads.map((s) => s.id)).toEqual(['a']);
    expect(getPreferredSource()).toBe('basic');
  });

  test.each([
    ['a file without density leaves none', {}, undefined],
    ['a file with density takes it as it stands', { density: 'thua' }, 'thua'],
  ])('applyProject: %s', (_n, extra, want) => {
    useAlbum.setState({ density: 'day' });
    A().applyProject(parseProject(JSON.stringify({ version: 1, size: '30x30', spreads: [sp('a')], ...extra })));
    expect(A().density).toBe(want);
  });

  test('setSpreadDesign replaces a spread keeping its id and cover flags, or inserts after it', () => {
    A().createAlbum('30x30', 1);
    const [cover] = A().spreads;
    const design = sp('design', { addedTexts: [{ id: 't', content: 'x', x: 0, y: 0, sizeFrac: 0.03 }], isCover: false });
    A().setSpreadDesign(0, design);
    expect(A().spreads[0]).toMatchObject({ id: cover.id, isCover: true, pages: 2 });
    expect(A().spreads[0].addedTexts[0].fromDesign).toMatch(/^ds_/);
    A().setSpreadDesign(0, design, true);
    expect(A().spreads).toHaveLength(3);
    expect(A().currentIndex).toBe(1);
    expect(A().spreads[1].id).not.toBe('design');
    expect(A().spreads[1]).not.toHaveProperty('isCover');
    const before = A().spreads;
    A().setSpreadDesign(9, design);
    expect(A().spreads).toBe(before);
  });

  test('setSettings passes the layout source on', () => {
    A().setSettings({ layoutSource: 'custom', dpi: 150 });
    expect(A().settings.dpi).toBe(150);
    expect(getPreferredSource()).toBe('custom');
    A().resetAlbum();
    expect(getPreferredSource()).toBe('all');
  });
});

describe('photo actions', () => {
  test('addImages appends only new records', () => {
    A().addImages([img('a'), img('b'), img('a')]);
    const list = A().images;
    A().addImages([img('b')]);
    expect(A().images).toBe(list);
    expect(list.map((i) => i.id)).toEqual(['a', 'b']);
  });

  test('removeImages of a photo used twice empties both frames; untouched spreads keep their identity', () => {
    const other = sp('c', { imageIds: ['b'] });
    useAlbum.setState({
      images: [img('a'), img('b')],
      photoMeta: { a: { rating: 3 } },
      spreads: [sp('s', { imageIds: ['a', 'x', 'a'], transforms: { 0: { zoom: 2 }, 1: { zoom: 3 } }, bgImageId: 'a', bgTransform: { zoom: 2, x: 0, y: 0 } }), other],
      selectedPhotos: ['a'],
    });
    A().removeImages(['a']);
    expect(A().spreads[0]).toMatchObject({ imageIds: ['', 'x', ''], transforms: { 1: { zoom: 3 } }, bgImageId: null, bgTransform: { zoom: 2 } });
    expect(A().spreads[1]).toBe(other);
    expect(A().photoMeta).toEqual({});
    expect(A().images.map((i) => i.id)).toEqual(['b']);
    const state = A();
    A().removeImages([]);
    expect(A()).toBe(state);
  });

  test('remapImageIds keeps the rating of a target that has one', () => {
    useAlbum.setState({
      images: [img('a'), img('b'), img('c')],
      photoMeta: { a: { rating: 2 }, b: { rating: 5 }, c: { label: 1 } },
      spreads: [sp('s', { imageIds: ['a', 'c'], bgImageId: 'c' })],
      selectedPhotos: ['a'],
    });
    A().remapImageIds({ a: 'b', c: 'd' });
    expect(A().photoMeta).toEqual({ b: { rating: 5 }, d: { label: 1 } });
    expect(A().images.map((i) => i.id)).toEqual(['b']);
    expect(A().spreads[0]).toMatchObject({ imageIds: ['b', 'd'], bgImageId: 'd' });
    expect(A().selectedPhotos).toEqual(['b']);
  });

  test('rating, rejecting and labelling', () => {
    A().ratePhotos(['a', 'b'], 4);
    A().ratePhotos(['b'], 0);
    expect(A().photoMeta).toEqual({ a: { rating: 4 } });
    useAlbum.setState({ photoMeta: { a: { rejected: true } } });
    A().toggleRejected(['a', 'b']);
    expect(A().photoMeta).toEqual({ a: { rejected: true }, b: { rejected: true } });
    A().toggleRejected(['a', 'b']);
    expect(A().photoMeta).toEqual({});
    useAlbum.setState({ photoMeta: { a: { label: 1 }, b: { label: 2 } } });
    A().labelPhotos(['a', 'b'], 2);
    expect(A().photoMeta).toEqual({ a: { label: 2 }, b: { label: 2 } });
    A().labelPhotos(['a', 'b'], 2);
    expect(A().photoMeta).toEqual({});
  });

  test('refreshed records keep their ids, bump versions and recentre photos whose aspect changed', () => {
    const dropped: string[] = [];
    installPhotoServices({ invalidateDisplayImage: (p) => dropped.push(p) });
    useAlbum.setState({
      images: [img('a'), img('b')],
      spreads: [sp('s', { imageIds: ['a', 'b'], transforms: { 0: { zoom: 2, panX: 0.5, panY: 0.5 }, 1: { zoom: 2, panX: 0.5, panY: 0.5 } } })],
    });
    A().applyRefreshedImages([img('new-a', { path: '/p/a.jpg', ratio: 0.66 }), img('new-b', { path: '/p/b.jpg', ratio: 1.505 })]);
    expect(A().images.map((i) => [i.id, i.ratio])).toEqual([['a', 0.66], ['b', 1.505]]);
    expect(A().imageVersions).toEqual({ '/p/a.jpg': 1, '/p/b.jpg': 1 });
    expect(A().spreads[0].transforms).toEqual({ 0: { zoom: 2, panX: 0, panY: 0 }, 1: { zoom: 2, panX: 0.5, panY: 0.5 } });
    expect(dropped).toEqual(['/p/a.jpg', '/p/b.jpg']);
  });

  test('refreshImage replaces the record after the core answers, and nothing on failure', async () => {
    useAlbum.setState({ images: [img('a')] });
    installPhotoServices({ reloadImage: async (p) => img('a', { path: p, width: 999 }) });
    await A().refreshImage('/p/a.jpg');
    expect(A().images[0].width).toBe(999);
    expect(A().imageVersions['/p/a.jpg']).toBe(1);
    installPhotoServices({ reloadImage: async () => Promise.reject('gone') });
    await A().refreshImage('/p/a.jpg');
    expect(A().imageVersions['/p/a.jpg']).toBe(1);
  });

  test('relinking element files', () => {
    const e = (id: string, patch = {}) => ({ id, elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1, ...patch });
    const untouched = sp('u', { elements: [e('z', { srcPath: '/keep.png' })] });
    useAlbum.setState({ spreads: [sp('s', { elements: [e('a', { srcPath: '/old.png' }), e('b', { elementId: 'lib/x' })] }), untouched] });
    A().relinkElementFiles({ '/old.png': '/new.png', '/lib/x.png': '/moved/x.png' }, (id) => (id === 'lib/x' ? '/lib/x.png' : null));
    expect(A().spreads[0].elements!.map((x) => x.srcPath)).toEqual(['/new.png', '/moved/x.png']);
    expect(A().spreads[1]).toBe(untouched);
  });
});

describe('the update rule', () => {
  test('moving one frame of a plain two-frame layout gives the other frame a rectangle in the same update', () => {
    registerLibraryTemplate(layout('plain', [[0, 0, 0.49, 1], [0.5, 0, 0.5, 1]]));
    useAlbum.setState({ size: '30x30', spreads: [sp('s', { templateId: 'plain', elementsFrom: 'plain' })] });
    const s = A().spreads[0];
    const out = applyUpdateRule(A(), { spreads: [{ ...s, slotRects: { 0: { x: 0, y: 0, w: 0.3, h: 1 } } }] });
    expect(out.spreads![0].slotRects).toEqual({ 0: { x: 0, y: 0, w: 0.3, h: 1 }, 1: { x: 0.495, y: 0, w: 0.505, h: 1 } });
  });

  test('designed layouts are not linked, and locks undo changes to locked frames', () => {
    registerLibraryTemplate(layout('designed', [[0, 0, 0.49, 1], [0.5, 0, 0.5, 1]], { source: 'velmar' }));
    const s = sp('s', { templateId: 'designed', elementsFrom: 'designed', locks: { s1: { content: true } }, imageIds: ['a', 'b'] });
    const out = applyUpdateRule({ size: '30x30', spreads: [s] }, { spreads: [{ ...s, slotRects: { 0: { x: 0, y: 0, w: 0.3, h: 1 } }, imageIds: ['a', 'c'] }] });
    expect(out.spreads![0].slotRects).toEqual({ 0: { x: 0, y: 0, w: 0.3, h: 1 } });
    expect(out.spreads![0].imageIds).toEqual(['a', 'b']);
  });

  test('a partial state whose spreads need nothing is stored as it is', () => {
    const spreads = [sp('s')];
    const partial = { spreads };
    expect(applyUpdateRule({ size: '30x30', spreads }, partial)).toBe(partial);
  });

  test('the loupe starts from its stored value and is remembered', async () => {
    const store = new Map([['pagemora2.ui.loupe', '{"size":"s"}']]);
    vi.stubGlobal('localStorage', { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) });
    vi.resetModules();
    const m = await import('./albumStore');
    expect(m.useAlbum.getState().loupe).toEqual({ size: 's', zoom: 100, centered: false });
    m.useAlbum.getState().setLoupe({ zoom: 200 });
    expect(JSON.parse(store.get('pagemora2.ui.loupe')!)).toEqual({ size: 's', zoom: 200, centered: false });
    vi.unstubAllGlobals();
  });
});
