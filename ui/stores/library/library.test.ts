// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ElementLayer } from '../../model/document/types';
import { setInvokeForTests } from '../../platform/bridge';
import {
  PATH_IMAGE_EVENT,
  categoriesOf,
  clearElementImages,
  elementById,
  elementCategories,
  elementPlaceWidth,
  ensureElementImage,
  fitElementToLayer,
  installStoreItems,
  loadElementImage,
  loadTypoImages,
  reloadPathImage,
  toElementRecord,
  toTypoRecord,
  typoById,
  useElements,
  useLibrary,
  useTypos,
  whenTypoReady,
} from './library';
import { elementRow, fakeCore, layoutRow, typoRow } from './testing';
import { clearElementImageCache } from './wrappers';

beforeEach(() => {
  clearElementImages();
  installStoreItems(null);
  useLibrary.setState({ packLayouts: [], userLayouts: [], layouts: [], typos: [] });
  useElements.setState({ elements: [], userElements: [] });
  useTypos.setState({ typos: [] });
});
afterEach(() => setInvokeForTests(null));

describe('the library store', () => {
  it('lists Mine layouts before the pack layouts, whichever is set first', () => {
    const s = () => useLibrary.getState();
    s().setLayouts([layoutRow('Wedding/a'), layoutRow('Wedding/b')]);
    s().setUserLayouts([layoutRow('me/layout-25x35/x')]);
    expect(s().layouts.map((l) => l.id)).toEqual(['me/layout-25x35/x', 'Wedding/a', 'Wedding/b']);
    s().setLayouts([layoutRow('Wedding/c')]);
    expect(s().layouts.map((l) => l.id)).toEqual(['me/layout-25x35/x', 'Wedding/c']);
    s().removeLayout('me/layout-25x35/x');
    expect(s().layouts.map((l) => l.id)).toEqual(['Wedding/c']);
  });

  it('sets an element image in the list the id belongs to', () => {
    useElements.setState({ elements: [toElementRecord(elementRow('me/a'))], userElements: [toElementRecord(elementRow('me/a'))] });
    useElements.getState().setSrc('me/a', 'data:x');
    expect(useElements.getState().userElements[0]!.src).toBe('data:x');
    expect(useElements.getState().elements[0]!.src).toBeUndefined();
    expect(elementById('me/a')!.src).toBe('data:x');
  });

  it('lists categories in the locale order, element categories as they come', () => {
    const rows = ['b', 'Á', 'a', 'b'].map((category) => ({ category }));
    expect(categoriesOf(rows)).toEqual(['a', 'Á', 'b']);
    expect(elementCategories(rows)).toEqual(['b', 'Á', 'a']);
  });
});

describe('records', () => {
  it('an element without a ratio counts as square', () => {
    expect(toElementRecord(elementRow('c/a', { ratioWH: 0 })).ratioWH).toBe(1);
    expect(toElementRecord(elementRow('c/a', { ratioWH: 1.5, added: '2025-01-01' }))).toMatchObject({ ratioWH: 1.5, added: '2025-01-01' });
  });

  it('a preset keeps what it has and leaves out what it lacks', () => {
    const r = toTypoRecord(typoRow('vn/a', { decoPath: '/t/a.deco.png', texts: 'bad', sourcePath: null }));
    expect(r).toMatchObject({ id: 'vn/a', texts: [], decoPath: '/t/a.deco.png', added: null });
    expect(r.preview).toBe(`asset://localhost/${encodeURIComponent('/typo/vn/a.preview.png')}`);
    expect('textPath' in r || 'sourcePath' in r || 'stub' in r).toBe(false);
    expect(toTypoRecord(typoRow('vn/a', { stub: true })).stub).toBe(true);
  });

  it('a store index preview is served through the store scheme', () => {
    const path = '/data/kho3/typo/idx/vn/a.preview.png';
    expect(toTypoRecord(typoRow('vn/a', { previewPath: path })).preview).toBe(`vrkho://localhost/${encodeURIComponent(path)}`);
  });
});

