import { afterEach, describe, expect, test, vi } from 'vitest';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../templates/model';
import { layout } from '../templates/testing';
import type { Template } from '../templates/types';
import { ID_TIME, newId } from './ids';
import {
  completeTf,
  dropDesignLayers,
  exchangeSlotImages,
  gapPtToMargin,
  insertAbove,
  marginToPt,
  moveKeyInOrder,
  newSpread,
  normalizeSpread,
  orderKeys,
  pageSideFor,
  pagesOf,
  recenterReratioed,
  repairUnderPhotoOrder,
  resolveSpreadBg,
  retargetPageSide,
  selectedKeyOf,
  spreadLabel,
  stageAspectOf,
  stageCmOf,
  stampDesign,
  syncTemplateElements,
  tidyLayerRefs,
  tplTextAsAdded,
  visibleImageIds,
  zKeysOf,
} from './model';
import { CUSTOM_FACTORY_SETTINGS, DEFAULT_SETTINGS } from './settings';
import type { ElementLayer, SelectionState, Spread } from './types';

afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
});

const spread = (patch: Partial<Spread> = {}): Spread => ({ ...newSpread(), ...patch });
const el = (id: string, patch: Partial<ElementLayer> = {}): ElementLayer => ({ id, elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1, ...patch });
const inline = (id: string, extra: Partial<Template> = {}) =>
  registerLibraryTemplate(
    layout(id, [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]], {
      source: 'velmar',
      texts: [{ x: 0.1, y: 0.1, w: 0.3, h: 0.1 }],
      elements: [
        { src: 'data:image/png;base64,AA', x: 0, y: 0, w: 1, h: 1, band: 'bg', zKey: 'e0' },
        { src: 'data:image/png;base64,BB', x: 0.4, y: 0.4, w: 0.2, h: 0.1, band: 'fg', zKey: 'e1' },
      ],
      ...extra,
    }),
  );

describe('ids and settings', () => {
  test.each(['sp', 'el', 'tx', 'ty', 'gr', 'ds', 'at'] as const)('%s ids: prefix, load time, counter', (prefix) => {
    const a = newId(prefix);
    const b = newId(prefix);
    expect(a).toMatch(new RegExp(`^${prefix}_${ID_TIME}[0-9a-z]+$`));
    expect(parseInt(b.slice(prefix.length + 1 + ID_TIME.length), 36)).toBe(parseInt(a.slice(prefix.length + 1 + ID_TIME.length), 36) + 1);
  });

  test('defaults', () => {
    expect(DEFAULT_SETTINGS).toEqual({ dpi: 300, trimMm: 0, safeMm: 0, borderPt: 0, borderColor: '#ffffff', gapPt: 8, layoutSource: 'all' });
    expect(CUSTOM_FACTORY_SETTINGS).toEqual(DEFAULT_SETTINGS);
    expect(newSpread(0.02)).toMatchObject({ templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], margin: 0.02 });
  });

  test('custom defaults overlay the factory copy and survive a broken entry', async () => {
    const store = new Map<string, string>();
    vi.stubGlobal('localStorage', { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) });
    const { loadCustomDefaults, saveCustomDefaults } = await import('./settings');
    expect(loadCustomDefaults()).toEqual(DEFAULT_SETTINGS);
    saveCustomDefaults({ ...DEFAULT_SETTINGS, dpi: 600 });
    expect(loadCustomDefaults().dpi).toBe(600);
    store.set('pagemora2.customDefaults', '{broken');
    expect(loadCustomDefaults()).toEqual(DEFAULT_SETTINGS);
    vi.unstubAllGlobals();
  });
});

