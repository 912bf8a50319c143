// Text layout: style spans from the runs, words, greedy line filling,
// justification, alignment and baselines, on a measurement provider. All
// sizes are px of the surface the text is drawn on; indices are UTF-16
// indices into the text with its line breaks as LF.
import { runsBelongTo, toLf, type Run } from './runs';
import { codePoints, cssFont, isBlank, type Ink, type TextMeasurer } from './measure';
import { textMetrics } from './canvasMetrics';

export type Align = 'left' | 'center' | 'right' | 'justify';

export interface LayoutRequest {
  text: string;
  runs?: readonly Run[] | null;
  font?: string;
  /** Base font size, px. */
  fs: number;
  color?: string;
  /** Base letter spacing, px. */
  ls?: number;
  /** Line height as a multiple of the size (1 when absent). */
  lineHeight?: number;
  bold?: boolean;
  italic?: boolean;
  /** true or "all" draws upper case. */
  caps?: boolean | string | null;
  align?: Align | string;
  /** Alignment per paragraph index, over `align`. */
  paraAlign?: ReadonlyArray<string | null | undefined> | Readonly<Record<number, string>>;
  wrap?: boolean;
  /** Box width, px; 0 or absent = none. */
  width?: number;
  /** Page height, px: run sizes, leadings and shifts are fractions of it. */
  pageH?: number;
  hScale?: number;
  vScale?: number;
}

export interface ResolvedStyle {
  font: string;
  fs: number;
  color?: string;
  ls: number;
  bold: boolean;
  italic: boolean;
  caps: boolean;
  /** Baseline shift, px, positive = up. */
  shift: number;
  /** Line height, px, when the run sets one. */
  leading?: number;
  /** Extra advance before the run, px. */
  kern: number;
  hScale: number;
  vScale: number;
  css: string;
}

export interface Piece {
  start: number;
  end: number;
  /** As drawn (upper-cased under caps). */
  text: string;
  style: ResolvedStyle;
  css: string;
  x: number;
  /** Entry k: the x (from `x`) of the k-th UTF-16 unit; length + 1 entries. */
  xs: number[];
  /** Baseline minus shift. */
  y: number;
  /** Set when justification moved blanks inside the piece. */
  perWord?: boolean;
}

export interface Line {
  start: number;
  end: number;
  top: number;
  height: number;
  baseline: number;
  /** Alignment offset. */
  x0: number;
  /** Visible width (to the end of the last non-blank character). */
  width: number;
  pieces: Piece[];
  lastInPara: boolean;
  para: number;
  /** Size of the line's first piece, or of the style at its start when empty. */
  fs: number;
}

export interface TextLayout {
  /** The text laid out (line breaks as LF). */
  text: string;
  lines: Line[];
  width: number;
  height: number;
  length: number;
}

const providers = new WeakMap<TextLayout, TextMeasurer>();

/** The provider a layout was measured with. */
export const providerOf = (layout: TextLayout): TextMeasurer => providers.get(layout) ?? textMetrics;

export const isCaps = (caps: unknown) => caps === true || caps === 'all';
const positive = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The style of a run over the request's base values. */
export function resolveStyle(run: Partial<Run>, req: LayoutRequest): ResolvedStyle {
  const pageH = positive(req.pageH) ? req.pageH : 0;
  const baseFs = Math.max(1, finite(req.fs) ? req.fs : 1);
  const fs = Math.max(1, pageH && finite(run.sizeFrac) ? run.sizeFrac * pageH : baseFs);
  const tracking = finite(run.tracking) ? run.tracking : (finite(req.ls) ? req.ls : 0) / baseFs;
  const font = typeof run.font === 'string' && run.font ? run.font : (req.font ?? '');
  const bold = typeof run.bold === 'boolean' ? run.bold : !!req.bold;
  const italic = typeof run.italic === 'boolean' ? run.italic : !!req.italic;
  const out: ResolvedStyle = {
    font,
    fs,
    color: typeof run.color === 'string' ? run.color : req.color,
    ls: tracking * fs,
    bold,
    italic,
    caps: run.caps === 'all' || isCaps(req.caps),
    shift: pageH && finite(run.baselineShift) ? run.baselineShift * pageH : 0,
    kern: finite(run.kern) ? run.kern * fs : 0,
    hScale: positive(run.hScale) ? run.hScale : positive(req.hScale) ? req.hScale : 1,
    vScale: positive(run.vScale) ? run.vScale : positive(req.vScale) ? req.vScale : 1,
    css: cssFont(font, fs, bold, italic),
  };
  if (pageH && finite(run.leading)) out.leading = run.leading * pageH;
  return out;
}

