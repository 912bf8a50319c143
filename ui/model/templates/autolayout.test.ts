import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import {
  assignPhotosToSlots,
  designBySpreadCount,
  layoutByDensity,
  linkFrames,
  naturalCompare,
  ratioClass,
  shareSpreads,
  sortPhotos,
  splitIntoGroups,
  type PlanPhoto,
} from './autolayout';
import { installBuiltinCatalogues } from './builtins';
import { getTemplate } from './model';
import { layout, replay, row } from './testing';

const SIZE = '30x30';

function offer(counts: number[]) {
  installBuiltinCatalogues({ templates: counts.map((n) => row(`sm/${SIZE}/${n}`, n, { size: SIZE })) });
}

function photos(n: number, start = '2026-06-01 10:00:00', stepMin = 1): PlanPhoto[] {
  const t0 = Date.parse(start.replace(' ', 'T'));
  return Array.from({ length: n }, (_, i) => {
    const d = new Date(t0 + i * stepMin * 60_000);
    const pad = (v: number) => String(v).padStart(2, '0');
    const at = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    return { id: `p${i}`, name: `IMG_${i}.jpg`, ratio: 1.5, capturedAt: at };
  });
}

const counts = (plan: { imageIds: string[] }[]) => plan.map((s) => s.imageIds.filter(Boolean).length);

afterEach(() => installBuiltinCatalogues(null));

describe('ordering', () => {
  test('names compare digit runs as numbers; dates compare as text', () => {
    expect(['IMG_10', 'IMG_2', 'IMG_1'].sort(naturalCompare)).toEqual(['IMG_1', 'IMG_2', 'IMG_10']);
    const list = [
      { id: 'b', name: 'b', ratio: 1, capturedAt: '2026-01-02 00:00:00' },
      { id: 'a', name: 'a', ratio: 1, capturedAt: '2026-01-01 23:59:59' },
    ];
    expect(sortPhotos(list).map((p) => p.id)).toEqual(['a', 'b']);
    expect(sortPhotos(list, 'name').map((p) => p.id)).toEqual(['a', 'b']);
  });

  test.each([
    [1.16, 'L'],
    [1.15, 'S'],
    [0.87, 'S'],
    [0.86, 'P'],
    [undefined, 'S'],
  ])('ratio class of %s is %s', (r, c) => {
    expect(ratioClass(r)).toBe(c);
  });
});

describe('layoutByDensity', () => {
  test.each([
    [50, [false, true, false, true]],
    [0, [false, false, false, false]],
  ])('full bleed %i%% gives a single-photo spread every second round', (pct, singles) => {
    offer([1, 2, 3, 4]);
    const plan = layoutByDensity(SIZE, photos(40), { density: 'can', fullBleedPct: pct, random: replay(0.99) });
    expect(plan.slice(0, 4).map((s) => s.imageIds.length === 1)).toEqual(singles);
  });

  test('a dense album on a size offering at most 4 frames uses 4', () => {
    offer([1, 2, 3, 4]);
    expect(counts(layoutByDensity(SIZE, photos(8), { density: 'day', random: replay(0) }))).toEqual([4, 4]);
  });

  test('with 5 photos a drawn 4 comes first; the last photo gets the count nearest 1', () => {
    offer([1, 3, 4]);
    const plan = layoutByDensity(SIZE, photos(5), { density: 'can', random: replay(0.99) });
    expect(counts(plan)).toEqual([4, 1]);
    expect(plan.flatMap((s) => s.imageIds).sort()).toEqual(['p0', 'p1', 'p2', 'p3', 'p4']);
  });

  test('a five-star photo opens the next spread', () => {
    offer([1, 2, 3, 4]);
    const plan = layoutByDensity(SIZE, photos(8), { density: 'can', random: replay(0.99), starsHero: true, ratings: { p2: 5 } });
    expect(counts(plan)[0]).toBe(2);
    expect(plan[1].imageIds).toContain('p2');
  });

  test('photos without a layout of their count are left out', () => {
    offer([2]);
    expect(counts(layoutByDensity(SIZE, photos(3), { density: 'thua', random: replay(0) }))).toEqual([2]);
  });
});

