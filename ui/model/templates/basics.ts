// The five cover layouts and the older hand-made basics. The basics are kept
// only so that albums made with them still find their layouts by id; they
// are never offered. Both are drawn on a stage of aspect 1.43.
import { boxes, builtinLayout, dedupe, slugOf } from './catalogueKit';
import type { Box, Template } from './types';

export const BASIC_RATIO = 1.43;

// prettier-ignore
const COVERS: ReadonlyArray<readonly [string, Box[]]> = [
  ['Bìa tràn', boxes([[0, 0, 1, 1]])],
  ['Bìa giữa', boxes([[0.28, 0.12, 0.44, 0.7]])],
  ['Bìa dưới (chừa tiêu đề)', boxes([[0.08, 0.32, 0.84, 0.6]])],
  ['Mặt trước phải (bìa ôm)', boxes([[0.53, 0.07, 0.42, 0.86]])],
  ['Bìa đôi', boxes([[0.06, 0.14, 0.42, 0.72], [0.52, 0.14, 0.42, 0.72]])],
];

export function coverLayouts(): Template[] {
  return COVERS.map(([name, frames]) => builtinLayout(`cover/${slugOf(name)}-${frames.length}`, name, '*', BASIC_RATIO, frames, { kind: 'cover' }));
}

// ---------------------------------------------------------------- the older basics

const MARGIN = 0.05;
const GAP = 0.02;

/** n equal parts between 0.05 and 0.95 with gaps of 0.02: [start, size] each. */
export function split(n: number, from = MARGIN, to = 1 - MARGIN): Array<[number, number]> {
  const part = (to - from - GAP * (n - 1)) / n;
  return Array.from({ length: n }, (_, i) => [from + i * (part + GAP), part]);
}

/** A cols × rows grid of splits inside [x0, x1] × [y0, y1], row by row. */
function grid(cols: number, rows: number, x0 = MARGIN, x1 = 1 - MARGIN, y0 = MARGIN, y1 = 1 - MARGIN): Box[] {
  const xs = split(cols, x0, x1);
  const ys = split(rows, y0, y1);
  return ys.flatMap(([y, h]) => xs.map(([x, w]) => ({ x, y, w, h })));
}

const columns = (n: number, y0 = MARGIN, y1 = 1 - MARGIN, x0 = MARGIN, x1 = 1 - MARGIN) => grid(n, 1, x0, x1, y0, y1);
const rows = (n: number, x0 = MARGIN, x1 = 1 - MARGIN, y0 = MARGIN, y1 = 1 - MARGIN) => grid(1, n, x0, x1, y0, y1);
const flip = (frames: Box[]) => frames.map((f) => ({ ...f, x: 1 - f.x - f.w }));
/** Where the big frame of a "big + others" layout ends, and where the others begin. */
const BIG = 0.62;
const NEXT = BIG + GAP;

