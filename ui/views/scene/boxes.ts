// The box of every layer of a spread on a W × H px surface, with its
// rotation: what the layer bands test for overlaps and what the pointer
// code picks and marquees with. Pure over the document, the placed layout
// and the text engine.
import type { AddedText, ElementLayer, TextEdit, TypoLayer } from '../../model/document/types';
import { isPositionOnlyEdit } from '../../model/templates/textRules';
import type { TemplateText } from '../../model/templates/types';
import { isWarpActive, layoutText, templateTextSize, widestLine, wrappedLineCount, type Run, type TextMeasurer } from '../../model/text';
import type { Rect } from './photoFit';
import type { LayerBox } from './types';

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const num = (v: unknown, d: number) => (finite(v) ? v : d);
const lf = (t: unknown) => String(t ?? '').replace(/\r\n?/g, '\n');

/** A box turned by `deg` about `pivot`, with the axis-aligned box of its corners. */
export function rotatedBox(rect: Rect, deg: number, pivot: { x: number; y: number }): LayerBox {
  const a = (deg * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const [x, y] of [
    [rect.x, rect.y],
    [rect.x + rect.w, rect.y],
    [rect.x, rect.y + rect.h],
    [rect.x + rect.w, rect.y + rect.h],
  ]) {
    const dx = x - pivot.x;
    const dy = y - pivot.y;
    const rx = pivot.x + dx * cos - dy * sin;
    const ry = pivot.y + dx * sin + dy * cos;
    x0 = Math.min(x0, rx);
    y0 = Math.min(y0, ry);
    x1 = Math.max(x1, rx);
    y1 = Math.max(y1, ry);
  }
  return { rect, rotDeg: deg, pivot, bounds: { x: x0, y: y0, w: x1 - x0, h: y1 - y0 } };
}

interface TextLook {
  content: string;
  font?: string;
  size: number;
  tracking: number;
  lineHeight: number;
  align: string;
  wrap: boolean;
  boxW: number;
  bold?: boolean;
  italic?: boolean;
}

/**
 * The live box of a text: as wide as the box when wrapped or justified,
 * else its widest line plus the tracking (no wider than the box), placed by
 * its alignment; as high as its lines. Px, relative to the box origin.
 */
export function liveTextBox(t: TextLook, m?: TextMeasurer): Rect {
  const lines = t.content.split('\n');
  const face = { bold: t.bold, italic: t.italic };
  let w: number;
  if (t.wrap || t.align === 'justify') w = t.boxW;
  else {
    const longest = Math.max(...lines.map((l) => [...l].length));
    w = widestLine(t.content, t.font, t.size, 0, face, m) + t.tracking * t.size * Math.max(0, longest - 1);
    if (t.boxW > 0) w = Math.min(w, t.boxW);
  }
  const count = t.wrap ? wrappedLineCount(t.content, t.font, t.size, t.boxW, face, m) : lines.length;
  const h = t.size * t.lineHeight * count;
  const x = t.align === 'right' ? t.boxW - w : t.align === 'center' ? (t.boxW - w) / 2 : 0;
  return { x, y: 0, w, h };
}

const grow4 = (r: Rect, sx: number, sy: number): Rect => ({ x: r.x * sx, y: r.y * sy, w: Math.max(4, r.w * Math.abs(sx)), h: Math.max(4, r.h * Math.abs(sy)) });

