// Single-page layouts for any page aspect: the generated families "ss"
// (margins 0.04 across and 0.04 × aspect down, equal in real length) and
// "sf" (full-bleed and square grids), the moodboards "sc" and the 36 page
// layouts "sb", all fitted into the page; and the page layouts placed on the
// right page of a two-page stage.
import { alignBlock, builtinLayout, CLASS, fitBox, gridCells, intoBox, mirrorX, type Align, type PhotoClass } from './catalogueKit';
import { MOODBOARD_ASPECT, MOODBOARDS, PAGE_DESIGNS } from './pageDesigns';
import type { Box, Template } from './types';

const MX = 0.04;
const USABLE_W = 1 - 2 * MX;

/** The block builders of a page of aspect e. */
export function pageBuilders(e: number) {
  const my = MX * e;
  const usableH = 1 - 2 * my;
  const wOf = (c: PhotoClass, h: number) => (h * CLASS[c]) / e;
  const hFor = (c: PhotoClass, w: number) => (w * e) / CLASS[c];
  const place = (align: Align, w: number, h: number) => alignBlock(align, w, h, MX, USABLE_W, my, usableH);
  /** cols × rows frames of w × h from (x, y), row by row. */
  const cells = (x: number, y: number, w: number, h: number, cols: number, rows: number): Box[] =>
    gridCells(cols, rows, x, y, w * cols, h * rows);

  return {
    usableH,
    page: (): Box[] => [{ x: 0, y: 0, w: 1, h: 1 }],
    photo(c: PhotoClass, h: number, align: Align = 'centre'): Box[] {
      const hh = Math.min(h, usableH, hFor(c, USABLE_W));
      const w = wOf(c, hh);
      const p = place(align, w, hh);
      return [{ x: p.x, y: p.y, w, h: hh }];
    },
    column(c: PhotoClass, n: number, align: Align = 'centre', maxH = Infinity): Box[] {
      const hh = Math.min(maxH, usableH / n, hFor(c, USABLE_W));
      const w = wOf(c, hh);
      const p = place(align, w, hh * n);
      return cells(p.x, p.y, w, hh, 1, n);
    },
    row(c: PhotoClass, n: number, align: Align = 'centre', maxH = Infinity): Box[] {
      const hh = Math.min(maxH, usableH, hFor(c, USABLE_W / n));
      const w = wOf(c, hh);
      const p = place(align, w * n, hh);
      return cells(p.x, p.y, w, hh, n, 1);
    },
    grid(c: PhotoClass, cols: number, rows: number, align: Align = 'centre', maxH = Infinity): Box[] {
      const hh = Math.min(maxH, usableH / rows, hFor(c, USABLE_W / cols));
      const w = wOf(c, hh);
      const p = place(align, w * cols, hh * rows);
      return cells(p.x, p.y, w, hh, cols, rows);
    },
    bigStack(c: PhotoClass, h: number, n: number, c2: PhotoClass): Box[] {
      let hh = Math.min(h, usableH);
      const blockW = (H: number) => wOf(c, H) + wOf(c2, H / n);
      if (blockW(hh) > USABLE_W) hh *= USABLE_W / blockW(hh);
      const bw = wOf(c, hh);
      const sw = wOf(c2, hh / n);
      const p = place('centre', bw + sw, hh);
      return [{ x: p.x, y: p.y, w: bw, h: hh }, ...cells(p.x + bw, p.y, sw, hh / n, 1, n)];
    },
    twoRows(a: number, c: PhotoClass, b: number, c2: PhotoClass): Box[] {
      let L = USABLE_W;
      const heights = (l: number) => [hFor(c, l / a), hFor(c2, l / b)] as const;
      let [h1, h2] = heights(L);
      if (h1 + h2 > usableH) {
        L *= usableH / (h1 + h2);
        [h1, h2] = heights(L);
      }
      const p = place('centre', L, h1 + h2);
      return [...cells(p.x, p.y, L / a, h1, a, 1), ...cells(p.x, p.y + h1, L / b, h2, b, 1)];
    },
  };
}

type B = ReturnType<typeof pageBuilders>;
type Row = readonly [string, boolean, (b: B) => Box[]];
const Y = true;
const N = false;

