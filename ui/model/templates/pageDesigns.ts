// Drawn page designs: the ten moodboards (on a 2:3 page, in percent) and the
// 36 page layouts, each drawn for its own page shape in fractions of that
// page. The generators fit them into any page.
import { boxes, gridCells, pct } from './catalogueKit';
import type { Box } from './types';

export interface PageDesign {
  number: number;
  name: string;
  /** Width ÷ height of the page it was drawn for. */
  aspect: number;
  frames: Box[];
}

const P45 = 4 / 5;
const P23 = 2 / 3;
const P916 = 9 / 16;
const P34 = 3 / 4;

/** A cell list with the cells at the given indexes dropped. */
const without = (cells: Box[], ...drop: number[]) => cells.filter((_, i) => !drop.includes(i));

/** A cell list with the listed cells joined into their bounding box, placed where the first was. */
function joined(cells: Box[], join: number[]): Box[] {
  const parts = join.map((i) => cells[i]!);
  const x = Math.min(...parts.map((c) => c.x));
  const y = Math.min(...parts.map((c) => c.y));
  const big = { x, y, w: Math.max(...parts.map((c) => c.x + c.w)) - x, h: Math.max(...parts.map((c) => c.y + c.h)) - y };
  return cells.flatMap((c, i) => (i === join[0] ? [big] : join.includes(i) ? [] : [c]));
}

/** n equal frames stepping down and across from (x, y) by (dx, dy). */
const steps = (n: number, x: number, y: number, w: number, h: number, dx: number, dy: number): Box[] =>
  Array.from({ length: n }, (_, i) => ({ x: x + i * dx, y: y + i * dy, w, h }));