describe('element images', () => {
  it('reads a path once, even when asked twice at the same time', async () => {
    const core = fakeCore({ read_element_image: () => 'data:image/png;base64,AA==' });
    const [a, b] = await Promise.all([loadElementImage('/e/a.png'), loadElementImage('/e/a.png')]);
    expect([a, b]).toEqual(['data:image/png;base64,AA==', 'data:image/png;base64,AA==']);
    expect(await loadElementImage('/e/a.png')).toBe('data:image/png;base64,AA==');
    expect(core.count('read_element_image')).toBe(1);
  });

  it('a failed read keeps failing until the path is reloaded or the cache cleared', async () => {
    let there = false;
    const core = fakeCore({
      read_element_image: () => {
        if (!there) throw 'No such file or directory';
        return 'data:ok';
      },
    });
    expect(await loadElementImage('/e/a.png')).toBeNull();
    there = true;
    expect(await loadElementImage('/e/a.png')).toBeNull();
    expect(core.count('read_element_image')).toBe(1);

    const seen: string[] = [];
    const on = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(PATH_IMAGE_EVENT, on);
    expect(await reloadPathImage('/e/a.png')).toBe('data:ok');
    window.removeEventListener(PATH_IMAGE_EVENT, on);
    expect(seen).toEqual(['/e/a.png']);

    there = false;
    expect(await loadElementImage('/e/b.png')).toBeNull();
    clearElementImageCache();
    there = true;
    expect(await loadElementImage('/e/b.png')).toBe('data:ok');
  });

  it('a library element is fetched from the store before its image is read', async () => {
    useElements.setState({ elements: [toElementRecord(elementRow('flowers/rose'))] });
    const core = fakeCore({ read_element_image: () => 'data:rose' });
    const asked: string[] = [];
    installStoreItems(async (kind, id) => (asked.push(`${kind}:${id}`), false));
    await ensureElementImage('flowers/rose');
    expect(core.count('read_element_image')).toBe(0);
    installStoreItems(async () => true);
    await ensureElementImage('flowers/rose');
    expect(asked).toEqual(['element:flowers/rose']);
    expect(elementById('flowers/rose')!.src).toBe('data:rose');
    await ensureElementImage('flowers/rose');
    expect(core.count('read_element_image')).toBe(1);
  });
});

describe('preset images', () => {
  it('loads the decoration and baked text of a whole preset, once for calls at the same time', async () => {
    useTypos.setState({ typos: [toTypoRecord(typoRow('vn/a', { decoPath: '/t/a.deco.png', textPath: '/t/a.text.png' }))] });
    const core = fakeCore({ read_typo_deco: (a) => `data:${a.path}` });
    await Promise.all([loadTypoImages('vn/a'), loadTypoImages('vn/a')]);
    expect(typoById('vn/a')).toMatchObject({ deco: 'data:/t/a.deco.png', text: 'data:/t/a.text.png' });
    expect(core.count('read_typo_deco')).toBe(2);
    await loadTypoImages('vn/a');
    expect(core.count('read_typo_deco')).toBe(2);
  });

  it('loads only the parts not yet loaded, keeping those that fail out', async () => {
    const partPaths = { base: '/t/a.base.png', e0: '/t/a.e0.png', t0: '/t/a.t0.png' };
    useTypos.setState({ typos: [{ ...toTypoRecord(typoRow('vn/a', { parts: true, partPaths })), partImgs: { base: 'data:had' } }] });
    const core = fakeCore({
      read_typo_deco: (a) => {
        if (a.path === '/t/a.t0.png') throw 'gone';
        return `data:${a.path}`;
      },
    });
    await loadTypoImages('vn/a');
    expect(typoById('vn/a')!.partImgs).toEqual({ base: 'data:had', e0: 'data:/t/a.e0.png' });
    expect(core.args('read_typo_deco').map((a) => a.path)).toEqual(['/t/a.e0.png', '/t/a.t0.png']);
  });

  it('a store stub is replaced by its full record, keeping its preview, before it is placed', async () => {
    const stub = toTypoRecord(typoRow('vn/a', { stub: true, previewPath: '/kho3/typo/idx/vn/a.preview.png' }));
    useTypos.setState({ typos: [stub] });
    fakeCore({
      kho_typo_full: () => typoRow('vn/a', { parts: true, partPaths: { base: '/full/a.base.png' }, texts: [{ content: 'x' }] }),
      read_typo_deco: (a) => `data:${a.path}`,
    });
    const ready = vi.fn();
    whenTypoReady('vn/a', ready);
    expect(ready).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(ready).toHaveBeenCalledTimes(1));
    expect(typoById('vn/a')).toMatchObject({ preview: stub.preview, parts: true, texts: [{ content: 'x' }] });
    expect(typoById('vn/a')!.stub).toBeUndefined();
    await vi.waitFor(() => expect(typoById('vn/a')!.partImgs).toEqual({ base: 'data:/full/a.base.png' }));
  });

  it('a stub the store cannot complete is never placed', async () => {
    useTypos.setState({ typos: [toTypoRecord(typoRow('vn/a', { stub: true }))] });
    fakeCore({ kho_typo_full: () => null });
    const ready = vi.fn();
    whenTypoReady('vn/a', ready);
    await loadTypoImages('vn/a');
    expect(ready).not.toHaveBeenCalled();
  });
});

