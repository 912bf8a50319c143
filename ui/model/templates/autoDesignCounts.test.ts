import { afterEach, describe, expect, test } from 'vitest';
import type { ImageMeta } from '../document/types';
import { installBuiltinCatalogues } from './builtins';
import { installBuiltins } from './catalogues';
import { chosenCount, perSpread, photoCounts, sliderValue, spreadBounds, spreadsUsed } from './autoDesignCounts';
import { row } from './testing';

const photo = (id: string): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width: 3, height: 2, ratio: 1.5, capturedAt: '', thumb: '', isBw: false, stamp: '' });

afterEach(() => installBuiltinCatalogues(null));

describe('Auto Design dialog counts', () => {
  test('100 photos, automatic: up to 8 a spread, 13 to 100 spreads, the slider at 29', () => {
    const per = perSpread(100, true, [3, 4]);
    expect(per).toEqual([1, 8]);
    const b = spreadBounds(100, per);
    expect(b).toEqual({ fewest: 13, most: 100 });
    expect(sliderValue(100, b, null)).toBe(29);
    expect(spreadsUsed(29, 100, null, '30x30')).toBe(29);
  });

  test('range 3–4 with 10 photos: one possible count, 3 spreads', () => {
    installBuiltins();
    const b = spreadBounds(10, perSpread(10, false, [3, 4]));
    expect(b).toEqual({ fewest: 3, most: 3 });
    expect(sliderValue(10, b, null)).toBe(3);
    expect(spreadsUsed(3, 10, [3, 4], '30x30')).toBe(3);
  });

  test.each([
    ['no photos', 0, [1, 8], null, { fewest: 1, most: 1 }, 1],
    ['a user value above the bounds is clamped', 20, [4, 5], 9, { fewest: 4, most: 5 }, 5],
    ['a user value below the bounds is clamped', 20, [4, 5], 1, { fewest: 4, most: 5 }, 4],
    ['a handful of photos still gives one spread', 1, [1, 1], null, { fewest: 1, most: 1 }, 1],
  ] as const)('%s', (_, n, per, user, bounds, value) => {
    const b = spreadBounds(n, [...per]);
    expect(b).toEqual(bounds);
    expect(sliderValue(n, b, user)).toBe(value);
  });

  test('the spread count moves to the nearest one at which the photos split exactly', () => {
    // Only 2- and 5-photo layouts: 9 photos split as 2 + 2 + 5 (3 spreads), never in 4.
    installBuiltinCatalogues({ templates: [row('two', 2, { size: '30x30' }), row('five', 5, { size: '30x30' })] });
    expect(spreadsUsed(4, 9, [2, 5], '30x30')).toBe(3);
    expect(spreadsUsed(3, 9, [2, 5], '30x30')).toBe(3);
    // No offered count in the range: the slider value stands.
    expect(spreadsUsed(4, 9, [3, 4], '30x30')).toBe(4);
  });

  test('rejected photos never count, also when selected; no selection counts all', () => {
    const images = ['a', 'b', 'c', 'd'].map(photo);
    const photoMeta = { a: { rejected: true, rating: 5 }, b: { rating: 2 } };
    expect(photoCounts({ images, photoMeta, selectedPhotos: ['a', 'c'] })).toEqual({ all: 3, starred: 1, selected: 1 });
    expect(chosenCount({ images, photoMeta, selectedPhotos: ['a', 'c'] }, 'selected')).toBe(1);
    expect(chosenCount({ images, photoMeta, selectedPhotos: [] }, 'selected')).toBe(3);
    expect(chosenCount({ images, photoMeta, selectedPhotos: [] }, 'starred')).toBe(1);
  });
});