interface Span {
  start: number;
  end: number;
  style: ResolvedStyle;
}

interface Frag {
  start: number;
  end: number;
  text: string;
  style: ResolvedStyle;
  span: Span;
  kern: number;
  width: number;
  blank: boolean;
}

interface Word {
  frags: Frag[];
  width: number;
  trailing: number;
  blank: boolean;
}

const BLANKS = /^[ \t]*$/;
const TRAILING = /[ \t]+$/;
const EPS = 1e-6;

function spansOf(req: LayoutRequest, text: string, base: ResolvedStyle): Span[] {
  const caps = isCaps(req.caps);
  if (runsBelongTo(req.runs as Run[] | undefined, text, caps)) {
    const out: Span[] = [];
    let at = 0;
    for (const r of req.runs!) {
      const n = toLf(typeof r.text === 'string' ? r.text : '').length;
      if (n > 0) out.push({ start: at, end: at + n, style: resolveStyle(r, req) });
      at += n;
    }
    return out;
  }
  return text.length ? [{ start: 0, end: text.length, style: base }] : [];
}

function styleAt(spans: Span[], i: number, base: ResolvedStyle): ResolvedStyle {
  for (const s of spans) if (i >= s.start && i < s.end) return s.style;
  return spans.length && i >= spans[spans.length - 1].end ? spans[spans.length - 1].style : base;
}

function drawn(raw: string, style: ResolvedStyle): string {
  if (!style.caps) return raw;
  const up = raw.toUpperCase();
  return up.length === raw.length ? up : raw;
}

/** Advance offsets of a text from the provider (one memo entry where it has offsets). */
function advanceOffsets(m: TextMeasurer, text: string, css: string, ls: number): readonly number[] {
  if (m.offsets) return m.offsets(text, css, ls);
  const out = new Array<number>(text.length + 1).fill(0);
  for (let i = 1; i <= text.length; i++) {
    const c = text.charCodeAt(i);
    out[i] = i < text.length && c >= 0xdc00 && c <= 0xdfff ? out[i - 1] : m.width(text.slice(0, i), css, ls);
  }
  return out;
}

function makeFrag(m: TextMeasurer, text: string, span: Span, start: number, end: number): Frag {
  const style = span.style;
  const t = drawn(text.slice(start, end), style);
  const kern = start === span.start ? style.kern : 0;
  return { start, end, text: t, style, span, kern, width: kern + m.width(t, style.css, style.ls) * style.hScale, blank: BLANKS.test(t) };
}

function makeWord(m: TextMeasurer, frags: Frag[]): Word {
  let width = 0;
  for (const f of frags) width += f.width;
  let trailing = 0;
  let k = frags.length - 1;
  for (; k >= 0 && frags[k].blank; k--) trailing += frags[k].width;
  if (k >= 0) {
    const tail = TRAILING.exec(frags[k].text)?.[0];
    if (tail) trailing += m.width(tail, frags[k].style.css, frags[k].style.ls) * frags[k].style.hScale;
  }
  return { frags, width, trailing, blank: k < 0 };
}

function fragsOf(m: TextMeasurer, text: string, spans: Span[], ws: number, we: number): Frag[] {
  const out: Frag[] = [];
  for (const s of spans) {
    const a = Math.max(ws, s.start);
    const b = Math.min(we, s.end);
    if (a < b) out.push(makeFrag(m, text, s, a, b));
  }
  return out;
}