describe('reading a spread', () => {
  test.each([
    [spread(), 2, '30x30', 2],
    [spread(), 0.7, '30x30', 1],
    [spread(), undefined, '30x30', 2],
    [spread({ tplPage: 'left' }), 0.7, '30x30', 2],
    [spread({ tplPage: 'left' }), 2, '20x30cm', 1],
    [spread({ isCover: true, pages: 1 }), 2, '30x30', 1],
    [spread({ isCover: true }), 0.5, '30x30', 2],
  ])('pagesOf %#', (s, ratio, size, want) => {
    expect(pagesOf(s, ratio, size)).toBe(want);
  });

  test('labels count spreads after the cover', () => {
    const withCover = [spread({ isCover: true }), spread(), spread()];
    expect([0, 1, 2].map((i) => spreadLabel(withCover, i))).toEqual(['Cover', 'Spread 1', 'Spread 2']);
    expect(spreadLabel([spread()], 0)).toBe('Spread 1');
    expect(spreadLabel(withCover, 1, (t) => (t === 'Spread {n}' ? 'Trang {n}' : t))).toBe('Trang 1');
  });

  test.each([
    [8, '30x30', (8 * 2.54) / (72 * 30)],
    [500, '30x30', 0.05],
    [0, '30x30', 0],
    [8, null, 0],
  ])('gapPtToMargin(%s, %s)', (gap, size, want) => {
    expect(gapPtToMargin(gap, size)).toBeCloseTo(want, 12);
  });

  test('gap of 8 pt on 30x30 is about 0.009407; margin 0.05 on 25x35 is 50 pt', () => {
    expect(gapPtToMargin(8, '30x30')).toBeCloseTo(0.009407, 6);
    expect(marginToPt(0.05, '25x35')).toBe(50);
    expect(marginToPt(0, '25x35')).toBe(0);
  });

  test('stage size and aspect', () => {
    registerLibraryTemplate(layout('portrait', [[0, 0, 1, 1]], { ratioWH: 0.7 }));
    expect(stageCmOf(spread(), '25x35')).toEqual({ w: 50, h: 35 });
    expect(stageCmOf(spread({ templateId: 'portrait' }), '25x35')).toEqual({ w: 25, h: 35 });
    expect(stageCmOf(spread(), null)).toBeNull();
    expect(stageAspectOf(spread({ templateId: 'portrait' }), null)).toBe(0.7);
    expect(stageAspectOf(spread(), '30x30')).toBe(2);
  });

  test('visible photos skip deleted, hidden and empty frames and include drawn ones', () => {
    registerLibraryTemplate(layout('three', [[0, 0, 0.3, 1], [0.3, 0, 0.3, 1], [0.6, 0, 0.4, 1]]));
    const s = spread({
      templateId: 'three',
      imageIds: ['a', 'b', '', 'd', 'e'],
      deletedSlots: [1],
      hidden: ['s3'],
      slotRects: { 4: { x: 0, y: 0, w: 0.1, h: 0.1 } },
    });
    expect(visibleImageIds(s)).toEqual(['a', 'e']);
  });

  test('background falls back to the album colour', () => {
    expect(resolveSpreadBg(spread(), '#123456')).toEqual({ color: '#123456', colorB: '#123456', split: false, opacity: 1, noise: 0 });
    expect(resolveSpreadBg(spread({ bg: { color: '#000000', split: true, noise: 0.2 } }), '#fff')).toEqual({
      color: '#000000',
      colorB: '#000000',
      split: true,
      opacity: 1,
      noise: 0.2,
    });
  });
});

