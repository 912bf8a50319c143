// The generator of two-page spread layouts for any spread aspect. Every value
// is a fraction of the spread; a page (0 left, 1 right, "s" the whole spread)
// keeps a margin of 0.03 on each side, and the frames of one block touch.
import { alignBlock, builtinLayout, CLASS, mirrorX, moveTo, type Align, type PhotoClass } from './catalogueKit';
import type { Box, Template } from './types';

type Page = 0 | 1 | 's';

const M = 0.03;
const USABLE_H = 1 - 2 * M;

/** The block builders, for one spread aspect. */
export function spreadBuilders(e: number) {
  const left = (k: Page) => (k === 's' ? 0 : 0.5 * k);
  const width = (k: Page) => (k === 's' ? 1 : 0.5);
  const usableW = (k: Page) => width(k) - 2 * M;
  /** The width of a frame of class c and height h. */
  const wOf = (c: PhotoClass, h: number) => (h * CLASS[c]) / e;
  /** The height at which a frame of class c is w wide. */
  const hFor = (c: PhotoClass, w: number) => (w * e) / CLASS[c];
  const place = (k: Page, align: Align, w: number, h: number) => alignBlock(align, w, h, left(k) + M, usableW(k), M, USABLE_H);

  /** n frames side by side (dx) or stacked (dy) from the block's corner. */
  const run = (x: number, y: number, w: number, h: number, n: number, across: boolean): Box[] =>
    Array.from({ length: n }, (_, i) => ({ x: across ? x + i * w : x, y: across ? y : y + i * h, w, h }));

  return {
    page: (k: 0 | 1): Box[] => [{ x: 0.5 * k, y: 0, w: 0.5, h: 1 }],
    box: (x: number, y: number, w: number, h: number): Box[] => [{ x, y, w, h }],
    photo(k: Page, c: PhotoClass, h: number, align: Align = 'centre'): Box[] {
      const hh = Math.min(h, USABLE_H, hFor(c, usableW(k)));
      const w = wOf(c, hh);
      const p = place(k, align, w, hh);
      return [{ x: p.x, y: p.y, w, h: hh }];
    },
    column(k: Page, c: PhotoClass, n: number, align: Align = 'centre', maxH = Infinity): Box[] {
      const hh = Math.min(maxH, USABLE_H / n, hFor(c, usableW(k)));
      const w = wOf(c, hh);
      const p = place(k, align, w, hh * n);
      return run(p.x, p.y, w, hh, n, false);
    },
    row(k: Page, c: PhotoClass, n: number, align: Align = 'centre', maxH = Infinity): Box[] {
      const hh = Math.min(maxH, USABLE_H, hFor(c, usableW(k) / n));
      const w = wOf(c, hh);
      const p = place(k, align, w * n, hh);
      return run(p.x, p.y, w, hh, n, true);
    },
    grid(k: Page, c: PhotoClass, align: Align = 'centre'): Box[] {
      const hh = Math.min(USABLE_H / 2, hFor(c, usableW(k) / 2));
      const w = wOf(c, hh);
      const p = place(k, align, 2 * w, 2 * hh);
      return [...run(p.x, p.y, w, hh, 2, true), ...run(p.x, p.y + hh, w, hh, 2, true)];
    },
    spreadRow(c: PhotoClass, n: number, align: Align = 'centre', maxH = Infinity): Box[] {
      return this.row('s', c, n, align, maxH);
    },
    diagonal(_k: 's', c: PhotoClass, h: number): Box[] {
      const hh = Math.min(h, USABLE_H / 3, hFor(c, 1 - 2 * M));
      const w = wOf(c, hh);
      return [
        { x: M + (1 - 2 * M) - w, y: M, w, h: hh },
        { x: (1 - w) / 2, y: (1 - hh) / 2, w, h: hh },
        { x: M, y: 1 - M - hh, w, h: hh },
      ];
    },
    bigStack(k: Page, c: PhotoClass, h: number, n: number, c2: PhotoClass, align: Align = 'centre'): Box[] {
      let hh = Math.min(h, USABLE_H);
      const blockW = (H: number) => wOf(c, H) + wOf(c2, H / n);
      if (blockW(hh) > usableW(k)) hh *= usableW(k) / blockW(hh);
      const bw = wOf(c, hh);
      const sw = wOf(c2, hh / n);
      const p = place(k, align, bw + sw, hh);
      return [{ x: p.x, y: p.y, w: bw, h: hh }, ...run(p.x + bw, p.y, sw, hh / n, n, false)];
    },
    tee(k: Page, width: number, align: Align = 'centre'): Box[] {
      return teeBlock(k, width, align, 'l', 'l', false);
    },
    invTee(k: Page, width: number, align: Align = 'centre'): Box[] {
      return teeBlock(k, width, align, 'l', 'p', true);
    },
    stripes(k: 0 | 1, n: number): Box[] {
      return Array.from({ length: n }, (_, i) => ({ x: 0.5 * k, y: i / n, w: 0.5, h: 1 / n }));
    },
    band(k: 0 | 1): Box[] {
      const h = Math.min(1, (0.5 * e) / 1.5);
      return [{ x: 0.5 * k, y: (1 - h) / 2, w: 0.5, h }];
    },
    pageMirror(k: 0 | 1, frames: Box[]): Box[] {
      return frames.map((f) => ({ ...f, x: 2 * (0.5 * k) + 0.5 - f.x - f.w }));
    },
  };

  /** A pair of frames and one frame of the whole width, the pair on top unless `pairBelow`. */
  function teeBlock(k: Page, width: number, align: Align, wide: PhotoClass, pair: PhotoClass, pairBelow: boolean): Box[] {
    let W = Math.min(width, usableW(k));
    const heights = (w: number) => ({ big: hFor(wide, w), small: hFor(pair, w / 2) });
    let { big, small } = heights(W);
    if (big + small > USABLE_H) {
      W *= USABLE_H / (big + small);
      ({ big, small } = heights(W));
    }
    const p = place(k, align, W, big + small);
    const pairY = pairBelow ? p.y + big : p.y;
    const bigY = pairBelow ? p.y : p.y + small;
    return pairBelow
      ? [{ x: p.x, y: bigY, w: W, h: big }, ...run(p.x, pairY, W / 2, small, 2, true)]
      : [...run(p.x, pairY, W / 2, small, 2, true), { x: p.x, y: bigY, w: W, h: big }];
  }
}

