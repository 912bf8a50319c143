// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../album/albumStore';
import { peekClipboard, setClipboardData } from '../../model/document/model';
import type { ElementLayer, ImageMeta, Spread } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { setInvokeForTests } from '../../platform/bridge';
import { STORAGE_KEYS } from '../../platform/webStorage';
import { forgetLibraryTemplate, libraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../../model/templates/model';
import { layout } from '../../model/templates/testing';
import { defaultCoverIndex, deleteDesign, loadDesignLibrary, saveDesign, useDesigns } from './designs';
import { toElementRecord, useElements, useLibrary } from './library';
import {
  allPagesDefault,
  defaultLayoutSub,
  diffBox,
  importDroppedElements,
  importUserElements,
  importUserLayoutPsd,
  insertUserTypo,
  loadUserLibrary,
  mineChoices,
  saveAllPagesToMine,
  saveToMine,
  suggestMineName,
  useUserPages,
  useUserTypos,
} from './mine';
import { installLibraryServices, resetLibraryServicesForTests } from './services';
import { elementRow, fakeCore, fakeDisk, type FakeFile } from './testing';

const A = () => useAlbum.getState();
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...patch });
const el = (id: string, patch: Partial<ElementLayer> = {}): ElementLayer => ({ id, elementId: '', ratioWH: 1, x: 0.1, y: 0.1, w: 0.1, ...patch });
const img = (id: string, path: string): ImageMeta => ({ id, path, name: path, width: 3, height: 2, ratio: 1.5, capturedAt: '', thumb: '', isBw: false, stamp: '' });
const ROOT = '/home/u/Mine';
const DESIGNS = '/home/u/Templates';

/** A Mine folder on a fake disk, the core answering from it, and every call noted. */
function mineDisk(files: Record<string, FakeFile> = {}, extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const d = fakeDisk(files);
  const core = fakeCore({ ...d.handlers, 'plugin:dialog|ask': () => true, 'plugin:dialog|message': () => null, ...extra });
  return { ...d, core };
}
const written = (core: ReturnType<typeof fakeCore>) => core.args('write_design_file');

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(STORAGE_KEYS.userLibrary, ROOT);
  resetLibraryServicesForTests();
  useAlbum.setState({ ...initialAlbumData(), size: '25x35', spreads: [sp('a'), sp('b')], currentIndex: 0 });
  useLibrary.setState({ packLayouts: [], userLayouts: [], layouts: [], typos: [] });
  useElements.setState({ elements: [], userElements: [] });
  useUserTypos.setState({ items: [] });
  useUserPages.setState({ items: [] });
  useDesigns.setState({ designs: [] });
  setClipboardData(null);
  vi.spyOn(window, 'alert').mockImplementation(() => {});
});
afterEach(() => {
  setInvokeForTests(null);
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  vi.restoreAllMocks();
});

describe('loading Mine', () => {
  it('fills every store from the sub-folders, Mine ids beginning "me/", and registers the layouts', async () => {
    mineDisk({
      [`${ROOT}/cover-25x35/Bia.json`]: { text: JSON.stringify({ photoSlots: [{ x: 0, y: 0, w: 1, h: 1 }] }) },
      [`${ROOT}/layout-25x35/Page 1.vrmau`]: { text: '{}', kind: 'page' },
      [`${ROOT}/layout-25x35/Whole.vrmau`]: { text: '{}', kind: 'album' },
      [`${ROOT}/typo/Chu.vrmau`]: { text: '{}', kind: 'typo' },
      [`${ROOT}/element/star.png`]: { text: '' },
    });
    await loadUserLibrary();
    expect(useLibrary.getState().userLayouts.map((l) => l.id)).toEqual(['me/cover-25x35/Bia']);
    expect(libraryTemplate('me/cover-25x35/Bia')).toMatchObject({ kind: 'cover', size: '25x35', slotCount: 1 });
    expect(useElements.getState().userElements.map((e) => e.id)).toEqual(['me/element/star']);
    expect(useUserTypos.getState().items.map((t) => t.name)).toEqual(['Chu']);
    expect(useUserPages.getState().items.map((t) => t.name)).toEqual(['Page 1']);
  });

  it('empties the stores when no Mine folder is set', async () => {
    localStorage.removeItem(STORAGE_KEYS.userLibrary);
    useElements.setState({ userElements: [toElementRecord(elementRow('me/element/x'))] });
    mineDisk();
    await loadUserLibrary();
    expect(useElements.getState().userElements).toEqual([]);
  });
});

