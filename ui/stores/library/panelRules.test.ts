import { describe, expect, it } from 'vitest';
import {
  BASIC,
  albumCategories,
  albumCategoryOrder,
  categoryLabel,
  categoryRows,
  designCategories,
  gridColumns,
  placeNewItem,
  presetFilter,
  readThumbSize,
  rowSpan,
  shownCategory,
  warmIdsFor,
} from './panelRules';
import { designRow } from './testing';

const tr = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k: string) => String(values?.[k] ?? ''));
const cats = (...names: string[]) => names.map((category) => ({ category }));

describe('thumbnail size and grid', () => {
  it.each([
    [null, 5],
    ['9', 6],
    ['x', 5],
    ['-3', 1],
    ['0', 5],
    ['3', 3],
  ])('a stored %s reads as %i', (stored, want) => {
    expect(readThumbSize(stored)).toBe(want);
  });

  it('shows 7 minus the size columns, and spans each cell over 4 px rows with a gap', () => {
    expect([gridColumns(6), gridColumns(1)]).toEqual([1, 6]);
    expect([rowSpan(0), rowSpan(94), rowSpan(95)]).toEqual([2, 25, 26]);
  });
});

describe('categories', () => {
  it('puts reportage just before the first social category, or last', () => {
    expect(albumCategoryOrder(['psc', 'album-a', 'social'])).toEqual(['album-a', 'psc', 'social']);
    expect(albumCategoryOrder(['psc', 'b', 'a'])).toEqual(['a', 'b', 'psc']);
  });

  it('lists the album tab\'s categories without mockups, empty ones as "khac", then the built-in layouts', () => {
    expect(albumCategories(cats('layout-25x35', 'Mockup', ''), cats('cover-25x35'))).toEqual(['cover-25x35', 'khac', 'layout-25x35', BASIC]);
  });

  it('orders design size groups with the two album shapes first and other sizes last', () => {
    const d = (size: string | null, kind: 'album' | 'page' = 'album') => designRow(`d${size}`, { size, kind });
    expect(designCategories([d('40x30'), d(null), d('30x30'), d('20x20'), d('25x35', 'page')])).toEqual(['25x35', '30x30', '20x20', '40x30', 'other']);
  });

  it('hides the older social presets while the layouts have social categories', () => {
    const typo = (category: string, added: string | null) => ({ category, added });
    const withSocial = presetFilter(cats('Social-1080'));
    expect(withSocial(typo('social', '2026-09-26'))).toBe(false);
    expect(withSocial(typo('SOCIAL', '2026-09-27'))).toBe(true);
    expect(withSocial(typo('social-x', null))).toBe(true);
    expect(presetFilter(cats('layout'))(typo('social', '2026-09-26'))).toBe(true);
  });

  it.each([
    ['the requested one when listed', 'b', ['a', 'b'], '25x35', false, 'b'],
    ['the cover of the album size on a cover', 'x', ['layout-25x35', 'cover-25x35', 'layout-30x30'], '25x35', true, 'cover-25x35'],
    ['an inner category of the size elsewhere', 'x', ['cover-25x35', 'layout-25x35'], '25x35', false, 'layout-25x35'],
    ['any category of the size', 'x', ['a', 'bìa 30x30'], '30x30', false, 'bìa 30x30'],
    ['a social category for a social size', 'x', ['a', 'social'], '1080x1080px', false, 'social'],
    ['the first without an album', 'x', ['a', 'b'], null, false, 'a'],
    ['nothing without categories', 'x', [], '25x35', false, ''],
  ])('shows %s', (_name, requested, list, size, cover, want) => {
    expect(shownCategory(requested, list, size, cover)).toBe(want);
  });

  it.each([
    [BASIC, 'album', 'Basic'],
    ['psc', 'album', 'Reportage'],
    ['social', 'typo', 'Social media'],
    ['layout_25 x 35', 'album', 'Album 25×35'],
    ['Cover-30x30', 'mine', 'Cover 30×30'],
    ['vn', 'typo', 'Vietnamese'],
    ['item', 'element', 'Ornaments'],
    ['hoa-cuoi__dep', 'element', 'Hoa Cuoi Dep'],
    ['other', 'design', 'Other sizes'],
    ['25x35', 'design', '25x35'],
  ] as const)('%s on the %s tab reads %s', (cat, tab, want) => {
    expect(categoryLabel(cat, tab, tr)).toBe(want);
  });

  it('shows no buttons for one category and two rows for cover and layout categories', () => {
    expect(categoryRows(['a'], 'album')).toEqual([]);
    expect(categoryRows(['cover-25x35', 'psc', 'layout-25x35', 'social'], 'album')).toEqual([
      ['cover-25x35', 'layout-25x35'],
      ['psc', 'social'],
    ]);
    expect(categoryRows(['layout-25x35', 'psc', 'typo'], 'mine')).toEqual([['layout-25x35'], ['psc', 'typo']]);
    expect(categoryRows(['a', 'b'], 'typo')).toEqual([['a', 'b']]);
  });
});

describe('placing a new item', () => {
  it('cascades clicks down the same centred column and stops at the bottom', () => {
    const w = 0.2;
    const spread = { elements: [] as Array<{ x: number }> };
    const ys: number[] = [];
    for (let i = 0; i < 3; i++) {
      const p = placeNewItem(w, 1, spread, 2);
      ys.push(p.y);
      spread.elements.push({ x: p.x });
    }
    expect(placeNewItem(w, 1, spread, 2).x).toBeCloseTo(0.4, 12);
    expect(ys[1]! - ys[0]!).toBeCloseTo(0.04, 12);
    expect(ys[2]! - ys[0]!).toBeCloseTo(0.08, 12);
    for (let i = 0; i < 20; i++) spread.elements.push({ x: 0.4 });
    expect(placeNewItem(w, 1, spread, 2).y).toBeCloseTo(0.6, 12);
  });

  it('without a page goes to 0.4 down; without a ratio the item counts as 0.2 high', () => {
    const p = placeNewItem(0.32, 2, undefined, 2);
    expect([p.x, p.y].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([0.34, 0.4]);
    expect(placeNewItem(0.2, 0, {}, 2).y).toBeCloseTo(0.4, 12);
  });

  it('fetches ahead up to 12 favourites of the kind, then the first 4 shown', () => {
    const favs = Array.from({ length: 15 }, (_, i) => `a/${i}`).concat(['me/x']);
    const ids = warmIdsFor(favs, (id) => !id.startsWith('me/'), ['b/1', 'b/2', 'b/3', 'b/4', 'b/5']);
    expect(ids).toHaveLength(16);
    expect(ids.slice(11)).toEqual(['a/11', 'b/1', 'b/2', 'b/3', 'b/4']);
  });
});