// prettier-ignore
export const PAGE_DESIGNS: readonly PageDesign[] = [
  { number: 1, name: '4 dải dọc giữa trang', aspect: P45, frames: boxes([[0.075, 0.26, 0.21, 0.48], [0.2875, 0.26, 0.21, 0.48], [0.5, 0.26, 0.21, 0.48], [0.7125, 0.26, 0.21, 0.48]]) },
  { number: 2, name: '2 ảnh so le (tem)', aspect: P45, frames: boxes([[0.1, 0.08, 0.44, 0.42], [0.46, 0.5, 0.44, 0.42]]) },
  { number: 3, name: '4 ảnh cột phải', aspect: P45, frames: gridCells(1, 4, 0.6, 0.05, 0.32, 0.9, 0, 0.02) },
  { number: 4, name: 'lưới tràn 5×4', aspect: P45, frames: gridCells(5, 4) },
  { number: 5, name: '2 ảnh dọc sát nhau phía trên', aspect: P45, frames: gridCells(2, 1, 0.1, 0.06, 0.8, 0.55) },
  { number: 6, name: 'lưới 3×3, ô giữa để chữ', aspect: P45, frames: without(gridCells(3, 3, 0.06, 0.06, 0.88, 0.88, 0.02), 4) },
  { number: 7, name: '8 ảnh chồng so le', aspect: P45, frames: [...gridCells(1, 4, 0.06, 0.03, 0.42, 0.86, 0, 0.02), ...gridCells(1, 4, 0.52, 0.11, 0.42, 0.86, 0, 0.02)] },
  { number: 8, name: '5 ảnh rời rải trang', aspect: P45, frames: boxes([[0.06, 0.05, 0.4, 0.3], [0.54, 0.1, 0.4, 0.26], [0.3, 0.39, 0.4, 0.26], [0.06, 0.68, 0.4, 0.27], [0.54, 0.7, 0.4, 0.25]]) },
  { number: 9, name: '4 ảnh một hàng giữa trang (tiêu đề phía trên)', aspect: P45, frames: gridCells(4, 1, 0.06, 0.4, 0.88, 0.3, 0.02) },
  { number: 10, name: '8 ảnh khối ghép', aspect: P45, frames: boxes([[0.05, 0.05, 0.6, 0.44], [0.67, 0.05, 0.28, 0.21], [0.67, 0.28, 0.28, 0.21], [0.05, 0.51, 0.28, 0.21], [0.05, 0.74, 0.28, 0.21], [0.35, 0.51, 0.29, 0.44], [0.66, 0.51, 0.29, 0.21], [0.66, 0.74, 0.29, 0.21]]) },
  { number: 11, name: '13 ảnh khối ghép tối', aspect: P45, frames: joined(gridCells(4, 4, 0.03, 0.03, 0.94, 0.94, 0.012), [0, 1, 4, 5]) },
  { number: 12, name: 'lưới 3×3 dính, có lề', aspect: P45, frames: gridCells(3, 3, 0.06, 0.06, 0.88, 0.88) },
  { number: 13, name: '8 ảnh rải so le tràn mép', aspect: P45, frames: [...gridCells(1, 4, 0, 0.04, 0.46, 0.92, 0, 0.04), ...gridCells(1, 4, 0.54, 0, 0.46, 0.92, 0, 0.04)] },
  { number: 14, name: 'lưới 3×2 giữa trang', aspect: P45, frames: gridCells(3, 2, 0.1, 0.26, 0.8, 0.48, 0.02) },
  { number: 15, name: '3 ảnh góc chéo', aspect: P23, frames: steps(3, 0.05, 0.04, 0.5, 0.3, 0.2, 0.31) },
  { number: 16, name: 'lưới 3×3 tràn, 2 ô để chữ', aspect: P45, frames: without(gridCells(3, 3), 3, 4) },
  { number: 17, name: 'lưới tràn 3×4', aspect: P916, frames: gridCells(3, 4) },
  { number: 18, name: '7 ảnh bậc thang', aspect: P45, frames: steps(7, 0.04, 0.04, 0.3, 0.2, 0.11, 0.12) },
  { number: 19, name: 'lưới tràn 3×5', aspect: P916, frames: gridCells(3, 5) },
  { number: 20, name: '10 ảnh rải so le', aspect: P916, frames: [...gridCells(1, 5, 0.05, 0.02, 0.43, 0.9, 0, 0.015), ...gridCells(1, 5, 0.52, 0.08, 0.43, 0.9, 0, 0.015)] },
  { number: 21, name: 'lưới 3×4 có khe', aspect: P916, frames: gridCells(3, 4, 0.05, 0.05, 0.9, 0.9, 0.02) },
  { number: 22, name: '9 ảnh khối + rải', aspect: P23, frames: [...gridCells(3, 2, 0.05, 0.05, 0.9, 0.5, 0.015), ...steps(3, 0.08, 0.6, 0.26, 0.16, 0.29, 0.09)] },
  { number: 23, name: '6 ảnh rải thưa', aspect: P34, frames: boxes([[0.08, 0.06, 0.38, 0.24], [0.56, 0.12, 0.36, 0.22], [0.12, 0.38, 0.34, 0.22], [0.54, 0.42, 0.38, 0.24], [0.08, 0.7, 0.38, 0.24], [0.56, 0.72, 0.36, 0.22]]) },
  { number: 24, name: '11 ảnh tạp chí tràn mép', aspect: P45, frames: [{ x: 0, y: 0, w: 1, h: 0.4 }, ...gridCells(4, 1, 0, 0.41, 1, 0.19, 0.01), ...gridCells(3, 1, 0, 0.61, 1, 0.19, 0.01), ...gridCells(3, 1, 0, 0.81, 1, 0.19, 0.01)] },
  { number: 25, name: '6 ảnh so le 2 cột', aspect: P45, frames: [...gridCells(1, 3, 0.06, 0.04, 0.42, 0.84, 0, 0.02), ...gridCells(1, 3, 0.52, 0.12, 0.42, 0.84, 0, 0.02)] },
  { number: 26, name: '12 ảnh lưới lệch nền tối', aspect: P916, frames: [0, 1, 2].flatMap((c) => gridCells(1, 4, 0.04 + c * 0.31, c === 1 ? 0.08 : 0.03, 0.29, 0.86, 0, 0.02)) },
  { number: 27, name: '6 ảnh bậc thang', aspect: P34, frames: steps(6, 0.04, 0.04, 0.36, 0.22, 0.12, 0.148) },
  { number: 28, name: '6 ảnh khối ghép chữ thập', aspect: P45, frames: boxes([[0.3, 0.04, 0.4, 0.24], [0.04, 0.3, 0.24, 0.4], [0.3, 0.3, 0.195, 0.4], [0.505, 0.3, 0.195, 0.4], [0.72, 0.3, 0.24, 0.4], [0.3, 0.72, 0.4, 0.24]]) },
  { number: 29, name: '6 ảnh khối nhỏ giữa trang', aspect: P45, frames: gridCells(2, 3, 0.25, 0.2, 0.5, 0.6, 0.015) },
  { number: 30, name: '6 ảnh: 1 lớn trên + 2 giữa + 3 dưới', aspect: P23, frames: [{ x: 0.05, y: 0.04, w: 0.9, h: 0.4 }, ...gridCells(2, 1, 0.05, 0.455, 0.9, 0.25, 0.015), ...gridCells(3, 1, 0.05, 0.72, 0.9, 0.24, 0.015)] },
  { number: 31, name: '15 ảnh tạp chí 4 cột', aspect: P45, frames: joined(gridCells(4, 4, 0.04, 0.04, 0.92, 0.92, 0.012), [0, 4]) },
  { number: 32, name: '8 ảnh rải chéo (xen chữ)', aspect: P34, frames: Array.from({ length: 8 }, (_, i) => ({ x: 0.05 + Math.floor(i / 2) * 0.1 + (i % 2) * 0.32, y: 0.04 + Math.floor(i / 2) * 0.24, w: 0.3, h: 0.2 })) },
  { number: 33, name: '8 ảnh chồng: 1 chân dung lớn', aspect: P916, frames: [{ x: 0.05, y: 0.03, w: 0.9, h: 0.5 }, ...gridCells(4, 1, 0.05, 0.545, 0.9, 0.2, 0.015), ...gridCells(3, 1, 0.05, 0.76, 0.9, 0.2, 0.015)] },
  { number: 34, name: 'lưới 3×3 nhỏ giữa trang', aspect: P45, frames: gridCells(3, 3, 0.2, 0.25, 0.6, 0.5, 0.012) },
  { number: 35, name: '5 ảnh 2 hàng lệch tràn mép phải', aspect: P45, frames: [...gridCells(3, 1, 0.1, 0.18, 0.9, 0.3, 0.015), ...gridCells(2, 1, 0.3, 0.52, 0.7, 0.3, 0.015)] },
  { number: 36, name: '7 ảnh nhỏ cụm giữa trang', aspect: P23, frames: [...gridCells(3, 1, 0.2, 0.3, 0.6, 0.13, 0.012), ...gridCells(4, 1, 0.15, 0.442, 0.7, 0.11, 0.012)] },
];