/** Words of a paragraph: each ends after a blank or a hyphen, with the blanks that follow. */
function wordRanges(text: string, a: number, b: number): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  let i = a;
  while (i < b) {
    const s = i;
    while (i < b && !isBlank(text[i]) && text[i] !== '-') i++;
    if (i < b && text[i] === '-') i++;
    while (i < b && isBlank(text[i])) i++;
    out.push([s, i]);
  }
  return out;
}

/** A word wider than the limit, cut into pieces that each fit (at least one character each). */
function breakWord(m: TextMeasurer, text: string, spans: Span[], word: Word, limit: number): Word[] {
  const out: Word[] = [];
  const start = word.frags[0].start;
  const end = word.frags[word.frags.length - 1].end;
  let from = start;
  let i = start;
  while (i < end) {
    const c = text.codePointAt(i)!;
    const next = i + (c > 0xffff ? 2 : 1);
    if (i > from && !isBlank(text[i])) {
      const trial = makeWord(m, fragsOf(m, text, spans, from, next));
      if (trial.width - trial.trailing > limit + EPS) {
        out.push(makeWord(m, fragsOf(m, text, spans, from, i)));
        from = i;
      }
    }
    i = next;
  }
  out.push(makeWord(m, fragsOf(m, text, spans, from, end)));
  return out;
}

const styleKey = (s: ResolvedStyle) => `${s.css}|${s.color}|${s.ls}|${s.shift}|${s.leading}|${s.hScale}|${s.vScale}`;

function alignOf(req: LayoutRequest, para: number): string {
  const pa = req.paraAlign as Record<number, string | null | undefined> | undefined;
  const a = pa?.[para];
  return typeof a === 'string' && a ? a : (req.align ?? 'left');
}

