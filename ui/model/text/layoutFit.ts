// Layout texts drawn live where their baked picture was: the size that
// makes the ink as wide as the picture, the line height that makes it as
// tall, the offset that lays the ink over it, and the geometry of a text
// box node around its natural width. Shared by the canvas and the export
// renderer, so both draw a layout text at the same size and place.
import { scaleRuns, toLf, type Run } from './runs';
import { contentChanged, isPositionOnlyEdit, runsToDraw, type EditLike, type LayoutTextLike } from '../templates/textRules';
import { rotBoxOf } from '../templates/model';
import type { Box } from '../templates/types';
import { onFontsChanged, textMetrics } from './canvasMetrics';
import { fitLineHeight, fitRunsToWidth, fitSizeToWidth } from './fit';
import { advanceFitSize, inkBounds, isCaps, layoutText, rotatedInkBounds, type LayoutRequest } from './layout';
import { cssFont, type TextMeasurer } from './measure';
import { isWarpActive } from './arcWarp';

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const lf = (t: unknown) => toLf(typeof t === 'string' ? t : '');
const isBox = (b: unknown): b is Box => !!b && typeof b === 'object' && finite((b as Box).x) && finite((b as Box).y) && finite((b as Box).w) && finite((b as Box).h);

/** Whether a layout text is rotated (a non-zero angle). */
const rotated = (t: LayoutTextLike) => finite(t.rotDeg) && t.rotDeg % 360 !== 0;

/** Whether an angle lies within 45° of a right angle (box width and height swap). */
const nearRight = (deg: number) => {
  const a = ((deg % 180) + 180) % 180;
  return Math.abs(a - 90) < 45;
};

/** The content as drawn: line breaks as LF, upper case under caps. */
const shown = (content: string, caps: unknown) => (isCaps(caps) ? content.toUpperCase() : content);

/**
 * The size (px) of a layout text: outside baked mode a plain one-line text
 * takes the size at which its advance fills the box; else `fontSizeFrac`,
 * else the box height shared by its lines.
 */
export function templateTextSize(
  t: LayoutTextLike,
  font: string | undefined,
  W: number,
  H: number,
  caps: unknown,
  tracking: number,
  baked: boolean,
  m: TextMeasurer = textMetrics,
): number {
  const content = shown(lf(t.content), caps);
  if (!baked && !t.wrap && !tracking && content.trim() && !content.includes('\n')) {
    const s = advanceFitSize(content, font, t.w * W, { bold: t.bold === true, italic: t.italic === true }, m);
    if (s > 0) return s;
  }
  if (finite(t.fontSizeFrac)) return t.fontSizeFrac * H;
  const lines = Math.max(1, content.split('\n').length);
  return ((t.h * H) / lines) * 0.86;
}

export interface BakedFit {
  plainFs: number;
  baseFs: number;
  /** The factor the runs are scaled by, 0 when not used. */
  runsFit: number;
}

const FIT_LINE_HEIGHT = 1.12;
const inRange = (k: number) => (k > 0.25 && k < 4 ? k : 0);

/** The rotated fit: a size factor from the text's rotated box, or from its ink rotated against the image box. */
function rotatedFit(req: LayoutRequest, t: LayoutTextLike, img: Box, W: number, H: number, m: TextMeasurer): number {
  const f = 100 / req.fs;
  const deg = t.rotDeg ?? 0;
  let bw = t.w * W;
  let bh = t.h * H;
  if (nearRight(deg)) [bw, bh] = [bh, bw];
  const lay = layoutText({ ...req, fs: 100, ls: (req.ls ?? 0) * f, pageH: (req.pageH ?? 0) * f, wrap: false, width: bw * f }, m);
  const rb = rotBoxOf(t as Parameters<typeof rotBoxOf>[0]);
  if (rb) {
    const ink = inkBounds(lay, m);
    const w = ink ? ink.right - ink.left : 0;
    return w > 0 ? inRange((rb.w * W * f) / w) : 0;
  }
  const r = rotatedInkBounds(lay, deg, (bw * f) / 2, (bh * f) / 2, m);
  if (!r) return 0;
  const a = (deg * Math.PI) / 180;
  const byWidth = Math.abs(Math.cos(a)) >= Math.abs(Math.sin(a));
  const got = byWidth ? r.right - r.left : r.bottom - r.top;
  const want = byWidth ? img.w * W : img.h * H;
  return got > 0 ? inRange((want * f) / got) : 0;
}