export interface Moodboard {
  name: string;
  /** Frames in fractions of a 2:3 page. */
  frames: Box[];
}

export const MOODBOARD_ASPECT = 2 / 3;

const percentCells = (cols: number, rows: number, x: number, y: number, w: number, h: number, gx: number, gy = gx) =>
  gridCells(cols, rows, x / 100, y / 100, w / 100, h / 100, gx / 100, gy / 100);

// prettier-ignore
export const MOODBOARDS: readonly Moodboard[] = [
  { name: '15 · lưới ghép dày', frames: percentCells(3, 5, 2, 2, 96, 96, 1.5) },
  { name: '8 · hai cột so le', frames: [...percentCells(1, 4, 4, 2, 45, 88, 0, 2), ...percentCells(1, 4, 51, 10, 45, 88, 0, 2)] },
  { name: '8 · lớn giữa, viền ảnh nhỏ', frames: [...percentCells(4, 1, 2, 3, 96, 18, 1.5), ...pct([[10, 24, 80, 48]]), ...percentCells(3, 1, 2, 75, 96, 20, 1.5)] },
  { name: '13 · tạp chí nhiều ô', frames: [...pct([[2, 2, 96, 30]]), ...percentCells(3, 4, 2, 34, 96, 64, 1.5)] },
  { name: '5 · một lớn bốn nhỏ', frames: [...pct([[4, 4, 92, 55]]), ...percentCells(2, 2, 4, 61, 92, 35, 2)] },
  { name: '4 · bốn ảnh thưa', frames: pct([[21, 11, 26, 22], [51, 11, 27, 22], [21, 40, 26, 24], [53, 40, 25, 22]]) },
  { name: '2 · hai ô vuông cạnh nhau', frames: pct([[2, 18, 47, 47], [50, 18, 47, 47]]) },
  { name: '2 · lớn trên nhỏ dưới', frames: pct([[6, 5, 88, 58], [30, 66, 40, 28]]) },
  { name: '8 · rải chéo', frames: Array.from({ length: 8 }, (_, i) => ({ x: (4 + (i % 2) * 46 + Math.floor(i / 2) * 2) / 100, y: (3 + Math.floor(i / 2) * 24 + (i % 2) * 4) / 100, w: 0.44, h: 0.2 })) },
  { name: '5 · cột dọc giữa', frames: percentCells(1, 5, 25, 3, 50, 94, 0, 1.5) },
];
