// A shape that draws rich text laid out by the text engine, with the
// selection highlight and the caret of the inline editor. The canvas and
// the export renderer both draw texts with it, so every glyph lands where
// the engine placed it.
import Konva from 'konva';
import type { Context } from 'konva/lib/Context';
import { _registerNode } from 'konva/lib/Global';
import { caretAt, fontGeneration, layoutText, selectionRects, type LayoutRequest, type Run, type TextLayout } from '../../../model/text';

/** The attributes whose change makes the text lay out again. */
export const TEXT_LAYOUT_ATTRS = [
  'text',
  'font',
  'fontSize',
  'fontStyle',
  'fill',
  'letterSpacing',
  'lineHeight',
  'align',
  'wrap',
  'width',
  'runs',
  'pageH',
  'caps',
  'paraAlign',
  'hScale',
  'vScale',
] as const;

export const SELECTION_FILL = 'rgba(110,118,255,0.32)';
export const CARET_FILL = '#6e76ff';

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

let canvasLetterSpacing: boolean | null = null;
function hasLetterSpacing(ctx: CanvasRenderingContext2D): boolean {
  if (canvasLetterSpacing === null) canvasLetterSpacing = 'letterSpacing' in ctx;
  return canvasLetterSpacing;
}

/** The text engine request of a text block's attributes. */
export function textBlockRequest(a: Record<string, unknown>): LayoutRequest {
  const style = String(a.fontStyle ?? '');
  const width = num(a.width, 0);
  return {
    text: String(a.text ?? ''),
    runs: Array.isArray(a.runs) ? (a.runs as Run[]) : undefined,
    font: String(a.font ?? ''),
    fs: num(a.fontSize, 12),
    color: String(a.fill ?? '#000'),
    ls: num(a.letterSpacing, 0),
    lineHeight: num(a.lineHeight, 1),
    bold: style.includes('bold'),
    italic: style.includes('italic'),
    caps: a.caps === true || a.caps === 'all',
    align: String(a.align ?? 'left'),
    paraAlign: a.paraAlign as LayoutRequest['paraAlign'],
    wrap: a.wrap === 'word',
    width: width > 0 ? width : undefined,
    pageH: num(a.pageH, 1000),
    hScale: num(a.hScale, 1),
    vScale: num(a.vScale, 1),
  };
}

/** The vertical offset of a layout of height `lh` inside a box `h` high. */
export function offsetTopOf(h: number, lh: number, verticalAlign: unknown): number {
  if (!(h > 0) || lh >= h) return 0;
  if (verticalAlign === 'middle') return (h - lh) / 2;
  if (verticalAlign === 'bottom') return h - lh;
  return 0;
}

export class TextBlock extends Konva.Shape {
  private cached: TextLayout | null = null;
  private cachedGen = -1;

  constructor(config?: Konva.ShapeConfig) {
    super(config);
    this.on(TEXT_LAYOUT_ATTRS.map((a) => `${a}Change.konva`).join(' '), () => {
      this.cached = null;
    });
  }

  /** The engine's layout of the node's attributes (cached until they or the fonts change). */
  layout(): TextLayout {
    const gen = fontGeneration();
    if (!this.cached || this.cachedGen !== gen) {
      this.cached = layoutText(textBlockRequest(this.attrs));
      this.cachedGen = gen;
    }
    return this.cached;
  }

  getWidth(): number {
    const w = num(this.attrs.width, 0);
    return w > 0 ? w : this.layout().width;
  }

  getHeight(): number {
    const h = num(this.attrs.height, 0);
    const lh = this.layout().height;
    return h > 0 ? Math.max(h, lh) : lh;
  }

  offsetTop(): number {
    return offsetTopOf(num(this.attrs.height, 0), this.layout().height, this.attrs.verticalAlign);
  }

  getSelfRect() {
    return { x: 0, y: 0, width: this.getWidth(), height: this.getHeight() };
  }

  _sceneFunc(context: Context): void {
    const ctx = context._context as CanvasRenderingContext2D;
    const layout = this.layout();
    const dy = this.offsetTop();
    const a = this.attrs;
    const selA = a.selA as number | undefined;
    const selB = a.selB as number | undefined;
    const hasSel = typeof selA === 'number' && typeof selB === 'number' && selA !== selB;
    if (hasSel) {
      ctx.fillStyle = SELECTION_FILL;
      for (const r of selectionRects(layout, selA, selB)) ctx.fillRect(r.x, r.y + dy, r.w, r.h);
    }
    if (!a.hideText) {
      const spacing = hasLetterSpacing(ctx);
      ctx.textBaseline = 'alphabetic';
      ctx.textAlign = 'left';
      const base = String(a.fill ?? '#000');
      for (const line of layout.lines)
        for (const p of line.pieces) {
          if (!p.text) continue;
          ctx.font = p.css;
          ctx.fillStyle = p.style.color ?? base;
          const ls = p.style.ls;
          const scaled = p.style.hScale !== 1 || p.style.vScale !== 1;
          const kx = scaled ? p.style.hScale : 1;
          ctx.save();
          ctx.translate(p.x + p.xs[0], p.y + dy);
          if (scaled) ctx.scale(p.style.hScale, p.style.vScale);
          // Offsets within the piece, in the piece's unscaled units.
          const at = (i: number) => (p.xs[i] - p.xs[0]) / kx;
          if (spacing) (ctx as { letterSpacing?: string }).letterSpacing = `${ls}px`;
          if (!spacing && ls) {
            for (let i = 0; i < p.text.length; i++) {
              const ch = p.text[i];
              if (ch === ' ' || ch === '\t') continue;
              // A surrogate pair is one glyph.
              const code = p.text.charCodeAt(i);
              const glyph = code >= 0xd800 && code < 0xdc00 ? p.text.slice(i, i + 2) : ch;
              ctx.fillText(glyph, at(i), 0);
              if (glyph.length === 2) i++;
            }
          } else if (p.perWord) {
            const re = /[^ \t]+/g;
            let mt: RegExpExecArray | null;
            while ((mt = re.exec(p.text))) ctx.fillText(mt[0], at(mt.index), 0);
          } else ctx.fillText(p.text, 0, 0);
          if (spacing) (ctx as { letterSpacing?: string }).letterSpacing = '0px';
          ctx.restore();
        }
    }
    const caret = a.caret as number | undefined;
    if (typeof caret === 'number' && a.caretOn !== false && !hasSel && layout.lines.length) {
      const pos = caretAt(layout, caret);
      const sx = Math.abs(this.getAbsoluteScale().x) || 1;
      const w = Math.max(1, 1.6 / sx);
      const line = layout.lines[pos.line];
      const h = line ? line.height : num(a.fontSize, 12) * num(a.lineHeight, 1);
      ctx.fillStyle = CARET_FILL;
      ctx.fillRect(pos.x - w / 2, pos.top + dy, w, h);
    }
  }

  _hitFunc(context: Context): void {
    context.beginPath();
    context.rect(0, 0, this.getWidth(), this.getHeight());
    context.closePath();
    context.fillStrokeShape(this);
  }
}

TextBlock.prototype.className = 'TextBlock';
_registerNode(TextBlock);
