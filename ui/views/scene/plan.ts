// The scene of one spread at a size: which pictures, plates, frames, texts,
// presets and elements are drawn, where, in which order and with which
// style, blend mode and clipping. Pure over the document, the layout, the
// photo records and the text engine, so the canvas and the export renderer
// build the same scene; the scene components only turn it into nodes.
import { isKind, layerId, layerIndex } from '../../model/document/layerKey';
import { clipChains, currentOrderOf, pagesOf, resolveSpreadBg } from '../../model/document/model';
import { frameRadii, placeTemplate, placementRect } from '../../model/document/geometry';
import type { AlbumSettings, AddedText, ElementLayer, ImageMeta, SlotTransform, Spread, TextEdit, TypoLayer } from '../../model/document/types';
import { tplTextForDraw } from '../../model/templates/model';
import {
  allTextsAreImages,
  isPositionOnlyEdit,
  normalizeTone,
  paddedPixelBox,
  runsToDraw,
  textBandImage,
} from '../../model/templates/textRules';
import type { Box, Template, TemplateText } from '../../model/templates/types';
import { validZOrder, zRanks } from '../../model/templates/zorder';
import type { ElementRecord, TypoRecord } from '../../stores/library/library';
import { bakedTextFit, bakedTextOffset, layoutTextLineHeight, scaleRuns, type Run, type TextMeasurer } from '../../model/text';
import { isCaps } from '../../model/text/layout';
import { layerBands, rectsOverlap, type Bands } from './bands';
import { addedTextBox, imageLayerBox, layoutTextBox, rotatedBox } from './boxes';
import { activeFxOf, blendOf } from '../../model/document/effects';
import { frameGeometry, type FrameGeom } from './frames';
import { bgPhotoRect, effectivePpi, frameFilters, LOW_PPI, photoPlacement, type Rect } from './photoFit';
import { toneActive } from './tone';
import { documentFontLoaded, liveTextSpec, type FontLoaded } from './texts';
import type {
  ElementSpec,
  FrameSpec,
  LayerBox,
  LayerItem,
  LayoutTextSpec,
  NodeSpec,
  PlateItem,
  SceneItem,
  ScenePlan,
  TextSpec,
  TypoSpec,
} from './types';

const DRAWABLE_URL = /^(data:|blob:|asset:|app:|https?:)/i;

/** Measurements of the layout's plates, as fractions of the stage; missing ones are simply not used. */
export interface PlateMeasures {
  /** Ink of layout text i in the background picture. */
  bgInk?(i: number): Box | null | undefined;
  /** Ink of layout text i in the foreground picture, and the colour around it there. */
  fgInk?(i: number): Box | null | undefined;
  fgCover?(i: number): string | null | undefined;
  /** Colour of the patch that hides layout text i in the background. */
  patch?(i: number): string | null | undefined;
}

export interface SceneLibrary {
  typo(id: string): TypoRecord | undefined;
  element(id: string): ElementRecord | undefined;
}