/**
 * The size a layout text is drawn at over its baked picture: `plainFs` by
 * the layout's rules, `baseFs` fitted to the picture when the text is
 * still as the layout made it (only moved), and the runs factor used.
 */
export function bakedTextFit(
  t: LayoutTextLike,
  edit: EditLike | null | undefined,
  content: string,
  font: string | undefined,
  W: number,
  H: number,
  caps: unknown,
  tracking: number,
  baked: boolean,
  measured?: Box | null,
  m: TextMeasurer = textMetrics,
): BakedFit {
  const plainFs = templateTextSize(t, font, W, H, caps, tracking, baked, m);
  const none = { plainFs, baseFs: plainFs, runsFit: 0 };
  const box = isBox(t.img) ? t.img : isBox(measured) ? measured : null;
  const text = lf(content);
  const warp = edit?.warp !== undefined ? edit.warp : t.warp;
  const vertical = edit?.vertical !== undefined ? edit.vertical : t.vertical;
  const allowed = !edit || isPositionOnlyEdit(edit, t, true, true);
  if (!box || !baked || !allowed || edit?.deleted || !text.trim() || t.wrap || isWarpActive(warp) || vertical) return none;
  const runs = runsToDraw(edit, t);
  const rich = !!runs && runs.length > 1;
  const sizeScale = finite(edit?.sizeScale) ? edit.sizeScale : 1;
  const req: LayoutRequest = {
    text: shown(text, caps),
    font,
    fs: plainFs * sizeScale,
    ls: tracking * plainFs * sizeScale,
    lineHeight: FIT_LINE_HEIGHT,
    caps: isCaps(caps),
    bold: t.bold === true,
    italic: t.italic === true,
    align: typeof t.align === 'string' ? t.align : 'center',
    pageH: H,
    hScale: finite(t.hScale) ? t.hScale : undefined,
    vScale: finite(t.vScale) ? t.vScale : undefined,
  };
  if (rich) req.runs = runs;
  let plainFit = 0;
  let runsFit = 0;
  if (rotated(t)) {
    if (req.fs > 0) {
      const k = rotatedFit(req, t, box, W, H, m);
      if (rich) runsFit = k;
      else plainFit = k > 0 ? req.fs * k : 0;
    }
  } else if (!rich) plainFit = fitSizeToWidth({ ...req, track: tracking }, box.w * W, m);
  else runsFit = fitRunsToWidth(req, box.w * W, m);
  if (plainFit > 0) return { plainFs, baseFs: plainFit, runsFit: 0 };
  if (runsFit > 0) return { plainFs, baseFs: plainFs * runsFit, runsFit };
  if (isBox(measured) && !contentChanged(edit, t) && !text.includes('\n')) {
    const s = advanceFitSize(shown(text, caps), font, measured.w * W, { bold: t.bold === true, italic: t.italic === true }, m);
    if (s > 0) return { plainFs, baseFs: s, runsFit: 0 };
  }
  return none;
}

/**
 * The line height (multiple of the size) of a layout text: the edit's, else
 * the layout's (1.12), fitted to the picture's height for a multi-line or
 * wrapped text that is neither rotated nor warped.
 */