describe('names and places', () => {
  it('suggests the next number after the pages in use in the sub-folder', async () => {
    mineDisk({
      [`${ROOT}/layout-25x35/Layout 1.vrmau`]: { text: '{}', kind: 'page' },
      [`${ROOT}/layout-25x35/Layout 7 (2).vrmau`]: { text: '{}', kind: 'page' },
      [`${ROOT}/layout-30x30/Layout 20.vrmau`]: { text: '{}', kind: 'page' },
    });
    await loadUserLibrary();
    expect(suggestMineName('layout', 'layout-25x35')).toBe('Layout 8');
    expect(suggestMineName('layout', 'layout-30x30')).toBe('Layout 21');
    expect(suggestMineName('layout', 'cover-25x35')).toBe('Cover 1');
  });

  it.each([
    ['20x20', false, 'layout-30x30'],
    ['20x20', true, 'cover-30x30'],
    ['20x30', false, 'layout-25x35'],
    ['30x30', false, 'layout-30x30'],
    [null, false, 'layout-25x35'],
  ])('an album of size %s (cover %s) goes to %s', (size, cover, want) => {
    useAlbum.setState({ size, spreads: [sp('a', { isCover: cover })] });
    expect(defaultLayoutSub()).toBe(want);
  });

  it.each([
    ['a text and an element', ['aT', 'eE'], 'typo'],
    ['one element', ['eE'], 'element'],
    ['nothing', [], 'layout'],
  ])('with %s selected the choice is the right kind', (_name, keys, kind) => {
    useAlbum.setState({ multiSel: keys });
    expect(mineChoices().kind).toBe(kind);
  });

  it('an element choice keeps the layer name', () => {
    useAlbum.setState({ spreads: [sp('a', { elements: [el('E')], layerNames: { eE: 'Leaf' } })], selectedElement: 'E' });
    expect(mineChoices()).toMatchObject({ kind: 'element', canElement: true, name: 'Leaf' });
  });

  it('all pages of a mostly reportage album go to the reportage folder', () => {
    useAlbum.setState({ spreads: [sp('c', { isCover: true, templateId: 'x' }), sp('a', { templateId: 'psc/a' }), sp('b', { templateId: 'me/psc/b' }), sp('d', { templateId: 'L' })] });
    expect(allPagesDefault()).toBe('psc');
    useAlbum.setState({ size: '1080x1080px' });
    expect(allPagesDefault()).toBe('social');
  });
});