describe('designBySpreadCount', () => {
  beforeEach(() => offer([1, 2, 3, 4, 5, 6, 7, 8]));

  test('10 photos in 3 spreads give 3, 4, 3', () => {
    const plan = designBySpreadCount(SIZE, photos(10), { spreads: 3, range: [1, 8], random: replay(0) });
    expect(counts(plan)).toEqual([3, 4, 3]);
    expect(plan.map((s) => s.templateId)).toEqual(['sm/30x30/3', 'sm/30x30/4', 'sm/30x30/3']);
  });

  test('an empty list gives an empty plan; the target is clamped to the photos', () => {
    expect(designBySpreadCount(SIZE, [], { spreads: 3 })).toEqual([]);
    expect(counts(designBySpreadCount(SIZE, photos(2), { spreads: 9, random: replay(0) }))).toEqual([1, 1]);
  });

  test('time groups split at a gap of 20 minutes and 1 second, not at exactly 20 minutes', () => {
    const list = [
      { id: 'a', name: 'a', ratio: 1, capturedAt: '2026-06-01 10:00:00' },
      { id: 'b', name: 'b', ratio: 1, capturedAt: '2026-06-01 10:20:00' },
      { id: 'c', name: 'c', ratio: 1, capturedAt: '2026-06-01 10:40:01' },
      { id: 'd', name: 'd', ratio: 1, capturedAt: '2026-06-02 10:40:02', isBw: true },
    ];
    expect(splitIntoGroups(list, { timeBlocks: true }).map((g) => g.map((p) => p.id))).toEqual([['a', 'b'], ['c'], ['d']]);
    expect(splitIntoGroups(list, { metadata: true }).map((g) => g.map((p) => p.id))).toEqual([['a', 'b', 'c'], ['d']]);
    expect(splitIntoGroups(list, { blackWhite: true }).map((g) => g.map((p) => p.id))).toEqual([['a', 'b', 'c'], ['d']]);
  });

  test.each([
    [[5, 5, 5], 2, null],
    [[6, 2], 4, [3, 1]],
    [[1, 9], 5, [1, 4]],
    [[0], 3, null],
  ])('sharing %j over %i spreads gives %j', (sizes, n, want) => {
    expect(shareSpreads(sizes, n)).toEqual(want);
  });

  test('time groups each get their share of the spreads', () => {
    const morning = photos(6, '2026-06-01 09:00:00');
    const evening = photos(2, '2026-06-01 18:00:00').map((p, i) => ({ ...p, id: `e${i}`, name: `E${i}` }));
    const plan = designBySpreadCount(SIZE, [...morning, ...evening], { spreads: 4, grouping: { timeBlocks: true }, random: replay(0) });
    expect(counts(plan)).toEqual([2, 2, 2, 2]);
    expect(plan[3].imageIds.filter(Boolean).sort()).toEqual(['e0', 'e1']);
  });

  test('the exact partition merges a group too small to fill any spread', () => {
    offer([3, 4, 5, 6, 7, 8]);
    const day1 = photos(2, '2026-06-01 10:00:00');
    const day2 = photos(6, '2026-06-02 10:00:00').map((p, i) => ({ ...p, id: `d${i}`, name: `D${i}` }));
    const plan = designBySpreadCount(SIZE, [...day1, ...day2], {
      spreads: 2,
      smart: false,
      grouping: { metadata: true },
      range: [3, 8],
      random: replay(0),
    });
    expect(counts(plan)).toEqual([4, 4]);
  });

  test('the exact partition finds the nearest feasible spread count', () => {
    offer([4]);
    // 12 photos in spreads of exactly 4 cannot make 2 spreads: 3 it is.
    expect(counts(designBySpreadCount(SIZE, photos(12), { spreads: 2, smart: false, random: replay(0) }))).toEqual([4, 4, 4]);
  });

  test('a spread with two five-star photos hands one to the nearest spread without one', () => {
    const plan = designBySpreadCount(SIZE, photos(6), {
      spreads: 2,
      range: [3, 3],
      starsHero: true,
      ratings: { p0: 5, p1: 5 },
      random: replay(0),
    });
    const heroesIn = plan.map((s) => s.imageIds.filter((id) => id === 'p0' || id === 'p1').length);
    expect(heroesIn).toEqual([1, 1]);
  });

  test('reuse penalties spread the choice over the layouts of a count', () => {
    installBuiltinCatalogues({ templates: [row('a', 2, { size: SIZE }), row('b', 2, { size: SIZE })] });
    const low = designBySpreadCount(SIZE, photos(8), { spreads: 4, reuse: 'low', random: replay(0) });
    expect(low.map((s) => s.templateId)).toEqual(['a', 'b', 'a', 'b']);
    const high = designBySpreadCount(SIZE, photos(8), { spreads: 4, reuse: 'high', random: replay(0) });
    expect(high.map((s) => s.templateId)).toEqual(['a', 'a', 'a', 'a']);
  });
});

