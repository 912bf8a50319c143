import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import { installStoreItems, useLibrary } from '../stores/library/library';
import { fakeCore, layoutRow } from '../stores/library/testing';
import { setInvokeForTests } from '../platform/bridge';
import {
  ensureLibraryTemplate,
  ensureTemplateTextParts,
  hydrateKey,
  loadTemplateById,
  resetLibraryLoadForTests,
  setMaskProbe,
  templateFontsTracked,
  templateLoadFailed,
  whenTemplateFonts,
} from './libraryLoad';
import { forgetLibraryTemplate, getTemplate, libraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../model/templates/model';
import { layout } from '../model/templates/testing';

const doc = (extra: Record<string, unknown> = {}) =>
  JSON.stringify({
    canvas: { w: 3000, h: 1500, ratioWH: 2 },
    photoSlots: [
      { x: 0, y: 0, w: 0.5, h: 1, ratioWH: 1 },
      { x: 0.5, y: 0, w: 0.5, h: 1, ratioWH: 1, mask: 'l__s1.mask.png' },
    ],
    elements: [
      { x: 0, y: 0, w: 0.1, h: 0.1, src: 'l__e0.png' },
      { x: 0.2, y: 0, w: 0.1, h: 0.1, src: 'gone.png' },
    ],
    texts: [
      { x: 0.1, y: 0.1, w: 0.2, h: 0.1, content: 'Hi', font: "'Serif'", img: { x: 0.1, y: 0.1, w: 0.2, h: 0.1 } },
      { x: 0.1, y: 0.3, w: 0.2, h: 0.1, content: 'Live', font: 'Serif' },
    ],
    zOrder: ['s0', 's1', 'e0', 'e1', 't0', 't1'],
    ...extra,
  });

const files: Record<string, string> = {
  'l__s1.mask.png': 'data:mask',
  'l__e0.png': 'data:e0',
  'l.t0.png': 'data:t0',
  'l.text-fg.png': 'data:textfg',
};

function core(extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return fakeCore({
    read_layout_json_full: () => doc(),
    read_layout_bg_path: () => 'data:bg',
    read_layout_fg_path: () => 'data:fg',
    read_layout_sibling: ({ name }) => files[name as string] ?? null,
    ...extra,
  });
}

const entry = (id = 'weddings/l', extra = {}) => layoutRow(id, { jsonPath: '/lib/weddings/l.json', ...extra });

beforeEach(() => {
  useAlbum.setState(initialAlbumData());
  setMaskProbe(async () => false);
});
afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  resetLibraryLoadForTests();
  installStoreItems(null);
  useLibrary.setState({ layouts: [], packLayouts: [], userLayouts: [] });
  setInvokeForTests(null);
});