describe('saving into Mine', () => {
  const designed = () => useAlbum.setState({ spreads: [sp('c', { isCover: true, templateId: 'L' }), sp('a', { templateId: 'L' }), sp('blank'), sp('b', { templateId: 'L' })] });

  it('saves every designed page under a numbered name, skipping blank ones', async () => {
    designed();
    const { core } = mineDisk();
    const seen: string[] = [];
    expect(await saveAllPagesToMine('Layout 3', (d, t) => seen.push(`${d}/${t}`), 'layout-30x30')).toBe(3);
    expect(written(core).map((a) => [a.dir, a.name, a.kind])).toEqual([
      [`${ROOT}/layout-30x30`, 'Layout 01', 'page'],
      [`${ROOT}/layout-30x30`, 'Layout 02', 'page'],
      [`${ROOT}/layout-30x30`, 'Layout 03', 'page'],
    ]);
    expect(seen).toEqual(['1/3', '2/3', '3/3']);
    expect(useUserPages.getState().items).toHaveLength(3);
  });

  it('names pages after the typed base, and splits by page type without a target', async () => {
    designed();
    const { core } = mineDisk();
    await saveAllPagesToMine('Wedding');
    expect(written(core).map((a) => [a.dir, a.name])).toEqual([
      [`${ROOT}/cover-25x35`, 'Wedding 01'],
      [`${ROOT}/layout-25x35`, 'Wedding 01'],
      [`${ROOT}/layout-25x35`, 'Wedding 02'],
    ]);
  });

  it('a page is saved without the client\'s photos and lands in its sub-folder', async () => {
    useAlbum.setState({ images: [img('p1', '/p/1.jpg')], spreads: [sp('a', { templateId: 'L', imageIds: ['p1'], transforms: { 0: { zoom: 2 } as never }, bgImageId: 'p1' })] });
    const { core } = mineDisk();
    expect(await saveToMine('layout', 'Mine page', 'social')).toBe(`${translateUi('Mine')} › ${translateUi('Social media')}`);
    const doc = JSON.parse(written(core)[0]!.json as string);
    expect(doc).toMatchObject({ version: 2, kind: 'page-template', name: 'Mine page', withPhotos: false, images: [] });
    expect(doc.spreads[0]).toMatchObject({ imageIds: [], transforms: {}, bgImageId: null });
    expect(core.count('copy_files')).toBe(0);
  });

  it('an element whose image is a data URI is written as a new PNG each time', async () => {
    useAlbum.setState({ spreads: [sp('a', { elements: [el('E', { src: 'data:image/png;base64,iVBORw0K' })] })], selectedElement: 'E' });
    const { core } = mineDisk();
    expect(await saveToMine('element', 'Leaf')).toBe(translateUi('Mine › Element'));
    await saveToMine('element', 'Leaf');
    expect(core.args('write_user_element').map((a) => [a.dir, a.name, a.b64])).toEqual([
      [`${ROOT}/element`, 'Leaf.png', 'iVBORw0K'],
      [`${ROOT}/element`, 'Leaf (2).png', 'iVBORw0K'],
    ]);
    expect(useElements.getState().userElements.map((e) => e.name)).toEqual(['Leaf', 'Leaf (2)']);
  });

  it('a library element is copied keeping its own file type', async () => {
    useElements.setState({ elements: [toElementRecord(elementRow('flowers/rose', { path: '/lib/flowers/rose.webp' }))] });
    useAlbum.setState({ spreads: [sp('a', { elements: [el('E', { elementId: 'flowers/rose' })] })], selectedElement: 'E' });
    const { core } = mineDisk({ '/lib/flowers/rose.webp': { text: 'w' } });
    await saveToMine('element', 'Rose');
    expect(core.args('copy_files')[0]!.pairs).toEqual([['/lib/flowers/rose.webp', `${ROOT}/element/Rose.webp`]]);
  });

  it('refuses a typo or element without the right selection', async () => {
    mineDisk();
    expect(await saveToMine('typo', 'x')).toBeNull();
    expect(window.alert).toHaveBeenLastCalledWith(translateUi('Select one or more layers first.'));
    useAlbum.setState({ spreads: [sp('a', { addedTexts: [{ id: 'T', content: 'x', x: 0, y: 0, sizeFrac: 0.1 } as never] })], multiSel: ['aT'] });
    expect(await saveToMine('element', 'x')).toBeNull();
    expect(window.alert).toHaveBeenLastCalledWith(translateUi('Select exactly one element to save it as an element.'));
  });

  it('a typo keeps the selected layers without photos, and the clipboard stays as it was', async () => {
    registerLibraryTemplate(layout('L', [[0, 0, 0.5, 1]]));
    useAlbum.setState({
      images: [img('p1', '/p/1.jpg')],
      spreads: [sp('a', { templateId: 'L', imageIds: ['p1'], transforms: { 0: { zoom: 2 } as never }, elements: [el('E')] })],
      multiSel: ['s0', 'eE'],
    });
    setClipboardData({ kind: 'objects', fromSpreadId: 'z', items: [{ kind: 'keep' }] });
    const { core } = mineDisk();
    expect(await saveToMine('typo', 'Chu: ký')).toBe(translateUi('Mine › Typo'));
    expect(peekClipboard()).toEqual({ kind: 'objects', fromSpreadId: 'z', items: [{ kind: 'keep' }] });
    const w = written(core)[0]!;
    expect([w.dir, w.name, w.kind, w.thumbB64]).toEqual([`${ROOT}/typo`, 'Chu_ ký', 'typo', null]);
    const doc = JSON.parse(w.json as string);
    expect(doc).toMatchObject({ version: 1, kind: 'typo', name: 'Chu_ ký', stageAspect: 50 / 35, clip: { kind: 'objects', fromSpreadId: null } });
    expect(doc.clip.items.map((i: { kind: string }) => i.kind)).toEqual(['slot', 'element']);
    expect(doc.clip.items[0]).toMatchObject({ imageId: '' });
    expect('transform' in doc.clip.items[0]).toBe(false);
  });

  it('a saved typo is pasted back onto the page', async () => {
    const clip = { kind: 'objects', fromSpreadId: null, items: [{ kind: 'element', element: { elementId: '', ratioWH: 1, x: 0.3, y: 0.3, w: 0.2 } }] };
    mineDisk({ [`${ROOT}/typo/Chu.vrmau`]: { text: JSON.stringify({ kind: 'typo', clip }), kind: 'typo' }, [`${ROOT}/typo/Album.vrmau`]: { text: '{"kind":"album"}', kind: 'typo' } });
    await loadUserLibrary();
    const byName = (n: string) => useUserTypos.getState().items.find((t) => t.name === n)!;
    const [album, chu] = [byName('Album'), byName('Chu')];
    await insertUserTypo(album!);
    expect(window.alert).toHaveBeenLastCalledWith(translateUi('This file is not a typo.'));
    await insertUserTypo(chu!);
    expect(A().spreads[0]!.elements!.map((e) => e.x)).toEqual([0.3]);
    expect(peekClipboard()).toBeNull();
  });

  it('the typo preview is the selected layers cut out; layers that change no pixel give none', () => {
    const w = 4;
    const h = 3;
    const a = new Uint8ClampedArray(w * h * 4).fill(255);
    const b = Uint8ClampedArray.from(a);
    expect(diffBox(a, b, w, h)).toBeNull();
    b.set([250, 250, 250], (1 * w + 2) * 4); // 15 in all: not a difference
    expect(diffBox(a, b, w, h)).toBeNull();
    b.set([0, 0, 0], (2 * w + 1) * 4);
    b.set([0, 200, 255], (0 * w + 3) * 4);
    expect(diffBox(a, b, w, h)).toEqual({ x0: 1, y0: 0, x1: 3, y1: 2 });
  });
});