// prettier-ignore
const ROWS: readonly Row[] = [
  ['1 · tràn trang', N, (b) => b.page()],
  ['1 · dọc lớn giữa', N, (b) => b.photo('p', 0.86)],
  ['1 · ngang giữa', N, (b) => b.photo('l', 0.6)],
  ['1 · vuông giữa', N, (b) => b.photo('s', 0.6)],
  ['1 · dọc sát dưới', N, (b) => b.photo('p', 0.6, 'bottom')],
  ['1 · ngang sát trên', N, (b) => b.photo('l', 0.5, 'top')],
  ['2 · dọc cạnh nhau', N, (b) => b.row('p', 2)],
  ['2 · ngang chồng', N, (b) => b.column('l', 2)],
  ['2 · dọc chồng', N, (b) => b.column('p', 2)],
  ['2 · vuông chồng', N, (b) => b.column('s', 2)],
  ['2 · tràn + dọc nhỏ góc', Y, (b) => [...b.page(), ...b.photo('p', 0.3, 'bottom-right')]],
  ['2 · ngang trên + dọc dưới', N, (b) => [...b.photo('l', 0.38, 'top'), ...b.photo('p', 0.42, 'bottom')]],
  ['2 · dọc lớn + dọc nhỏ', Y, (b) => b.bigStack('p', 0.55, 1, 'p')],
  ['3 · ngang trên + 2 dọc dưới', N, (b) => b.twoRows(1, 'l', 2, 'p')],
  ['3 · 2 dọc trên + ngang dưới', N, (b) => b.twoRows(2, 'p', 1, 'l')],
  ['3 · ngang chồng', N, (b) => b.column('l', 3)],
  ['3 · dọc cạnh nhau', N, (b) => b.row('p', 3)],
  ['3 · dọc lớn + 2 dọc chồng sát', Y, (b) => b.bigStack('p', 0.6, 2, 'p')],
  ['3 · ngang lớn + 2 vuông chồng', Y, (b) => b.bigStack('l', 0.4, 2, 's')],
  ['3 · tràn + 2 dọc nhỏ dưới', N, (b) => [...b.page(), ...b.row('p', 2, 'bottom', 0.22)]],
  ['4 · lưới 2×2 dọc', N, (b) => b.grid('p', 2, 2)],
  ['4 · lưới 2×2 ngang', N, (b) => b.grid('l', 2, 2)],
  ['4 · lưới 2×2 vuông', N, (b) => b.grid('s', 2, 2)],
  ['4 · ngang chồng', N, (b) => b.column('l', 4)],
  ['4 · dọc lớn + 3 dọc chồng sát', Y, (b) => b.bigStack('p', 0.66, 3, 'p')],
  ['4 · ngang trên + 3 dọc dưới', N, (b) => b.twoRows(1, 'l', 3, 'p')],
  ['4 · 2 ngang trên + 2 dọc dưới', N, (b) => b.twoRows(2, 'l', 2, 'p')],
  ['5 · 2 dọc trên + 3 dọc dưới', N, (b) => b.twoRows(2, 'p', 3, 'p')],
  ['5 · ngang lớn + lưới 2×2', N, (b) => [...b.photo('l', 0.3, 'top'), ...b.grid('p', 2, 2, 'bottom', 0.27)]],
  ['5 · dọc lớn + 4 vuông chồng', Y, (b) => b.bigStack('p', 0.7, 4, 's')],
  ['6 · lưới 2×3 dọc', N, (b) => b.grid('p', 2, 3)],
  ['6 · lưới 3×2 ngang', N, (b) => b.grid('l', 3, 2)],
  ['6 · lưới 3×2 vuông', N, (b) => b.grid('s', 3, 2)],
  ['6 · lưới 2×3 vuông', N, (b) => b.grid('s', 2, 3)],
];

// prettier-ignore
const FULL_BLEED: ReadonlyArray<readonly [string, (b: B) => Box[]]> = [
  ['4 · lưới tràn 2×2', () => gridCells(2, 2)],
  ['6 · lưới tràn 2×3', () => gridCells(2, 3)],
  ['6 · lưới tràn 3×2', () => gridCells(3, 2)],
  ['9 · lưới tràn 3×3', () => gridCells(3, 3)],
  ['12 · lưới tràn 3×4', () => gridCells(3, 4)],
  ['12 · lưới 3×4 vuông', (b) => b.grid('s', 3, 4)],
  ['9 · lưới 3×3 vuông', (b) => b.grid('s', 3, 3)],
];

/** The page layouts fitted into a page of aspect e: frames and whether the page shape matched within 3 %. */
export function fittedPageDesigns(e: number) {
  return PAGE_DESIGNS.map((d) => ({
    design: d,
    frames: intoBox(d.frames, fitBox(d.aspect, e)),
    pageFit: Math.abs(d.aspect / e - 1) <= 0.03,
  }));
}

/** Every single-page layout for a page of aspect e. */
export function generatePages(e: number, size: string): Template[] {
  const b = pageBuilders(e);
  const out: Template[] = [];
  let n = 0;
  const add = (family: string, name: string, frames: Box[]) =>
    out.push(builtinLayout(`${family}/${size}/${++n}`, name, size, e, frames, { kind: 'spread' }));
  for (const [name, mirrored, frames] of ROWS) {
    const f = frames(b);
    add('ss', name, f);
    if (mirrored) add('ss', `${name} (đảo)`, mirrorX(f));
  }
  for (const [name, frames] of FULL_BLEED) add('sf', name, frames(b));
  const board = fitBox(MOODBOARD_ASPECT, e);
  for (const m of MOODBOARDS) add('sc', m.name, intoBox(m.frames, board));
  for (const f of fittedPageDesigns(e))
    out.push(builtinLayout(`sb/${size}/${f.design.number}`, f.design.name, size, e, f.frames, { kind: 'spread', pageFit: f.pageFit }));
  return out;
}

export type PageStage = 'c1' | 'c2' | 'r';

/**
 * The page layouts for a two-page size: on the page itself for a one-page
 * cover ("c1"), otherwise on the right page of a two-page stage.
 */
export function pageDesignsForStage(pageAspect: number, size: string, stage: PageStage): Template[] {
  const onRight = stage !== 'c1';
  const ratio = onRight ? 2 * pageAspect : pageAspect;
  return fittedPageDesigns(pageAspect).map((f) =>
    builtinLayout(
      `sb/${size}/${stage}/${f.design.number}`,
      f.design.name,
      size,
      ratio,
      onRight ? f.frames.map((r) => ({ ...r, x: 0.5 + r.x / 2, w: r.w / 2 })) : f.frames,
      { kind: stage === 'r' ? 'spread' : 'cover', pageFit: f.pageFit },
    ),
  );
}
