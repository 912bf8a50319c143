import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { BASIC_RATIO, coverLayouts, olderBasics, OLDER_BASIC_NAMES, split } from './basics';
import { installBuiltinCatalogues } from './builtins';
import { signatureOf } from './catalogueKit';
import { builtinCatalogues, installBuiltins, smartBasicsFor, socialBasicsForStage } from './catalogues';
import { basicTemplatesFor, getTemplate, templatesForSize } from './model';
import { generatePages } from './pageGenerator';
import { MOODBOARDS, PAGE_DESIGNS } from './pageDesigns';
import { generateSpreads } from './spreadGenerator';
import type { Template } from './types';

const numberOf = (t: Template) => Number(t.id.split('/').pop());
/** Every name starts with its photo count ("3 · …"). */
const leadingCount = (t: Template) => Number(/^(\d+)/.exec(t.name)?.[1]);
const inside = (t: Template) => t.slots.every((s) => s.w > 0 && s.h > 0 && s.x >= -1e-9 && s.y >= -1e-9 && s.x + s.w <= 1 + 1e-9 && s.y + s.h <= 1 + 1e-9);
const near = (a: number, b: number) => Math.abs(a - b) < 1e-9;
const frameOf = (t: Template | undefined, i = 0) => {
  const s = t!.slots[i]!;
  return [s.x, s.y, s.w, s.h];
};

describe('spread generator', () => {
  const list = generateSpreads(2, '30x30');

  test('aspect 2 gives 219 layouts numbered in creation order, each frame inside the spread and as many as its name says', () => {
    expect(list).toHaveLength(219);
    expect(list.map(numberOf)).toEqual(Array.from({ length: 219 }, (_, i) => i + 1));
    expect(list.filter((t) => !inside(t)).map((t) => t.id)).toEqual([]);
    expect(list.filter((t) => leadingCount(t) !== t.slotCount).map((t) => t.id)).toEqual([]);
    expect(list.every((t) => t.source === 'basic' && t.kind === 'spread' && t.ratioWH === 2 && t.texts?.length === 0)).toBe(true);
  });

  test('a mirrored row is followed by its mirror image across the spread', () => {
    const [a, b] = [list[0]!, list[1]!];
    expect(a.name).toBe('1 · tràn trang');
    expect(b.name).toBe('1 · tràn trang (đảo)');
    expect(frameOf(a)).toEqual([0, 0, 0.5, 1]);
    expect(frameOf(b)).toEqual([0.5, 0, 0.5, 1]);
    expect(frameOf(list[2])).toEqual([0, 0, 1, 1]);
  });

  test.each([
    // photo(0, p, 1): the usable height 0.94, 2:3 wide, centred on the left page
    ['sm/30x30/4', [0.03 + (0.44 - 0.94 / 3) / 2, 0.03, 0.94 / 3, 0.94]],
    // photo(0, l, 0.5): 0.5 high, 3:2 wide
    ['sm/30x30/10', [0.25 - 0.375 / 2, 0.25, 0.375, 0.5]],
    // spreadRow(l, 2, top, 0.32): the row sits on the top margin
    ['sm/30x30/89', [0.5 - 0.24, 0.03, 0.24, 0.32]],
  ])('%s is placed by the rules', (id, want) => {
    const got = frameOf(list.find((t) => t.id === id));
    got.forEach((v, i) => expect(v).toBeCloseTo(want[i]!, 9));
  });

  test("each frame's real aspect is its share of the spread times the spread's aspect", () => {
    const t = list.find((x) => x.id === 'sm/30x30/4')!;
    expect(t.slots[0]!.ratioWH).toBeCloseTo(2 / 3, 9);
    const wide = generateSpreads(50 / 35, '25x35').find((x) => x.name === '1 · ngang giữa')!;
    expect(wide.slots[0]!.ratioWH).toBeCloseTo(1.5, 9);
  });

  test('a block wider than its page shrinks to the usable width', () => {
    // bigStack(s, l 0.6, 3, l) at a narrow spread aspect must still fit 0.94
    const t = generateSpreads(1, 'x').find((x) => x.name === '4 · ngang lớn + 3 chồng sát')!;
    const right = Math.max(...t.slots.map((s) => s.x + s.w));
    const left = Math.min(...t.slots.map((s) => s.x));
    expect(right - left).toBeCloseTo(0.94, 9);
  });
});

