// The generic fits the layout-text rules build on: a size to a width, a
// scale of runs to a width, a line height to a height. Each measures at
// 100 px, so one ink measurement serves every size of a text; a fit that
// cannot be made answers 0 and the caller uses its other rule.
import { textMetrics } from './canvasMetrics';
import { inkBounds, layoutText, type LayoutRequest } from './layout';
import type { TextMeasurer } from './measure';

const blank = (t: string | undefined) => !(t ?? '').trim();

/** The size (px) at which the text's ink is `width` wide; `track` is the letter spacing per size. */
export function fitSizeToWidth(req: LayoutRequest & { track?: number }, width: number, m: TextMeasurer = textMetrics): number {
  if (!(width > 0) || blank(req.text)) return 0;
  const scale = req.fs > 0 ? 100 / req.fs : 1;
  const lay = layoutText({ ...req, fs: 100, ls: (req.track ?? 0) * 100, pageH: (req.pageH ?? 0) * scale, wrap: false, width: 0, align: 'left', paraAlign: undefined }, m);
  const ink = inkBounds(lay, m);
  const w = ink ? ink.right - ink.left : 0;
  return w > 0 ? (100 * width) / w : 0;
}

/** The factor that makes the ink of a rich text `width` wide, when strictly between 0.25 and 4; else 0. */
export function fitRunsToWidth(req: LayoutRequest, width: number, m: TextMeasurer = textMetrics): number {
  if (!(width > 0) || !(req.fs > 0) || blank(req.text)) return 0;
  const f = 100 / req.fs;
  const lay = layoutText({ ...req, fs: 100, ls: (req.ls ?? 0) * f, pageH: (req.pageH ?? 0) * f, wrap: false, width: 0, align: 'left', paraAlign: undefined }, m);
  const ink = inkBounds(lay, m);
  const w = ink ? (ink.right - ink.left) / f : 0;
  if (!(w > 0)) return 0;
  const k = width / w;
  return k > 0.25 && k < 4 ? k : 0;
}

/**
 * The line height (a multiple of the size) that makes a text of two or more
 * lines, or a wrapped one, `height` tall in ink, when strictly between 0.5
 * and 4; else 0.
 */
export function fitLineHeight(req: LayoutRequest, height: number, m: TextMeasurer = textMetrics): number {
  const text = req.text ?? '';
  if (!(/[\r\n]/.test(text) || req.wrap) || blank(text)) return 0;
  const inkHeight = (lh: number) => {
    const b = inkBounds(layoutText({ ...req, lineHeight: lh }, m), m);
    return b ? b.bottom - b.top : 0;
  };
  const h1 = inkHeight(1);
  const h2 = inkHeight(2);
  if (!(h2 - h1 > 0.001)) return 0;
  const f = 1 + (height - h1) / (h2 - h1);
  return f > 0.5 && f < 4 ? f : 0;
}
