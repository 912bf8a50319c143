import { afterEach, describe, expect, test } from 'vitest';
import type { ImageMeta, Spread } from '../model/document/types';
import type { LibraryItem } from '../stores/library/library';
import { installBuiltinCatalogues } from '../model/templates/builtins';
import { installBuiltins } from '../model/templates/catalogues';
import {
  builtinsOfTab,
  dockGroups,
  dockOrder,
  dockStage,
  libraryCandidates,
  photoAspectsOf,
  rankedCandidates,
  resetDockMemoForTests,
  shownBuiltins,
  spotsOf,
  type DockInput,
} from './dock';
import { countOf, nativeCropCost } from '../model/templates/model';
import { layout, row } from '../model/templates/testing';

const sp = (extra: Partial<Spread> = {}): Spread => ({ id: 's', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], ...extra });
const photo = (id: string, ratio: number): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width: 100, height: 100 / ratio, ratio, capturedAt: '', thumb: '', isBw: false, stamp: '' });
const item = (id: string, category: string, slotCount: number): LibraryItem => ({ id, name: id, category, slotCount, jsonPath: `/lib/${id}.json`, thumbPath: '' }) as LibraryItem;
const input = (over: Partial<DockInput> = {}): DockInput => ({ size: '30x30', spread: sp(), spots: 0, anyCount: false, aspects: [], ...over });

afterEach(() => {
  installBuiltinCatalogues(null);
  resetDockMemoForTests();
});

describe('the spread as the dock sees it', () => {
  test('a 3-frame layout with one frame deleted and one extra frame has 3 spots', () => {
    const s = sp({ deletedSlots: [1], slotRects: { '3': { x: 0, y: 0, w: 0.1, h: 0.1 }, '0': { x: 0, y: 0, w: 0.5, h: 1 } } });
    expect(spotsOf(s, 3)).toBe(3);
    expect(spotsOf(sp({ deletedSlots: [0, 1] }), 1)).toBe(0);
  });

  test('photo aspects come from usable frames only, layout frames first, then extra ones', () => {
    const images = new Map([photo('a', 1.5), photo('b', 0.66), photo('c', 1), photo('d', 0.8)].map((p) => [p.id, p]));
    const s = sp({ imageIds: ['a', 'b', '', 'd', 'c'], deletedSlots: [1], slotRects: { '4': { x: 0, y: 0, w: 0.1, h: 0.1 } } });
    expect(photoAspectsOf(s, 4, images)).toEqual([1.5, 0.8, 1]);
  });

  test.each([
    ['a two-page spread', '30x30', sp(), false, null, false],
    ['with any count, page layouts on the right page', '30x30', sp(), true, 'r', false],
    ['a one-page cover', '30x30', sp({ isCover: true, pages: 1 }), false, 'c1', true],
    ['a two-page cover', '30x30', sp({ isCover: true }), false, 'c2', true],
    ['a psc page', '30x30', sp({ templateId: 'me/PSC/x' }), false, 'r', true],
    ['a single-page size', '1080x1350px', sp(), true, null, true],
  ] as const)('%s', (_, size, spread, anyCount, stage, onePage) => {
    expect(dockStage({ size, spread, anyCount })).toEqual({ stage, onePage });
  });
});

