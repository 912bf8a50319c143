// Rules shared by the album store, the canvas and the export renderer for
// the layers that come from layouts and typography presets: where a
// preset's parts land, how a preset's text part becomes an editable text,
// when a layout text may still be drawn from its baked image, how a layout
// text is snapshotted as an image, how element tones are normalised and how
// fonts are substituted across a spread. Pure functions, apart from the
// snapshot, which decodes images.
import { loadCachedImage, type DecodedImage } from '../text/imageCache';
import { scaleRuns, toLf, type Run } from '../text/runs';
import { fitSizeToWidth } from '../text/fit';
import { inkBounds, isCaps, layoutText, type LayoutRequest } from '../text/layout';
import type { TextMeasurer } from '../text/measure';
import { textMetrics } from '../text/canvasMetrics';
import { withParaBox } from './model';
import type { TextEdit, Tone } from '../document/types';
import type { Box, Template, TemplateText } from './types';

// ---------------------------------------------------------------- shapes read here

/** A layout edit as these rules read it: the spread's `textEdits` entry. */
export type EditLike = TextEdit;

/** A layout text as these rules read it. */
export type LayoutTextLike = Partial<TemplateText> & { x: number; y: number; w: number; h: number };

export interface PresetText extends LayoutTextLike {
  img?: Box;
}

/** A typography preset as these rules read it. */
export interface PresetLike {
  ratioWH?: number;
  category?: string;
  base?: unknown;
  elements?: unknown;
  texts?: unknown;
  slots?: unknown;
  parts?: unknown;
}