export function layoutTextLineHeight(
  t: LayoutTextLike,
  edit: EditLike | null | undefined,
  size: number,
  ls: number,
  caps: unknown,
  W: number,
  H: number,
  runScale = 1,
  m: TextMeasurer = textMetrics,
): number {
  if (finite(edit?.lineHeight) && edit.lineHeight > 0) return edit.lineHeight;
  const base = finite(t.lineHeight) && t.lineHeight > 0 ? t.lineHeight : 1.12;
  const content = lf(edit?.content ?? t.content);
  const nonBlank = content.split('\n').filter((l) => l.trim()).length;
  if (!isBox(t.img) || rotated(t) || isWarpActive(edit?.warp ?? t.warp) || !(nonBlank >= 2 || t.wrap) || !(size > 0)) return base;
  const runs = runsToDraw(edit, t);
  const fit = fitLineHeight(
    {
      text: shown(content, caps),
      runs: runs ? scaleRuns(runs, { sizeMul: runScale }) : undefined,
      font: typeof edit?.font === 'string' ? edit.font : t.font,
      fs: size,
      ls,
      lineHeight: base,
      caps: isCaps(caps),
      wrap: !!t.wrap,
      width: t.w * W,
      align: typeof t.align === 'string' ? t.align : 'center',
      pageH: H,
    },
    t.img.h * H,
    m,
  );
  return fit > 0 ? fit : base;
}

// ---------------------------------------------------------------- offsets over the picture

export interface OffsetOpts {
  font?: string;
  size: number;
  ls: number;
  lineHeight: number;
  align?: string;
  caps?: unknown;
  W: number;
  H: number;
  runScale?: number;
  /** Runs drawn (default: the layout text's). */
  runs?: readonly Run[] | null;
  /** Whether the font has loaded (default: the document's font set says so). */
  fontLoaded?: (font: string | undefined, px: number) => boolean;
  measurer?: TextMeasurer;
}

const OFFSET_MEMO_MAX = 5000;
// One memo per provider, all forgotten on a font change (a font that loaded
// moves the ink).
let offsetMemos = new WeakMap<TextMeasurer, Map<string, { dx: number; dy: number }>>();
onFontsChanged(() => {
  offsetMemos = new WeakMap();
});
function memoOf(m: TextMeasurer) {
  let memo = offsetMemos.get(m);
  if (!memo) offsetMemos.set(m, (memo = new Map()));
  return memo;
}

function documentFontLoaded(font: string | undefined, px: number): boolean {
  if (!font || typeof document === 'undefined' || !document.fonts?.check) return true;
  try {
    return document.fonts.check(cssFont(font, Math.max(1, Math.round(px))));
  } catch {
    return true;
  }
}

const ZERO = Object.freeze({ dx: 0, dy: 0 });
const r = (v: number, d: number) => (finite(v) ? v.toFixed(d) : String(v));
const boxKey = (b: unknown) => (isBox(b) ? `${b.x},${b.y},${b.w},${b.h}` : '-');