// prettier-ignore
const NAMED: ReadonlyArray<readonly [string, Box[]]> = [
  ['Tràn trang', boxes([[0, 0, 1, 1]])],
  ['Trung tâm', boxes([[0.18, 0.1, 0.64, 0.8]])],
  ['Lệch phải', boxes([[0.45, 0.1, 0.5, 0.8]])],
  ['Đôi ngang', columns(2)],
  ['Lớn trái nhỏ phải', boxes([[0.05, 0.05, 0.6, 0.9], [0.67, 0.3, 0.28, 0.4]])],
  ['Hai trang đôi', boxes([[0.03, 0.06, 0.44, 0.88], [0.53, 0.06, 0.44, 0.88]])],
  ['Trái lớn 2 phải', [{ x: MARGIN, y: MARGIN, w: BIG - MARGIN, h: 0.9 }, ...rows(2, NEXT)]],
  ['Ba cột', columns(3)],
  ['1 trên 2 dưới', [...rows(1, MARGIN, 1 - MARGIN, MARGIN, 0.5 - GAP / 2), ...columns(2, 0.5 + GAP / 2)]],
  ['Lưới 2×2', grid(2, 2)],
  ['Lớn trái 3 phải', [{ x: MARGIN, y: MARGIN, w: BIG - MARGIN, h: 0.9 }, ...rows(3, NEXT)]],
  ['Bốn cột', columns(4)],
  ['Lớn giữa 4 góc', boxes([[0.28, 0.2, 0.44, 0.6], [0.05, 0.05, 0.21, 0.37], [0.74, 0.05, 0.21, 0.37], [0.05, 0.58, 0.21, 0.37], [0.74, 0.58, 0.21, 0.37]])],
  ['Lớn trái 4 phải', [{ x: MARGIN, y: MARGIN, w: 0.5 - MARGIN, h: 0.9 }, ...grid(2, 2, 0.5 + GAP)]],
  ['Lưới 3×2', grid(3, 2)],
  ['Lớn trái lưới phải', [{ x: MARGIN, y: MARGIN, w: 0.5 - MARGIN, h: 0.9 }, ...grid(2, 3, 0.5 + GAP)]],
  ['Mosaic 7', [{ x: MARGIN, y: MARGIN, w: 0.44, h: 0.59 }, ...columns(2, MARGIN, 0.64, 0.51), ...columns(4, 0.66)]],
  ['Lưới 4×2', grid(4, 2)],
  ['Nửa trái', boxes([[0, 0, 0.5, 1]])],
  ['Nửa phải', boxes([[0.5, 0, 0.5, 1]])],
  ['Băng ngang', boxes([[0, 0.25, 1, 0.5]])],
  ['Đôi dọc', boxes([[0.2, 0.1, 0.29, 0.8], [0.51, 0.1, 0.29, 0.8]])],
  ['Nhỏ trái lớn phải', flip(boxes([[0.05, 0.05, 0.6, 0.9], [0.67, 0.3, 0.28, 0.4]]))],
  ['Chéo lệch', boxes([[0.05, 0.05, 0.44, 0.5], [0.51, 0.45, 0.44, 0.5]])],
  ['2 trên · 1 lớn dưới', [...columns(2, MARGIN, 0.4), ...rows(1, MARGIN, 1 - MARGIN, 0.42)]],
  ['Dải ngang 3', rows(3)],
  ['Phải lớn · 2 trái', flip([{ x: MARGIN, y: MARGIN, w: BIG - MARGIN, h: 0.9 }, ...rows(2, NEXT)])],
  ['1 lớn · 3 dải dưới', [...rows(1, MARGIN, 1 - MARGIN, MARGIN, BIG), ...columns(3, NEXT)]],
  ['3 dải trên · 1 lớn dưới', [...columns(3, MARGIN, 1 - NEXT), ...rows(1, MARGIN, 1 - MARGIN, 1 - BIG)]],
  ['2 lớn · 2 nhỏ', [...columns(2, MARGIN, BIG), ...columns(2, NEXT, 1 - MARGIN, 0.2, 0.8)]],
  ['Dải 5', columns(5)],
  ['2 trên · 3 dưới', [...columns(2, MARGIN, 0.5 - GAP / 2), ...columns(3, 0.5 + GAP / 2)]],
  ['3 trên · 2 dưới', [...columns(3, MARGIN, 0.5 - GAP / 2), ...columns(2, 0.5 + GAP / 2)]],
  ['Lưới 2×3', grid(2, 3)],
  ['1 lớn · 5 dải dưới', [...rows(1, MARGIN, 1 - MARGIN, MARGIN, BIG), ...columns(5, NEXT)]],
  ['1 lớn trái · 6 lưới', [{ x: MARGIN, y: MARGIN, w: 0.44, h: 0.9 }, ...grid(2, 3, 0.51)]],
  ['Lưới 2×4', grid(2, 4)],
  ['Dải 4 trên · 4 dưới', [...columns(4, MARGIN, 0.5 - GAP / 2), ...columns(4, 0.5 + GAP / 2)]],
  ['Vuông giữa', boxes([[(1 - 0.8 / BASIC_RATIO) / 2, 0.1, 0.8 / BASIC_RATIO, 0.8]])],
  ['Tràn nửa trên', boxes([[0, 0, 1, 0.5]])],
  ['2 vuông giữa', boxes([[0.5 - GAP / 2 - 0.6 / BASIC_RATIO, 0.2, 0.6 / BASIC_RATIO, 0.6], [0.5 + GAP / 2, 0.2, 0.6 / BASIC_RATIO, 0.6]])],
  ['Bậc thang đôi', boxes([[0.05, 0.05, 0.42, 0.55], [0.53, 0.4, 0.42, 0.55]])],
  ['1 lớn giữa · 2 bên', [...boxes([[0.05, 0.2, 0.2, 0.6]]), ...boxes([[0.27, 0.05, 0.46, 0.9]]), ...boxes([[0.75, 0.2, 0.2, 0.6]])]],
  ['Bậc thang 3', boxes([[0.05, 0.05, 0.29, 0.4], [0.355, 0.3, 0.29, 0.4], [0.66, 0.55, 0.29, 0.4]])],
  ['Lưới so le 2×2', boxes([[0.05, 0.05, 0.44, 0.41], [0.51, 0.12, 0.44, 0.41], [0.05, 0.48, 0.44, 0.41], [0.51, 0.55, 0.44, 0.41]])],
  ['1 lớn trái · 4 dọc phải', [{ x: MARGIN, y: MARGIN, w: 0.44, h: 0.9 }, ...columns(4, MARGIN, 1 - MARGIN, 0.51)]],
  ['2 lớn trên · 4 dưới', [...columns(2, MARGIN, BIG), ...columns(4, NEXT)]],
  ['3 trên · 4 dưới', [...columns(3, MARGIN, 0.5 - GAP / 2), ...columns(4, 0.5 + GAP / 2)]],
  ['Lưới 3×3', grid(3, 3)],
  ['Lưới 5×2', grid(5, 2)],
  ['Lưới 4×3', grid(4, 3)],
];

