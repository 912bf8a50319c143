// The pixel comparison of font search from an image: the lettering of a
// crop and a candidate font's drawing of the same words, each reduced to a
// grid of ink cells over its ink box, compared by how much of each one's
// ink falls on the other's (grown by one cell), weighed by how alike the
// two ink boxes are in shape. Pure arithmetic over pixel arrays.

export interface InkBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A grid of ink cells, row by row. */
export interface InkGrid {
  cols: number;
  rows: number;
  cells: Uint8Array;
}

export const GRID_COLS = 160;

const lum = (d: ArrayLike<number>, p: number) => 0.299 * d[p * 4]! + 0.587 * d[p * 4 + 1]! + 0.114 * d[p * 4 + 2]!;

/**
 * Ink of a photographed or scanned crop: the background is the median
 * luminance of the border pixels; a pixel is ink when it is further from it
 * than the larger of 24 and half the largest deviation.
 */
export function cropInk(rgba: ArrayLike<number>, w: number, h: number): Uint8Array {
  const n = w * h;
  const l = new Float64Array(n);
  for (let p = 0; p < n; p++) l[p] = lum(rgba, p);
  const border: number[] = [];
  for (let x = 0; x < w; x++) border.push(l[x]!, l[(h - 1) * w + x]!);
  for (let y = 0; y < h; y++) border.push(l[y * w]!, l[y * w + w - 1]!);
  border.sort((a, b) => a - b);
  const bg = border[Math.floor(border.length / 2)] ?? 255;
  let most = 0;
  for (let p = 0; p < n; p++) most = Math.max(most, Math.abs(l[p]! - bg));
  const limit = Math.max(24, most / 2);
  const ink = new Uint8Array(n);
  for (let p = 0; p < n; p++) ink[p] = Math.abs(l[p]! - bg) > limit ? 1 : 0;
  return ink;
}

/** Ink of a drawing on transparency: alpha above 127. */
export function alphaInk(rgba: ArrayLike<number>, w: number, h: number): Uint8Array {
  const ink = new Uint8Array(w * h);
  for (let p = 0; p < w * h; p++) ink[p] = rgba[p * 4 + 3]! > 127 ? 1 : 0;
  return ink;
}

export function inkBox(ink: Uint8Array, w: number, h: number): InkBox | null {
  let x0 = w;
  let y0 = h;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++)
      if (ink[y * w + x]) {
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, x);
        y0 = Math.min(y0, y);
        y1 = Math.max(y1, y);
      }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

/** Rows of the grid for an ink box: 160 × its height / width, held between 12 and 160. */
export const gridRows = (box: InkBox) => Math.min(160, Math.max(12, Math.round((GRID_COLS * box.h) / box.w)));

/** The ink box resampled onto cols × rows cells; a cell is ink when at least half its pixels are. */
export function inkGrid(ink: Uint8Array, w: number, box: InkBox, cols: number, rows: number): InkGrid {
  const cells = new Uint8Array(cols * rows);
  const span = (i: number, n: number, size: number) => {
    const a = Math.floor((i * size) / n);
    return [a, Math.max(a + 1, Math.floor(((i + 1) * size) / n))] as const;
  };
  for (let r = 0; r < rows; r++) {
    const [y0, y1] = span(r, rows, box.h);
    for (let c = 0; c < cols; c++) {
      const [x0, x1] = span(c, cols, box.w);
      let on = 0;
      let all = 0;
      for (let y = y0; y < y1; y++)
        for (let x = x0; x < x1; x++) {
          all++;
          on += ink[(box.y + y) * w + box.x + x]!;
        }
      cells[r * cols + c] = all > 0 && on * 2 >= all ? 1 : 0;
    }
  }
  return { cols, rows, cells };
}

/** The grid with every ink cell spread to its eight neighbours. */
function grown(g: InkGrid): Uint8Array {
  const out = new Uint8Array(g.cells.length);
  for (let r = 0; r < g.rows; r++)
    for (let c = 0; c < g.cols; c++) {
      if (!g.cells[r * g.cols + c]) continue;
      for (let dr = -1; dr <= 1; dr++)
        for (let dc = -1; dc <= 1; dc++) {
          const rr = r + dr;
          const cc = c + dc;
          if (rr >= 0 && rr < g.rows && cc >= 0 && cc < g.cols) out[rr * g.cols + cc] = 1;
        }
    }
  return out;
}

function share(a: InkGrid, bGrown: Uint8Array): number {
  let all = 0;
  let hit = 0;
  a.cells.forEach((v, i) => {
    if (!v) return;
    all++;
    hit += bGrown[i]!;
  });
  return all ? hit / all : 0;
}

/**
 * Score 0 to 1 of a candidate against the sample (grids of one size): the
 * harmonic mean of the two overlaps, times e^(−2·|ln(aspect ratio)|) of the
 * two ink boxes.
 */
export function gridScore(sample: InkGrid, sampleBox: InkBox, cand: InkGrid, candBox: InkBox): number {
  const p = share(sample, grown(cand));
  const g = share(cand, grown(sample));
  const f = p + g > 0 ? (2 * p * g) / (p + g) : 0;
  const aspect = sampleBox.w / sampleBox.h / (candBox.w / candBox.h);
  return f * Math.exp(-2 * Math.abs(Math.log(aspect)));
}

/** The candidate judged the very same font: the best, when it reaches 0.72 and leads the second by 0.04 or more. */
export function sameIndex(scores: readonly number[]): number | null {
  if (!scores.length) return null;
  const order = scores.map((s, i) => ({ s, i })).sort((a, b) => b.s - a.s);
  const best = order[0]!;
  if (best.s < 0.72) return null;
  const second = order[1];
  return !second || best.s - second.s >= 0.04 - 1e-12 ? best.i : null;
}