describe('layer order', () => {
  test('orderKeys keeps known keys in order, then the rest of the defaults', () => {
    expect(orderKeys(['e1', 's0', 'x9'], ['s0', 's1', 'e1'])).toEqual(['e1', 's0', 's1']);
    expect(orderKeys(undefined, ['s0', 's1'])).toEqual(['s0', 's1']);
  });

  test.each([
    [['s0', 's1', 't0'], ['t0'], 's0', ['s0', 't0', 's1']],
    [['s0', 's1', 't0'], ['t0'], 'zz', ['s0', 's1', 't0']],
    [['s0', 's1', 't0'], ['s0', 't0'], 's0', ['s1', 's0', 't0']],
    [['s0', 's1'], ['e1'], null, ['s0', 's1', 'e1']],
  ])('insertAbove(%j, %j, %j)', (order, keys, ref, want) => {
    expect(insertAbove(order, keys, ref)).toEqual(want);
  });

  test.each([
    ['front', ['b', 'c', 'a']],
    ['back', ['a', 'b', 'c']],
    ['forward', ['b', 'a', 'c']],
    ['backward', ['a', 'b', 'c']],
  ] as const)('moving a %s', (how, want) => {
    expect(moveKeyInOrder(['a', 'b', 'c'], 'a', how)).toEqual(want);
  });

  test('the default order without a layout z-order', () => {
    const s = spread({
      deletedSlots: [1],
      elements: [el('u', { underPhotos: true }), el('l', { fromTemplate: 'L' }), el('user')],
      addedTexts: [{ id: 'x', content: '', x: 0, y: 0, sizeFrac: 0.03 }],
      typos: [{ id: 'y', typoId: 'p', x: 0, y: 0, w: 0.1 }],
    });
    expect(zKeysOf(s, 3, 2)).toEqual(['eu', 's0', 's2', 'el', 't0', 't1', 'ax', 'yy', 'euser']);
  });

  test('the default order follows the layout z-order', () => {
    registerLibraryTemplate(layout('Z', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]], { zOrder: ['e0', 's1', 't0', 's0', 'e1'] }));
    const s = spread({
      templateId: 'Z',
      elements: [
        el('a', { fromTemplate: 'Z', tplKey: 'e1' }),
        el('b', { fromTemplate: 'Z', tplKey: 'e0', underPhotos: true }),
        el('c', { fromTemplate: 'Z', underPhotos: true }),
        el('d', { fromTemplate: 'Z' }),
        el('user'),
      ],
    });
    // ranks: s1 1, t0 2, s0 3, e1 4; eb 0; ec -1; ed 3.7; t1 last
    expect(zKeysOf(s, 3, 2)).toEqual(['ec', 'eb', 's1', 't0', 's0', 's2', 'ed', 'ea', 't1', 'euser']);
  });

  test('the selection key: single selections in their order, the highest of a multi-selection', () => {
    const base: SelectionState = {
      spreads: [spread({ zOrder: ['s0', 'eE', 's1'] })],
      currentIndex: 0,
      size: '30x30',
      selectedSlot: 1,
      selectedText: null,
      selectedTypo: null,
      selectedElement: 'E',
      multiSel: [],
    };
    expect(selectedKeyOf(base)).toBe('eE');
    expect(selectedKeyOf({ ...base, selectedText: { kind: 'tpl', index: 2 } })).toBe('t2');
    expect(selectedKeyOf({ ...base, selectedText: { kind: 'added', id: 'q' } })).toBe('aq');
    expect(selectedKeyOf({ ...base, selectedElement: null, selectedTypo: 'T' })).toBe('yT');
    expect(selectedKeyOf({ ...base, selectedElement: null })).toBe('s1');
    expect(selectedKeyOf({ ...base, multiSel: ['s1', 's0', 'eE'] })).toBe('s1');
    expect(selectedKeyOf({ ...base, selectedSlot: null, selectedElement: null })).toBeNull();
  });
});

