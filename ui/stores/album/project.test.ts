import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';
import { setInvokeForTests } from '../../platform/bridge';
import { getPreferredSource, setPreferredSource } from '../../model/templates/model';
import { openProject, parseProject, readProject, saveProject, serializeProject, startupFile } from './project';
import { DEFAULT_SETTINGS } from '../../model/document/settings';
import type { AlbumDoc, AlbumSettings, ImageMeta, Spread } from '../../model/document/types';

afterEach(() => {
  setInvokeForTests(null);
  setPreferredSource('all');
});

const photo = (id: string, p: string): ImageMeta => ({
  id,
  path: p,
  name: p.split('/').pop()!,
  width: 3000,
  height: 2000,
  ratio: 1.5,
  capturedAt: '2026-06-01 10:00:00',
  thumb: 'data:image/jpeg;base64,AAAA',
  isBw: false,
  stamp: '123-456',
});

/** An album with ids fixed, so that its text is the same on every run. */
function sampleAlbum(): AlbumDoc {
  return {
    size: '30x30',
    bgColor: '#fafafa',
    density: 'day',
    currentIndex: 1,
    images: [photo('img_00000000000000a1', '/ảnh/Cưới An & Bình/DSC_0001.jpg'), photo('img_00000000000000a2', '/ảnh/"quoted"\\DSC_0002.jpg')],
    photoMeta: { img_00000000000000a1: { rating: 5, label: 2 }, img_00000000000000a2: { rejected: true } },
    settings: { ...DEFAULT_SETTINGS, dpi: 600, layoutSource: 'velmar' },
    spreads: [
      {
        id: 'sp_cover',
        templateId: 'cover/1',
        imageIds: ['img_00000000000000a1'],
        transforms: { 0: { zoom: 1.25, panX: -0.2, panY: 0.1, fit: 'contain', rot: 90, flipH: true } },
        textEdits: { 0: { content: 'An ♥ Bình\n2026', font: 'Lora', sizeScale: 1.1 }, 1: {} },
        addedTexts: [{ id: 'tx_1', content: 'Tình yêu 😀', font: 'Be Vietnam', color: '#222222', sizeFrac: 0.035, x: 0.1, y: 0.8, lineHeight: 1.12 }],
        typos: [{ id: 'ty_1', typoId: 'typo/12', x: 0.5, y: 0.5, w: 0.3, color: null }],
        elements: [{ id: 'el_1', elementId: '', ratioWH: 1.5, x: 0.2, y: 0.2, w: 0.1, opacity: 0.5, vector: { shape: 'heart', fill: '#d9cbb8', stroke: null, strokeFrac: 0.003, radiusFrac: 0 } }],
        margin: 0.009407,
        isCover: true,
        pages: 2,
        zOrder: ['s0', 'eel_1', 't0', 'atx_1', 'yty_1'],
        locks: { s0: { position: true } },
        hidden: [],
        deletedSlots: [],
        fx: { atx_1: { stroke: { size: 2, color: '#ffffff' } } },
      },
      {
        id: 'sp_two',
        templateId: 'sm/30x30/12',
        imageIds: ['img_00000000000000a2', ''],
        transforms: {},
        textEdits: {},
        addedTexts: [],
        typos: [],
        elements: [],
        hidden: ['s1'],
        deletedSlots: [],
        slotRects: { 2: { x: 0.1, y: 0.1, w: 0.2, h: 0.2, rotDeg: 12.5, shape: 'star' } },
        tplPage: 'left',
        tplOnePage: 'sm/30x30/12',
        bg: { color: '#000000', split: true },
        bgImageId: null,
      },
    ],
  };
}