describe('assignPhotosToSlots', () => {
  // One wide big frame over two smaller ones.
  const t = layout('big', [
    [0, 0, 1, 0.6],
    [0, 0.6, 0.5, 0.4],
    [0.5, 0.6, 0.5, 0.4],
  ]);
  const list: PlanPhoto[] = [
    { id: 'A', name: 'A', ratio: 1.5, capturedAt: '' },
    { id: 'B', name: 'B', ratio: 2, capturedAt: '' },
    { id: 'C', name: 'C', ratio: 0.7, capturedAt: '' },
  ];

  test.each([
    [4, ['A', 'B', 'C']],
    [3, ['B', 'A', 'C']],
    [0, ['B', 'A', 'C']],
  ])('with A rated %i stars the frames hold %j', (stars, want) => {
    expect(assignPhotosToSlots(t, list, { A: stars })).toEqual(want);
  });

  test('surplus frames stay empty and surplus photos are not placed', () => {
    expect(assignPhotosToSlots(t, list.slice(0, 1))).toEqual(['A', '', '']);
    expect(assignPhotosToSlots(row('one', 1), list)).toEqual(['B']);
  });
});

describe('linkFrames', () => {
  const frames = [
    { x: 0, y: 0, w: 0.49, h: 1 },
    { x: 0.5, y: 0, w: 0.5, h: 1 },
  ];

  test('a change to a drawn frame beyond the layout leaves the rectangles alone', () => {
    const old = { 5: { x: 0.1, y: 0.1, w: 0.2, h: 0.2 } };
    const next = { 5: { x: 0.2, y: 0.1, w: 0.2, h: 0.2 } };
    expect(linkFrames(frames, old, next, 2)).toBe(next);
  });

  test.each([
    ['disabled', true, []],
    ['deleted neighbour', false, [1]],
  ])('%s', (_, disabled, deleted) => {
    const next = { 0: { x: 0, y: 0, w: 0.4, h: 1 } };
    const got = linkFrames(frames, undefined, next, 2, deleted as number[], disabled as boolean);
    expect(got).toEqual(next);
  });

  test('the other frames get whole rectangles with small gaps closed against fixed ones', () => {
    const old = { 0: { x: 0, y: 0, w: 0.485, h: 1 } };
    const next = { 0: { x: 0, y: 0, w: 0.4, h: 1 } };
    const got = linkFrames(frames, old, next, 2)!;
    expect(got[0]).toEqual(next[0]);
    expect(got[1].x).toBeCloseTo(0.485, 10);
    expect(got[1].w).toBeCloseTo(0.515, 10);
    expect(got[1]).toMatchObject({ y: 0, h: 1 });
  });

  test('a partial new rectangle keeps its own values over the laid-out ones', () => {
    const next = { 0: { x: 0, y: 0, w: 0.4, h: 1 }, 1: { rotDeg: 5 } };
    const got = linkFrames(frames, {}, next, 2)!;
    expect(got[1]).toEqual({ x: 0.495, y: 0, w: 0.505, h: 1, rotDeg: 5 });
  });
});

test('planned layouts are the ones the model knows', () => {
  offer([2]);
  const plan = designBySpreadCount(SIZE, photos(4), { spreads: 2, random: replay(0) });
  expect(plan.every((s) => getTemplate(s.templateId))).toBe(true);
});