/** The "bx" family: one big frame on a side and two to four frames in all. */
function bigSideFamily(): Array<readonly [string, Box[]]> {
  const out: Array<readonly [string, Box[]]> = [];
  const make = (big: number, others: number, side: 'left' | 'right' | 'top' | 'bottom'): Box[] => {
    const vertical = side === 'left' || side === 'right';
    const cut = MARGIN + big * 0.9;
    const main: Box = vertical ? { x: MARGIN, y: MARGIN, w: cut - MARGIN, h: 0.9 } : { x: MARGIN, y: MARGIN, w: 0.9, h: cut - MARGIN };
    const rest = vertical ? rows(others, cut + GAP) : columns(others, cut + GAP);
    const frames = [main, ...rest];
    if (side === 'right') return flip(frames);
    if (side === 'bottom') return frames.map((f) => ({ ...f, y: 1 - f.y - f.h }));
    return frames;
  };
  for (const others of [1, 2, 3])
    for (const side of ['left', 'right', 'top', 'bottom'] as const) out.push([`bx${String(out.length + 1).padStart(2, '0')}`, make(0.62, others, side)]);
  for (const others of [2, 3])
    for (const side of ['left', 'right'] as const) out.push([`bx${String(out.length + 1).padStart(2, '0')}`, make(0.5, others, side)]);
  return out;
}

/** The older basics that count: after de-duplication, a single frame, more than four, or frames covering 0.4 of the stage. */
export function olderBasics(): Template[] {
  const named = NAMED.map(([name, frames]) => builtinLayout(`basic/${slugOf(name)}-${frames.length}`, name, '*', BASIC_RATIO, frames));
  const family = bigSideFamily().map(([code, frames]) => builtinLayout(`basic/${code}`, code, '*', BASIC_RATIO, frames));
  const coverage = (t: Template) => t.slots.reduce((s, f) => s + f.w * f.h, 0);
  return dedupe([...named, ...family]).filter((t) => t.slots.length <= 1 || t.slots.length > 4 || coverage(t) >= 0.4);
}

export const OLDER_BASIC_NAMES = NAMED.map(([name]) => name);