type B = ReturnType<typeof spreadBuilders>;
/** A row of the list: its name, whether it also yields its mirror image, and its frames. */
type Row = readonly [string, boolean, (b: B) => Box[]];

const Y = true;
const N = false;

// prettier-ignore
const ROWS: readonly Row[] = [
  ['1 · tràn trang', Y, (b) => b.page(0)],
  ['1 · tràn cả spread', N, (b) => b.box(0, 0, 1, 1)],
  ['1 · dọc full-cao', Y, (b) => b.photo(0, 'p', 1)],
  ['1 · dọc giữa', Y, (b) => b.photo(0, 'p', 0.8)],
  ['1 · vuông giữa', Y, (b) => b.photo(0, 's', 0.87)],
  ['1 · ngang giữa', Y, (b) => b.photo(0, 'l', 0.5)],
  ['2 · tràn cả hai', N, (b) => [...b.page(0), ...b.page(1)]],
  ['2 · tràn + dọc', Y, (b) => [...b.page(0), ...b.photo(1, 'p', 0.87)]],
  ['2 · tràn + vuông nhỏ', Y, (b) => [...b.page(0), ...b.photo(1, 's', 0.58)]],
  ['2 · dọc full-cao đôi', N, (b) => [...b.photo(0, 'p', 1), ...b.photo(1, 'p', 1)]],
  ['2 · dọc nhỏ + full-cao', Y, (b) => [...b.photo(0, 'p', 0.8), ...b.photo(1, 'p', 1)]],
  ['2 · dọc nhỏ + vuông', Y, (b) => [...b.photo(0, 'p', 0.6), ...b.photo(1, 's', 0.87)]],
  ['2 · vuông nhỏ + dọc', Y, (b) => [...b.photo(0, 's', 0.58), ...b.photo(1, 'p', 0.87)]],
  ['2 · vuông nhỏ + vuông', Y, (b) => [...b.photo(0, 's', 0.58), ...b.photo(1, 's', 0.87)]],
  ['2 · full-cao + dọc nhỏ', Y, (b) => [...b.photo(0, 'p', 1), ...b.photo(1, 'p', 0.6)]],
  ['2 · ngang đôi', N, (b) => [...b.photo(0, 'l', 0.5), ...b.photo(1, 'l', 0.5)]],
  ['2 · cạnh nhau một trang', Y, (b) => b.row(0, 'p', 2)],
  ['2 · chồng ngang một trang', Y, (b) => b.column(0, 'l', 2)],
  ['3 · tràn + 2 chồng', Y, (b) => [...b.page(0), ...b.column(1, 'l', 2)]],
  ['3 · tràn + 2 cạnh', Y, (b) => [...b.page(0), ...b.row(1, 'p', 2)]],
  ['3 · full-cao + 2 chồng', Y, (b) => [...b.photo(0, 'p', 1), ...b.column(1, 'l', 2)]],
  ['3 · dọc + 2 vuông chồng', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.column(1, 's', 2)]],
  ['3 · vuông + 2 dọc chồng', Y, (b) => [...b.photo(0, 's', 0.87), ...b.column(1, 'p', 2)]],
  ['3 · 2 cạnh + dọc', Y, (b) => [...b.row(0, 'p', 2), ...b.photo(1, 'p', 0.87)]],
  ['3 · 2 chồng + tràn', Y, (b) => [...b.column(0, 'l', 2), ...b.page(1)]],
  ['3 · hàng ngang', N, (b) => b.spreadRow('p', 3)],
  ['4 · 2 + 2 cạnh', N, (b) => [...b.row(0, 'p', 2), ...b.row(1, 'p', 2)]],
  ['4 · 2 + 2 chồng', N, (b) => [...b.column(0, 'l', 2), ...b.column(1, 'l', 2)]],
  ['4 · tràn + 3 chồng', Y, (b) => [...b.page(0), ...b.column(1, 'l', 3)]],
  ['4 · full-cao + 3 vuông', Y, (b) => [...b.photo(0, 'p', 1), ...b.column(1, 's', 3)]],
  ['4 · lưới vuông một trang', Y, (b) => b.grid(0, 's')],
  ['4 · lưới dọc một trang', Y, (b) => b.grid(0, 'p')],
  ['4 · tràn + 3 cạnh', Y, (b) => [...b.page(0), ...b.row(1, 'p', 3)]],
  ['4 · 2 cạnh + 2 chồng', Y, (b) => [...b.row(0, 'p', 2), ...b.column(1, 'l', 2)]],
  ['4 · hàng ngang', N, (b) => b.spreadRow('p', 4)],
  ['5 · tràn + lưới vuông', Y, (b) => [...b.page(0), ...b.grid(1, 's')]],
  ['5 · full-cao + lưới dọc', Y, (b) => [...b.photo(0, 'p', 1), ...b.grid(1, 'p')]],
  ['5 · 2 cạnh + 3 chồng', Y, (b) => [...b.row(0, 'p', 2), ...b.column(1, 'l', 3)]],
  ['5 · 2 chồng + 3 cạnh', Y, (b) => [...b.column(0, 'l', 2), ...b.row(1, 'p', 3)]],
  ['5 · dọc + lưới vuông', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.grid(1, 's')]],
  ['6 · 3 + 3 cạnh', N, (b) => [...b.row(0, 'p', 3), ...b.row(1, 'p', 3)]],
  ['6 · 3 + 3 chồng', N, (b) => [...b.column(0, 'l', 3), ...b.column(1, 'l', 3)]],
  ['6 · lưới vuông + 2 cạnh', Y, (b) => [...b.grid(0, 's'), ...b.row(1, 'p', 2)]],
  ['6 · lưới dọc + 2 chồng', Y, (b) => [...b.grid(0, 'p'), ...b.column(1, 'l', 2)]],
  ['6 · 2 cạnh + lưới vuông', Y, (b) => [...b.row(0, 'p', 2), ...b.grid(1, 's')]],
  ['7 · lưới vuông + 3 chồng', Y, (b) => [...b.grid(0, 's'), ...b.column(1, 'l', 3)]],
  ['8 · lưới vuông đôi', N, (b) => [...b.grid(0, 's'), ...b.grid(1, 's')]],
  ['8 · lưới dọc đôi', N, (b) => [...b.grid(0, 'p'), ...b.grid(1, 'p')]],
  ['2 · đôi nhỏ góc trên-trái', Y, (b) => b.row(0, 'l', 2, 'top-left', 0.3)],
  ['2 · đôi nhỏ góc dưới-phải', Y, (b) => b.row(1, 'l', 2, 'bottom-right', 0.3)],
  ['2 · đôi nhỏ sát trên', N, (b) => b.spreadRow('l', 2, 'top', 0.32)],
  ['2 · đôi nhỏ sát dưới', N, (b) => b.spreadRow('l', 2, 'bottom', 0.32)],
  ['2 · đôi nhỏ giữa', N, (b) => b.spreadRow('l', 2, 'centre', 0.32)],
  ['2 · dọc đôi nhỏ giữa', N, (b) => b.spreadRow('p', 2, 'centre', 0.55)],
  ['2 · chồng nhỏ sát mép', Y, (b) => b.column(0, 'l', 2, 'left', 0.3)],
  ['2 · ngang lớn + nhỏ góc', Y, (b) => [...b.photo(0, 'l', 0.5), ...b.photo(1, 'l', 0.28, 'bottom-right')]],
  ['3 · hàng sát trên', N, (b) => b.spreadRow('l', 3, 'top', 0.3)],
  ['3 · hàng sát dưới', N, (b) => b.spreadRow('l', 3, 'bottom', 0.3)],
  ['3 · so le chéo', N, (b) => b.diagonal('s', 'l', 0.3)],
  ['3 · cột sát mép', Y, (b) => b.column(0, 'l', 3, 'left', 0.28)],
  ['3 · 2 chồng nhỏ + dọc lớn', Y, (b) => [...b.column(0, 'l', 2, 'left', 0.3), ...b.photo(1, 'p', 0.87)]],
  ['3 · dọc lớn + 2 chồng nhỏ góc', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.column(1, 'l', 2, 'right', 0.3)]],
  ['4 · đôi trên-trái + đôi dưới-phải', Y, (b) => [...b.row(0, 'l', 2, 'top-left', 0.3), ...b.row(1, 'l', 2, 'bottom-right', 0.3)]],
  ['4 · đôi sát trên + đôi sát dưới', N, (b) => [...b.spreadRow('l', 2, 'top', 0.3), ...b.spreadRow('l', 2, 'bottom', 0.3)]],
  ['2 · chồng dọc giữa spread', N, (b) => b.column('s', 'p', 2, 'centre', 0.44)],
  ['2 · chồng ngang giữa spread', N, (b) => b.column('s', 'l', 2, 'centre', 0.4)],
  ['3 · ngang lớn + 2 chồng sát', Y, (b) => b.bigStack('s', 'l', 0.55, 2, 'l')],
  ['3 · dọc lớn + 2 chồng sát', Y, (b) => b.bigStack('s', 'p', 0.8, 2, 'l')],
  ['3 · lớn + 2 chồng sát (một trang)', Y, (b) => b.bigStack(0, 'l', 0.5, 2, 'l')],
  ['3 · chữ T (2 trên + 1 dưới)', N, (b) => b.tee('s', 0.6)],
  ['3 · chữ T một trang', Y, (b) => b.tee(0, 0.44)],
  ['4 · ngang lớn + 3 chồng sát', Y, (b) => b.bigStack('s', 'l', 0.6, 3, 'l')],
  ['4 · dọc lớn + 3 chồng sát', Y, (b) => b.bigStack('s', 'p', 0.85, 3, 'l')],
  ['4 · lưới sát trên một trang', Y, (b) => b.grid(0, 'l', 'top')],
  ['2 · dọc lớn + dọc nhỏ góc', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.photo(1, 'p', 0.45, 'bottom-right')]],
  ['2 · dọc đôi sát gáy', N, (b) => [...b.photo(0, 'p', 0.8, 'right'), ...b.photo(1, 'p', 0.8, 'left')]],
  ['2 · dọc đôi giữa spread', N, (b) => b.spreadRow('p', 2, 'centre', 0.75)],
  ['2 · tràn + ngang nhỏ', Y, (b) => [...b.page(0), ...b.photo(1, 'l', 0.4)]],
  ['2 · ngang lớn + dọc', Y, (b) => [...b.photo(0, 'l', 0.5), ...b.photo(1, 'p', 0.87)]],
  ['2 · ngang sát gáy + dọc', Y, (b) => [...b.photo(0, 'l', 0.42, 'right'), ...b.photo(1, 'p', 0.87)]],
  ['3 · 3 dọc cạnh một trang', Y, (b) => b.row(0, 'p', 3)],
  ['3 · dọc lớn + 2 dọc chồng sát', Y, (b) => b.bigStack('s', 'p', 0.85, 2, 'p')],
  ['3 · tràn + 2 dọc chồng', Y, (b) => [...b.page(0), ...b.column(1, 'p', 2)]],
  ['3 · dọc + 2 ngang chồng', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.column(1, 'l', 2)]],
  ['3 · ngang + 2 dọc cạnh', Y, (b) => [...b.photo(0, 'l', 0.5), ...b.row(1, 'p', 2)]],
  ['3 · 2 dọc cạnh + ngang', Y, (b) => [...b.row(0, 'p', 2), ...b.photo(1, 'l', 0.5)]],
  ['3 · dọc + 2 dọc cạnh nhỏ', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.row(1, 'p', 2, 'centre', 0.55)]],
  ['4 · dọc lớn + 3 dọc chồng sát', Y, (b) => b.bigStack('s', 'p', 0.85, 3, 'p')],
  ['4 · tràn + 3 dọc chồng', Y, (b) => [...b.page(0), ...b.column(1, 'p', 3)]],
  ['4 · dọc + 3 dọc cạnh', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.row(1, 'p', 3)]],
  ['4 · ngang lớn + 3 dọc cạnh', Y, (b) => [...b.photo(0, 'l', 0.5), ...b.row(1, 'p', 3)]],
  ['4 · 2 dọc cạnh + 2 dọc nhỏ', Y, (b) => [...b.row(0, 'p', 2), ...b.row(1, 'p', 2, 'centre', 0.55)]],
  ['4 · lưới ngang một trang', Y, (b) => b.grid(0, 'l')],
  ['4 · 2 ngang chồng + 2 dọc nhỏ', Y, (b) => [...b.column(0, 'l', 2), ...b.row(1, 'p', 2, 'centre', 0.55)]],
  ['5 · 2 dọc cạnh + 3 dọc cạnh', Y, (b) => [...b.row(0, 'p', 2), ...b.row(1, 'p', 3)]],
  ['5 · ngang lớn + lưới dọc', Y, (b) => [...b.photo(0, 'l', 0.5), ...b.grid(1, 'p')]],
  ['5 · tràn + lưới dọc', Y, (b) => [...b.page(0), ...b.grid(1, 'p')]],
  ['6 · lưới dọc + 2 dọc cạnh', Y, (b) => [...b.grid(0, 'p'), ...b.row(1, 'p', 2)]],
  ['6 · 2 ngang chồng + lưới dọc', Y, (b) => [...b.column(0, 'l', 2), ...b.grid(1, 'p')]],
  ['3 · 3 ngang chồng một trang', Y, (b) => b.column(0, 'l', 3)],
  ['5 · 2 ngang chồng + 3 ngang chồng', Y, (b) => [...b.column(0, 'l', 2), ...b.column(1, 'l', 3)]],
  ['5 · dọc lớn + lưới ngang', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.grid(1, 'l')]],
  ['6 · 2 dọc cạnh + lưới ngang', Y, (b) => [...b.row(0, 'p', 2), ...b.grid(1, 'l')]],
  ['6 · lưới ngang + 2 ngang chồng', Y, (b) => [...b.grid(0, 'l'), ...b.column(1, 'l', 2)]],
  ['6 · 3 dọc cạnh + 3 ngang chồng', Y, (b) => [...b.row(0, 'p', 3), ...b.column(1, 'l', 3)]],
  ['4 · cụm 3 (2 chồng + cao) + dọc lớn', Y, (b) => [...b.pageMirror(0, b.bigStack(0, 'p', 0.62, 2, 'p')), ...b.photo(1, 'p', 0.87)]],
  ['4 · cụm 3 (cao + 2 chồng) + dọc lớn', Y, (b) => [...b.bigStack(0, 'p', 0.62, 2, 'p'), ...b.photo(1, 'p', 0.87)]],
  ['3 · ngang + 2 ngang tràn chồng', Y, (b) => [...b.photo(0, 'l', 0.5), ...b.stripes(1, 2)]],
  ['3 · 2 ngang tràn chồng + dọc', Y, (b) => [...b.stripes(0, 2), ...b.photo(1, 'p', 0.8)]],
  ['3 · tràn + 2 dọc so le nhẹ', Y, (b) => [...b.page(0), ...moveTo(b.photo(1, 'p', 0.46, 'left'), 0.2), ...moveTo(b.photo(1, 'p', 0.46, 'right'), 0.34)]],
  ['3 · 2 dọc cạnh nhỏ + tràn', Y, (b) => [...b.row(0, 'p', 2, 'centre', 0.5), ...b.page(1)]],
  ['3 · ngang lớn + 2 dọc chồng (spread)', Y, (b) => [...b.photo('s', 'l', 0.65, 'left'), ...b.column('s', 'p', 2, 'right', 0.44)]],
  ['2 · tràn + dọc nhỏ sát mép', Y, (b) => [...b.page(0), ...b.photo(1, 'p', 0.68, 'right')]],
  ['2 · tràn + dọc nhỏ giữa', Y, (b) => [...b.page(0), ...b.photo(1, 'p', 0.58)]],
  ['2 · dọc + ngang tràn ngang', Y, (b) => [...b.photo(0, 'p', 0.8), ...b.band(1)]],
  ['2 · dọc lớn + dọc nhỏ giữa', Y, (b) => [...b.photo(0, 'p', 0.8), ...b.photo(1, 'p', 0.66)]],
  ['2 · ngang lớn + dọc nhỏ (spread)', Y, (b) => [...b.photo('s', 'l', 0.62, 'left'), ...b.photo('s', 'p', 0.47, 'right')]],
  ['4 · dọc + 3 dọc so le', Y, (b) => [...b.photo(0, 'p', 0.87), ...b.column(1, 'p', 2, 'left', 0.44), ...b.photo(1, 'p', 0.5, 'right')]],
  ['4 · chữ L dọc + tràn', Y, (b) => [...b.photo(0, 'p', 0.43, 'top-left'), ...b.row(0, 'p', 2, 'bottom-left', 0.43), ...b.page(1)]],
  ['4 · chữ T ngược + tràn', Y, (b) => [...b.invTee(0, 0.42), ...b.page(1)]],
  ['4 · tràn + chữ T ngược', Y, (b) => [...b.page(0), ...b.invTee(1, 0.42)]],
  ['4 · 2 ngang tràn + 2 ngang chồng', Y, (b) => [...b.stripes(0, 2), ...b.column(1, 'l', 2, 'centre', 0.4)]],
];

/** Every spread layout for the aspect e, ids "sm/{size}/{n}" in creation order, mirrors included. */
export function generateSpreads(e: number, size: string): Template[] {
  const b = spreadBuilders(e);
  const out: Template[] = [];
  const add = (name: string, frames: Box[]) => out.push(builtinLayout(`sm/${size}/${out.length + 1}`, name, size, e, frames, { kind: 'spread' }));
  for (const [name, mirrored, frames] of ROWS) {
    const f = frames(b);
    add(name, f);
    if (mirrored) add(`${name} (đảo)`, mirrorX(f));
  }
  return out;
}