describe('ensureLibraryTemplate', () => {
  test('an entry with baked images: the file, its images, masks, elements, text images and bands become image data', async () => {
    const c = core();
    const t = await ensureLibraryTemplate(entry('weddings/l', { bgPath: '/lib/weddings/l.bg.jpg', fgPath: '/lib/weddings/l.fg.png' }));
    expect(t).toBe(libraryTemplate('weddings/l'));
    expect([t!.bg, t!.fg, t!.textBg, t!.textFg, t!.bakedTried]).toEqual(['data:bg', 'data:fg', undefined, 'data:textfg', true]);
    expect(t!.slots.map((s) => s.maskUrl)).toEqual([undefined, 'data:mask']);
    // The element whose image is missing is left out.
    expect(t!.elements!.map((e) => e.src)).toEqual(['data:e0']);
    expect(t!.texts!.map((x) => x.imgSrc)).toEqual(['data:t0', undefined]);
    expect(t!.texts![0]!.font).toBe('Serif');
    expect(c.args('read_layout_sibling').map((a) => a.path)).toEqual(Array(6).fill('/lib/weddings/l.json'));
    expect(templateFontsTracked('weddings/l')).toBe(true);
    await whenTemplateFonts('weddings/l');
    expect(templateLoadFailed('weddings/l')).toBe(false);
  });

  test('an entry without baked images hydrates without reading a background', async () => {
    const c = core();
    const t = await ensureLibraryTemplate(entry());
    expect(t?.bg).toBeUndefined();
    expect(c.count('read_layout_bg_path') + c.count('read_layout_fg_path')).toBe(0);
  });

  test('a blank mask is dropped from its frame; an unreadable one stays a name without image', async () => {
    core();
    setMaskProbe(async () => true);
    const t = await ensureLibraryTemplate(entry());
    expect(t!.slots[1]).not.toHaveProperty('mask');
    forgetLibraryTemplate('weddings/l');
    resetLibraryLoadForTests();
    core({ read_layout_sibling: ({ name }) => (name === 'l__s1.mask.png' ? null : files[name as string] ?? null) });
    const u = await ensureLibraryTemplate(entry());
    expect([u!.slots[1]!.mask, u!.slots[1]!.maskUrl]).toEqual(['l__s1.mask.png', undefined]);
  });

  test('names from the file that are not one plain name are never read', async () => {
    const c = core({
      read_layout_json_full: () =>
        doc({
          photoSlots: [{ x: 0, y: 0, w: 1, h: 1, mask: '../../etc/passwd' }],
          elements: [
            { x: 0, y: 0, w: 0.1, h: 0.1, src: '/abs/e.png' },
            { x: 0, y: 0, w: 0.1, h: 0.1, src: 'sub/e.png' },
            { x: 0, y: 0, w: 0.1, h: 0.1, src: 'a\0b.png' },
            { x: 0, y: 0, w: 0.1, h: 0.1, src: 'l__e0.png' },
          ],
        }),
    });
    const t = await ensureLibraryTemplate(entry());
    expect(c.args('read_layout_sibling').map((a) => a.name)).toEqual(['l__e0.png', 'l.t0.png', 'l.text-bg.png', 'l.text-fg.png']);
    expect(t!.elements!.map((e) => e.src)).toEqual(['data:e0']);
    expect(t!.slots[0]!.maskUrl).toBeUndefined();
  });

  test('a stub whose file is still a stub stays unloaded and is reported as failed', async () => {
    core({ read_layout_json_full: () => doc({ stub: true }) });
    registerLibraryTemplate(layout('weddings/l', [[0, 0, 1, 1]], { stub: true, bg: 'thumb.jpg' }));
    expect(await ensureLibraryTemplate(entry())).toBeUndefined();
    expect(templateLoadFailed('weddings/l')).toBe(true);
    expect(libraryTemplate('weddings/l')?.stub).toBe(true);
  });

  test('a stub is replaced by its file, keeping its background', async () => {
    core();
    registerLibraryTemplate(layout('weddings/l', [[0, 0, 1, 1]], { stub: true, bg: 'data:thumb' }));
    const t = await ensureLibraryTemplate(entry('weddings/l', { bgPath: '/x.bg.jpg' }));
    expect([t!.stub, t!.bg, t!.slotCount]).toEqual([undefined, 'data:thumb', 2]);
  });

  test('a store item that cannot be made available is not loaded; a file that does not parse fails too', async () => {
    const c = core();
    installStoreItems(async () => false);
    expect(await ensureLibraryTemplate(entry())).toBeUndefined();
    expect(c.count('read_layout_json_full')).toBe(0);
    installStoreItems(null);
    core({ read_layout_json_full: () => '{oops' });
    expect(await ensureLibraryTemplate(entry())).toBeUndefined();
    expect(templateLoadFailed('weddings/l')).toBe(true);
  });

  test('a cover category makes a cover; the category names the size', async () => {
    core();
    const t = await ensureLibraryTemplate(layoutRow('cover-30x30/c', { jsonPath: '/lib/cover-30x30/l.json' }));
    expect([t!.kind, t!.size]).toEqual(['cover', '30x30']);
  });
});

describe('the bound of 16', () => {
  test('the 17th layout releases the least recent one, never one the album uses', async () => {
    core();
    useAlbum.setState({ spreads: [{ id: 's', templateId: 'cat/l1', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [] }] });
    for (let i = 1; i <= 17; i++) await ensureLibraryTemplate(entry(`cat/l${i}`));
    // l1 is used by a spread: l2 goes instead.
    expect(libraryTemplate('cat/l1')?.bakedTried).toBe(true);
    const released = libraryTemplate('cat/l2')!;
    expect([released.bakedTried, released.textFg, released.slots[1]!.maskUrl, released.texts![0]!.imgSrc]).toEqual([undefined, undefined, undefined, undefined]);
    expect(released.elements!.map((e) => e.src)).toEqual(['l__e0.png', 'gone.png']);
    expect(hydrateKey('cat/l2')).toBe('cat/l2@1');
    expect(hydrateKey('cat/l3')).toBe('cat/l3@0');
    // The next ensure hydrates it again.
    expect((await ensureLibraryTemplate(entry('cat/l2')))?.bakedTried).toBe(true);
    expect(libraryTemplate('cat/l3')?.bakedTried).toBeUndefined();
  });
});

describe('loading by id and text parts', () => {
  test('a layout the album names is loaded when the library lists it', async () => {
    core();
    useLibrary.setState({ layouts: [entry()] });
    expect((await loadTemplateById('weddings/l'))?.bakedTried).toBe(true);
    expect(await loadTemplateById('other/x')).toBeUndefined();
  });

  test('text images are filled in for a listed layout; a layout not listed comes back as it is', async () => {
    core();
    useLibrary.setState({ layouts: [entry()] });
    const bare = registerLibraryTemplate(layout('weddings/l', [[0, 0, 1, 1]], { texts: [{ x: 0, y: 0, w: 1, h: 1, img: { x: 0, y: 0, w: 1, h: 1 } }] }));
    expect((await ensureTemplateTextParts(bare)).texts![0]!.imgSrc).toBe('data:t0');
    const other = layout('x/y', [], { texts: [{ x: 0, y: 0, w: 1, h: 1, img: { x: 0, y: 0, w: 1, h: 1 } }] });
    expect(await ensureTemplateTextParts(other)).toBe(other);
    expect(getTemplate('weddings/l')!.texts![0]!.imgSrc).toBe('data:t0');
  });
});