describe('writing', () => {
  test('keys in their order, compact, paths from the store and the health lists once each', () => {
    const doc = sampleAlbum();
    const text = serializeProject(doc, {
      missing: ['/gone.jpg', doc.images[0].path],
      unloaded: ['/later.jpg', '/gone.jpg'],
      pending: ['/pending.jpg'],
    });
    expect(text).not.toMatch(/\n/);
    const obj = JSON.parse(text);
    expect(Object.keys(obj)).toEqual(['version', 'size', 'bgColor', 'density', 'currentIndex', 'imagePaths', 'spreads', 'photoMeta', 'settings']);
    expect(obj.version).toBe(1);
    expect(obj.imagePaths).toEqual([doc.images[0].path, doc.images[1].path, '/gone.jpg', '/later.jpg', '/pending.jpg']);
    expect(obj.spreads).toEqual(doc.spreads);
  });

  test('no density, no key; no size is null; undefined fields are left out', () => {
    const doc = { ...sampleAlbum(), density: undefined, size: null };
    doc.spreads = [{ ...doc.spreads[1], tplPage: undefined }];
    const obj = JSON.parse(serializeProject(doc));
    expect(obj).not.toHaveProperty('density');
    expect(obj.size).toBeNull();
    expect(obj.spreads[0]).not.toHaveProperty('tplPage');
  });
});

describe('reading', () => {
  const file = (patch: Record<string, unknown>) => JSON.stringify({ version: 1, size: '30x30', bgColor: '#ffffff', currentIndex: 0, imagePaths: [], spreads: [], photoMeta: {}, settings: {}, ...patch });

  test.each([
    [{ gapMm: 3 }, 'gapPt', 8.503937007874017],
    [{ gapMm: 3, gapPt: 4 }, 'gapPt', 4],
    [{ borderMm: 25.4 }, 'borderPt', 72],
    [{}, 'gapPt', 8],
    [{ dpi: 150 }, 'dpi', 150],
  ])('settings %j give %s %s', (settings, key, want) => {
    expect(parseProject(file({ settings })).settings[key as keyof AlbumSettings]).toBe(want);
  });

  test('isCover and pages stay on the first spread only', () => {
    const spreads = [
      { id: 'a', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], isCover: true, pages: 1 },
      { id: 'b', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], isCover: true, pages: 2 },
    ];
    const p = parseProject(file({ spreads, currentIndex: 1 }));
    expect(p.spreads[0]).toMatchObject({ isCover: true, pages: 1 });
    expect(p.spreads[1]).not.toHaveProperty('isCover');
    expect(p.spreads[1]).not.toHaveProperty('pages');
    expect(p.spreads[1]).toMatchObject({ typos: [], elements: [], hidden: [], deletedSlots: [] });
  });

  test.each([
    [5, 2, 1],
    [-3, 2, 0],
    [1.7, 2, 1],
    ['x', 2, 0],
    [4, 0, 0],
  ])('current index %j with %i spreads opens at %i', (idx, n, want) => {
    const spreads = Array.from({ length: n }, (_, i) => ({ id: `s${i}`, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [] }));
    expect(parseProject(file({ spreads, currentIndex: idx })).currentIndex).toBe(want);
  });

  test.each(['[]', '"album"', '42', 'null'])('%s is refused as no project, in the interface language', (text) => {
    expect(() => parseProject(text)).toThrow(new Error('File này không phải dự án album.'));
  });

  test('a parse error ends the open with that error', () => {
    expect(() => parseProject('{"version":1,')).toThrow(SyntaxError);
  });

  test('missing parts get their defaults; broken spreads are dropped', () => {
    const p = parseProject('{"spreads":[null,7,{"templateId":"x"}]}');
    expect(p).toMatchObject({ size: null, bgColor: '#ffffff', currentIndex: 0, photoMeta: {}, imagePaths: [], settings: DEFAULT_SETTINGS });
    expect(p.spreads).toHaveLength(1);
    expect(p.spreads[0]).toMatchObject({ templateId: 'x', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [] });
    expect(p.spreads[0].id).toMatch(/^sp_/);
  });

  test('reading hands the layout source to the template model', () => {
    readProject(file({ settings: { layoutSource: 'custom' } }));
    expect(getPreferredSource()).toBe('custom');
  });
});

