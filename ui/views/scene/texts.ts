// A text drawn live by the text engine, as the canvas and the export draw
// it: the TextBlock in a box around its natural width, or its lines bent
// along arcs; shared by added texts, layout texts drawn live and the plain
// texts of typography presets.
import { arcWarpPaths, cssFont, fontStyleOf, isWarpActive, naturalWidth, textBoxGeometry, textMetrics, verticalText, type LayoutRequest, type Run, type TextMeasurer, type Warp } from '../../model/text';
import type { TextSpec } from './types';

export interface LiveText {
  content: string;
  caps: boolean;
  vertical?: boolean;
  runs?: Run[];
  font: string;
  size: number;
  ls: number;
  lineHeight: number;
  bold?: boolean;
  italic?: boolean;
  align: string;
  valign?: string;
  wrap: boolean;
  warp?: unknown;
  color: string;
  opacity: number;
  /** The text box: origin and width (and height, for vertical alignment), px. */
  x: number;
  y: number;
  boxW: number;
  boxH?: number;
  scaleX: number;
  scaleY: number;
  rotDeg: number;
  /** Turned about the box's top-left corner or about its centre. */
  pivot: 'origin' | 'center';
  hScale?: number;
  vScale?: number;
  pageH: number;
  /** Being edited: drawn straight even when warped. */
  editing?: boolean;
}

export type FontLoaded = (font: string, px: number) => boolean;

export function documentFontLoaded(font: string, px: number): boolean {
  if (!font || typeof document === 'undefined' || !document.fonts?.check) return true;
  try {
    return document.fonts.check(cssFont(font, Math.max(1, Math.round(px))));
  } catch {
    return true;
  }
}

/** The engine request of a live text at its box width. */
export function liveRequest(t: LiveText): LayoutRequest {
  return {
    text: t.vertical ? verticalText(t.content) : t.content,
    runs: t.runs,
    font: t.font,
    fs: t.size,
    color: t.color,
    ls: t.ls,
    lineHeight: t.lineHeight,
    bold: !!t.bold,
    italic: !!t.italic,
    caps: t.caps,
    align: t.align,
    wrap: t.wrap,
    width: t.boxW,
    pageH: t.pageH,
    hScale: t.hScale,
    vScale: t.vScale,
  };
}

export function liveTextSpec(t: LiveText, m?: TextMeasurer, fontLoaded: FontLoaded = documentFontLoaded): TextSpec {
  const req = liveRequest(t);
  const text = req.text;
  const natW = t.wrap || !fontLoaded(t.font, t.size) ? 0 : naturalWidth(req, m);
  const lines = text.split('\n').length;
  const g = textBoxGeometry(natW, t.boxW, t.size, t.align, lines, t.wrap);
  const fontStyle = fontStyleOf(t.bold, t.italic);
  const spec: TextSpec = {
    kind: 'text',
    x: t.x,
    y: t.y,
    rotDeg: t.rotDeg,
    pivot: t.pivot === 'center' ? { x: t.boxW / 2, y: (t.boxH ?? 0) / 2 } : { x: 0, y: 0 },
    scaleX: t.scaleX,
    scaleY: t.scaleY,
    opacity: t.opacity,
    blockX: g.tight ? g.nodeDX : -g.offsetX,
    blockY: 0,
    block: {
      text,
      runs: t.runs,
      font: t.font,
      fontSize: t.size,
      fontStyle,
      fill: t.color,
      letterSpacing: t.ls,
      lineHeight: t.lineHeight,
      align: g.innerAlign,
      wrap: t.wrap ? 'word' : 'none',
      width: g.width,
      height: t.boxH,
      verticalAlign: t.valign === 'middle' || t.valign === 'bottom' ? t.valign : undefined,
      pageH: t.pageH,
      caps: t.caps,
      hScale: t.hScale,
      vScale: t.vScale,
    },
    box: { x: 0, y: 0, w: t.boxW, h: t.boxH ?? 0 },
  };
  if (isWarpActive(t.warp) && !t.editing) {
    const shown = t.caps ? text.toUpperCase() : text;
    const css = cssFont(t.font, t.size, t.bold, t.italic);
    const lineTexts = shown.split('\n');
    const widths = lineTexts.map((l) => {
      const n = [...l].length;
      return (m ?? textMetrics).width(l, css, 0) + t.ls * Math.max(0, n - 1);
    });
    const arc = arcWarpPaths(widths, t.boxW, t.size, t.size * t.lineHeight, (t.warp as Warp).bend ?? 0);
    spec.arc = {
      lines: arc.lines.map((l, i) => ({ path: l.path, text: lineTexts[i] ?? '', length: l.length })),
      width: arc.width,
      height: arc.height,
      x: t.boxW / 2 - arc.centerX,
      y: 0,
      font: t.font,
      fontSize: t.size,
      fontStyle,
      fill: t.color,
      letterSpacing: t.ls,
    };
  }
  return spec;
}