/** How far (px) a live layout text moves so that its ink covers its baked picture. */
export function bakedTextOffset(t: LayoutTextLike, o: OffsetOpts): { dx: number; dy: number } {
  const content = lf(t.content);
  const warped = isWarpActive(t.warp);
  if (!isBox(t.img) || !(o.size > 0) || (t.wrap && (rotated(t) || warped)) || !content.trim()) return ZERO;
  if (!(o.fontLoaded ?? documentFontLoaded)(o.font, o.size)) return ZERO;
  const runScale = finite(o.runScale) ? o.runScale : 1;
  const runs = o.runs !== undefined ? o.runs : (t.runs as Run[] | undefined);
  const align = o.align ?? (typeof t.align === 'string' ? t.align : 'center');
  const key = [
    content,
    o.font,
    r(o.size, 2),
    r(runScale, 4),
    r(o.ls, 2),
    o.lineHeight,
    align,
    isCaps(o.caps) ? 1 : 0,
    r(o.W, 1),
    r(o.H, 1),
    t.x,
    t.y,
    t.w,
    t.h,
    t.rotDeg ?? '',
    boxKey(t.img),
    boxKey(t.rotBox ? { x: t.rotBox.cx, y: t.rotBox.cy, w: t.rotBox.w, h: t.rotBox.h } : null),
    t.wrap ? 1 : 0,
    runs ? JSON.stringify(runs) : '',
  ].join('|');
  const m = o.measurer ?? textMetrics;
  const memo = memoOf(m);
  const hit = memo.get(key);
  if (hit) return hit;
  const { W, H, size } = o;
  const img = t.img;
  let bw = t.w * W;
  let bh = t.h * H;
  const rot = rotated(t);
  if (rot && nearRight(t.rotDeg!)) [bw, bh] = [bh, bw];
  const req: LayoutRequest = {
    text: shown(content, o.caps),
    runs: runs ? scaleRuns(runs as Run[], { sizeMul: runScale }) : undefined,
    font: o.font,
    fs: size,
    ls: o.ls,
    lineHeight: o.lineHeight,
    caps: isCaps(o.caps),
    align,
    wrap: !!t.wrap,
    width: bw,
    pageH: H,
    bold: t.bold === true,
    italic: t.italic === true,
    hScale: finite(t.hScale) ? t.hScale : undefined,
    vScale: finite(t.vScale) ? t.vScale : undefined,
  };
  const lay = layoutText(req, m);
  let out = ZERO as { dx: number; dy: number };
  let cap = 1.5 * Math.max(bw, bh, size);
  if (t.wrap) {
    const ink = inkBounds(lay, m);
    if (ink) out = { dx: 0, dy: (img.y - t.y) * H - ink.top };
    cap = 1.5 * Math.max(bh, size);
  } else if (rot) {
    const cx = (t.x + t.w / 2) * W;
    const cy = (t.y + t.h / 2) * H;
    const ri = rotatedInkBounds(lay, t.rotDeg!, bw / 2, bh / 2, m);
    if (ri) {
      const rb = rotBoxOf(t as Parameters<typeof rotBoxOf>[0]);
      const tx = rb ? rb.cx * W : (img.x + img.w / 2) * W;
      const ty = rb ? rb.cy * H : (img.y + img.h / 2) * H;
      out = { dx: tx - (cx + (ri.left + ri.right) / 2), dy: ty - (cy + (ri.top + ri.bottom) / 2) };
    }
  } else {
    const ink = inkBounds(lay, m);
    if (ink) {
      const left = t.x * W + ink.left;
      const right = t.x * W + ink.right;
      const top = t.y * H + ink.top;
      const bottom = t.y * H + ink.bottom;
      const dx =
        align === 'right' ? (img.x + img.w) * W - right : align === 'center' ? (img.x + img.w / 2) * W - (left + right) / 2 : img.x * W - left;
      out = { dx, dy: (img.y + img.h / 2) * H - (top + bottom) / 2 };
    }
  }
  if (Math.abs(out.dx) > cap || Math.abs(out.dy) > cap) out = ZERO;
  if (memo.size >= OFFSET_MEMO_MAX) memo.clear();
  memo.set(key, out);
  return out;
}

// ---------------------------------------------------------------- text box nodes

export interface TextBoxGeometry {
  tight: boolean;
  width: number;
  innerAlign: string;
  nodeDX: number;
  offsetX: number;
}

/**
 * The node of a text box around its natural width: an unwrapped text is
 * drawn in a box just wider than itself (tight), placed where the
 * alignment puts it inside the text's own box.
 */
export function textBoxGeometry(natW: number, w: number, fs: number, align: string, lines: number, wrap: boolean): TextBoxGeometry {
  const a = align === 'right' || align === 'center' ? align : 'left';
  if (wrap || !(natW > 0)) {
    const width = wrap ? w : Math.max(w, fs, natW + fs * 0.5);
    const offsetX = a === 'right' ? width - w : a === 'center' ? (width - w) / 2 : 0;
    return { tight: false, width, innerAlign: align, nodeDX: 0, offsetX };
  }
  const c = fs * 0.12;
  const width = natW + c;
  const g = a === 'right' ? w - natW : a === 'center' ? (w - natW) / 2 : 0;
  if (lines <= 1) return { tight: true, width, innerAlign: 'center', nodeDX: g - c / 2, offsetX: 0 };
  const nodeDX = a === 'right' ? g - c : a === 'center' ? g - c / 2 : g;
  return { tight: true, width, innerAlign: align, nodeDX, offsetX: 0 };
}
