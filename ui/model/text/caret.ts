// Caret and selection geometry over a layout, for the inline editor and the
// text node: where an index is drawn, which index a point hits, line steps,
// Home/End bounds, selection rectangles and word ranges.
import { isBlank } from './measure';
import type { Line, TextLayout } from './layout';

export interface CaretPos {
  x: number;
  top: number;
  height: number;
  line: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The line an index belongs to. */
export function lineIndexOf(layout: TextLayout, index: number): number {
  const lines = layout.lines;
  for (let i = 0; i < lines.length; i++) {
    const l = lines[i];
    if (index < l.start) return Math.max(0, i - 1);
    if (l.end > index) return i;
    if (l.end === index) {
      const next = lines[i + 1];
      if (!(next && next.para === l.para && next.start <= index)) return i;
    }
  }
  return Math.max(0, lines.length - 1);
}

/** The x of an index on a given line. */
export function xOnLine(line: Line, index: number): number {
  const ps = line.pieces;
  if (!ps.length) return line.x0;
  if (index <= ps[0].start) return ps[0].x + (index === ps[0].start ? ps[0].xs[0] : 0);
  for (const p of ps) if (index >= p.start && index < p.end) return p.x + p.xs[index - p.start];
  const last = ps[ps.length - 1];
  for (const p of ps) if (index === p.end) return p.x + p.xs[p.xs.length - 1];
  return last.x + last.xs[last.xs.length - 1];
}

/** Where the caret of an index is drawn. */
export function caretAt(layout: TextLayout, index: number): CaretPos {
  const i = lineIndexOf(layout, index);
  const line = layout.lines[i];
  return { x: xOnLine(line, index), top: line.top, height: line.height, line: i };
}

/** The end of a line without its trailing blanks. */
function trimmedEnd(layout: TextLayout, line: Line): number {
  let e = line.end;
  while (e > line.start && isBlank(layout.text[e - 1])) e--;
  return e;
}

/** The index of a line nearest to an x (a soft-wrapped line's trailing blanks are not candidates). */
function nearestOnLine(layout: TextLayout, line: Line, x: number): number {
  const last = line.lastInPara ? line.end : trimmedEnd(layout, line);
  let best = line.start;
  let bestD = Infinity;
  for (let i = line.start; i <= last; i++) {
    const c = layout.text.charCodeAt(i);
    if (i > line.start && i < layout.text.length && c >= 0xdc00 && c <= 0xdfff) continue;
    const d = Math.abs(xOnLine(line, i) - x);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

/** The index a point in layout coordinates hits. */
export function indexAtPoint(layout: TextLayout, x: number, y: number): number {
  const lines = layout.lines;
  let line = lines[lines.length - 1];
  for (const l of lines)
    if (l.top + l.height > y) {
      line = l;
      break;
    }
  return nearestOnLine(layout, line, x);
}

/**
 * The index on the line above (dir -1) or below (dir 1) nearest to `x`
 * (default: the caret's x), or null on the first or last line.
 */
export function lineStep(layout: TextLayout, index: number, dir: -1 | 1, x?: number): number | null {
  const i = lineIndexOf(layout, index);
  const target = layout.lines[i + dir];
  if (!target) return null;
  return nearestOnLine(layout, target, x ?? caretAt(layout, index).x);
}

/** Home and End of the index's line: End stops before trailing blanks when the paragraph continues. */
export function lineBounds(layout: TextLayout, index: number): { start: number; end: number } {
  const line = layout.lines[lineIndexOf(layout, index)];
  return { start: line.start, end: line.lastInPara ? line.end : trimmedEnd(layout, line) };
}

/** One rectangle per line the range [a, b) covers; a range past a paragraph's end shows a small extension. */
export function selectionRects(layout: TextLayout, a: number, b: number): Rect[] {
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  if (lo === hi) return [];
  const out: Rect[] = [];
  for (const line of layout.lines) {
    if (line.end < lo || line.start >= hi) continue;
    const x1 = xOnLine(line, Math.max(lo, line.start));
    let x2 = xOnLine(line, Math.min(hi, line.end));
    if (line.lastInPara && hi > line.end) x2 += Math.max(2, 0.25 * (line.pieces[0]?.style.fs ?? line.fs));
    if (x2 > x1) out.push({ x: x1, y: line.top, w: x2 - x1, h: line.height });
  }
  return out;
}

const WORD = /[\p{L}\p{M}\p{N}_'’]/u;

/** The word around an index; a non-word character gives itself. */
export function wordAt(text: string, index: number): { start: number; end: number } {
  const isWord = (i: number) => i >= 0 && i < text.length && WORD.test(text[i]);
  let i = Math.max(0, Math.min(index, text.length));
  if (!isWord(i) && isWord(i - 1)) i--;
  if (!isWord(i)) return { start: i, end: Math.min(text.length, i + 1) };
  let s = i;
  let e = i + 1;
  while (isWord(s - 1)) s--;
  while (isWord(e)) e++;
  return { start: s, end: e };
}