describe('imports', () => {
  it('dropped PNG files get free names; other files are reported', async () => {
    const { core } = mineDisk({ [`${ROOT}/element/a.png`]: { text: '' } });
    await loadUserLibrary();
    const file = (name: string, type: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type });
    const r = await importDroppedElements([file('a.png', 'image/png'), file('b.jpg', 'image/jpeg'), file('A.PNG', '')]);
    expect(r).toEqual({ ok: 2, skipped: ['b.jpg'] });
    expect(core.args('write_user_element').map((x) => x.name)).toEqual(['a (2).png', 'A (3).png']);
  });

  it('chosen element files never replace one already in Mine', async () => {
    const { core } = mineDisk(
      { [`${ROOT}/element/star.png`]: { text: 'old' }, '/pick/star.png': { text: 'new' }, '/pick/moon.psd': { text: 'psd' } },
      { 'plugin:dialog|open': () => ['/pick/star.png', '/pick/moon.psd'] },
    );
    await loadUserLibrary();
    expect(await importUserElements()).toBe(2);
    expect(core.args('copy_files')[0]!.pairs).toEqual([
      ['/pick/star.png', `${ROOT}/element/star (2).png`],
      ['/pick/moon.psd', `${ROOT}/element/moon.psd`],
    ]);
  });

  it('Photoshop templates are converted one by one, failures collected', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(36 ** 3);
    const { core } = mineDisk(
      {},
      {
        'plugin:dialog|open': () => ['/psd/Cưới Đẹp.psd', '/psd/bad.psd'],
        import_psd_layout: (a) => {
          if (String(a.psd).includes('bad')) throw 'Không đọc được PSD';
          return 3;
        },
      },
    );
    expect(await importUserLayoutPsd('cover-30x30')).toEqual({ ok: 1, errors: ['bad.psd: Không đọc được PSD'] });
    expect(core.args('import_psd_layout').map((a) => [a.outDir, a.id])).toEqual([
      [`${ROOT}/cover-30x30`, 'me-cuoi-dep-10000'],
      [`${ROOT}/cover-30x30`, 'me-bad-10001'],
    ]);
  });
});

