import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installBuiltinCatalogues } from './builtins';
import {
  availableSlotCounts,
  categoryLabel,
  categorySize,
  cleanFont,
  coverTemplates,
  equalTemplate,
  forgetLibraryTemplate,
  getTemplate,
  importCustomsJson,
  loadedLibraryTemplates,
  nativeCropCost,
  nearestSlotCount,
  nextTemplateSameCount,
  normalizeShadow,
  randomTemplate,
  registerLibraryTemplate,
  setPreferredSource,
  sizeFits,
  sortCategories,
  suggestionTemplates,
  templateFromJson,
  templatesForSize,
  templateSizeOfCategory,
  tplTextForDraw,
  withRotBox,
} from './model';
import { isSinglePageSize, isStandeeSize, parseSizeCm, parseSizePx, spreadCmFor } from './sizes';
import { layout, replay, row } from './testing';

function clearLibrary() {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
}

afterEach(() => {
  clearLibrary();
  installBuiltinCatalogues(null);
  setPreferredSource('all');
});

describe('size ids', () => {
  test.each([
    ['1080x1920px', { w: 28.575, h: 50.8 }],
    ['30x30', { w: 30, h: 30 }],
    ['20x30cm', { w: 20, h: 30 }],
    [' 25.5 x 35 ', { w: 25.5, h: 35 }],
    ['0x30', null],
    ['abc', null],
    [null, null],
  ])('parseSizeCm(%j)', (id, want) => {
    const got = parseSizeCm(id as string | null);
    if (!want) expect(got).toBeNull();
    else {
      expect(got!.w).toBeCloseTo(want.w, 10);
      expect(got!.h).toBeCloseTo(want.h, 10);
    }
  });

  test.each([
    ['20x30cm', true, true],
    ['1080x1080PX ', true, false],
    ['30x30', false, false],
  ])('%j single page %s, standee %s', (id, single, standee) => {
    expect(isSinglePageSize(id)).toBe(single);
    expect(isStandeeSize(id)).toBe(standee);
  });

  test('pixel sizes and spread stages', () => {
    expect(parseSizePx('1080x1350px')).toEqual({ w: 1080, h: 1350 });
    expect(parseSizePx('30x30')).toBeNull();
    expect(spreadCmFor({ ratioWH: 2 }, '30x30')).toEqual({ w: 60, h: 30 });
    expect(spreadCmFor({ ratioWH: 0.7 }, '25x35')).toEqual({ w: 25, h: 35 });
    expect(spreadCmFor({ ratioWH: 2 }, '20x30cm')).toEqual({ w: 20, h: 30 });
  });
});

describe('look-up', () => {
  test('a library layout is found by the last part of the id when no id matches', () => {
    registerLibraryTemplate(layout('lib/abc', [[0, 0, 1, 1]], { name: 'Classic 3' }));
    expect(getTemplate('me/Weddings/Classic 3')?.id).toBe('lib/abc');
    expect(getTemplate('')).toBeUndefined();
    expect(getTemplate('me/Weddings/Other')).toBeUndefined();
  });

  test('built-ins come before custom and library layouts of the same id', () => {
    installBuiltinCatalogues({ basics: [layout('x', [[0, 0, 1, 1]], { name: 'basic' })] });
    registerLibraryTemplate(layout('x', [[0, 0, 1, 1]], { name: 'library' }));
    expect(getTemplate('x')?.name).toBe('basic');
  });

  test('generated built-ins are made on demand once', () => {
    const generate = vi.fn((id: string) => (id === 'sb/30x30/1' ? row(id, 2) : undefined));
    installBuiltinCatalogues({ generate });
    const first = getTemplate('sb/30x30/1');
    expect(first?.slotCount).toBe(2);
    expect(getTemplate('sb/30x30/1')).toBe(first);
    expect(generate).toHaveBeenCalledTimes(1);
    expect(getTemplate('sb/30x30/9')).toBeUndefined();
  });
});