describe('placing', () => {
  it.each([
    ['a square element on a two-page stage', 1, 2, 0.2],
    ['a wide element reaches the cap', 3, 2, 0.24],
    ['no ratio counts as square', 0, 2, 0.2],
    ['no stage aspect counts as square', 1, 0, 0.24],
  ])('%s', (_name, ratio, aspect, want) => {
    expect(elementPlaceWidth(ratio, aspect)).toBeCloseTo(want, 12);
  });

  const layer = (patch: Partial<ElementLayer> = {}): ElementLayer => ({ id: 'e1', elementId: 'old', ratioWH: 1, x: 0.1, y: 0.1, w: 0.2, ...patch });
  const near = (got: Record<string, unknown>, want: Record<string, number>) => {
    for (const [k, v] of Object.entries(want)) expect(got[k], k).toBeCloseTo(v, 12);
  };

  it.each([
    // A square box 0.2 of a 2:1 stage wide is 0.4 stage heights on each side.
    ['a wide element fills the width, centred in height', {}, 2, { x: 0.1, y: 0.2, w: 0.2, scaleX: 1, scaleY: 1 }],
    ['a tall element fills the height, centred in width', {}, 0.5, { x: 0.15, y: 0.1, w: 0.1 }],
    ['a flipped box keeps its centre on the other side of x', { scaleX: -1 }, 0.5, { x: 0.05, w: 0.1, scaleX: -1 }],
    ['a stretched box gives its stretch to the width', { scaleX: 2 }, 2, { x: 0.1, y: 0.1, w: 0.4, scaleX: 1 }],
    ['a box turned a quarter moves its offset with it', { rotDeg: 90 }, 2, { x: 0.05, y: 0.1, w: 0.2 }],
  ])('%s', (_name, patch, ratio, want) => {
    near(fitElementToLayer(layer(patch), 1, 'new', ratio, 2) as unknown as Record<string, unknown>, want);
  });

  it('takes the new element and drops the old image fields, keeping the rest', () => {
    const old = layer({ src: 'data:x', srcPath: '/a.png', vector: { shape: 'rect' } as ElementLayer['vector'], fromTemplate: 'L', tone: {} as ElementLayer['tone'], opacity: 0.5, rotDeg: 10 });
    const out = fitElementToLayer(old, 1, 'new', 1, 2);
    expect(out).toMatchObject({ id: 'e1', elementId: 'new', opacity: 0.5, rotDeg: 10 });
    for (const k of ['src', 'srcPath', 'vector', 'ratioWH', 'fromTemplate', 'tone']) expect(k in out, k).toBe(false);
  });

  it('reads aspects that are not above 0 as 1', () => {
    near(fitElementToLayer(layer(), 0, 'new', -3, 0) as unknown as Record<string, unknown>, { x: 0.1, y: 0.1, w: 0.2 });
  });
});