/** Lays a text out; the provider defaults to the web view's canvas metrics. */
export function layoutText(req: LayoutRequest, m: TextMeasurer = textMetrics): TextLayout {
  const text = toLf(req.text ?? '');
  const base = resolveStyle({}, req);
  const spans = spansOf(req, text, base);
  const limit = req.wrap && positive(req.width) ? req.width : Infinity;
  const boxW = positive(req.width) ? req.width : 0;
  const lineHeight = positive(req.lineHeight) ? req.lineHeight : 1;
  const lines: Line[] = [];
  let top = 0;
  let para = 0;
  let pStart = 0;

  const finish = (frags: Frag[], start: number, end: number, lastInPara: boolean, paraIndex: number) => {
    // Merge neighbours of one style where the second has no kern.
    const merged: Frag[] = [];
    for (const f of frags) {
      const last = merged[merged.length - 1];
      if (last && f.kern === 0 && styleKey(last.style) === styleKey(f.style)) merged[merged.length - 1] = { ...last, end: f.end, text: last.text + f.text };
      else merged.push(f);
    }
    let x = 0;
    const pieces: Piece[] = merged.map((f) => {
      const off = advanceOffsets(m, f.text, f.style.css, f.style.ls);
      const xs = off.map((o) => f.kern + o * f.style.hScale);
      const p: Piece = { start: f.start, end: f.end, text: f.text, style: f.style, css: f.style.css, x, xs, y: 0 };
      x += xs[xs.length - 1];
      return p;
    });
    // The visible width ends after the last non-blank character.
    let visible = 0;
    let lastPiece = -1;
    let lastUnit = -1;
    for (let k = pieces.length - 1; k >= 0 && lastPiece < 0; k--) {
      const t = pieces[k].text;
      for (let j = t.length - 1; j >= 0; j--)
        if (!isBlank(t[j])) {
          lastPiece = k;
          lastUnit = j;
          break;
        }
    }
    if (lastPiece >= 0) visible = pieces[lastPiece].x + pieces[lastPiece].xs[lastUnit + 1];
    const align = alignOf(req, paraIndex);
    if (align === 'justify' && !lastInPara && Number.isFinite(limit) && limit > visible + EPS && lastPiece >= 0) {
      let blanks = 0;
      pieces.forEach((p, k) => {
        const stop = k < lastPiece ? p.text.length : k === lastPiece ? lastUnit : 0;
        for (let j = 0; j < stop; j++) if (isBlank(p.text[j])) blanks++;
      });
      if (blanks > 0) {
        const extra = (limit - visible) / blanks;
        let moved = 0;
        pieces.forEach((p, k) => {
          p.x += moved;
          const stop = k < lastPiece ? p.text.length : k === lastPiece ? lastUnit : 0;
          let local = 0;
          const xs = p.xs.slice();
          for (let j = 0; j < p.text.length; j++) {
            if (j < stop && isBlank(p.text[j])) {
              local += extra;
              p.perWord = true;
            }
            xs[j + 1] = p.xs[j + 1] + local;
          }
          p.xs = xs;
          moved += local;
        });
        visible = limit;
      }
    }
    const x0 = align === 'right' ? boxW - visible : align === 'center' ? (boxW - visible) / 2 : 0;
    for (const p of pieces) p.x += x0;
    const startStyle = pieces.length ? pieces[0].style : styleAt(spans, start, base);
    const styles = pieces.length ? pieces.map((p) => p.style) : [startStyle];
    let height = 0;
    let half = -Infinity;
    for (const s of styles) {
      height = Math.max(height, s.leading ?? s.fs * lineHeight);
      const v = m.vmetrics(s.css);
      half = Math.max(half, (v.asc - v.desc) / 2);
    }
    const baseline = top + height / 2 + half;
    for (const p of pieces) p.y = baseline - p.style.shift;
    lines.push({ start, end, top, height, baseline, x0, width: visible, pieces, lastInPara, para: paraIndex, fs: startStyle.fs });
    top += height;
  };

  while (true) {
    const lf = text.indexOf('\n', pStart);
    const pEnd = lf < 0 ? text.length : lf;
    const words: Word[] = [];
    for (const [a, b] of wordRanges(text, pStart, pEnd)) {
      const w = makeWord(m, fragsOf(m, text, spans, a, b));
      if (!w.frags.length) continue;
      if (!w.blank && w.width - w.trailing > limit + EPS) words.push(...breakWord(m, text, spans, w, limit));
      else words.push(w);
    }
    let cur: Frag[] = [];
    let curW = 0;
    let lineStart = pStart;
    for (const w of words) {
      if (!w.blank && cur.length && curW + w.width - w.trailing > limit + EPS) {
        finish(cur, lineStart, cur[cur.length - 1].end, false, para);
        cur = [];
        curW = 0;
        lineStart = w.frags[0].start;
      }
      cur.push(...w.frags);
      curW += w.width;
    }
    finish(cur, lineStart, pEnd, true, para);
    if (lf < 0) break;
    pStart = lf + 1;
    para++;
  }

  let width = 0;
  for (const l of lines) width = Math.max(width, l.width);
  const out: TextLayout = { text, lines, width, height: top, length: text.length };
  providers.set(out, m);
  return out;
}

/** Width of the text laid out without wrapping, without a box, left aligned. */
export function naturalWidth(req: LayoutRequest, m: TextMeasurer = textMetrics): number {
  return layoutText({ ...req, wrap: false, width: 0, align: 'left', paraAlign: undefined }, m).width;
}

export interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Start of the last word of a piece that justification stretched. */
function lastWordStart(t: string): number {
  let j = t.length - 1;
  while (j >= 0 && isBlank(t[j])) j--;
  while (j >= 0 && !isBlank(t[j])) j--;
  return j + 1;
}