describe('offered layouts', () => {
  beforeEach(() => {
    installBuiltinCatalogues({
      templates: [1, 2, 3, 4].map((n) => row(`sm/30x30/${n}`, n, { size: '30x30' })),
    });
  });

  test('a library layout with 3 frames hides the built-in 3-frame layouts unless all are asked for', () => {
    registerLibraryTemplate(row('lib/3', 3, { size: '30x30', source: 'velmar' }));
    expect(templatesForSize('30x30').map((t) => t.id)).toEqual(['sm/30x30/1', 'sm/30x30/2', 'sm/30x30/4', 'lib/3']);
    expect(templatesForSize('30x30', true).map((t) => t.id)).toEqual([
      'sm/30x30/1',
      'sm/30x30/2',
      'sm/30x30/3',
      'sm/30x30/4',
      'lib/3',
    ]);
  });

  test('layouts for other sizes, covers and empty layouts are not offered', () => {
    registerLibraryTemplate(row('lib/other', 2, { size: '25x35' }));
    registerLibraryTemplate(row('lib/cover', 1, { size: '30x30', kind: 'cover' }));
    registerLibraryTemplate(layout('lib/empty', [], { size: '*' }));
    registerLibraryTemplate(row('lib/any', 5, { size: '*' }));
    expect(templatesForSize('30x30').map((t) => t.id)).toEqual([
      'sm/30x30/1',
      'sm/30x30/2',
      'sm/30x30/3',
      'sm/30x30/4',
      'lib/any',
    ]);
    expect(coverTemplates().map((t) => t.id)).toEqual(['lib/cover']);
  });

  test('a size without layouts of its own gets the smart set', () => {
    installBuiltinCatalogues({ smartBasicsFor: (size) => [row(`sm/${size}/1`, 2, { size })] });
    expect(templatesForSize('20x20').map((t) => t.id)).toEqual(['sm/20x20/1']);
    expect(getTemplate('sm/20x20/1')?.slotCount).toBe(2);
  });

  test.each([
    ['all', ['sm/30x30/1', 'sm/30x30/2', 'sm/30x30/3', 'sm/30x30/4', 'lib/5']],
    ['velmar', ['lib/5']],
    ['custom', ['sm/30x30/1', 'sm/30x30/2', 'sm/30x30/3', 'sm/30x30/4']],
  ])('preferred source %s', (source, want) => {
    registerLibraryTemplate(row('lib/5', 5, { size: '30x30', source: 'velmar' }));
    setPreferredSource(source);
    expect(suggestionTemplates('30x30').map((t) => t.id)).toEqual(want);
  });

  test.each([
    [[2, 4], 3, 2],
    [[2, 4], 5, 4],
    [[1, 3], 2, 1],
    [[], 3, 0],
  ])('nearest of %j to %i is %i', (counts, n, want) => {
    installBuiltinCatalogues({ templates: counts.map((c) => row(`sm/30x30/${c}`, c, { size: '30x30' })) });
    expect(availableSlotCounts('30x30')).toEqual(counts);
    expect(nearestSlotCount('30x30', n)).toBe(want);
  });

  test('next layout with the same count wraps around by id', () => {
    installBuiltinCatalogues({
      templates: [row('b', 2, { size: '30x30' }), row('a', 2, { size: '30x30' }), row('c', 2, { size: '30x30' }), row('d', 1, { size: '30x30' })],
    });
    expect(nextTemplateSameCount('30x30', 'a')?.id).toBe('b');
    expect(nextTemplateSameCount('30x30', 'c')?.id).toBe('a');
    expect(nextTemplateSameCount('30x30', 'd')?.id).toBe('d');
  });

  test('the most even layout has the least spread of frame sizes', () => {
    installBuiltinCatalogues({
      templates: [
        layout('uneven', [[0, 0, 0.7, 1], [0.7, 0, 0.3, 1]], { size: '30x30' }),
        layout('even', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]], { size: '30x30' }),
      ],
    });
    expect(equalTemplate('30x30', 2)?.id).toBe('even');
  });

  test('a random layout leaves out the excluded one when there is another', () => {
    installBuiltinCatalogues({ templates: [row('a', 2, { size: '30x30' }), row('b', 2, { size: '30x30' })] });
    expect(randomTemplate('30x30', 2, 'a', false, replay(0))?.id).toBe('b');
    expect(randomTemplate('30x30', 2, 'a', false, replay(0.99))?.id).toBe('b');
    expect(randomTemplate('30x30', 2, null, false, replay(0.99))?.id).toBe('b');
    expect(randomTemplate('30x30', 3, null, false, replay(0))).toBeUndefined();
  });

  test.each([
    ['*', '30x30', true],
    ['30x30', '30x30', true],
    ['25x35', '30x30', false],
    ['social', '1080x1080px', true],
    ['social', '20x30cm', false],
    [undefined, '30x30', true],
  ])('sizeFits(%j, %j)', (a, b, want) => {
    expect(sizeFits(a, b)).toBe(want);
  });
});

