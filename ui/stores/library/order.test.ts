// The "New" rule reads dates as local time: the tests pin the time zone.
process.env.TZ = 'Asia/Ho_Chi_Minh';
import { describe, expect, it } from 'vitest';
import { groupRuns, isNewItem, mergeByAdded, orderByTier, stableSortBy } from './order';

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

describe('isNewItem', () => {
  it.each([
    ['two weeks back at midnight', '2025-03-01', local(2025, 3, 15), true],
    ['a minute past two weeks', '2025-03-01', local(2025, 3, 15, 0, 1), false],
    ['today', '2025-03-15', local(2025, 3, 15, 12), true],
    ['one day ahead', '2025-03-16', local(2025, 3, 15), true],
    ['two days ahead', '2025-03-17', local(2025, 3, 15), false],
    ['a time of day counts', '2025-03-01T10:30', local(2025, 3, 15, 10, 30), true],
    ['a time of day, a minute late', '2025-03-01T10:30', local(2025, 3, 15, 10, 31), false],
    ['an unpadded date', '2025-3-1', local(2025, 3, 2), false],
    ['no date', null, local(2025, 3, 2), false],
    ['not a date', 'soon', local(2025, 3, 2), false],
  ])('%s', (_name, added, now, want) => {
    expect(isNewItem(added, now)).toBe(want);
  });

  it('reads the date in the local time zone, not in UTC', () => {
    // Midnight of 1 March in UTC+7 is 17:00 on 28 February in UTC.
    const fourteenDaysLater = Date.UTC(2025, 2, 14, 17, 0);
    expect(isNewItem('2025-03-01', fourteenDaysLater)).toBe(true);
    expect(isNewItem('2025-03-01', fourteenDaysLater + 60_000)).toBe(false);
  });

  it('takes another window of days', () => {
    expect(isNewItem('2025-03-01', local(2025, 3, 4), 2)).toBe(false);
    expect(isNewItem('2025-03-01', local(2025, 3, 3), 2)).toBe(true);
  });
});

describe('mergeByAdded', () => {
  const L = (id: string, added?: string) => ({ id, added });
  it.each([
    ['a design dated like a layout goes first', [L('l1', '2025-01-02')], [L('d1', '2025-01-02')], ['d1', 'l1']],
    ['newer layouts go before older designs', [L('l1', '2025-02-01'), L('l2', '2025-01-01')], [L('d1', '2025-01-15')], ['l1', 'd1', 'l2']],
    ['an undated design goes before undated layouts', [L('l1'), L('l2')], [L('d1')], ['d1', 'l1', 'l2']],
    ['an undated design goes after dated layouts', [L('l1', '2025-01-01')], [L('d1')], ['l1', 'd1']],
    ['no layouts', [], [L('d1'), L('d2')], ['d1', 'd2']],
    ['no designs', [L('l1'), L('l2')], [], ['l1', 'l2']],
  ])('%s', (_name, layouts, designs, want) => {
    const merged = mergeByAdded(layouts, designs);
    expect(merged.map((e) => e.v.id)).toEqual(want);
    expect(merged.every((e) => (e.t === 'design') === e.v.id.startsWith('d'))).toBe(true);
  });
});

describe('orderByTier', () => {
  const items = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
  const ranks: Record<string, number> = { c: 2, e: 1, g: 1 };
  const fresh = new Set(['b', 'f']);
  const order = (favs: string[]) =>
    orderByTier(items, (x) => x, favs, (id) => ranks[id], (x) => fresh.has(x));

  it('puts favourites first, then new items, then featured by rank, then the rest', () => {
    expect(order(['d'])).toEqual(['d', 'b', 'f', 'e', 'g', 'c', 'a']);
  });

  it('orders favourites by their place in the favourite list, newest mark first', () => {
    expect(order(['g', 'a', 'zz'])).toEqual(['g', 'a', 'b', 'f', 'e', 'c', 'd']);
  });

  it('a favourite that is also new or featured stays in the favourite tier', () => {
    expect(order(['f', 'e']).slice(0, 2)).toEqual(['f', 'e']);
  });
});

describe('stableSortBy and groupRuns', () => {
  it('sorts by the key, keeping ties in order', () => {
    const list = [{ n: 2, id: 'a' }, { n: 1, id: 'b' }, { n: 2, id: 'c' }, { n: 1, id: 'd' }];
    expect(stableSortBy(list, (x) => x.n).map((x) => x.id)).toEqual(['b', 'd', 'a', 'c']);
  });

  it('groups consecutive runs only', () => {
    const runs = groupRuns([1, 1, 2, 1], (x) => x);
    expect(runs).toEqual([
      { n: 1, items: [1, 1] },
      { n: 2, items: [2] },
      { n: 1, items: [1] },
    ]);
  });
});
