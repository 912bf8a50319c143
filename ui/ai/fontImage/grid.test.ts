import { describe, expect, it } from 'vitest';
import { alphaInk, cropInk, gridRows, gridScore, inkBox, inkGrid, sameIndex, GRID_COLS } from './grid';

/** RGBA pixels of w × h from a painter of [r, g, b, a]. */
function paint(w: number, h: number, px: (x: number, y: number) => [number, number, number, number]): Uint8ClampedArray {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) d.set(px(x, y), (y * w + x) * 4);
  return d;
}

/** A bar glyph: dark strokes at the given columns on light paper. */
const strokes = (w: number, h: number, on: (x: number, y: number) => boolean) =>
  paint(w, h, (x, y) => (on(x, y) ? [20, 20, 20, 255] : [240, 236, 230, 255]));

/** The ink's grid, on the rows of its own box unless the sample's are given. */
function gridOf(ink: Uint8Array, w: number, h: number, rows?: number) {
  const box = inkBox(ink, w, h)!;
  return { box, grid: inkGrid(ink, w, box, GRID_COLS, rows ?? gridRows(box)) };
}

describe('ink of a crop', () => {
  it('takes the border median as paper and keeps faint noise out', () => {
    const d = paint(20, 10, (x, y) => (x >= 5 && x < 15 && y >= 3 && y < 7 ? [30, 30, 30, 255] : x === 1 && y === 1 ? [225, 225, 225, 255] : [240, 240, 240, 255]));
    const ink = cropInk(d, 20, 10);
    expect(inkBox(ink, 20, 10)).toEqual({ x: 5, y: 3, w: 10, h: 4 });
  });

  it('reads light lettering on a dark ground as ink too', () => {
    const d = paint(10, 10, (x, y) => (x === 4 && y === 4 ? [250, 250, 250, 255] : [10, 10, 10, 255]));
    expect(inkBox(cropInk(d, 10, 10), 10, 10)).toEqual({ x: 4, y: 4, w: 1, h: 1 });
  });

  it('reads a drawing by its alpha', () => {
    const d = paint(4, 1, (x) => [0, 0, 0, [0, 127, 128, 255][x]!]);
    expect(Array.from(alphaInk(d, 4, 1))).toEqual([0, 0, 1, 1]);
  });
});

describe('grid score', () => {
  const W = 320;
  const H = 80;
  const stripes = (period: number) => (x: number, y: number) => y > 10 && y < 70 && x > 10 && x < 310 && Math.floor(x / period) % 2 === 0;

  it('gives the same drawing 1 and a different one less', () => {
    const a = gridOf(cropInk(strokes(W, H, stripes(20)), W, H), W, H);
    const same = gridOf(cropInk(strokes(W, H, stripes(20)), W, H), W, H);
    const other = gridOf(cropInk(strokes(W, H, stripes(7)), W, H), W, H, a.grid.rows);
    expect(a.grid.rows).toBe(same.grid.rows);
    expect(gridScore(a.grid, a.box, same.grid, same.box)).toBeCloseTo(1, 9);
    const s = gridScore(a.grid, a.box, other.grid, other.box);
    expect(s).toBeLessThan(0.9);
    expect(s).toBeGreaterThan(0);
  });

  it('weighs the score down by the difference in ink-box shape', () => {
    const a = gridOf(cropInk(strokes(W, H, (x, y) => x >= 10 && x < 310 && y >= 10 && y < 70), W, H), W, H);
    const wide = gridOf(cropInk(strokes(W, H, (x, y) => x >= 10 && x < 310 && y >= 25 && y < 55), W, H), W, H);
    // both solid: every cell overlaps, so only the aspect weighs (300/60 against 300/30)
    expect(gridScore(a.grid, a.box, { ...wide.grid, rows: a.grid.rows, cells: a.grid.cells }, wide.box)).toBeCloseTo(Math.exp(-2 * Math.log(2)), 9);
  });

  it('scores 0 when a grid has no ink', () => {
    const a = gridOf(cropInk(strokes(W, H, stripes(20)), W, H), W, H);
    const empty = { cols: a.grid.cols, rows: a.grid.rows, cells: new Uint8Array(a.grid.cells.length) };
    expect(gridScore(a.grid, a.box, empty, a.box)).toBe(0);
  });

  it.each([
    [{ w: 1000, h: 10 }, 12],
    [{ w: 100, h: 100 }, 160],
    [{ w: 100, h: 1000 }, 160],
    [{ w: 160, h: 50 }, 50],
  ])('rows of an ink box %o: %i', (b, want) => {
    expect(gridRows({ x: 0, y: 0, ...b })).toBe(want);
  });
});

describe('the same font', () => {
  it.each([
    [[0.8, 0.77], null],
    [[0.75, 0.8], 1],
    [[0.71], null],
    [[0.72], 0],
    [[], null],
  ])('scores %j: %s', (scores, want) => {
    expect(sameIndex(scores)).toBe(want);
  });
});
