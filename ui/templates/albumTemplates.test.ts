import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import type { ImageMeta, Spread } from '../model/document/types';
import { useUserPages } from '../stores/library/mine';
import { fakeCore } from '../stores/library/testing';
import { translateUi as tr } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { applyAlbumTemplateFile, applyPageTemplateFile, designPhotoPaths, newFromAlbumTemplate } from './albumTemplates';
import { installTemplateHooks, resetTemplateHooksForTests } from './hooks';
import { resetLibraryLoadForTests } from './libraryLoad';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../model/templates/model';
import { row } from '../model/templates/testing';

const A = () => useAlbum.getState();
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], ...patch });
const img = (id: string, capturedAt = ''): ImageMeta => ({ id, path: `/shoot/${id}.jpg`, name: `${id}.jpg`, width: 3, height: 2, ratio: 1.5, capturedAt, thumb: '', isBw: false, stamp: '' });
const design = (kind: string, spreads: unknown[], extra: Record<string, unknown> = {}) => JSON.stringify({ version: 2, kind, size: '30x30', bgColor: '#eeeeee', spreads, ...extra });

function core(text: string, answers: Record<string, unknown> = {}) {
  return fakeCore({
    read_design_file: () => text,
    'plugin:dialog|message': () => null,
    'plugin:dialog|confirm': () => answers.confirm ?? true,
    'plugin:dialog|ask': () => answers.ask ?? true,
    'plugin:dialog|save': () => answers.save ?? null,
    'plugin:dialog|open': () => answers.open ?? null,
    path_ids: ({ paths }) => (paths as string[]).map((p) => `id:${p}`),
  });
}
const messages = (c: ReturnType<typeof core>) => c.args('plugin:dialog|message').map((a) => a.message);

beforeEach(() => {
  useAlbum.setState(initialAlbumData());
  registerLibraryTemplate(row('two', 2, { source: 'basic' }));
  registerLibraryTemplate(row('three', 3, { source: 'basic' }));
});
afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  resetLibraryLoadForTests();
  resetTemplateHooksForTests();
  useUserPages.setState({ items: [] });
  setInvokeForTests(null);
});

describe('a saved page', () => {
  test('without an album it asks for one', async () => {
    const c = core(design('page-template', [sp('d', { templateId: 'two' })]));
    expect(await applyPageTemplateFile('/d/p.vrmau')).toBe(false);
    expect(messages(c)).toEqual([tr('Create an album first.')]);
  });

  test.each([
    ['not a page', design('album-template', [sp('d')]), tr('This file is not a page template.')],
    ['no spreads', design('page-template', []), tr('This file is not a page template.')],
    ['broken text', '{nope', `${tr("Couldn't read the album template:")} `],
  ])('%s: told, nothing changes', async (_name, text, want) => {
    useAlbum.setState({ size: '30x30', spreads: [sp('s')] });
    const before = A().spreads;
    const c = core(text);
    expect(await applyPageTemplateFile('/d/p.vrmau')).toBe(false);
    expect(messages(c)[0]).toContain(want);
    expect(A().spreads).toBe(before);
  });

  test("the current spread's photos go into the page's frames; the spread keeps its id; the rest is told", async () => {
    useAlbum.setState({ size: '30x30', spreads: [sp('cover', { isCover: true }), sp('s', { templateId: 'three', imageIds: ['a', 'b', 'c'] })], currentIndex: 1 });
    const c = core(design('page-template', [sp('d', { templateId: 'two', imageIds: ['x', 'y'], addedTexts: [{ id: 't', content: 'T', sizeFrac: 0.1, x: 0.1, y: 0.1 }] })]));
    expect(await applyPageTemplateFile('/d/p.vrmau')).toBe(true);
    const s = A().spreads[1]!;
    expect([s.id, s.templateId, s.imageIds, s.addedTexts[0]!.content]).toEqual(['s', 'two', ['a', 'b'], 'T']);
    expect(A().spreads).toHaveLength(2);
    expect(messages(c)).toEqual([tr("{n} photos didn't fit the template and stay in the photo tray.", { n: 1 })]);
  });

  test('a page made for another shape is refitted; a "psc" page goes onto the right page and is marked as one', async () => {
    useAlbum.setState({ size: '25x35', spreads: [sp('s', { imageIds: ['a'] })] });
    useUserPages.setState({ items: [{ path: '/mine/psc/p.vrmau', category: 'psc' }] as never });
    core(design('page-template', [sp('d', { templateId: 'two', slotRects: { 0: { x: 0, y: 0, w: 0.5, h: 1 } } })]));
    expect(await applyPageTemplateFile('/mine/psc/p.vrmau')).toBe(true);
    const s = A().spreads[0]!;
    // The 2:1 design letterboxed into the right page (25 × 35 cm).
    expect(s.slotRects![0]!.x).toBeCloseTo(0.5, 9);
    expect(s.slotRects![0]!.h).toBeCloseTo(25 / 35 / 2, 9);
    expect([s.tplPage, s.extra]).toEqual(['right', { pageKind: 'psc' }]);
  });

  test('without photos the bare page comes in after the current one', async () => {
    useAlbum.setState({ size: '30x30', spreads: [sp('s', { templateId: 'two', imageIds: ['a', 'b'] })] });
    core(design('page-template', [sp('d', { templateId: 'two' })]));
    expect(await applyPageTemplateFile('/d/p.vrmau', true)).toBe(true);
    expect(A().spreads.map((s) => s.imageIds)).toEqual([['a', 'b'], ['', '']]);
    expect(A().currentIndex).toBe(1);
  });

  test('a store design that cannot be made available is not applied', async () => {
    useAlbum.setState({ size: '30x30', spreads: [sp('s')] });
    installTemplateHooks({ designOfPath: () => ({ id: 'd/1', category: 'social' }) });
    const { installStoreItems } = await import('../stores/library/library');
    installStoreItems(async () => false);
    const c = core(design('page-template', [sp('d', { templateId: 'two' })]));
    expect(await applyPageTemplateFile('/kho3/design/idx/x')).toBe(false);
    expect(c.count('read_design_file')).toBe(0);
    installStoreItems(null);
  });
});

