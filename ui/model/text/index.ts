// The text engine: one layout of every text on a spread, shared by the
// canvas, the panels and the export renderer, so every glyph lands in the
// same place on screen and in print.
//
// How callers use it:
// - Lay out: `layoutText(request)` with the text, its `runs`, the base font
//   and size in px of the surface being drawn (`fs`), letter spacing `ls` in
//   px, `lineHeight` as a multiple of the size, `align`, `wrap`, the box
//   `width` in px and the page height `pageH` in px (run sizes, leadings and
//   shifts in the album are fractions of it). The result has `lines`, each
//   with `pieces` to draw: the piece's `text` in its `css` font and
//   `style.color` at (x + xs[0], y) with the canvas' text baseline
//   "alphabetic", scaled by `style.hScale`/`vScale` about that point.
// - Measure: `inkBounds(layout)` is what the glyphs cover; `naturalWidth`
//   the width without wrapping; `fitSizeToWidth`, `fitRunsToWidth`,
//   `fitLineHeight` answer 0 when they cannot fit.
// - Edit: `caretAt`, `indexAtPoint`, `lineStep`, `lineBounds`,
//   `selectionRects`, `wordAt`; indices are UTF-16 indices into the text
//   with line breaks as LF. Runs: `normalizeRuns`, `restyleRange`,
//   `carryRuns`, `scaleRuns`, `splitRuns`, `mergeRuns`.
// - Layout texts: `templateTextSize`, `bakedTextFit`, `layoutTextLineHeight`,
//   `bakedTextOffset`, `textBoxGeometry`; arcs: `isWarpActive`,
//   `arcWarpPaths`.
// - Fonts: the font loader calls `registerFontSignature` after a face has
//   loaded and `notifyFontsChanged` after adding or replacing faces; nodes
//   re-lay out when `fontGeneration()` moves (or on `onFontsChanged`). The
//   settings screen awaits `clearTextMeasureCache()`; the page calls
//   `warmTextMeasureStore()` once at start.
// Every function takes the measurement provider last, defaulting to
// `textMetrics` (the web view's canvas); tests pass `fixedWidthMeasurer()`
// from ./testing. Nothing here calls the core or waits on IndexedDB.

export { carryRuns, mergeRuns, normalizeRuns, restyleRange, runsBelongTo, scaleRuns, splitRuns, toLf, type Run, type RunStyle } from './runs';
export { cssFont, FALLBACK_FAMILIES, type Ink, type TextMeasurer, type VMetrics } from './measure';
export {
  clearTextMeasureCache,
  flushTextMeasureStore,
  fontGeneration,
  notifyFontsChanged,
  onFontsChanged,
  textMeasureStats,
  textMetrics,
  warmTextMeasureStore,
} from './canvasMetrics';
export { familyKey, fetchFontObjectUrl, fontFaceNames, makeFontFace, registerFontSignature, sourceSignature } from './fonts';
export {
  advanceFitSize,
  fontStyleOf,
  inkBounds,
  isSingleLine,
  layoutText,
  naturalWidth,
  resolveStyle,
  rotatedInkBounds,
  verticalText,
  widestLine,
  wrappedLineCount,
  type Align,
  type Bounds,
  type LayoutRequest,
  type Line,
  type Piece,
  type ResolvedStyle,
  type TextLayout,
} from './layout';
export { fitLineHeight, fitRunsToWidth, fitSizeToWidth } from './fit';
export { caretAt, indexAtPoint, lineBounds, lineIndexOf, lineStep, selectionRects, wordAt, type CaretPos, type Rect } from './caret';
export { bakedTextFit, bakedTextOffset, layoutTextLineHeight, templateTextSize, textBoxGeometry, type BakedFit, type OffsetOpts, type TextBoxGeometry } from './layoutFit';
export { arcWarpPaths, isWarpActive, type ArcLine, type ArcWarp, type Warp } from './arcWarp';