describe('built-in candidates', () => {
  test('exact mode lists only layouts of the spread\'s count; any count lists every count', () => {
    installBuiltins();
    const exact = shownBuiltins(input({ spots: 3 }));
    expect(exact.length).toBeGreaterThan(5);
    expect(exact.every((t) => countOf(t) === 3)).toBe(true);
    const any = shownBuiltins(input({ spots: 3, anyCount: true }));
    expect(new Set(any.map(countOf)).size).toBeGreaterThan(4);
    // Layouts of the spread's count still lead, then page layouts are on offer too.
    expect(countOf(any[0]!)).toBe(3);
    expect(any.some((t) => t.id.startsWith('sb/30x30/r/'))).toBe(true);
  });

  test('without photos the built-ins stay in ranked order, fewer frames first, without crop filtering', () => {
    installBuiltins();
    const ranked = rankedCandidates(input());
    expect(shownBuiltins(input())).toBe(ranked);
    const counts = ranked.map(countOf);
    expect(counts).toEqual([...counts].sort((a, b) => a - b));
  });

  test('with two portraits and no 2-frame layout within the crop limit, the 8 least cropping are shown', () => {
    // Ten 2-frame layouts of wide frames, each wider than the last.
    const wide = Array.from({ length: 10 }, (_, k) =>
      layout(`w${k}`, [[0, 0, 0.5, 0.3 - k * 0.02], [0.5, 0, 0.5, 0.3 - k * 0.02]], { size: '30x30' }),
    );
    installBuiltinCatalogues({ templates: wide });
    const i = input({ spots: 2, aspects: [2 / 3, 2 / 3] });
    const shown = shownBuiltins(i);
    expect(shown.map((t) => t.id)).toEqual(['w0', 'w1', 'w2', 'w3', 'w4', 'w5', 'w6', 'w7']);
    const costs = shown.map((t) => nativeCropCost(t, '30x30', i.aspects));
    expect(costs).toEqual([...costs].sort((a, b) => a - b));
  });

  test('photos keep only the layouts that crop them little when enough remain', () => {
    const fits = Array.from({ length: 6 }, (_, k) => layout(`p${k}`, [[0.1 + k * 0.01, 0, 0.33, 1]], { size: '30x30' }));
    installBuiltinCatalogues({ templates: [...fits, layout('band', [[0, 0.4, 1, 0.2]], { size: '30x30' })] });
    expect(shownBuiltins(input({ spots: 1, aspects: [2 / 3] })).map((t) => t.id).sort()).toEqual(['p0', 'p1', 'p2', 'p3', 'p4', 'p5']);
  });

  test('tabs: all shows every built-in, basic and custom their own source, the library tab none', () => {
    const list = [row('b', 2), row('c', 2, { source: 'custom' })];
    expect(builtinsOfTab(list, 'all')).toEqual(list);
    expect(builtinsOfTab(list, 'basic').map((t) => t.id)).toEqual(['b']);
    expect(builtinsOfTab(list, 'custom').map((t) => t.id)).toEqual(['c']);
    expect(builtinsOfTab(list, 'velmar')).toEqual([]);
  });
});

describe('library layouts in the dock', () => {
  const items = [item('a', 'Wedding', 2), item('b', 'cover-30x30', 1), item('c', 'Bìa cưới', 2), item('d', 'Wedding', 3), item('e', 'BIA', 3)];

  test('a cover is offered only cover categories, other spreads only the others', () => {
    expect(libraryCandidates(items, input({ spread: sp({ isCover: true }), anyCount: true })).map((l) => l.id)).toEqual(['b', 'c', 'e']);
    expect(libraryCandidates(items, input({ anyCount: true })).map((l) => l.id)).toEqual(['a', 'd']);
  });

  test('exact mode keeps the spread\'s count', () => {
    expect(libraryCandidates(items, input({ spots: 3 })).map((l) => l.id)).toEqual(['d']);
  });

  test('favourites first in favourite order, then featured by rank, then built-ins, then the rest', () => {
    const lib = [item('x', 'W', 2), item('y', 'W', 2), item('z', 'W', 2), item('f', 'W', 2)];
    const rank = (id: string) => (id === 'z' ? 1 : undefined);
    const order = dockOrder([row('b1', 2)], lib, ['f', 'y'], rank).map((d) => d.v.id);
    expect(order).toEqual(['f', 'y', 'z', 'b1', 'x']);
  });

  test('outside exact mode the row is grouped by frame count, keeping the order within a count', () => {
    const rowItems = dockOrder([row('b3', 3), row('b1', 1)], [item('l3', 'W', 3), item('l1', 'W', 1)], ['l3'], () => undefined);
    expect(dockGroups(rowItems, false).map((g) => [g.n, g.items.map((d) => d.v.id)])).toEqual([
      [1, ['b1', 'l1']],
      [3, ['l3', 'b3']],
    ]);
    expect(dockGroups(rowItems, true)).toHaveLength(1);
  });
});