describe('a saved album', () => {
  const albumDesign = design('album-template', [sp('c', { templateId: 'two', isCover: true }), sp('d1', { templateId: 'three' }), sp('d2', { templateId: 'two' })], { size: '30x30' });

  test('declining the question changes nothing', async () => {
    useAlbum.setState({ size: '30x30', spreads: [sp('s')], images: [img('a')] });
    const before = A().spreads;
    core(albumDesign, { confirm: false });
    expect(await applyAlbumTemplateFile('/d/a.vrmau')).toBe(false);
    expect(A().spreads).toBe(before);
  });

  test('in the current order: the album photos fill every spread, rejected ones left out', async () => {
    useAlbum.setState({
      size: '30x30',
      spreads: [sp('s1', { imageIds: ['c', 'a'] }), sp('s2', { imageIds: ['b'] })],
      images: ['a', 'b', 'c', 'd', 'x'].map((i) => img(i)),
      photoMeta: { x: { rejected: true } },
    });
    core(albumDesign);
    expect(await applyAlbumTemplateFile('/d/a.vrmau', { confirmed: true, mode: 'current' })).toBe(true);
    expect(A().spreads.map((s) => s.imageIds)).toEqual([['c', 'a'], ['b', 'd', ''], ['', '']]);
    expect([A().spreads[0]!.isCover, A().bgColor]).toEqual([true, '#eeeeee']);
  });

  test('by capture time, after asking', async () => {
    useAlbum.setState({ size: '30x30', spreads: [sp('s1')], images: [img('late', '2026-01-01 12:00:00'), img('early', '2026-01-01 09:00:00')] });
    const c = core(albumDesign, { ask: true });
    expect(await applyAlbumTemplateFile('/d/a.vrmau', { confirmed: true })).toBe(true);
    expect(c.args('plugin:dialog|ask')[0]).toMatchObject({ okLabel: tr('By capture time'), cancelLabel: tr('Keep current order'), title: tr('Apply album template') });
    // Hours apart: two moments, each on a page of its own; an empty 3-frame
    // spread (3) costs less than leaving two of its frames empty (6) plus an
    // empty 2-frame one (2).
    expect(A().spreads.map((s) => s.imageIds.filter(Boolean))).toEqual([['early'], [], ['late']]);
  });
});