describe('keeping a spread consistent', () => {
  test('completeTf fills non-finite values once per input object', () => {
    const ok = { zoom: 2, panX: 0, panY: 0.5 };
    expect(completeTf(ok)).toBe(ok);
    const broken = { zoom: NaN, panX: 0.2, fit: 'contain' } as never;
    const done = completeTf(broken);
    expect(done).toEqual({ zoom: 1, panX: 0.2, panY: 0, fit: 'contain' });
    expect(completeTf(broken)).toBe(done);
  });

  test('normalisation of an older spread', () => {
    const raw = { id: 'sp_1', templateId: 'L', tplPage: 'left', imageIds: ['a'], transforms: { 0: { zoom: 1 } }, textEdits: {}, addedTexts: [] } as unknown as Spread;
    const n = normalizeSpread(raw);
    expect(n).toMatchObject({ tplOnePage: 'L', typos: [], elements: [], hidden: [], deletedSlots: [] });
    expect(n.transforms[0]).toEqual({ zoom: 1, panX: 0, panY: 0 });
    expect(raw).not.toHaveProperty('tplOnePage');
    const clean = normalizeSpread(n);
    expect(clean).toBe(n);
  });

  test.each([
    ['under-photo layout elements above the first frame go to the bottom', ['s0', 'ea', 'eb', 't0'], ['ea', 'eb', 's0', 't0']],
    ['loose layout elements above the first text go just below it', ['ea', 's0', 't0', 'ec'], ['ea', 's0', 'ec', 't0']],
    ['nothing to repair', ['ea', 's0', 'ec', 't0'], null],
  ])('%s', (_, order, want) => {
    const s = spread({
      zOrder: order,
      elements: [el('a', { fromTemplate: 'L', underPhotos: true }), el('b', { fromTemplate: 'L', underPhotos: true }), el('c', { fromTemplate: 'L' })],
    });
    const out = repairUnderPhotoOrder(s);
    if (!want) expect(out).toBe(s);
    else expect(out.zOrder).toEqual(want);
  });

  test('syncing a spread whose layout is not loaded leaves its elements alone', () => {
    const s = spread({ templateId: 'not-loaded', elements: [el('old', { fromTemplate: 'before' })], elementsFrom: 'before' });
    expect(syncTemplateElements(s, '30x30')).toBe(s);
    const stub = registerLibraryTemplate({ ...layout('stub', [[0, 0, 1, 1]]), stub: true });
    expect(syncTemplateElements({ ...s, templateId: stub.id }, '30x30').elements).toEqual(s.elements);
  });

  test('syncing builds the layout elements and keeps the user elements first', () => {
    inline('L');
    const s = spread({ templateId: 'L', elements: [el('mine'), el('old', { fromTemplate: 'before' })] });
    const out = syncTemplateElements(s, '30x30');
    expect(out.elementsFrom).toBe('L');
    expect(out.elements!.map((e) => [e.id === 'mine' ? 'mine' : 'new', e.fromTemplate, !!e.underPhotos])).toEqual([
      ['mine', undefined, false],
      ['new', 'L', true],
      ['new', 'L', false],
    ]);
    expect(out.elements![2]).toMatchObject({ x: 0.4, y: 0.4, w: 0.2, ratioWH: 4, opacity: 1, elementId: '' });
    expect(syncTemplateElements(out, '30x30')).toBe(out);
  });

  test('syncing a spread with an order puts new under-photo elements at the bottom and others below the first text', () => {
    inline('L');
    const s = spread({ templateId: 'L', zOrder: ['eold', 's0', 's1', 't0', 'emine'], elements: [el('mine'), el('old', { fromTemplate: 'x' })] });
    const out = syncTemplateElements(s, '30x30');
    const [under, over] = out.elements!.slice(1).map((e) => `e${e.id}`);
    expect(out.zOrder).toEqual([under, 's0', 's1', over, 't0', 'emine']);
  });

  test("syncing with the layout's own order puts new under-photo elements in that order", () => {
    inline('Z', {
      zOrder: ['e1', 'e0', 's0', 's1', 't0'],
      elements: [
        { src: 'data:image/png;base64,AA', x: 0, y: 0, w: 1, h: 1, band: 'bg', zKey: 'e0' },
        { src: 'data:image/png;base64,BB', x: 0, y: 0, w: 1, h: 1, band: 'bg', zKey: 'e1' },
      ],
    });
    const out = syncTemplateElements(spread({ templateId: 'Z', zOrder: ['s0', 's1', 't0'] }), '30x30');
    const [e0, e1] = out.elements!.map((e) => `e${e.id}`);
    expect(out.zOrder).toEqual([e1, e0, 's0', 's1', 't0']);
  });

  test('only elementsFrom is set when the elements already came from the layout', () => {
    inline('L');
    const s = spread({ templateId: 'L', elements: [el('x', { fromTemplate: 'L' })] });
    expect(syncTemplateElements(s, '30x30')).toEqual({ ...s, elementsFrom: 'L' });
  });

  test('changing the layout removes the previous design layers but keeps the user own texts', () => {
    const before = stampDesign(
      spread({
        templateId: 'A',
        addedTexts: [{ id: 'd', content: 'design', x: 0, y: 0, sizeFrac: 0.03 }],
        elements: [el('de'), el('lay', { fromTemplate: 'A' })],
      }),
      'ds_1',
    );
    expect(before.elements![1]).not.toHaveProperty('fromDesign');
    const after: Spread = {
      ...before,
      templateId: 'B',
      addedTexts: [...before.addedTexts, { id: 'u', content: 'mine', x: 0, y: 0, sizeFrac: 0.03 }],
      zOrder: ['s0', 'ad', 'au', 'ede'],
      hidden: ['ad'],
      groups: [{ id: 'g1', name: 'g', keys: ['ad', 'ede'] }, { id: 'g2', name: 'h', keys: ['au', 'ad'] }],
    };
    const out = dropDesignLayers(before, after);
    expect(out.addedTexts.map((t) => t.id)).toEqual(['u']);
    expect(out.elements!.map((e) => e.id)).toEqual(['lay']);
    expect(out.zOrder).toEqual(['s0', 'au']);
    expect(out.hidden).toEqual([]);
    expect(out.groups).toEqual([{ id: 'g2', name: 'h', keys: ['au'] }]);
    const same = { ...before, imageIds: ['x'] };
    expect(dropDesignLayers(before, same)).toBe(same);
  });

  test('tidying drops clip and fx entries of layers that are gone', () => {
    registerLibraryTemplate(layout('T', [[0, 0, 1, 1]], { texts: [{ x: 0, y: 0, w: 1, h: 0.1 }] }));
    const s = spread({ templateId: 'T', elements: [el('a')], clip: ['ea', 'egone'], fx: { egone: {}, s5: {} } });
    const out = tidyLayerRefs(null, s);
    expect(out.clip).toEqual(['ea']);
    expect(out).not.toHaveProperty('fx');
    const kept = tidyLayerRefs(null, { ...s, clip: ['ea'], fx: { s0: { stroke: 1 } } });
    expect(kept.fx).toEqual({ s0: { stroke: 1 } });
  });

  test('tidying with an unknown layout keeps frame and text keys; a changed layout drops them', () => {
    const s = spread({ templateId: 'unknown', fx: { s3: {}, t1: {} } });
    expect(tidyLayerRefs(null, s)).toBe(s);
    const prev = spread({ templateId: 'other', fx: { s3: {} } });
    expect(tidyLayerRefs(prev, s)).not.toHaveProperty('fx');
  });

  test('tidying drops all clipping when the order was reset, and gives styled layout texts an edit', () => {
    registerLibraryTemplate(layout('T', [[0, 0, 1, 1]], { texts: [{ x: 0, y: 0, w: 1, h: 0.1 }] }));
    const prev = spread({ templateId: 'T', elements: [el('a')], zOrder: ['s0', 'ea'], clip: ['ea'] });
    expect(tidyLayerRefs(prev, { ...prev, zOrder: undefined })).not.toHaveProperty('clip');
    const styled = tidyLayerRefs(null, spread({ templateId: 'T', fx: { t0: { glow: 1 } } }));
    expect(styled.textEdits).toEqual({ 0: {} });
  });

  test('tidying drops a clipped layer whose base went away', () => {
    const prev = spread({ elements: [el('base'), el('top')], zOrder: ['ebase', 'etop'], clip: ['etop'] });
    const next = { ...prev, elements: [el('top')], zOrder: ['etop'] };
    expect(tidyLayerRefs(prev, next)).not.toHaveProperty('clip');
  });
});

