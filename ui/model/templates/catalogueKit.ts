// What every built-in catalogue shares: frames as plain rectangles, the
// layout record made of them, the photo classes, de-duplication and fitting
// a drawn page into another shape.
import type { Box, Template } from './types';

/** Photo classes: portrait 2:3, landscape 3:2, square. */
export const CLASS = { p: 2 / 3, l: 3 / 2, s: 1 } as const;
export type PhotoClass = keyof typeof CLASS;

export type Align = 'centre' | 'left' | 'right' | 'top' | 'bottom' | 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

/** Where a block of w × h goes inside [x0, x0 + width] × [y0, y0 + height], by its alignment word. */
export function alignBlock(align: Align, w: number, h: number, x0: number, width: number, y0: number, height: number): { x: number; y: number } {
  const x = align.includes('left') ? x0 : align.includes('right') ? x0 + width - w : x0 + (width - w) / 2;
  const y = align.includes('top') ? y0 : align.includes('bottom') ? y0 + height - h : y0 + (height - h) / 2;
  return { x, y };
}

/** A built-in layout: `source` basic, no texts, each frame's real aspect from the layout's. */
export function builtinLayout(id: string, name: string, size: string, ratioWH: number, frames: Box[], extra: Partial<Template> = {}): Template {
  return {
    id,
    size,
    name,
    ratioWH,
    slots: frames.map((f) => ({ x: f.x, y: f.y, w: f.w, h: f.h, ratioWH: (f.w / f.h) * ratioWH })),
    texts: [],
    slotCount: frames.length,
    source: 'basic',
    ...extra,
  };
}

export const moveTo = (frames: Box[], y: number): Box[] => frames.map((f) => ({ ...f, y }));
export const mirrorX = (frames: Box[]): Box[] => frames.map((f) => ({ ...f, x: 1 - f.x - f.w }));

/** Frame count and the sorted frames at the hundredth: equal layouts have equal signatures. */
export function signatureOf(t: Template): string {
  const frames = t.slots.map((s) => [s.x, s.y, s.w, s.h].map((v) => Math.round(v * 100)).join(',')).sort();
  return `${t.slots.length}|${frames.join(';')}`;
}

/** Drops layouts whose id or signature came earlier. */
export function dedupe(list: Template[]): Template[] {
  const ids = new Set<string>();
  const sigs = new Set<string>();
  const out: Template[] = [];
  for (const t of list) {
    const sig = signatureOf(t);
    if (ids.has(t.id) || sigs.has(sig)) continue;
    ids.add(t.id);
    sigs.add(sig);
    out.push(t);
  }
  return out;
}

/** The name in lower case with every run of characters other than a–z and 0–9 made one "-". */
export function slugOf(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

/**
 * The box a page drawn at aspect `drawn` takes on a page of aspect `target`:
 * as high as the page when the target is wider, else as wide; centred.
 */
export function fitBox(drawn: number, target: number): Box {
  if (target > drawn) {
    const w = drawn / target;
    return { x: (1 - w) / 2, y: 0, w, h: 1 };
  }
  const h = target / drawn;
  return { x: 0, y: (1 - h) / 2, w: 1, h };
}

export const intoBox = (frames: Box[], b: Box): Box[] => frames.map((f) => ({ x: b.x + f.x * b.w, y: b.y + f.y * b.h, w: f.w * b.w, h: f.h * b.h }));

/** Cells of a cols × rows grid filling [x, x + w] × [y, y + h] with the given gaps, row by row. */
export function gridCells(cols: number, rows: number, x = 0, y = 0, w = 1, h = 1, gapX = 0, gapY = gapX): Box[] {
  const cw = (w - gapX * (cols - 1)) / cols;
  const ch = (h - gapY * (rows - 1)) / rows;
  const out: Box[] = [];
  for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) out.push({ x: x + c * (cw + gapX), y: y + r * (ch + gapY), w: cw, h: ch });
  return out;
}

/** Frames written as [x, y, w, h] in percent. */
export const pct = (rows: ReadonlyArray<readonly [number, number, number, number]>): Box[] =>
  rows.map(([x, y, w, h]) => ({ x: x / 100, y: y / 100, w: w / 100, h: h / 100 }));

/** Frames written as [x, y, w, h] fractions. */
export const boxes = (rows: ReadonlyArray<readonly [number, number, number, number]>): Box[] => rows.map(([x, y, w, h]) => ({ x, y, w, h }));