/** A typo layer as these rules read it. */
export interface TypoLayerLike {
  typoId?: string;
  part?: string;
  x: number;
  y: number;
  w: number;
  color?: string | null;
  scaleX?: number;
  scaleY?: number;
  rotDeg?: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isBox = (b: unknown): b is Box => !!b && typeof b === 'object' && finite((b as Box).x) && finite((b as Box).y) && finite((b as Box).w) && finite((b as Box).h);
const presetTexts = (p: PresetLike): PresetText[] => (Array.isArray(p.texts) ? (p.texts as PresetText[]) : []);
const ratioOf = (p: PresetLike) => (finite(p.ratioWH) && p.ratioWH > 0 ? p.ratioWH : 1);
const lf = (t: unknown) => toLf(typeof t === 'string' ? t : '');

// ---------------------------------------------------------------- placing a preset

/** The parts of a preset in placing order: base, elements, texts that have an image box. */
export function presetParts(p: PresetLike): Array<{ part: string; box: Box }> {
  const out: Array<{ part: string; box: Box }> = [];
  if (p.base) out.push({ part: 'base', box: { x: 0, y: 0, w: 1, h: 1 } });
  (Array.isArray(p.elements) ? p.elements : []).forEach((b, i) => {
    if (isBox(b)) out.push({ part: `e${i}`, box: b });
  });
  presetTexts(p).forEach((t, i) => {
    if (isBox(t?.img)) out.push({ part: `t${i}`, box: t.img });
  });
  return out;
}

/** Whether a preset is placed part by part. */
export const hasParts = (p: PresetLike) => (Array.isArray(p.parts) ? p.parts.length > 0 : !!p.parts);

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/**
 * Where a preset dropped at (x, y) lands on a stage of aspect `a` with
 * `pages` pages: a "social" preset is centred and as wide as fits (half a
 * two-page stage at most); others are 0.32 wide (less when they would be
 * taller than 0.9) and kept inside the stage.
 */
export function presetBoxOnStage(p: PresetLike, x: number, y: number, a: number, pages: number): Box {
  const ratio = ratioOf(p);
  if (String(p.category ?? '').toLowerCase() === 'social') {
    const w = Math.min(pages >= 2 ? 0.5 : 1, ratio / a);
    const h = (w * a) / ratio;
    return { x: 0.5 - w / 2, y: 0.5 - h / 2, w, h };
  }
  let w = 0.32;
  if ((w * a) / ratio > 0.9) w = (0.9 * ratio) / a;
  const h = (w * a) / ratio;
  return { x: clamp(x, 0, 1 - w), y: clamp(y, 0, 1 - h), w, h };
}

export interface PlacedPreset {
  layers: Array<{ typoId: string; part: string; x: number; y: number; w: number; color: null }>;
  frames: Array<Box & { rotDeg?: number }>;
}

/** The typo layers of a preset's parts and its frames, for the preset at (x, y) of width w. */
export function placePreset(p: PresetLike, typoId: string, x: number, y: number, w: number, a: number): PlacedPreset {
  const h = (w * a) / ratioOf(p);
  const layers = presetParts(p).map(({ part, box }) => ({ typoId, part, x: x + box.x * w, y: y + box.y * h, w: box.w * w, color: null as null }));
  const frames = (Array.isArray(p.slots) ? p.slots : []).filter(isBox).map((s: Box & { rotDeg?: number }) => {
    const f: Box & { rotDeg?: number } = { x: x + s.x * w, y: y + s.y * h, w: s.w * w, h: s.h * h };
    if (s.rotDeg !== undefined) f.rotDeg = s.rotDeg;
    return f;
  });
  return { layers, frames };
}

// ---------------------------------------------------------------- preset text parts

/** A sub-range of a part's image box, as fractions of that box. */
export interface PartRange {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

interface PartGeom {
  text: PresetText;
  img: Box;
  sx: number;
  sy: number;
  range: Box;
}

function partGeom(layer: TypoLayerLike, p: PresetLike, a: number, range?: PartRange | null): PartGeom | null {
  const m = /^t(\d+)$/.exec(layer.part ?? '');
  if (!m) return null;
  const text = presetTexts(p)[Number(m[1])];
  const img = text?.img;
  if (!isBox(img) || !(img.w > 0)) return null;
  const sx = (layer.w * (layer.scaleX ?? 1)) / img.w;
  const sy = ((layer.w * (layer.scaleY ?? 1)) / img.w) * (a / ratioOf(p));
  const ok = range && finite(range.x0) && finite(range.y0) && finite(range.x1) && finite(range.y1) && range.x1 > range.x0 && range.y1 > range.y0;
  const r = ok ? { x: img.x + range.x0 * img.w, y: img.y + range.y0 * img.h, w: (range.x1 - range.x0) * img.w, h: (range.y1 - range.y0) * img.h } : img;
  return { text, img, sx, sy, range: r };
}

/** The stage box of a typo's text part (or of a range inside its image box); null for other parts. */
export function presetTextPartBox(layer: TypoLayerLike, p: PresetLike, a: number, range?: PartRange | null): Box | null {
  const g = partGeom(layer, p, a, range);
  if (!g) return null;
  return { x: layer.x + (g.range.x - g.img.x) * g.sx, y: layer.y + (g.range.y - g.img.y) * g.sy, w: g.range.w * g.sx, h: g.range.h * g.sy };
}

/** The added-text fields a preset's text part becomes (no id); null when the part has no usable text image. */
export interface PartText {
  content: string;
  font: string;
  color: string;
  sizeFrac: number;
  align: string;
  valign: string;
  tracking: number;
  lineHeight: number;
  caps: 'all' | 'none';
  opacity: number;
  boxW: number;
  wrap?: boolean;
  runs?: Run[];
  warp?: unknown;
  rotDeg: number;
  x: number;
  y: number;
}

const PAGE = 1000;

export function presetPartToText(layer: TypoLayerLike, p: PresetLike, a: number, range?: PartRange | null, m: TextMeasurer = textMetrics): PartText | null {
  const g = partGeom(layer, p, a, range);
  if (!g) return null;
  const { text: T, img: I, sx, sy, range: R } = g;
  const ox = layer.x - I.x * sx;
  const oy = layer.y - I.y * sy;
  const content = lf(T.content);
  const n = Math.max(1, content.split('\n').length);
  const caps = isCaps(T.caps);
  const font = typeof T.font === 'string' ? T.font : '';
  const tracking = finite(T.tracking) ? T.tracking : 0;
  const align = typeof T.align === 'string' ? T.align : 'center';
  let f = (finite(T.fontSizeFrac) ? T.fontSizeFrac : (T.h / n) * 0.86) * sy;
  let L = finite(T.lineHeight) && T.lineHeight > 0 ? T.lineHeight : 1.12;
  let runs = Array.isArray(T.runs) ? scaleRuns(T.runs as Run[], { sizeMul: sy }) : undefined;
  let dx = 0;
  let dy = 0;
  if (!T.wrap && !T.warp && !T.rotDeg && content.trim()) {
    const req = (size: number, lh: number, extra: Partial<LayoutRequest> = {}): LayoutRequest => ({
      text: content,
      font,
      fs: size * PAGE,
      ls: tracking * size * PAGE,
      lineHeight: lh,
      caps,
      pageH: PAGE,
      bold: T.bold === true,
      italic: T.italic === true,
      ...extra,
    });
    const fitted = fitSizeToWidth({ ...req(f, L), text: caps ? content.toUpperCase() : content, track: tracking, align: 'left' }, R.w * sx * a * PAGE, m);
    const k = fitted / (f * PAGE);
    if (k > 0 && Math.abs(k - 1) > 0.002) {
      f *= k;
      L /= k;
      if (runs) runs = scaleRuns(runs, { sizeMul: k });
    }
    const lay = (lh: number) => layoutText(req(f, lh, { runs, align, width: T.w * sx * a * PAGE, wrap: false }), m);
    let layout = lay(L);
    let ink = inkBounds(layout, m);
    const nonBlank = layout.lines.map((l, i) => (l.pieces.some((pc) => pc.text.trim()) ? i : -1)).filter((i) => i >= 0);
    const d = nonBlank.length ? nonBlank[nonBlank.length - 1] - nonBlank[0] : 0;
    if (d > 0 && ink && ink.bottom - ink.top > 0) {
      const L2 = L + (R.h * sy * PAGE - (ink.bottom - ink.top)) / (d * f * PAGE);
      if (L2 > 0.3 && L2 < 4 && Math.abs(L2 - L) > 0.001) {
        L = L2;
        layout = lay(L);
        ink = inkBounds(layout, m);
      }
    }
    if (ink) {
      const boxX = ox + (T.x ?? 0) * sx;
      const boxY = oy + (T.y ?? 0) * sy;
      const targetX = layer.x + (R.x - I.x) * sx;
      const targetY = layer.y + (R.y - I.y) * sy;
      dx = targetX - (boxX + ink.left / (a * PAGE));
      dy = targetY - (boxY + ink.top / PAGE);
    }
  }
  const out: PartText = {
    content,
    font,
    color: (typeof layer.color === 'string' && layer.color) || (typeof T.color === 'string' && T.color) || '#222222',
    sizeFrac: f,
    align,
    valign: typeof T.valign === 'string' ? T.valign : 'top',
    tracking,
    lineHeight: L,
    caps: caps ? 'all' : 'none',
    opacity: 1,
    boxW: T.w * sx,
    rotDeg: (finite(T.rotDeg) ? T.rotDeg : 0) + (finite(layer.rotDeg) ? layer.rotDeg : 0),
    x: ox + (T.x ?? 0) * sx + dx,
    y: oy + (T.y ?? 0) * sy + dy,
  };
  if (T.wrap !== undefined) out.wrap = !!T.wrap;
  if (runs) out.runs = runs;
  if (T.warp !== undefined) out.warp = T.warp;
  return out;
}

// ---------------------------------------------------------------- layout-text edit tests

/** Whether an edit changed a layout text's content (line breaks and, under caps, case aside). */
export function contentChanged(edit: EditLike | null | undefined, text: LayoutTextLike): boolean {
  if (!edit || edit.content === undefined) return false;
  const a = lf(edit.content);
  const b = lf(text.content);
  if (a === b) return false;
  const caps = edit.caps !== undefined ? edit.caps : text.caps;
  return !(isCaps(caps) && a === b.toUpperCase());
}

/** The runs a layout text is drawn with under its edit, or none. */
export function runsToDraw(edit: EditLike | null | undefined, text: LayoutTextLike): Run[] | undefined {
  if (Array.isArray(edit?.runs) && edit.runs.length) return scaleRuns(edit.runs as Run[], { sizeMul: edit.sizeScale });
  if (!contentChanged(edit, text) && edit?.font === undefined && Array.isArray(text.runs) && text.runs.length)
    return scaleRuns(text.runs as Run[], { color: edit?.color, sizeMul: edit?.sizeScale });
  return undefined;
}

/** Whether neither the edit nor any of its runs sets a colour. */
export function noColorOverride(edit: EditLike | null | undefined): boolean {
  if (!edit) return true;
  if (edit.color !== undefined && edit.color !== null) return false;
  return !(Array.isArray(edit.runs) && edit.runs.some((r) => r && typeof r === 'object' && (r as Run).color !== undefined));
}

const MOVES = new Set(['dx', 'dy', 'rotDeg', 'opacity', 'zoom']);

/** Whether an edit only moves the text (and, as allowed, recolours or scales it). No edit: false. */
export function isPositionOnlyEdit(edit: EditLike | null | undefined, text: LayoutTextLike, scaleAllowed: boolean, colorAllowed: boolean): boolean {
  if (!edit) return false;
  return Object.entries(edit).every(([k, v]) => {
    if (v === undefined) return true;
    if (MOVES.has(k)) return true;
    if (k === 'color') return colorAllowed;
    if (k === 'scaleX' || k === 'scaleY') return scaleAllowed || (finite(v) && Math.abs(v - 1) <= 0.02);
    if (k === 'content') return !contentChanged(edit, text);
    return false;
  });
}

/** Whether a layout text is still drawn from its baked image. */
export function drawnFromImage(text: LayoutTextLike, edit: EditLike | null | undefined): boolean {
  if (!text.img && !text.imgSrc) return false;
  return !edit || isPositionOnlyEdit(edit, text, false, true);
}

const outsideStage = (t: LayoutTextLike) => t.x + t.w <= 0 || t.x >= 1 || t.y + t.h <= 0 || t.y >= 1;

/** Whether every text of a layout is drawn by its baked image. */
export function allTextsAreImages(layout: Pick<Template, 'texts'>): boolean {
  const texts = layout.texts ?? [];
  if (!texts.length || !texts.some((t) => t.img)) return false;
  if (texts.some((t) => t.img && !t.imgSrc)) return false;
  return texts.every((t) => !!t.img || !lf(t.content).trim() || outsideStage(t));
}

/** The band image a text is baked into: `textFg` for band "fg", else `textBg`, each falling back to the other. */
export function textBandImage(layout: Pick<Template, 'textFg' | 'textBg'>, text: LayoutTextLike): string | undefined {
  return text.band === 'fg' ? (layout.textFg ?? layout.textBg) : (layout.textBg ?? layout.textFg);
}

/** The text box in px grown by max(3, 12 % of its height) on every side. */
export function paddedPixelBox(text: LayoutTextLike, W: number, H: number): Box {
  const pad = Math.max(3, 0.12 * text.h * H);
  return { x: text.x * W - pad, y: text.y * H - pad, w: text.w * W + 2 * pad, h: text.h * H + 2 * pad };
}

// ---------------------------------------------------------------- snapshots

export interface TextSnapshot {
  src: string;
  ratioWH: number;
  x: number;
  y: number;
  w: number;
}

/** What the snapshot needs of the web view; tests pass a fake. */
export interface SnapshotIo {
  load(src: string): Promise<DecodedImage | null>;
  /** The pixel box (sx, sy, sw, sh) of an image as a PNG data URI, or null. */
  cutPng(img: DecodedImage, sx: number, sy: number, sw: number, sh: number): string | null;
}

export const browserSnapshotIo: SnapshotIo = {
  load: (src) => loadCachedImage(src).catch(() => null),
  cutPng: (img, sx, sy, sw, sh) => {
    try {
      const c = document.createElement('canvas');
      c.width = sw;
      c.height = sh;
      const g = c.getContext('2d');
      if (!g) return null;
      g.drawImage(img as CanvasImageSource, sx, sy, sw, sh, 0, 0, sw, sh);
      return c.toDataURL('image/png');
    } catch {
      return null;
    }
  },
};

/**
 * A layout text as an image with its place on the spread: the text's own
 * image when it has one that decodes, else a cut of its band image (or the
 * background) over the text box grown by 8 % on each side and clipped to
 * the layout's stage. `placed` is the layout as placed on the spread (the
 * layout itself when it fills the stage); the edit's offsets move the result.
 */
export async function layoutTextSnapshot(
  layout: Template,
  placed: Template,
  edit: EditLike | null | undefined,
  index: number,
  io: SnapshotIo = browserSnapshotIo,
): Promise<TextSnapshot | null> {
  // A wrapped text is drawn in its paragraph box.
  const raw = layout.texts?.[index];
  const t = raw && withParaBox(raw);
  const pt = placed.texts?.[index] ? withParaBox(placed.texts[index]) : t;
  if (!t || !pt) return null;
  const dx = finite(edit?.dx) ? edit.dx : 0;
  const dy = finite(edit?.dy) ? edit.dy : 0;
  if (typeof t.imgSrc === 'string' && t.imgSrc && isBox(pt.img)) {
    const img = await io.load(t.imgSrc);
    if (img && img.width > 0 && img.height > 0) return { src: t.imgSrc, ratioWH: img.width / img.height, x: pt.img.x + dx, y: pt.img.y + dy, w: pt.img.w };
  }
  const band = textBandImage(layout, t) ?? layout.bg;
  if (!band) return null;
  const img = await io.load(band);
  if (!img || !(img.width > 0) || !(img.height > 0)) return null;
  const x0 = Math.max(0, t.x - 0.08 * t.w);
  const y0 = Math.max(0, t.y - 0.08 * t.h);
  const x1 = Math.min(1, t.x + 1.08 * t.w);
  const y1 = Math.min(1, t.y + 1.08 * t.h);
  // Pixel edges out of fractions, without float noise turning 508 into 509.
  const px = (v: number, n: number, round: (v: number) => number) => round(Math.round(v * n * 1e6) / 1e6);
  const px0 = px(x0, img.width, Math.floor);
  const py0 = px(y0, img.height, Math.floor);
  const pw = px(x1, img.width, Math.ceil) - px0;
  const ph = px(y1, img.height, Math.ceil) - py0;
  if (!(pw > 0) || !(ph > 0)) return null;
  const src = io.cutPng(img, px0, py0, pw, ph);
  if (!src) return null;
  // The layout-to-spread mapping, read off the text's own box.
  const kx = t.w > 0 ? pt.w / t.w : 1;
  const ky = t.h > 0 ? pt.h / t.h : 1;
  const mx = (v: number) => pt.x + (v - t.x) * kx;
  const my = (v: number) => pt.y + (v - t.y) * ky;
  return { src, ratioWH: pw / ph, x: mx(x0) + dx, y: my(y0) + dy, w: (x1 - x0) * kx };
}

// ---------------------------------------------------------------- tones

export type { Tone };

/** `colorize` only as lower-case "#rrggbb", the others clamped, zeros dropped; empty is none. */
export function normalizeTone(tone: Tone | null | undefined): Tone | undefined {
  if (!tone) return undefined;
  const out: Tone = {};
  if (typeof tone.colorize === 'string' && /^#[0-9a-f]{6}$/i.test(tone.colorize)) out.colorize = tone.colorize.toLowerCase();
  const put = (k: 'hue' | 'sat' | 'light', lim: number) => {
    const v = tone[k];
    if (finite(v) && v !== 0) out[k] = clamp(v, -lim, lim);
  };
  put('hue', 180);
  put('sat', 100);
  put('light', 100);
  return Object.keys(out).length ? out : undefined;
}

// ---------------------------------------------------------------- font substitution

type FontMap = Readonly<Record<string, string>>;

const mapFont = (font: unknown, map: FontMap): string | undefined => (typeof font === 'string' && map[font] ? map[font] : undefined);

/** The runs with mapped fonts, or none when no run font is a key. */
function mapRunFonts(runs: unknown, map: FontMap): Run[] | undefined {
  if (!Array.isArray(runs)) return undefined;
  let changed = false;
  const out = (runs as Run[]).map((r) => {
    const f = mapFont(r?.font, map);
    if (!f) return r;
    changed = true;
    return { ...r, font: f };
  });
  return changed ? out : undefined;
}

interface SpreadTexts {
  addedTexts: Array<{ font?: unknown; runs?: unknown }>;
  textEdits: Record<string, EditLike>;
}

/**
 * The spread with old fonts replaced by new ones in its added texts, its
 * text edits and the layout texts drawn live (which get an edit carrying
 * the font); `counter.changed` grows by the number of texts changed. An
 * unchanged spread comes back as it is.
 */
export function substituteFonts<S extends SpreadTexts>(spread: S, map: FontMap, layoutTexts: readonly LayoutTextLike[], counter: { changed: number }): S {
  let n = 0;
  const addedTexts = spread.addedTexts.map((t) => {
    const f = mapFont(t.font, map);
    const runs = mapRunFonts(t.runs, map);
    if (!f && !runs) return t;
    n++;
    return { ...t, ...(f ? { font: f } : {}), ...(runs ? { runs } : {}) };
  });
  const edits: Record<string, EditLike> = { ...spread.textEdits };
  let editsChanged = false;
  for (const [i, e] of Object.entries(spread.textEdits)) {
    const f = mapFont(e.font, map);
    const runs = mapRunFonts(e.runs, map);
    if (!f && !runs) continue;
    edits[i] = { ...e, ...(f ? { font: f } : {}), ...(runs ? { runs } : {}) };
    editsChanged = true;
    n++;
  }
  layoutTexts.forEach((t, i) => {
    const e = spread.textEdits[i];
    if (e && (e.font !== undefined || e.runs !== undefined)) return;
    if (e?.deleted || drawnFromImage(t, e)) return;
    const f = mapFont(t.font, map);
    const runs = mapRunFonts(t.runs, map);
    if (!f && !runs) return;
    // A font in the edit stops the layout's runs from being drawn, so they travel with it.
    const carried = runs ?? (Array.isArray(t.runs) && t.runs.length ? (t.runs as Run[]).map((r) => ({ ...r })) : undefined);
    edits[i] = { ...(e ?? {}), ...(f ? { font: f } : {}), ...(carried ? { runs: carried } : {}) };
    editsChanged = true;
    n++;
  });
  if (!n) return spread;
  counter.changed += n;
  return { ...spread, addedTexts, ...(editsChanged ? { textEdits: edits } : {}) };
}