describe('a new album from a template', () => {
  test('not offered until the project files are in the window', async () => {
    const c = core(design('album-template', [sp('d')]), { open: '/d/a.vrmau', save: '/albums/new' });
    expect(await newFromAlbumTemplate()).toBe(false);
    expect(c.calls).toEqual([]);
  });

  test('chosen, read, saved where the user says, with the photos beside the design', async () => {
    const adopted: unknown[] = [];
    installTemplateHooks({ adoptProject: async (...a) => void adopted.push(a) });
    const withPhotos = design('album-template', [sp('d', { templateId: 'two', imageIds: ['p1', 'p2'] })], {
      withPhotos: true,
      images: [{ ...img('p1'), path: 'x.assets/p1.jpg' }, { ...img('p2'), path: '/abs/p2.jpg' }],
      settings: { dpi: 200 },
    });
    const c = core(withPhotos, { open: '/d/a.vrmau', save: '/albums/new' });
    expect(await newFromAlbumTemplate()).toBe(true);
    expect(c.args('plugin:dialog|save')[0]).toMatchObject({ options: { defaultPath: 'album-tu-mau.album' } });
    expect(adopted).toEqual([['/albums/new.album', 'new', '30x30']]);
    expect(A().images.map((im) => [im.id, im.path])).toEqual([
      ['id:/d/x.assets/p1.jpg', '/d/x.assets/p1.jpg'],
      ['id:/abs/p2.jpg', '/abs/p2.jpg'],
    ]);
    expect(A().spreads[0]!.imageIds).toEqual(['id:/d/x.assets/p1.jpg', 'id:/abs/p2.jpg']);
    expect([A().size, A().settings.dpi, A().density]).toEqual(['30x30', 200, 'can']);
  });

  test('a design without photos starts with empty frames; no album open applies the album template as a new album', async () => {
    installTemplateHooks({ adoptProject: async () => {} });
    core(design('album-template', [sp('d', { templateId: 'two', imageIds: ['p1'], bgImageId: 'p9' })]), { save: '/albums/b.album' });
    expect(await applyAlbumTemplateFile('/d/a.vrmau')).toBe(true);
    expect([A().spreads[0]!.imageIds, A().spreads[0]!.bgImageId]).toEqual([[], null]);
  });

  test("a store design's photos must lie in its folder", () => {
    const list = [
      { ...img('a'), path: 'in/a.jpg' },
      { ...img('b'), path: '/etc/b.jpg' },
      { ...img('c'), path: '../c.jpg' },
      { ...img('d'), path: 'C:\\d.jpg' },
      { ...img('e'), path: 'in/\0e.jpg' },
    ];
    expect(designPhotoPaths(list, '/kho/d/x.vrmau', true).map((i) => i.path)).toEqual(['/kho/d/in/a.jpg']);
    expect(designPhotoPaths(list, '/mine/x.vrmau', false).map((i) => i.path)).toEqual(['/mine/in/a.jpg', '/etc/b.jpg', '/mine/../c.jpg', 'C:\\d.jpg']);
  });
});

test('layouts a design names are loaded from the library before it is placed', async () => {
  const { useLibrary } = await import('../stores/library/library');
  const { layoutRow } = await import('../stores/library/testing');
  useLibrary.setState({ layouts: [layoutRow('cat/lib', { jsonPath: '/lib/cat/lib.json' })] });
  useAlbum.setState({ size: '30x30', spreads: [sp('s', { templateId: 'three', imageIds: ['a', 'b', 'c'] })] });
  fakeCore({
    read_design_file: () => design('page-template', [sp('d', { templateId: 'cat/lib' })]),
    read_layout_json_full: () => JSON.stringify({ photoSlots: [{ x: 0, y: 0, w: 0.3, h: 1 }, { x: 0.3, y: 0, w: 0.3, h: 1 }, { x: 0.6, y: 0, w: 0.4, h: 1 }] }),
    read_layout_sibling: () => null,
    'plugin:dialog|message': () => null,
  });
  expect(await applyPageTemplateFile('/d/p.vrmau')).toBe(true);
  // Three frames once loaded; unknown it would have had none.
  expect(A().spreads[0]!.imageIds).toEqual(['a', 'b', 'c']);
});