describe('the design library', () => {
  it.each([
    ['a cover with photos, index 1 without', [sp('c', { isCover: true, imageIds: ['p'] }), sp('a')], 1, 0],
    ['a cover without photos', [sp('c', { isCover: true }), sp('a', { imageIds: ['p'] }), sp('b', { imageIds: ['q'] })], 0, 1],
    ['the asked spread has photos', [sp('c'), sp('a', { bgImageId: 'p' })], 1, 1],
    ['no photos anywhere', [sp('c'), sp('a')], 1, 0],
  ])('the cover of %s', (_name, spreads, index, want) => {
    expect(defaultCoverIndex(spreads, index as number)).toBe(want);
  });

  it('an album saved with photos carries copies of them under free names', async () => {
    localStorage.setItem(STORAGE_KEYS.designLibrary, DESIGNS);
    vi.spyOn(Date, 'now').mockReturnValue(35);
    installLibraryServices({ renderSpreadImage: async () => ({ dataUrl: 'data:image/jpeg;base64,PREVIEW', w: 900, h: 600 }) });
    useAlbum.setState({
      images: [img('p1', '/a/IMG_1.jpg'), img('p2', '/b/img_1.jpg'), img('p3', '/c/unused.jpg')],
      spreads: [sp('a', { imageIds: ['p1'] }), sp('b', { imageIds: ['p2'] })],
    });
    const { core } = mineDisk({ '/a/IMG_1.jpg': { text: '1' }, '/b/img_1.jpg': { text: '2' } });
    const path = await saveDesign({ name: 'Cưới: Lan/Minh', scope: 'album', withPhotos: true, coverIndex: 1 });
    expect(path).toBe(`${DESIGNS}/Cưới_ Lan_Minh.vrmau`);
    const assets = 'Cưới_ Lan_Minh-z.assets';
    expect(core.args('copy_files')[0]!.pairs).toEqual([
      ['/a/IMG_1.jpg', `${DESIGNS}/${assets}/IMG_1.jpg`],
      ['/b/img_1.jpg', `${DESIGNS}/${assets}/img_1-2.jpg`],
    ]);
    const w = written(core)[0]!;
    expect([w.kind, w.thumbB64]).toEqual(['album', 'PREVIEW']);
    const doc = JSON.parse(w.json as string);
    expect(doc).toMatchObject({ version: 2, kind: 'album-template', name: 'Cưới_ Lan_Minh', size: '25x35', withPhotos: true });
    expect(doc.images.map((i: ImageMeta) => i.path)).toEqual([`${assets}/IMG_1.jpg`, `${assets}/img_1-2.jpg`]);
    expect(doc.spreads.map((s: Spread) => s.imageIds)).toEqual([['p1'], ['p2']]);
    expect(useDesigns.getState().designs.map((d) => d.name)).toEqual(['Cưới_ Lan_Minh']);
  });

  it('a failed preview saves the design without one', async () => {
    localStorage.setItem(STORAGE_KEYS.designLibrary, DESIGNS);
    const { core } = mineDisk();
    expect(await saveDesign({ name: 'x', scope: 'album', withPhotos: false })).toBe(`${DESIGNS}/x.vrmau`);
    expect(written(core)[0]!.thumbB64).toBeNull();
  });

  it('without a library folder a cancelled picker saves nothing', async () => {
    const { core } = mineDisk({}, { 'plugin:dialog|open': () => null });
    expect(await saveDesign({ name: 'x', scope: 'album', withPhotos: false })).toBeNull();
    expect(core.count('write_design_file')).toBe(0);
    expect(localStorage.getItem(STORAGE_KEYS.designLibrary)).toBeNull();
  });

  it('saving into a folder of its own leaves the template library unscanned', async () => {
    localStorage.setItem(STORAGE_KEYS.designLibrary, DESIGNS);
    const { core } = mineDisk();
    await saveDesign({ name: 'x', scope: 'page', withPhotos: false, dir: `${ROOT}/psc` });
    expect(core.count('scan_design_library')).toBe(0);
  });

  it('deleting a template moves its file beside the library and rescans', async () => {
    localStorage.setItem(STORAGE_KEYS.designLibrary, DESIGNS);
    const { core } = mineDisk({ [`${DESIGNS}/a.vrmau`]: { text: '{}' } });
    await loadDesignLibrary();
    expect(await deleteDesign(useDesigns.getState().designs[0]!)).toBe(true);
    expect(core.args('delete_pack_item')).toEqual([{ path: `${DESIGNS}/a.vrmau`, trashRoot: '/home/u' }]);
    expect(useDesigns.getState().designs).toEqual([]);
  });
});