describe('custom layouts', () => {
  test('import adds only new entries with frames and keeps them', async () => {
    const store = new Map<string, string>();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    });
    store.set('pagemora2.customLayouts', JSON.stringify([row('c1', 1, { size: '30x30' })]));
    vi.resetModules();
    const m = await import('./model');
    expect(m.customTemplates().map((t) => [t.id, t.source])).toEqual([['c1', 'custom']]);
    expect(m.importCustomsJson('{"not":"a list"}')).toBe(0);
    expect(m.importCustomsJson('not json')).toBe(0);
    const added = m.importCustomsJson(JSON.stringify([row('c1', 2), row('c2', 2, { size: '30x30' }), { id: 'c3' }]));
    expect(added).toBe(1);
    expect(JSON.parse(store.get('pagemora2.customLayouts')!).map((t: { id: string }) => t.id)).toEqual(['c1', 'c2']);
    expect(m.templatesForSize('30x30').map((t) => t.id)).toEqual(['c1', 'c2']);
    expect(JSON.parse(m.customsJson())).toHaveLength(2);
    vi.unstubAllGlobals();
  });

  test('import without web storage still works in memory', () => {
    expect(importCustomsJson(JSON.stringify([row('mem', 1)]))).toBe(1);
  });
});

describe('layout files', () => {
  test('a frames-only file has no z-order when no frame key is listed, and all its elements are fg', () => {
    const t = templateFromJson('L1', 'Layout 1', {
      canvas: { w: 6000, h: 3000, ratioWH: 2 },
      photoSlots: [{ x: 0, y: 0, w: 0.5, h: 1, ratioWH: 1 }],
      elements: [
        { x: 0, y: 0, w: 0.1, h: 0.1, ratioWH: 1, src: 'L1__e0.png', band: 'bg' },
        { x: 0, y: 0, w: 0.1, h: 0.1, src: '' },
        { x: 0, y: 0, w: 'no', h: 0.1, src: 'L1__e2.png' },
      ],
      texts: [],
      zOrder: ['e0', 't0', 'x9'],
    });
    expect(t.zOrder).toBeUndefined();
    expect(t.elements).toEqual([expect.objectContaining({ src: 'L1__e0.png', band: 'fg', zKey: 'e0' })]);
    expect(t).toMatchObject({ id: 'L1', name: 'Layout 1', ratioWH: 2, slotCount: 1, source: 'velmar', bgHasText: false, canvasPx: { w: 6000, h: 3000 } });
  });

  test('bands follow the z-order rank, texts are cleaned and markers become carriage returns', () => {
    const t = templateFromJson(
      'L2',
      'L2',
      {
        canvas: { ratioWH: 1.5 },
        photoSlots: [
          { x: 0, y: 0, w: 0.5, h: 1, ratioWH: 0.75, shadow: { size: 10, spread: 20, distance: 5 } },
          { x: 0.5, y: 0, w: 0.5, h: 1, ratioWH: 0.75, shadow: { dx: 0, dy: 0 } },
        ],
        elements: [
          { x: 0, y: 0, w: 1, h: 1, src: 'a.png' },
          { x: 0, y: 0, w: 1, h: 1, src: 'b.png' },
          { x: 0, y: 0, w: 1, h: 1, src: 'c.png' },
        ],
        texts: [{ x: 0, y: 0, w: 1, h: 0.1, font: ' "\u201CPlayfair Display\u201D\' ', content: 'A\u0003B', runs: [{ text: 'A\u0003' }, { text: 'B' }] }],
        zOrder: ['e0', 's0', 'e1', 's1', 'e2', 't0'],
        kind: 'mockup',
      },
      'spread',
      'bg.jpg',
      '30x30',
    );
    expect(t.elements!.map((e) => e.band)).toEqual(['bg', 'fg', 'fg']);
    expect(t.texts![0].font).toBe('Playfair Display');
    expect(t.texts![0].content).toBe('A\rB');
    expect(t.texts![0].runs!.map((r) => r.text)).toEqual(['A\r', 'B']);
    expect(t.slots[0].shadow).toMatchObject({ blur: expect.closeTo(6.96, 10), grow: expect.closeTo(2, 10) });
    expect(t.slots[1].shadow).toBeUndefined();
    expect(t).toMatchObject({ ratioWH: 1.5, size: '30x30', kind: 'spread', bg: 'bg.jpg', mockup: true });
  });

  test.each([
    [{ size: 10, spread: 20, distance: 5 }, { dx: 2.5, dy: 4.330127018922194, blur: 6.96, grow: 2 }],
    [{ angle: 90, distance: 4, size: 0, opacity: 60, color: '#333' }, { dx: 0, dy: 4, blur: 0, opacity: 0.6, color: '#333' }],
    [{ dx: 1, dy: 2, blur: 3 }, { dx: 1, dy: 2, blur: 3 }],
    [{ dx: 0, dy: 0, blur: 0, grow: 0 }, undefined],
    [{ dx: Infinity, blur: 'x' }, undefined],
    [null, undefined],
  ])('shadow %j', (raw, want) => {
    const got = normalizeShadow(raw);
    if (!want) return expect(got).toBeUndefined();
    for (const [k, v] of Object.entries(want)) {
      if (typeof v === 'number') expect((got as unknown as Record<string, number>)[k]).toBeCloseTo(v, 9);
      else expect((got as unknown as Record<string, unknown>)[k]).toBe(v);
    }
    if (!('grow' in want)) expect(got).not.toHaveProperty('grow');
  });

  test('font clean-up keeps inner quotes', () => {
    expect(cleanFont("  'Dancing' Script'  ")).toBe("Dancing' Script");
  });
});