export function addedTextBox(a: AddedText, W: number, H: number, m?: TextMeasurer): LayerBox {
  const s = Math.max(0.5, num(a.sizeFrac, 0.035) * H);
  const x = num(a.x, 0) * W;
  const y = num(a.y, 0) * H;
  const boxW = num(a.boxW, 0.5) * W;
  const sx = num(a.scaleX, 1);
  const sy = num(a.scaleY, 1);
  const lh = num(a.lineHeight, 1.12);
  const content = a.caps === 'all' ? lf(a.content).toUpperCase() : lf(a.content);
  const look: TextLook = { content, font: a.font as string | undefined, size: s, tracking: num(a.tracking, 0), lineHeight: lh, align: String(a.align ?? 'center'), wrap: !!a.wrap, boxW, bold: !!a.bold, italic: !!a.italic };
  let r: Rect;
  const runs = Array.isArray(a.runs) ? (a.runs as Run[]) : undefined;
  if (a.wrap) {
    const n = wrappedLineCount(content, look.font, s, boxW, look, m);
    r = { x: 0, y: 0, w: Math.max(4, boxW * sx), h: Math.max(4, s * lh * n * sy) };
  } else if (runs && runs.length > 1 && !isWarpActive(a.warp) && !a.vertical) {
    const lay = layoutText({ text: content, runs, font: look.font, fs: s, ls: look.tracking * s, lineHeight: lh, bold: look.bold, italic: look.italic, pageH: H }, m);
    const off = look.align === 'right' ? boxW - lay.width : look.align === 'center' ? (boxW - lay.width) / 2 : 0;
    r = grow4({ x: off, y: 0, w: lay.width, h: lay.height }, sx, sy);
  } else r = grow4(liveTextBox(look, m), sx, sy);
  return rotatedBox({ x: x + r.x, y: y + r.y, w: r.w, h: r.h }, num(a.rotDeg, 0), { x, y });
}

export interface LayoutTextBoxInput {
  text: TemplateText;
  edit?: TextEdit;
  W: number;
  H: number;
  /** The layout bakes its texts (text plates, or texts in the background). */
  baked: boolean;
  imageMode: boolean;
  /** The text's ink in the layout's background, fractions of the stage. */
  bgInk?: Rect | null;
  font?: string;
  m?: TextMeasurer;
}

export function layoutTextBox(p: LayoutTextBoxInput): LayerBox | undefined {
  const { text: t, edit: e, W, H } = p;
  if (e?.deleted) return undefined;
  const dx = num(e?.dx, 0);
  const dy = num(e?.dy, 0);
  const ox = (t.x + dx) * W;
  const oy = (t.y + dy) * H;
  const rot = num(e?.rotDeg, 0);
  const sx = num(e?.scaleX, 1);
  const sy = num(e?.scaleY, 1);
  if (!e) {
    const ink = p.bgInk ?? t.img ?? t;
    return rotatedBox({ x: ink.x * W, y: ink.y * H, w: ink.w * W, h: ink.h * H }, 0, { x: ox, y: oy });
  }
  const unrotated = !finite(t.rotDeg) || t.rotDeg % 360 === 0;
  if (p.baked && (unrotated || p.imageMode) && isPositionOnlyEdit(e, t, true, true)) {
    const b = t.img ?? t;
    const r = { x: ox + (b.x - t.x) * W * sx, y: oy + (b.y - t.y) * H * sy, w: b.w * W * Math.abs(sx), h: b.h * H * Math.abs(sy) };
    return rotatedBox(r, rot, { x: ox, y: oy });
  }
  const caps = (e.caps ?? t.caps) === 'all' || (e.caps === undefined && t.caps === true);
  const content = lf(e.content ?? t.content);
  const shown = caps ? content.toUpperCase() : content;
  const font = p.font ?? (e.font as string | undefined) ?? t.font;
  const tracking = num(e.tracking, num(t.tracking, 0));
  const size = templateTextSize(t, font, W, H, caps, tracking, p.baked, p.m) * num(e.sizeScale, 1);
  const look: TextLook = {
    content: shown,
    font,
    size,
    tracking,
    lineHeight: num(e.lineHeight, 1.12),
    align: String(e.align ?? t.align ?? 'center'),
    wrap: !!t.wrap,
    boxW: t.w * W,
    bold: !!(e.bold ?? t.bold),
    italic: !!(e.italic ?? t.italic),
  };
  const r = grow4(liveTextBox(look, p.m), sx, sy);
  return rotatedBox({ x: ox + r.x, y: oy + r.y, w: r.w, h: r.h }, rot, { x: ox, y: oy });
}

/** An element or a typo: its box at (x × W, y × H), w × W wide, turned about its top-left corner. */
export function imageLayerBox(l: ElementLayer | TypoLayer, ratio: number, W: number, H: number): LayerBox {
  const x = num(l.x, 0) * W;
  const y = num(l.y, 0) * H;
  const w = num(l.w, 0) * W;
  const r = ratio > 0 ? ratio : 1;
  const rect = { x, y, w: w * Math.abs(num(l.scaleX, 1)), h: (w / r) * Math.abs(num(l.scaleY, 1)) };
  return rotatedBox(rect, num(l.rotDeg, 0), { x, y });
}