describe('the album layouts', () => {
  beforeEach(installBuiltins);
  afterEach(() => installBuiltinCatalogues(null));

  test('30x30 and 25x35 offer their own de-duplicated lists; a dropped layout keeps the numbers of the others', () => {
    const t = builtinCatalogues().templates;
    const own = t.filter((x) => x.size === '30x30');
    expect(own.length).toBeLessThan(219);
    expect(new Set(own.map(signatureOf)).size).toBe(own.length);
    // Every dropped id repeats the frames of an earlier one.
    const all = generateSpreads(2, '30x30');
    const kept = new Set(own.map((x) => x.id));
    for (const d of all.filter((x) => !kept.has(x.id)))
      expect(own.some((k) => numberOf(k) < numberOf(d) && signatureOf(k) === signatureOf(d))).toBe(true);
    expect(t.filter((x) => x.size === '25x35').length).toBeGreaterThan(150);
    expect(t.filter((x) => x.size !== '30x30' && x.size !== '25x35')).toEqual([]);
  });

  test('other sizes get their generated set on demand, also when looked up by id first', () => {
    expect(getTemplate('sm/25x38/5')?.size).toBe('25x38');
    expect(templatesForSize('25x38').some((x) => x.id === 'sm/25x38/5')).toBe(true);
    expect(smartBasicsFor('abc')).toEqual([]);
    expect(templatesForSize('1080x1350px')[0]?.id).toBe('ss/1080x1350px/1');
  });

  test('the older basics are found by id but never offered', () => {
    expect(getTemplate('basic/tr-n-trang-1')?.name).toBe('Tràn trang');
    expect(templatesForSize('30x30', true).some((x) => x.id.startsWith('basic/'))).toBe(false);
  });

  test('basic layouts for a cover are the cover page layouts and the covers, by frame count, page layouts first among equals', () => {
    const cover = basicTemplatesFor('30x30', 2);
    expect(cover).toHaveLength(36 + 5);
    expect(cover.map((x) => x.slotCount)).toEqual(cover.map((x) => x.slotCount).sort((a, b) => a - b));
    const twos = cover.filter((x) => x.slotCount === 2).map((x) => x.id);
    expect(twos).toEqual(['sb/30x30/c2/2', 'sb/30x30/c2/5', 'cover/b-a-i-2']);
    expect(basicTemplatesFor('1080x1080px', 1).every((x) => x.id.startsWith('cover/'))).toBe(true);
    const spreads = basicTemplatesFor('30x30').map((x) => x.slotCount);
    expect(spreads).toEqual([...spreads].sort((a, b) => a - b));
  });
});

describe('single-page generator', () => {
  const list = generatePages(1080 / 1350, '1080x1350px');
  const fam = (p: string) => list.filter((t) => t.id.startsWith(`${p}/`));

  test('families in order with one running number: 40 generated, 7 grids, 10 moodboards, then the 36 page layouts by their own number', () => {
    expect(fam('ss').map(numberOf)).toEqual(Array.from({ length: 40 }, (_, i) => i + 1));
    expect(fam('sf').map(numberOf)).toEqual([41, 42, 43, 44, 45, 46, 47]);
    expect(fam('sc').map(numberOf)).toEqual(Array.from({ length: 10 }, (_, i) => i + 48));
    expect(fam('sb').map(numberOf)).toEqual(Array.from({ length: 36 }, (_, i) => i + 1));
    expect(list.filter((t) => !inside(t)).map((t) => t.id)).toEqual([]);
    expect(list.filter((t) => leadingCount(t) && leadingCount(t) !== t.slotCount && !t.id.startsWith('sb/')).map((t) => t.id)).toEqual([]);
  });

  test('margins are equal in real length: 0.04 across, 0.04 × aspect down', () => {
    const e = 1080 / 1350;
    const top = fam('ss').find((t) => t.name === '1 · ngang sát trên')!;
    expect(top.slots[0]!.y).toBeCloseTo(0.04 * e, 9);
    const full = fam('sf')[0]!;
    expect(full.slots.map((s) => [s.w, s.h])).toEqual([[0.5, 0.5], [0.5, 0.5], [0.5, 0.5], [0.5, 0.5]]);
  });

  test('moodboards have their photo counts; the seventh is two frames side by side, fitted into the page', () => {
    expect(MOODBOARDS.map((m) => m.frames.length)).toEqual([15, 8, 8, 13, 5, 4, 2, 2, 8, 5]);
    const seventh = generatePages(2 / 3, '20x30cm').find((t) => t.id === 'sc/20x30cm/54')!;
    expect(seventh.slots.map((s) => [s.x, s.y, s.w, s.h].map((v) => Math.round(v * 100)))).toEqual([[2, 18, 47, 47], [50, 18, 47, 47]]);
    // on a wider page the 2:3 board is as high as the page and centred
    const wide = generatePages(1, '30x30cm').find((t) => t.id === 'sc/30x30cm/54')!;
    expect(wide.slots[0]!.x).toBeCloseTo((1 - 2 / 3) / 2 + 0.02 * (2 / 3), 9);
    expect(wide.slots[0]!.h).toBeCloseTo(0.47, 9);
  });

  test('page layouts: numbers, photo counts and the telling rows', () => {
    const counts = [4, 2, 4, 20, 2, 8, 8, 5, 4, 8, 13, 9, 8, 6, 3, 7, 12, 7, 15, 10, 12, 9, 6, 11, 6, 12, 6, 6, 6, 6, 15, 8, 8, 9, 5, 7];
    expect(PAGE_DESIGNS.map((d) => d.number)).toEqual(counts.map((_, i) => i + 1));
    expect(PAGE_DESIGNS.map((d) => d.frames.length)).toEqual(counts);
    expect(PAGE_DESIGNS[0]!.frames.map((f) => f.x)).toEqual([0.075, 0.2875, 0.5, 0.7125]);
    const grid = PAGE_DESIGNS[3]!.frames;
    expect(grid.every((f) => near(f.w, 0.2) && near(f.h, 0.25))).toBe(true);
    expect(PAGE_DESIGNS.filter((d) => d.frames.some((f) => f.x < -1e-9 || f.y < -1e-9 || f.x + f.w > 1 + 1e-9 || f.y + f.h > 1 + 1e-9))).toEqual([]);
  });

  test.each([
    ['1080x1350px', 1080 / 1350, true, 0],
    ['1080x1920px', 1080 / 1920, false, (1 - 1080 / 1920 / 0.8) / 2],
  ])('a 4:5 page layout on %s: fit %s, letterboxed from y %d', (size, e, fit, y0) => {
    const t = generatePages(e, size).find((x) => x.id === `sb/${size}/1`)!;
    expect(t.pageFit).toBe(fit);
    expect(t.slots[0]!.y).toBeCloseTo(y0 + 0.26 * (fit ? 1 : e / 0.8), 9);
    expect(t.slots[0]!.x).toBeCloseTo(0.075, 9);
  });
});