/** The drawn-pixel bounds of a layout, or null when nothing is drawn. */
export function inkBounds(layout: TextLayout, m: TextMeasurer = providerOf(layout)): Bounds | null {
  let b: Bounds | null = null;
  for (const line of layout.lines)
    for (const p of line.pieces) {
      if (BLANKS.test(p.text)) continue;
      const s = p.style;
      const ink: Ink = m.ink(p.text, p.css, s.ls);
      const x = p.x + p.xs[0];
      let right = x + ink.right * s.hScale;
      if (p.perWord) {
        const ws = lastWordStart(p.text);
        const tail = p.text.slice(ws).replace(TRAILING, '');
        right = p.x + p.xs[ws] + m.ink(tail, p.css, s.ls).right * s.hScale;
      }
      const box = { left: x - ink.left * s.hScale, right, top: p.y - ink.asc * s.vScale, bottom: p.y + ink.desc * s.vScale };
      b = b
        ? { left: Math.min(b.left, box.left), top: Math.min(b.top, box.top), right: Math.max(b.right, box.right), bottom: Math.max(b.bottom, box.bottom) }
        : box;
    }
  return b;
}

/** Bounds of the ink's corners rotated by `deg` about (px, py), relative to that pivot. */
export function rotatedInkBounds(layout: TextLayout, deg: number, px: number, py: number, m: TextMeasurer = providerOf(layout)): Bounds | null {
  const b = inkBounds(layout, m);
  if (!b) return null;
  const a = (deg * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const xs: number[] = [];
  const ys: number[] = [];
  for (const [x, y] of [
    [b.left, b.top],
    [b.right, b.top],
    [b.right, b.bottom],
    [b.left, b.bottom],
  ]) {
    const dx = x - px;
    const dy = y - py;
    xs.push(dx * cos - dy * sin);
    ys.push(dx * sin + dy * cos);
  }
  return { left: Math.min(...xs), top: Math.min(...ys), right: Math.max(...xs), bottom: Math.max(...ys) };
}

// ---------------------------------------------------------------- simple measures

export interface FaceOpts {
  bold?: boolean;
  italic?: boolean;
}

/** The size at which one line's advance width equals `width` (0 for blank text or no width). */
export function advanceFitSize(text: string, font: string | undefined, width: number, face: FaceOpts = {}, m: TextMeasurer = textMetrics): number {
  if (!(width > 0) || !text.trim()) return 0;
  const w100 = m.width(text, cssFont(font, 100, face.bold, face.italic), 0);
  return w100 > 0 ? (100 * width) / w100 : 0;
}

/** The widest line of a text at a size, plus `ls` per code point of that line. */
export function widestLine(text: string, font: string | undefined, px: number, ls = 0, face: FaceOpts = {}, m: TextMeasurer = textMetrics): number {
  const css = cssFont(font, px, face.bold, face.italic);
  let w = 0;
  for (const line of toLf(text).split('\n')) w = Math.max(w, m.width(line, css, 0) + ls * codePoints(line));
  return w;
}

/** Lines a text wraps to at a width: greedy, words split at single blanks; at least 1. */
export function wrappedLineCount(text: string, font: string | undefined, px: number, width: number, face: FaceOpts = {}, m: TextMeasurer = textMetrics): number {
  const css = cssFont(font, px, face.bold, face.italic);
  let n = 0;
  for (const para of toLf(text).split('\n')) {
    const words = para.split(' ');
    let line = words[0];
    n++;
    for (const w of words.slice(1)) {
      const trial = `${line} ${w}`;
      if (width > 0 && m.width(trial, css, 0) > width) {
        n++;
        line = w;
      } else line = trial;
    }
  }
  return Math.max(1, n);
}

/** Whether a text holds no line break. */
export const isSingleLine = (text: string) => !/[\r\n]/.test(text);

/** Every character of a line on its own line; each line break becomes an empty line. */
export function verticalText(text: string): string {
  const seg = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  const chars = (line: string) => (seg ? [...seg.segment(line)].map((s) => s.segment) : [...line]);
  return toLf(text)
    .split('\n')
    .map((line) => chars(line).join('\n'))
    .join('\n\n');
}

/** The canvas font-style word: "italic bold", "bold", "italic" or "". */
export function fontStyleOf(bold?: boolean, italic?: boolean): string {
  return [italic ? 'italic' : '', bold ? 'bold' : ''].filter(Boolean).join(' ');
}