describe('round trip', () => {
  test('a saved album reads back as the same document, and the core fixture is its text', () => {
    const doc = sampleAlbum();
    const text = serializeProject(doc);
    const back = parseProject(text);
    expect(back).toEqual({
      size: doc.size,
      bgColor: doc.bgColor,
      density: doc.density,
      currentIndex: doc.currentIndex,
      imagePaths: doc.images.map((i) => i.path),
      spreads: doc.spreads,
      photoMeta: doc.photoMeta,
      settings: doc.settings,
    });
    // The core's project test saves and opens this very text byte for byte.
    const fixture = path.resolve(__dirname, '../../../tests/fixtures/roundtrip.album');
    if (!fs.existsSync(fixture) || fs.readFileSync(fixture, 'utf8') !== text) fs.writeFileSync(fixture, text);
    expect(fs.readFileSync(fixture, 'utf8')).toBe(text);
  });
});

describe('keys this version does not name', () => {
  // Unknown keys at every depth, each the last of its record, so that the
  // saved text must equal the file's byte for byte.
  const spread = {
    id: 'sp_x',
    templateId: '',
    imageIds: ['img_1'],
    transforms: { 0: { zoom: 1, panX: 0, panY: 0, grain: { amount: 0.2, seed: 7 }, lut: 'warm' } },
    textEdits: { 0: { content: 'A', __proto__: 'kept' } },
    addedTexts: [],
    typos: [{ id: 'ty_1', typoId: 'p', x: 0, y: 0, w: 0.2, extra: { a: 1 } }],
    elements: [{ id: 'el_1', elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1, vector: { shape: 'star', fill: '#000', strokeFrac: 0, radiusFrac: 0, dash: [1, 2] }, glow: 2 }],
    hidden: [],
    deletedSlots: [],
    futureFlag: { on: true },
  };
  const text = JSON.stringify({
    version: 1,
    size: '30x30',
    bgColor: '#ffffff',
    currentIndex: 0,
    imagePaths: [],
    spreads: [spread],
    photoMeta: { img_1: { rating: 3, stars: 'gold' } },
    settings: { dpi: 300, trimMm: 0, safeMm: 0, borderPt: 0, borderColor: '#ffffff', gapPt: 8, layoutSource: 'all', printer: 'lab' },
  }).replace('"content":"A"', '"content":"A","__proto__":"kept"');

  test('are kept apart in each record’s extra', () => {
    const p = parseProject(text);
    const s = p.spreads[0];
    expect(s.extra).toEqual({ futureFlag: { on: true } });
    expect(s.transforms[0].extra).toEqual({ lut: 'warm' });
    expect(s.transforms[0].grain).toEqual({ amount: 0.2, extra: { seed: 7 } });
    expect(Object.getOwnPropertyDescriptor(s.textEdits[0].extra, '__proto__')?.value).toBe('kept');
    expect(s.typos![0].extra).toEqual({ extra: { a: 1 } });
    expect(s.elements![0]).toMatchObject({ extra: { glow: 2 }, vector: { extra: { dash: [1, 2] } } });
    expect(p.photoMeta.img_1.extra).toEqual({ stars: 'gold' });
    expect(p.settings.extra).toEqual({ printer: 'lab' });
  });

  test('are written back unchanged', () => {
    const p = parseProject(text);
    const { imagePaths: _paths, ...doc } = p;
    expect(serializeProject({ ...doc, images: [] })).toBe(text);
  });

  test('a misspelt field does not compile', () => {
    // @ts-expect-error zorder is not a field of a spread
    const s: Spread = { id: 'sp', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], zorder: [] };
    expect(s.id).toBe('sp');
  });
});

describe('core commands', () => {
  test('the wrappers pass their arguments and return the promise of the command', async () => {
    const calls: Array<[string, unknown]> = [];
    setInvokeForTests(async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'open_project') return '{"version":1}';
      if (cmd === 'save_project') throw 'Lưu lỗi: Permission denied';
      return null;
    });
    await expect(startupFile()).resolves.toBeNull();
    await expect(openProject('/a.album')).resolves.toBe('{"version":1}');
    await expect(saveProject('/a.album', '{}')).rejects.toBe('Lưu lỗi: Permission denied');
    expect(calls).toEqual([
      ['startup_file', {}],
      ['open_project', { path: '/a.album' }],
      ['save_project', { path: '/a.album', content: '{}' }],
    ]);
  });
});