describe('page layouts on a two-page stage', () => {
  test('none for a single-page size', () => {
    expect(socialBasicsForStage('1080x1080px', 'r')).toEqual([]);
  });

  test('on the right page of a spread or a two-page cover, on the page itself for a one-page cover', () => {
    const r = socialBasicsForStage('25x35', 'r');
    expect(r).toHaveLength(36);
    expect(r[0]!.id).toBe('sb/25x35/r/1');
    expect(r.every((t) => t.kind === 'spread' && t.slots.every((s) => s.x >= 0.5 - 1e-9) && near(t.ratioWH, 50 / 35))).toBe(true);
    expect(socialBasicsForStage('25x35', 'c2').every((t) => t.kind === 'cover')).toBe(true);
    const c1 = socialBasicsForStage('25x35', 'c1');
    expect(near(c1[0]!.ratioWH, 25 / 35)).toBe(true);
    expect(c1[0]!.slots[0]!.x).toBeLessThan(0.5);
    // 25 × 35 is within 3 % of no drawn shape; 3:4 pages are
    expect(socialBasicsForStage('30x40', 'r').filter((t) => t.pageFit).map(numberOf)).toEqual([23, 27, 32]);
  });

  test('an id of a stage not yet made is generated on look-up', () => {
    installBuiltins();
    expect(getTemplate('sb/30x45/r/7')?.slotCount).toBe(8);
    installBuiltinCatalogues(null);
  });
});

describe('covers and older basics', () => {
  test('five covers with slug ids, drawn at 1.43', () => {
    const c = coverLayouts();
    expect(c.map((t) => t.id)).toEqual(['cover/b-a-tr-n-1', 'cover/b-a-gi-a-1', 'cover/b-a-d-i-ch-a-ti-u--1', 'cover/m-t-tr-c-ph-i-b-a-m--1', 'cover/b-a-i-2']);
    expect(c.every((t) => t.kind === 'cover' && t.size === '*' && t.ratioWH === BASIC_RATIO)).toBe(true);
    expect(c[4]!.slots[0]!.ratioWH).toBeCloseTo((0.42 / 0.72) * 1.43, 9);
  });

  test('the split helper and the telling rows', () => {
    expect(split(2).map(([a, b]) => [a, b].map((v) => Math.round(v * 1000) / 1000))).toEqual([[0.05, 0.44], [0.51, 0.44]]);
    const b = olderBasics();
    const named = (n: string) => b.find((t) => t.name === n)!;
    expect(frameOf(named('Tràn trang'))).toEqual([0, 0, 1, 1]);
    expect(frameOf(named('Trung tâm'))).toEqual([0.18, 0.1, 0.64, 0.8]);
    expect(named('Hai trang đôi').slots.map((s) => [s.x, s.y, s.w, s.h])).toEqual([[0.03, 0.06, 0.44, 0.88], [0.53, 0.06, 0.44, 0.88]]);
    expect(named('Lưới 2×2').slots.map((s) => [s.x, s.y].map((v) => Math.round(v * 100)))).toEqual([[5, 5], [51, 5], [5, 51], [51, 51]]);
    expect(OLDER_BASIC_NAMES).toHaveLength(51);
  });

  test('after de-duplication only a single frame, more than four, or frames covering 0.4 are kept', () => {
    const b = olderBasics();
    const cover = (t: Template) => t.slots.reduce((s, f) => s + f.w * f.h, 0);
    expect(b.filter((t) => !(t.slotCount <= 1 || t.slotCount > 4 || cover(t) >= 0.4))).toEqual([]);
    expect(new Set(b.map(signatureOf)).size).toBe(b.length);
    const family = b.filter((t) => /^basic\/bx\d\d$/.test(t.id));
    expect(family.every((t) => t.slotCount >= 2 && t.slotCount <= 4)).toBe(true);
  });
});