describe('categories', () => {
  test.each([
    ['Wedding 30x30', '30x30'],
    ['social 1080 × 1350 px', '1080x1350px'],
    ['social-stories', 'social'],
    ['misc', undefined],
  ])('categorySize(%j)', (c, want) => {
    expect(categorySize(c)).toBe(want);
  });

  test('size of a category and labels', () => {
    expect(templateSizeOfCategory('psc')).toBe('psc');
    expect(templateSizeOfCategory('misc')).toBe('*');
    expect(categoryLabel('layout-30x30')).toBe('Layout 30×30');
    expect(categoryLabel('wedding_day-two')).toBe('Wedding Day Two');
    expect(sortCategories(['social', 'b', 'psc', 'a', 'z'])).toEqual(['a', 'b', 'psc', 'social', 'z']);
  });
});

describe('geometry helpers', () => {
  test('crop cost pairs sorted aspects when there are as many as frames', () => {
    const t = layout('c', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]]);
    expect(nativeCropCost(t, '30x30', [1, 1])).toBeCloseTo(0, 10);
    expect(nativeCropCost(t, '30x30', [2, 1])).toBeCloseTo(Math.log(2) / 2, 10);
  });

  test('a rotated text with a box is drawn in its own axes', () => {
    const text = { x: 0, y: 0, w: 0.1, h: 0.1, rotDeg: 80, rotBox: { cx: 0.5, cy: 0.5, w: 0.2, h: 0.05 } };
    const upright = withRotBox(text, 2);
    expect(upright).toMatchObject({ w: 0.025, h: 0.4 });
    expect(upright.x).toBeCloseTo(0.4875, 10);
    const nearRight = { ...text, rotDeg: 90.5 };
    expect(withRotBox(nearRight, 2)).toBe(nearRight); // within 1 degree of a right angle: its own box
    const wrapped = { ...text, wrap: true };
    expect(withRotBox(wrapped, 2)).toBe(wrapped);
    const drawn = tplTextForDraw({ x: 0, y: 0, w: 1, h: 1, img: { x: 0, y: 0, w: 1, h: 1 }, runs: [{ text: 'a', leading: 0.1 }] }, 2);
    expect(drawn.runs).toEqual([{ text: 'a' }]);
  });
});