export interface SceneInput {
  spread: Spread;
  /** The spread's layout as registered (not yet placed), if known. */
  layout?: Template;
  size: string | null;
  bgColor: string;
  settings: Pick<AlbumSettings, 'borderPt' | 'borderColor'>;
  photo(id: string): ImageMeta | undefined;
  W: number;
  H: number;
  /** Px per point and per inch of the surface (0 per inch: no physical size). */
  ptPx: number;
  ppi: number;
  /** A local file as a URL the surface may read pixels from. */
  fileUrl(path: string): string;
  library?: SceneLibrary;
  measures?: PlateMeasures;
  /**
   * The key of the text being edited and whether the plain editor edits it;
   * `caretOnly`: a layout text still showing its baked look, over which only
   * the caret is drawn (an invisible live copy, the `overlay`).
   */
  editing?: { key: string; plain?: boolean; caretOnly?: boolean } | null;
  selectedKey?: string | null;
  previewFont?: string | null;
  importing?: boolean;
  measurer?: TextMeasurer;
  fontLoaded?: FontLoaded;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const num = (v: unknown, d: number) => (finite(v) ? v : d);
const lf = (t: unknown) => String(t ?? '').replace(/\r\n?/g, '\n');
const str = (v: unknown) => (typeof v === 'string' ? v : undefined);
const isRotated = (t: TemplateText) => finite(t.rotDeg) && t.rotDeg % 360 !== 0;
const nearRight = (deg: number) => {
  const a = ((deg % 180) + 180) % 180;
  return Math.abs(a - 90) < 45;
};
const px = (b: Box, W: number, H: number): Rect => ({ x: b.x * W, y: b.y * H, w: b.w * W, h: b.h * H });
const FULL: Box = { x: 0, y: 0, w: 1, h: 1 };

/** Whether a text or its runs carry colours of their own. */
function ownColours(t: TemplateText): boolean {
  if (t.color) return true;
  return Array.isArray(t.runs) && t.runs.some((r) => !!r && typeof r === 'object' && (r as Run).color !== undefined);
}

interface Ctx {
  input: SceneInput;
  spread: Spread;
  layout?: Template;
  placed?: Template;
  texts: TemplateText[];
  W: number;
  H: number;
  bgPhoto?: ImageMeta;
  textsInBg: boolean;
  hasPlates: boolean;
  imageMode: boolean;
  platesInUse: boolean;
  bakedShown: boolean;
  bands: Bands;
  boxes: Map<string, LayerBox>;
  frames: Map<number, FrameGeom>;
  fit: Box;
  m?: TextMeasurer;
  fontLoaded: FontLoaded;
}

/** The layout placed on the spread's stage: the placed record, its rectangle and its texts as drawn. */
export function placedLayout(spread: Spread, layout: Template | undefined, size: string | null, aspect: number) {
  const pages = pagesOf(spread, layout?.ratioWH, size);
  const onePage = !!spread.tplOnePage && spread.tplOnePage === spread.templateId;
  const rect = layout ? placementRect(layout, size, pages, spread.tplPage, onePage) : undefined;
  const placed = layout ? placeTemplate(layout, rect) : undefined;
  const texts = (placed?.texts ?? []).map((t) => tplTextForDraw(t, aspect));
  return { placed, rect, fit: rect ?? FULL, texts, pages };
}

export function planSpread(input: SceneInput): ScenePlan {
  const { spread, W, H } = input;
  const layout = input.layout;
  const { placed, rect, texts } = placedLayout(spread, layout, input.size, H > 0 ? W / H : 1);
  const bgPhoto = spread.bgImageId ? input.photo(spread.bgImageId) : undefined;
  const textsInBg = !!layout?.bg && layout.bgHasText !== false;
  const hasPlates = !!(layout?.textBg || layout?.textFg);
  const imageMode = !!layout && allTextsAreImages(layout) && !bgPhoto;
  const platesInUse = hasPlates && !imageMode;
  const frames = frameGeometry(spread, placed, W, H);
  const c: Ctx = {
    input,
    spread,
    layout,
    placed,
    texts,
    W,
    H,
    bgPhoto,
    textsInBg,
    hasPlates,
    imageMode,
    platesInUse,
    // A baked text shows only while its plate or its background is drawn.
    bakedShown: platesInUse || (textsInBg && !bgPhoto),
    bands: { sunk: new Set(), under: new Set() },
    boxes: new Map(),
    frames: new Map(frames.map((f) => [f.index, f])),
    fit: rect ?? FULL,
    m: input.measurer,
    fontLoaded: input.fontLoaded ?? documentFontLoaded,
  };
  const hidden = new Set(spread.hidden ?? []);
  const z = currentOrderOf(spread).filter((k) => !isKind(k, 'frame') || c.frames.has(layerIndex(k)));
  for (const k of z) {
    const b = layerBox(c, k);
    if (b) c.boxes.set(k, b);
  }
  const bandsMode = !!layout?.fg || platesInUse;
  if (bandsMode) c.bands = bandsOf(c, z, hidden);

  const { chains, baseOf } = clipChains(z, spread.clip, [...hidden], spread.clipAll);
  const items: SceneItem[] = [];
  const urls = new Set<string>();
  const noteUrl = (u: string | undefined) => {
    if (u) urls.add(u);
    return u;
  };
  let shadowDone = false;
  const emit = (key: string) => {
    if (hidden.has(key) || baseOf.has(key)) return;
    const base = layerItem(c, key, false);
    if (!base) return;
    if (isKind(key, 'frame') && !shadowDone) {
      shadowDone = true;
      const s = placed?.slotShadow;
      if (s) items.push({ type: 'frameShadow', key: '__frames', shadow: s, frames: frames.filter((f) => !hidden.has(`s${f.index}`)).map((f) => outlineOf(c, f)) });
    }
    const members = (chains.get(key) ?? []).map((k) => layerItem(c, k, true)).filter((l): l is LayerItem => !!l);
    if (members.length) {
      base.layerBlend = base.layerBlend ?? base.blend;
      delete base.blend;
      items.push({ type: 'chain', key, base, members });
    } else items.push(base);
  };

  const plates = layout ? platesOf(c, hidden) : undefined;
  if (!bandsMode) z.forEach(emit);
  else {
    if (platesInUse && plates?.textBg) items.push(plates.textBg);
    for (const k of z) if (isKind(k, 'frame') || c.bands.sunk.has(k)) emit(k);
    if (plates?.fg) items.push(plates.fg);
    for (const k of z) if (c.bands.under.has(k)) emit(k);
    if (platesInUse && plates?.textFg) items.push(plates.textFg);
    for (const k of z) if (!isKind(k, 'frame') && !c.bands.sunk.has(k) && !c.bands.under.has(k)) emit(k);
  }

  for (const it of items) collectUrls(it, noteUrl);
  let background: ScenePlan['background'] = null;
  if (bgPhoto) background = { kind: 'photo', meta: bgPhoto, rect: bgPhotoRect(bgPhoto.width, bgPhoto.height, W, H, spread.bgTransform) };
  else if (layout?.bg) background = { kind: 'image', url: noteUrl(layout.bg)!, rect: px(c.fit, W, H) };
  return {
    W,
    H,
    ptPx: input.ptPx,
    ppi: input.ppi,
    page: input.bgColor,
    background,
    tint: tintOf(c),
    covers: coversOf(c, hidden),
    items,
    zOrder: z,
    frames,
    boxes: c.boxes,
    bands: c.bands,
    urls: [...urls],
  };
}

function collectUrls(it: SceneItem, noteUrl: (u: string | undefined) => unknown): void {
  if (it.type === 'plate') noteUrl(it.url);
  else if (it.type === 'chain') [it.base, ...it.members].forEach((l) => collectUrls(l, noteUrl));
  else if (it.type === 'layer') {
    const n = it.node;
    if (n.kind === 'frame') noteUrl(n.mask);
    else if (n.kind === 'layoutText') {
      noteUrl(n.image?.url);
      noteUrl(n.crop?.url);
    } else if (n.kind === 'typo') n.images.forEach(noteUrl);
    else if (n.kind === 'element') noteUrl(n.image);
  }
}

// ---------------------------------------------------------------- boxes and bands

function layerBox(c: Ctx, key: string): LayerBox | undefined {
  const { spread, W, H } = c;
  if (isKind(key, 'frame')) {
    const f = c.frames.get(layerIndex(key));
    return f ? rotatedBox(f.rect, 0, { x: f.rect.x, y: f.rect.y }) : undefined;
  }
  if (isKind(key, 'layoutText')) {
    const i = layerIndex(key);
    const t = c.texts[i];
    if (!t) return undefined;
    return layoutTextBox({
      text: t,
      edit: spread.textEdits[i],
      W,
      H,
      baked: c.hasPlates || c.textsInBg,
      imageMode: c.imageMode,
      bgInk: c.input.measures?.bgInk?.(i),
      font: fontFor(c, key, t, spread.textEdits[i]),
      m: c.m,
    });
  }
  const id = layerId(key);
  if (isKind(key, 'addedText')) {
    const a = spread.addedTexts.find((x) => x.id === id);
    return a ? addedTextBox(a, W, H, c.m) : undefined;
  }
  if (isKind(key, 'element')) {
    const e = (spread.elements ?? []).find((x) => x.id === id);
    return e ? imageLayerBox(e, elementRatio(c, e), W, H) : undefined;
  }
  if (isKind(key, 'typo')) {
    const p = (spread.typos ?? []).find((x) => x.id === id);
    return p ? imageLayerBox(p, typoRatio(c, p), W, H) : undefined;
  }
  return undefined;
}

function bandsOf(c: Ctx, z: string[], hidden: Set<string>): Bands {
  const order = validZOrder(c.layout?.zOrder);
  const ranks = order ? zRanks(order) : undefined;
  const shownFrame = (k: string) => !hidden.has(k) && c.frames.has(layerIndex(k));
  const hasPhoto = (k: string) => !!c.spread.imageIds[layerIndex(k)];
  /** Whether the layout's own order puts a layer between its first and last frame. */
  const between = (key: string): boolean => {
    if (!ranks) return false;
    let own: string | undefined;
    if (isKind(key, 'layoutText')) own = key;
    else if (isKind(key, 'element')) {
      const e = (c.spread.elements ?? []).find((x) => x.id === layerId(key));
      own = e?.fromTemplate ? e.tplKey : undefined;
    }
    const r = own !== undefined ? ranks.rank.get(own) : undefined;
    return r !== undefined && r > ranks.minFrame && r < ranks.maxFrame;
  };
  const rectOf = (k: string) => c.boxes.get(k)?.bounds;
  return layerBands({
    z,
    rect: rectOf,
    behindPhoto: (key) => {
      const r = rectOf(key);
      if (!r) return false;
      const any = between(key);
      const at = z.indexOf(key);
      return z.slice(at + 1).some((k) => isKind(k, 'frame') && shownFrame(k) && (any || hasPhoto(k)) && rectsOverlap(r, rectOf(k)!));
    },
    textHidden: (k) => hidden.has(k),
    textOverlay: c.platesInUse,
    lift:
      c.layout?.textBg && order
        ? {
            bgText: (k) => c.texts[layerIndex(k)]?.band !== 'fg',
            photoShown: (k) => shownFrame(k) && hasPhoto(k),
          }
        : undefined,
  });
}

// ---------------------------------------------------------------- plates, holes and covers

function edited(c: Ctx, i: number): boolean {
  return c.spread.textEdits[i] !== undefined;
}

function textMarked(c: Ctx, i: number, hidden: Set<string>): boolean {
  const key = `t${i}`;
  return edited(c, i) || hidden.has(key) || c.bands.sunk.has(key) || (c.input.editing?.key === key && !!c.input.editing.plain);
}

/** Layout texts that overlap an edited or hidden layout text. */
function overlapsMarked(c: Ctx, i: number, hidden: Set<string>): boolean {
  const t = c.texts[i];
  return c.texts.some((o, j) => j !== i && (edited(c, j) || hidden.has(`t${j}`)) && rectsOverlap(t, o));
}

function platesOf(c: Ctx, hidden: Set<string>): Partial<Record<'textBg' | 'fg' | 'textFg', PlateItem>> {
  const layout = c.layout!;
  const out: Partial<Record<'textBg' | 'fg' | 'textFg', PlateItem>> = {};
  const rect = px(c.fit, c.W, c.H);
  for (const plate of ['textBg', 'textFg'] as const) {
    const url = layout[plate];
    if (!url) continue;
    const holes: Rect[] = [];
    c.texts.forEach((t, i) => {
      if (textBandImage(layout, t) !== url) return;
      if (textMarked(c, i, hidden) || overlapsMarked(c, i, hidden)) holes.push(paddedPixelBox(t, c.W, c.H));
    });
    out[plate] = { type: 'plate', plate, url, rect, holes, covers: [] };
  }
  if (layout.fg) {
    const holes: Rect[] = [];
    const covers: Array<{ rect: Rect; color: string }> = [];
    if (layout.bgHasText !== false && !c.bgPhoto)
      c.texts.forEach((t, i) => {
        if (!textMarked(c, i, hidden)) return;
        const ink = c.input.measures?.fgInk?.(i);
        if (!ink) return;
        const pad = Math.max(3, 0.12 * t.h * c.H);
        const r = { x: ink.x * c.W - pad, y: ink.y * c.H - pad, w: ink.w * c.W + 2 * pad, h: ink.h * c.H + 2 * pad };
        const color = c.input.measures?.fgCover?.(i);
        if (color) covers.push({ rect: r, color });
        else holes.push(r);
      });
    out.fg = { type: 'plate', plate: 'fg', url: layout.fg, rect, holes, covers };
    if (c.spread.bg && !c.bgPhoto) out.fg.blend = 'multiply';
  }
  return out;
}

function coversOf(c: Ctx, hidden: Set<string>): ScenePlan['covers'] {
  if (!c.textsInBg || c.bgPhoto) return [];
  const out: ScenePlan['covers'] = [];
  c.texts.forEach((t, i) => {
    const key = `t${i}`;
    const plain = c.input.editing?.key === key && !!c.input.editing.plain;
    if (!edited(c, i) && !hidden.has(key) && !plain) return;
    const ink = c.input.measures?.bgInk?.(i);
    if (!ink) return;
    const fs = num(t.fontSizeFrac, (t.h / Math.max(1, lf(t.content).split('\n').length)) * 0.86) * c.H;
    const gx = 0.04 * t.w * c.W + 0.12 * fs;
    const gy = 0.11 * t.h * c.H;
    const color = (c.spread.bg && resolveSpreadBg(c.spread, c.input.bgColor).color) || c.input.measures?.patch?.(i) || '#ffffff';
    out.push({ key, rect: { x: ink.x * c.W - gx, y: ink.y * c.H - gy, w: ink.w * c.W + 2 * gx, h: ink.h * c.H + 2 * gy }, color });
  });
  return out;
}

function tintOf(c: Ctx): ScenePlan['tint'] {
  if (!c.spread.bg || c.bgPhoto) return null;
  const bg = resolveSpreadBg(c.spread, c.input.bgColor);
  const rects = bg.split
    ? [
        { rect: { x: 0, y: 0, w: c.W / 2, h: c.H }, color: bg.color },
        { rect: { x: c.W / 2, y: 0, w: c.W / 2, h: c.H }, color: bg.colorB },
      ]
    : [{ rect: { x: 0, y: 0, w: c.W, h: c.H }, color: bg.color }];
  return { rects, opacity: bg.opacity, noise: bg.noise > 0 ? Math.min(1, Math.max(0, bg.noise)) * 0.5 : 0 };
}

// ---------------------------------------------------------------- layers

function layerItem(c: Ctx, key: string, inChain: boolean): LayerItem | undefined {
  const node = nodeOf(c, key);
  if (!node) return undefined;
  const lk = c.spread.locks?.[key];
  const all = !!lk?.all;
  const item: LayerItem = {
    type: 'layer',
    key,
    lock: { all, position: all || !!lk?.position, content: all || !!lk?.content },
    node,
  };
  const fx = activeFxOf(c.spread, key);
  const blend = blendOf(c.spread, key);
  if (fx) item.fx = fx;
  if (blend) {
    if (fx || inChain) item.layerBlend = blend;
    else item.blend = blend;
  }
  return item;
}

function nodeOf(c: Ctx, key: string): NodeSpec | undefined {
  if (isKind(key, 'frame')) {
    const f = c.frames.get(layerIndex(key));
    return f ? frameSpec(c, f) : undefined;
  }
  if (isKind(key, 'layoutText')) return layoutTextSpec(c, layerIndex(key));
  const id = layerId(key);
  if (isKind(key, 'addedText')) {
    const a = c.spread.addedTexts.find((x) => x.id === id);
    return a ? addedTextSpec(c, key, a) : undefined;
  }
  if (isKind(key, 'element')) {
    const e = (c.spread.elements ?? []).find((x) => x.id === id);
    return e ? elementSpec(c, e) : undefined;
  }
  if (isKind(key, 'typo')) {
    const p = (c.spread.typos ?? []).find((x) => x.id === id);
    return p ? typoSpec(c, p) : undefined;
  }
  return undefined;
}

function outlineOf(c: Ctx, f: FrameGeom) {
  const tf = c.spread.transforms[f.index];
  return { rect: f.rect, rotDeg: f.rotDeg, shape: f.shape ?? 'rect', radius: frameRadii(tf ?? {}, c.input.ptPx, f.rect.w, f.rect.h) };
}

function frameSpec(c: Ctx, f: FrameGeom): FrameSpec {
  const { spread, input } = c;
  const tf: SlotTransform = spread.transforms[f.index] ?? {};
  const id = spread.imageIds[f.index] ?? '';
  const meta = id ? input.photo(id) : undefined;
  const r = f.rect;
  const spec: FrameSpec = {
    kind: 'frame',
    index: f.index,
    geom: f,
    rect: r,
    rotDeg: f.rotDeg,
    shape: f.shape ?? 'rect',
    radius: frameRadii(tf, input.ptPx, r.w, r.h),
    border: null,
    opacity: num(tf.opacity, 1),
  };
  // A library layout names its mask files; they are drawn once loading has
  // put their image data in `maskUrl`.
  const mask = f.slot?.maskUrl ?? (f.slot?.mask && DRAWABLE_URL.test(f.slot.mask) ? f.slot.mask : undefined);
  if (mask && !f.shape) spec.mask = mask;
  if (f.slot?.shadow) spec.shadow = f.slot.shadow;
  if (meta) {
    const placement = photoPlacement(r, meta.width, meta.height, tf);
    const ppi = effectivePpi(input.ppi, placement.scale);
    spec.photo = { id, meta, placement, filters: frameFilters(tf, r.w, r.h), ppi, lowRes: input.ppi > 0 && ppi < LOW_PPI };
    const bw = num(tf.borderPt, input.settings.borderPt) * input.ptPx;
    if (bw > 0) spec.border = { width: bw, color: tf.borderColor ?? input.settings.borderColor };
    if (tf.gradient) spec.gradient = tf.gradient;
  } else {
    const m = Math.max(13, Math.min(r.w, r.h) * 0.16);
    const loading = !!id && !!input.importing;
    spec.placeholder = { overBgPhoto: !!c.bgPhoto, label: loading ? 'Loading…' : String(f.index + 1), fontSize: loading ? 0.7 * m : 1.6 * m };
  }
  return spec;
}

function fontFor(c: Ctx, key: string, t: TemplateText, e: TextEdit | undefined): string {
  if (c.input.selectedKey === key && c.input.previewFont) return c.input.previewFont;
  return str(e?.font) ?? str(t.font) ?? '';
}

function layoutTextSpec(c: Ctx, i: number): LayoutTextSpec | undefined {
  const spec = layoutTextLook(c, i);
  const ed = c.input.editing;
  if (!spec || !ed?.caretOnly || ed.key !== `t${i}` || spec.mode === 'live') return spec;
  return { ...spec, overlay: liveLayoutText(c, i, c.texts[i]!, c.spread.textEdits[i], fontFor(c, ed.key, c.texts[i]!, c.spread.textEdits[i]), true).spec };
}

function layoutTextLook(c: Ctx, i: number): LayoutTextSpec | undefined {
  const { W, H, spread, input } = c;
  const t = c.texts[i];
  if (!t) return undefined;
  const e = spread.textEdits[i];
  if (e?.deleted) return undefined;
  const key = `t${i}`;
  const dx = num(e?.dx, 0);
  const dy = num(e?.dy, 0);
  const hit = { x: (t.x + dx) * W, y: (t.y + dy) * H, w: t.w * W, h: t.h * H, rotDeg: num(t.rotDeg, 0) + num(e?.rotDeg, 0) };
  const editingThis = input.editing?.key === key && !input.editing.caretOnly;
  const sunk = c.bands.sunk.has(key);
  if (c.imageMode && t.imgSrc && t.img && (!e || isPositionOnlyEdit(e, t, false, true)))
    return {
      kind: 'layoutText',
      index: i,
      mode: 'image',
      hit,
      image: { url: t.imgSrc, rect: px({ ...t.img, x: t.img.x + dx, y: t.img.y + dy }, W, H), tint: str(e?.color), rotDeg: num(e?.rotDeg, 0) },
    };
  const font = fontFor(c, key, t, e);
  if (c.platesInUse && !c.bgPhoto && e && !isRotated(t) && !sunk && !editingThis) {
    const scaleAllowed = !c.fontLoaded(font, 12) || !ownColours(t);
    const plate = textBandImage(c.layout!, t);
    if (plate && isPositionOnlyEdit(e, t, scaleAllowed, false)) {
      const box = paddedPixelBox(t, W, H);
      const fit = px(c.fit, W, H);
      const src = { x: (box.x - fit.x) / fit.w, y: (box.y - fit.y) / fit.h, w: box.w / fit.w, h: box.h / fit.h };
      return { kind: 'layoutText', index: i, mode: 'crop', hit, crop: { url: plate, src, dest: { ...box, x: box.x + dx * W, y: box.y + dy * H } } };
    }
  }
  const hidden = new Set(spread.hidden ?? []);
  if (e || editingThis || overlapsMarked(c, i, hidden) || sunk || !c.bakedShown) {
    const { spec, offset } = liveLayoutText(c, i, t, e, font, editingThis);
    return { kind: 'layoutText', index: i, mode: 'live', hit, live: spec, ...(offset.dx || offset.dy ? { bakedOffset: offset } : {}) };
  }
  return { kind: 'layoutText', index: i, mode: 'hit', hit };
}

function liveLayoutText(c: Ctx, i: number, t: TemplateText, e: TextEdit | undefined, font: string, editing: boolean): { spec: TextSpec; offset: { dx: number; dy: number } } {
  const { W, H } = c;
  const caps = isCaps(e?.caps ?? t.caps);
  const content = lf(e?.content ?? t.content);
  const tracking = num(e?.tracking, num(t.tracking, 0));
  const baked = c.hasPlates || c.textsInBg;
  const fit = bakedTextFit(t, e, content, font, W, H, caps, tracking, baked, c.input.measures?.bgInk?.(i), c.m);
  const size = Math.max(0.5, fit.baseFs * num(e?.sizeScale, 1));
  let runs = runsToDraw(e, t);
  if (runs && fit.runsFit > 0) runs = scaleRuns(runs, { sizeMul: fit.runsFit });
  const ls = tracking * size;
  const runScale = fit.runsFit > 0 ? fit.runsFit : 1;
  const lineHeight = layoutTextLineHeight(t, e, size, ls, caps, W, H, runScale, c.m);
  const align = String(e?.align ?? t.align ?? 'center');
  const valign = String(e?.valign ?? t.valign ?? 'top');
  const rotated = isRotated(t);
  let x = (t.x + num(e?.dx, 0)) * W;
  let y = (t.y + num(e?.dy, 0)) * H;
  let boxW = t.w * W;
  let boxH = t.h * H;
  let offset = { dx: 0, dy: 0 };
  if (valign === 'top' || !['middle', 'bottom'].includes(valign)) {
    offset = bakedTextOffset(t, { font, size, ls, lineHeight, align, caps, W, H, runScale, runs: runs ?? null, fontLoaded: (f, s) => c.fontLoaded(f ?? '', s), measurer: c.m });
    x += offset.dx;
    y += offset.dy;
  }
  if (rotated && nearRight(t.rotDeg!)) {
    const cx = x + boxW / 2;
    const cy = y + boxH / 2;
    [boxW, boxH] = [boxH, boxW];
    x = cx - boxW / 2;
    y = cy - boxH / 2;
  }
  const spec = liveTextSpec(
    {
      content,
      caps,
      vertical: !!(e?.vertical ?? t.vertical),
      runs,
      font,
      size,
      ls,
      lineHeight,
      bold: !!(e?.bold ?? t.bold),
      italic: !!(e?.italic ?? t.italic),
      align,
      valign,
      wrap: !!t.wrap,
      warp: rotated ? undefined : (e?.warp ?? t.warp),
      color: str(e?.color) ?? str(t.color) ?? '#222222',
      opacity: num(e?.opacity, num(t.opacity, 1)),
      x,
      y,
      boxW,
      boxH,
      scaleX: num(e?.scaleX, 1),
      scaleY: num(e?.scaleY, 1),
      rotDeg: (rotated ? t.rotDeg! : 0) + num(e?.rotDeg, 0),
      pivot: rotated ? 'center' : 'origin',
      hScale: finite(t.hScale) ? t.hScale : undefined,
      vScale: finite(t.vScale) ? t.vScale : undefined,
      pageH: H,
      editing,
    },
    c.m,
    c.fontLoaded,
  );
  return { spec, offset };
}

function addedTextSpec(c: Ctx, key: string, a: AddedText): TextSpec {
  const { W, H } = c;
  const size = Math.max(0.5, num(a.sizeFrac, 0.035) * H);
  const font = c.input.selectedKey === key && c.input.previewFont ? c.input.previewFont : (a.font ?? '');
  return liveTextSpec(
    {
      content: lf(a.content),
      caps: a.caps === 'all',
      vertical: !!a.vertical,
      runs: Array.isArray(a.runs) ? (a.runs as Run[]) : undefined,
      font,
      size,
      ls: num(a.tracking, 0) * size,
      lineHeight: num(a.lineHeight, 1.12),
      bold: !!a.bold,
      italic: !!a.italic,
      align: a.align ?? 'center',
      valign: a.valign,
      wrap: !!a.wrap,
      warp: a.warp,
      color: a.color ?? '#222222',
      opacity: num(a.opacity, 1),
      x: num(a.x, 0) * W,
      y: num(a.y, 0) * H,
      boxW: num(a.boxW, 0.5) * W,
      scaleX: num(a.scaleX, 1),
      scaleY: num(a.scaleY, 1),
      rotDeg: num(a.rotDeg, 0),
      pivot: 'origin',
      pageH: H,
      editing: c.input.editing?.key === key,
    },
    c.m,
    c.fontLoaded,
  );
}

function elementRatio(c: Ctx, e: ElementLayer): number {
  if (finite(e.ratioWH) && e.ratioWH > 0) return e.ratioWH;
  const lib = e.elementId ? c.input.library?.element(e.elementId) : undefined;
  return lib && finite(lib.ratioWH) && lib.ratioWH > 0 ? lib.ratioWH : 1;
}

/** Hit box at least `min` px on screen in each direction, centred on a w × h box (in the node's own px). */
function hitBox(w: number, h: number, sx: number, sy: number, min = 14): Rect {
  const hw = Math.max(w, min / Math.max(1e-6, Math.abs(sx)));
  const hh = Math.max(h, min / Math.max(1e-6, Math.abs(sy)));
  return { x: (w - hw) / 2, y: (h - hh) / 2, w: hw, h: hh };
}

function elementSpec(c: Ctx, e: ElementLayer): ElementSpec {
  const { W, H, input } = c;
  const w = num(e.w, 0) * W;
  const h = w / elementRatio(c, e);
  const sx = num(e.scaleX, 1);
  const sy = num(e.scaleY, 1);
  const spec: ElementSpec = {
    kind: 'element',
    x: num(e.x, 0) * W,
    y: num(e.y, 0) * H,
    w,
    h,
    scaleX: sx,
    scaleY: sy,
    rotDeg: num(e.rotDeg, 0),
    opacity: num(e.opacity, 1),
    hit: hitBox(w, h, sx, sy),
  };
  if (e.vector) {
    const v = e.vector;
    const short = Math.min(w, h);
    spec.vector = {
      shape: v.shape || 'rect',
      fill: v.fill,
      stroke: v.stroke ?? null,
      strokeWidth: Math.max(0.5, num(v.strokeFrac, 0) * H),
      radius: Math.min(num(v.radiusFrac, 0) * short, short / 2),
    };
    return spec;
  }
  const lib = e.elementId ? input.library?.element(e.elementId) : undefined;
  spec.image = e.src || (e.srcPath ? input.fileUrl(e.srcPath) : undefined) || lib?.src || (lib?.path ? input.fileUrl(lib.path) : undefined);
  const tone = normalizeTone(e.tone);
  if (toneActive(tone)) spec.tone = tone;
  return spec;
}

interface TypoParts {
  partImgs?: Record<string, string>;
  deco?: string;
  text?: string;
  elements?: unknown;
  texts?: TemplateText[];
}

function partBox(T: TypoRecord & TypoParts, part: string | undefined): Box | undefined {
  if (!part || part === 'base') return FULL;
  const m = /^([et])(\d+)$/.exec(part);
  if (!m) return undefined;
  const i = Number(m[2]);
  if (m[1] === 'e') {
    const b = Array.isArray(T.elements) ? (T.elements[i] as Box | undefined) : undefined;
    return b && finite(b.w) && finite(b.h) ? b : undefined;
  }
  const img = (T.texts?.[i] as TemplateText | undefined)?.img;
  return img && finite(img.w) && finite(img.h) ? img : undefined;
}

function typoRatio(c: Ctx, p: TypoLayer): number {
  const T = c.input.library?.typo(p.typoId) as (TypoRecord & TypoParts) | undefined;
  const base = T && finite(T.ratioWH) && T.ratioWH > 0 ? T.ratioWH : 1;
  if (!p.part || !T) return base;
  const b = partBox(T, p.part);
  return b && b.h > 0 ? (b.w / b.h) * base : base;
}

function typoSpec(c: Ctx, p: TypoLayer): TypoSpec {
  const { W, H } = c;
  const T = c.input.library?.typo(p.typoId) as (TypoRecord & TypoParts & { editText?: boolean }) | undefined;
  const w = num(p.w, 0) * W;
  const h = w / typoRatio(c, p);
  const sx = num(p.scaleX, 1);
  const sy = num(p.scaleY, 1);
  const spec: TypoSpec = {
    kind: 'typo',
    typoId: p.typoId,
    x: num(p.x, 0) * W,
    y: num(p.y, 0) * H,
    w,
    h,
    scaleX: sx,
    scaleY: sy,
    rotDeg: num(p.rotDeg, 0),
    images: [],
    texts: [],
    hit: hitBox(w, h, sx, sy),
  };
  if (!T) return spec;
  if (p.part) {
    const img = T.partImgs?.[p.part];
    if (img) spec.images.push(img);
    else spec.wants = 'parts';
    return spec;
  }
  if (T.deco) spec.images.push(T.deco);
  const editText = !!(p as { editText?: unknown }).editText;
  if (T.text && !editText) spec.images.push(T.text);
  else
    for (const tt of T.texts ?? []) {
      if (!finite(tt.x) || !finite(tt.y) || !finite(tt.w) || !finite(tt.h)) continue;
      const content = lf(tt.content);
      const lines = Math.max(1, content.split('\n').length);
      const size = Math.max(6, ((tt.h * h) / lines) * 0.86);
      spec.texts.push(
        liveTextSpec(
          {
            content,
            caps: false,
            font: str(tt.font) ?? '',
            size,
            ls: 0,
            lineHeight: 1.1,
            align: 'center',
            wrap: false,
            color: p.color || str(tt.color) || '#ffffff',
            opacity: 1,
            x: tt.x * w,
            y: tt.y * h,
            boxW: tt.w * w,
            scaleX: 1,
            scaleY: 1,
            rotDeg: 0,
            pivot: 'origin',
            pageH: H,
          },
          c.m,
          c.fontLoaded,
        ),
      );
    }
  if (!T.deco && !T.text) spec.wants = 'whole';
  return spec;
}