describe('layout texts, swaps and page sides', () => {
  test('a layout text becomes an added text with its edit applied', () => {
    const t = tplTextAsAdded(
      { x: 0.1, y: 0.2, w: 0.3, h: 0.2, content: 'Line 1\rLine 2', font: 'Lora', rotDeg: 5, runs: [{ text: 'x' }] },
      { dx: 0.05, sizeScale: 2, rotDeg: 10, color: '#ff0000' },
    );
    expect(t).toMatchObject({
      content: 'Line 1\nLine 2',
      font: 'Lora',
      color: '#ff0000',
      align: 'center',
      valign: 'top',
      tracking: 0,
      lineHeight: 1.12,
      opacity: 1,
      boxW: 0.3,
      rotDeg: 15,
      scaleX: 1,
      scaleY: 1,
      runs: [{ text: 'x' }],
    });
    expect(t.x).toBeCloseTo(0.15, 12);
    expect(t.sizeFrac).toBeCloseTo((0.2 / 2) * 0.86 * 2, 12);
    expect(t.id).toMatch(/^tx_/);
    expect(tplTextAsAdded({ x: 0, y: 0, w: 1, h: 1, runs: [{ text: 'x' }] }, { content: 'new' })).not.toHaveProperty('runs');
  });

  test('swapping photos between frames resets their crop and respects content locks', () => {
    const a = spread({ imageIds: ['p1', 'p2'], transforms: { 0: { zoom: 2, panX: 0.3, panY: 0, rot: 90 } } });
    const b = spread({ imageIds: [] });
    const list = [a, b];
    const out = exchangeSlotImages(list, { spread: 0, slot: 0 }, { spread: 1, slot: 2 })!;
    expect(out[0].imageIds).toEqual(['', 'p2']);
    expect(out[0].transforms[0]).toEqual({ zoom: 1, panX: 0, panY: 0, rot: 90 });
    expect(out[1].imageIds).toEqual(['', '', 'p1']);
    expect(exchangeSlotImages(list, { spread: 0, slot: 0 }, { spread: 0, slot: 0 })).toBeNull();
    expect(exchangeSlotImages(list, { spread: 1, slot: 0 }, { spread: 0, slot: 0 })).toBeNull();
    const locked = [{ ...a, locks: { s1: { content: true } } }];
    expect(exchangeSlotImages(locked, { spread: 0, slot: 0 }, { spread: 0, slot: 1 })).toBeNull();
    const inOne = exchangeSlotImages([a], { spread: 0, slot: 0 }, { spread: 0, slot: 1 })!;
    expect(inOne[0].imageIds).toEqual(['p2', 'p1']);
  });

  test('re-ratioed photos are recentred; untouched spreads keep their identity', () => {
    const a = spread({ imageIds: ['p1'], transforms: { 0: { zoom: 2, panX: 0.3, panY: 0.1 } } });
    const b = spread({ imageIds: ['p2'], transforms: { 0: { zoom: 2, panX: 0.3, panY: 0.1 } }, bgImageId: 'p1', bgTransform: { zoom: 2, x: 0.2, y: 0 } });
    const out = recenterReratioed([a, b], ['p1']);
    expect(out[0].transforms[0]).toEqual({ zoom: 2, panX: 0, panY: 0 });
    expect(out[1].transforms).toBe(b.transforms);
    expect(out[1].bgTransform).toEqual({ zoom: 2, x: 0, y: 0 });
    const list = [a];
    expect(recenterReratioed(list, ['nobody'])).toBe(list);
  });

  test('page sides for one-page layouts', () => {
    const portrait = layout('p', [[0, 0, 1, 1]], { ratioWH: 0.7 });
    const wide = layout('w', [[0, 0, 1, 1]], { ratioWH: 1.43 });
    expect(pageSideFor(spread(), portrait, '25x35')).toBe('right');
    expect(pageSideFor(spread(), portrait, '25x35', 'left')).toBe('left');
    expect(pageSideFor(spread(), wide, '25x35')).toBeUndefined();
    expect(pageSideFor(spread(), portrait, '20x30cm')).toBeUndefined();
    expect(pageSideFor(spread({ isCover: true, pages: 1 }), portrait, '25x35')).toBeUndefined();
    const s = spread({ tplPage: 'left', tplOnePage: 'x' });
    expect(retargetPageSide(s, portrait, '25x35')).toMatchObject({ tplPage: 'left' });
    expect(retargetPageSide(s, portrait, '25x35')).not.toHaveProperty('tplOnePage');
    expect(retargetPageSide(s, wide, '25x35')).not.toHaveProperty('tplPage');
  });
});
