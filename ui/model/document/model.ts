// Reading and keeping consistent the spreads of the album document. Every
// function is pure: inputs are never changed, and an unchanged input comes
// back as the same object.
import { BLANK_TEMPLATE, getTemplate } from '../templates/model';
import { isSinglePageSize, parseSizeCm } from '../templates/sizes';
import type { Template, TemplateText } from '../templates/types';
import { validZOrder } from '../templates/zorder';
import { isContentLocked, isOnePageLayout, placeTemplate, placementRect, ratiosMismatch } from './geometry';
import { newId, previewElementId } from './ids';
import { isKind, kindOf, layerIndex, layerKey, listedKeysOf, rowOf, selectedKeyIn, type LayerKind } from './layerKey';
import type {
  AddedText,
  ElementLayer,
  ImageMeta,
  SelectionState,
  SlotRect,
  SlotTransform,
  Spread,
  SpreadBg,
  TextEdit,
  TypoLayer,
} from './types';

export const PT_TO_CM = 2.54 / 72;
export const LOUPE_DIA = Object.freeze({ s: 200, m: 320, l: 460 });

const photoIndexes = new WeakMap<readonly ImageMeta[], Map<string, ImageMeta>>();

/**
 * The album's photos by id. The store hands out a new array on every change,
 * so one map per array serves every card and panel that reads the same state
 * (an import adds a photo a turn; a hundred filmstrip cards each building
 * their own map made that quadratic).
 */
export function photosById(images: readonly ImageMeta[]): Map<string, ImageMeta> {
  let map = photoIndexes.get(images);
  if (!map) {
    map = new Map(images.map((m) => [m.id, m]));
    photoIndexes.set(images, map);
  }
  return map;
}

export function newSpread(margin = 0): Spread {
  return { id: newId('sp'), templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], margin };
}

/** The spread without its cover flags (only the first spread may be the cover). */
export function withoutCover(s: Spread): Spread {
  if (s.isCover === undefined && s.pages === undefined) return s;
  const { isCover: _c, pages: _p, ...rest } = s;
  return rest as Spread;
}

// ---------------------------------------------------------------- reading a spread

const layoutOf = (spread: Spread): Template | undefined => getTemplate(spread.templateId);

export function spreadLabel(spreads: Spread[], index: number, tr: (text: string) => string = (t) => t): string {
  const hasCover = !!spreads[0]?.isCover;
  if (index === 0 && hasCover) return tr('Cover');
  return tr('Spread {n}').replace('{n}', String(hasCover ? index : index + 1));
}

export function pagesOf(spread: Spread, ratioWH: number | undefined, size: string | null | undefined): number {
  if (isSinglePageSize(size)) return 1;
  if (spread.isCover) return spread.pages ?? 2;
  if (spread.tplPage) return 2;
  return (ratioWH ?? 2) >= 1 ? 2 : 1;
}

export function stageCmOf(spread: Spread, size: string | null | undefined): { w: number; h: number } | null {
  const page = parseSizeCm(size);
  if (!page) return null;
  return { w: page.w * pagesOf(spread, layoutOf(spread)?.ratioWH, size), h: page.h };
}

export function stageAspectOf(spread: Spread, size: string | null | undefined): number {
  const stage = stageCmOf(spread, size);
  if (stage) return stage.w / stage.h;
  return layoutOf(spread)?.ratioWH ?? 2;
}

const onePageFlagOf = (spread: Spread) => !!spread.tplOnePage && spread.tplOnePage === spread.templateId;

/** The spread's layout placed on its stage, or nothing without a known layout. */
export function tplGeomOf(spread: Spread, size: string | null | undefined): Template | undefined {
  const layout = layoutOf(spread);
  if (!layout) return undefined;
  const pages = pagesOf(spread, layout.ratioWH, size);
  return placeTemplate(layout, placementRect(layout, size, pages, spread.tplPage, onePageFlagOf(spread)));
}

/**
 * Frame i's rectangle as placed on the stage: its own rectangle over the
 * layout frame's placed one, or the placed layout frame (with its rotation)
 * when it has none of its own.
 */
export function frameRectOf(spread: Spread, size: string | null | undefined, i: number): SlotRect | undefined {
  const own = spread.slotRects?.[i];
  const placed = tplGeomOf(spread, size)?.slots[i];
  if (own && placed) return { x: placed.x, y: placed.y, w: placed.w, h: placed.h, ...own };
  if (own) return own;
  return placed ? { x: placed.x, y: placed.y, w: placed.w, h: placed.h, ...(placed.rotDeg !== undefined ? { rotDeg: placed.rotDeg } : {}) } : undefined;
}

/** The index a new drawn frame of the spread gets: after its layout's frames and every drawn one. */
export function nextFrameIndex(spread: Spread): number {
  const own = layoutOf(spread)?.slots.length ?? 0;
  const all = frameIndexesOf(spread, own);
  return Math.max(own, all.length ? all[all.length - 1] + 1 : 0);
}

/** Frame indexes of the layout and of the drawn frames, in frame order. */
export function frameIndexesOf(spread: Spread, frameCount: number): number[] {
  const drawn = Object.keys(spread.slotRects ?? {})
    .map(Number)
    .filter((i) => Number.isInteger(i) && i >= frameCount)
    .sort((a, b) => a - b);
  const own = Array.from({ length: frameCount }, (_, i) => i);
  return [...own, ...drawn];
}

export function visibleImageIds(spread: Spread): string[] {
  const count = layoutOf(spread)?.slots.length ?? 0;
  const deleted = new Set(spread.deletedSlots ?? []);
  const hidden = new Set(spread.hidden ?? []);
  const out: string[] = [];
  for (const i of frameIndexesOf(spread, count)) {
    if (deleted.has(i) || hidden.has(layerKey('frame', i))) continue;
    const id = spread.imageIds[i];
    if (id) out.push(id);
  }
  return out;
}

export function resolveSpreadBg(spread: Spread, albumBg: string): Required<Omit<SpreadBg, 'extra'>> {
  const bg = spread.bg ?? {};
  const color = bg.color || albumBg;
  return {
    color,
    colorB: bg.colorB || color,
    split: !!bg.split,
    opacity: bg.opacity || 1,
    noise: bg.noise || 0,
  };
}

export function gapPtToMargin(gapPt: number, size: string | null | undefined): number {
  const page = parseSizeCm(size);
  if (!(gapPt > 0) || !page || !(page.h > 0)) return 0;
  return Math.min(0.05, (gapPt * 2.54) / (72 * page.h));
}

export function marginToPt(margin: number, size: string | null | undefined): number {
  const page = parseSizeCm(size);
  if (!(margin > 0) || !page || !(page.h > 0)) return 0;
  return Math.round((margin * page.h * 72) / 2.54);
}

// ---------------------------------------------------------------- layer order

/** The default stacking order, bottom first. */
export function zKeysOf(spread: Spread, frameCount: number, textCount: number): string[] {
  const deleted = new Set(spread.deletedSlots ?? []);
  const frames: string[] = [];
  for (let i = 0; i < frameCount; i++) if (!deleted.has(i)) frames.push(layerKey('frame', i));
  const texts = Array.from({ length: textCount }, (_, i) => layerKey('layoutText', i));
  const elements = spread.elements ?? [];
  const layoutEls = elements.filter((e) => e.fromTemplate);
  const userEls = elements.filter((e) => !e.fromTemplate);
  const added = spread.addedTexts.map((t) => layerKey('addedText', t.id));
  const typos = (spread.typos ?? []).map((t) => layerKey('typo', t.id));
  const el = (e: ElementLayer) => layerKey('element', e.id);
  const order = validZOrder(getTemplate(spread.templateId)?.zOrder);
  if (order) {
    const rank = new Map<string, number>();
    order.forEach((k, i) => rank.set(k, i));
    let maxFrame = -Infinity;
    for (const [k, r] of rank) if (isKind(k, 'frame')) maxFrame = Math.max(maxFrame, r);
    const ranked: Array<[string, number]> = [
      ...frames.map((k) => [k, rank.get(k) ?? maxFrame + 0.5] as [string, number]),
      ...layoutEls.map((e) => {
        const r = e.tplKey !== undefined ? rank.get(e.tplKey) : undefined;
        return [el(e), r ?? (e.underPhotos ? -1 : maxFrame + 0.7)] as [string, number];
      }),
      ...texts.map((k) => [k, rank.get(k) ?? Infinity] as [string, number]),
    ];
    const sorted = ranked.map((r, i) => [...r, i] as const).sort((a, b) => a[1] - b[1] || a[2] - b[2]);
    return [...sorted.map((r) => r[0]), ...added, ...typos, ...userEls.map(el)];
  }
  const under = elements.filter((e) => e.underPhotos).map(el);
  return [
    ...under,
    ...frames,
    ...layoutEls.filter((e) => !e.underPhotos).map(el),
    ...texts,
    ...added,
    ...typos,
    ...userEls.filter((e) => !e.underPhotos).map(el),
  ];
}

export function orderKeys(order: string[] | undefined, defaults: string[]): string[] {
  const known = new Set(defaults);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const k of order ?? [])
    if (known.has(k) && !seen.has(k)) {
      seen.add(k);
      out.push(k);
    }
  for (const k of defaults)
    if (!seen.has(k)) {
      seen.add(k);
      out.push(k);
    }
  return out;
}

export function insertAbove(order: string[], keys: string[], ref: string | null | undefined): string[] {
  const moving = new Set(keys);
  const rest = order.filter((k) => !moving.has(k));
  const at = ref && !moving.has(ref) ? rest.indexOf(ref) : -1;
  if (at < 0) return [...rest, ...keys];
  return [...rest.slice(0, at + 1), ...keys, ...rest.slice(at + 1)];
}

export function moveKeyInOrder(order: string[], key: string, how: 'front' | 'back' | 'forward' | 'backward'): string[] {
  const i = order.indexOf(key);
  if (i < 0) return order;
  const rest = order.filter((k) => k !== key);
  const to =
    how === 'front' ? rest.length : how === 'back' ? 0 : how === 'forward' ? Math.min(rest.length, i + 1) : Math.max(0, i - 1);
  return [...rest.slice(0, to), key, ...rest.slice(to)];
}

/** The layout's frame and text counts, with drawn frames counted as frames. */
function countsOf(spread: Spread, layout: Template | undefined): { frames: number; texts: number } {
  const own = layout?.slots.length ?? 0;
  const drawn = frameIndexesOf(spread, own);
  return { frames: drawn.length ? drawn[drawn.length - 1] + 1 : own, texts: layout?.texts?.length ?? 0 };
}

/** The default keys of a spread: its layout's frames and drawn frames, its texts and its layers. */
export function defaultKeysOf(spread: Spread): string[] {
  const { frames, texts } = countsOf(spread, layoutOf(spread));
  return zKeysOf(spread, frames, texts);
}

/** The stacking order of a spread, bottom first. */
export function currentOrderOf(spread: Spread): string[] {
  return orderKeys(spread.zOrder, defaultKeysOf(spread));
}

/** The single selection's precedence: the text, then the typo, the element, the frame. */
const SELECTED_KEY_ORDER: readonly LayerKind[] = ['layoutText', 'addedText', 'typo', 'element', 'frame'];

export function selectedKeyOf(state: SelectionState): string | null {
  if (state.multiSel.length > 1) {
    const spread = state.spreads[state.currentIndex];
    if (!spread) return state.multiSel[state.multiSel.length - 1];
    const order = currentOrderOf(spread);
    let best: string | null = null;
    let bestI = -1;
    for (const k of state.multiSel) {
      const i = order.indexOf(k);
      if (i > bestI) {
        best = k;
        bestI = i;
      }
    }
    return best ?? state.multiSel[0];
  }
  return selectedKeyIn(state, SELECTED_KEY_ORDER) ?? state.multiSel[0] ?? null;
}

// ---------------------------------------------------------------- keeping a spread consistent

const completed = new WeakMap<SlotTransform, SlotTransform>();

export function completeTf(t: SlotTransform): SlotTransform {
  if (Number.isFinite(t.zoom) && Number.isFinite(t.panX) && Number.isFinite(t.panY)) return t;
  const hit = completed.get(t);
  if (hit) return hit;
  const out: SlotTransform = {
    ...t,
    zoom: Number.isFinite(t.zoom) ? t.zoom : 1,
    panX: Number.isFinite(t.panX) ? t.panX : 0,
    panY: Number.isFinite(t.panY) ? t.panY : 0,
  };
  completed.set(t, out);
  return out;
}

const isLayoutEl = (spread: Spread, key: string) =>
  isKind(key, 'element') && !!(spread.elements ?? []).find((e) => layerKey('element', e.id) === key)?.fromTemplate;

export function repairUnderPhotoOrder(spread: Spread): Spread {
  if (!spread.zOrder) return spread;
  const els = new Map((spread.elements ?? []).map((e) => [layerKey('element', e.id), e]));
  let order = spread.zOrder;
  const under = order.filter((k) => isLayoutEl(spread, k) && els.get(k)!.underPhotos);
  const firstFrame = order.findIndex((k) => isKind(k, 'frame'));
  if (firstFrame >= 0 && under.some((k) => order.indexOf(k) > firstFrame)) {
    const set = new Set(under);
    order = [...under, ...order.filter((k) => !set.has(k))];
  }
  const loose = order.filter((k) => isLayoutEl(spread, k) && !els.get(k)!.underPhotos && !els.get(k)!.tplKey);
  const firstText = order.findIndex((k) => isKind(k, 'layoutText'));
  if (firstText >= 0 && loose.some((k) => order.indexOf(k) > firstText)) {
    const set = new Set(loose);
    const rest = order.filter((k) => !set.has(k));
    const at = rest.findIndex((k) => isKind(k, 'layoutText'));
    order = [...rest.slice(0, at), ...loose, ...rest.slice(at)];
  }
  return order === spread.zOrder ? spread : { ...spread, zOrder: order };
}

export function normalizeSpread(input: Spread): Spread {
  let s = repairUnderPhotoOrder(input);
  const tfs = s.transforms ?? {};
  let changedTf = false;
  const nextTfs: Record<string, SlotTransform> = {};
  for (const [k, t] of Object.entries(tfs)) {
    const c = t && typeof t === 'object' ? completeTf(t) : t;
    if (c !== t) changedTf = true;
    nextTfs[k] = c;
  }
  const patch: Partial<Spread> = {};
  if (changedTf) patch.transforms = nextTfs;
  else if (!s.transforms) patch.transforms = {};
  if (s.tplPage && s.templateId && s.tplOnePage === undefined) patch.tplOnePage = s.templateId;
  if (!Array.isArray(s.imageIds)) patch.imageIds = [];
  if (!s.textEdits || typeof s.textEdits !== 'object') patch.textEdits = {};
  if (!Array.isArray(s.addedTexts)) patch.addedTexts = [];
  if (!Array.isArray(s.typos)) patch.typos = [];
  if (!Array.isArray(s.elements)) patch.elements = [];
  if (!Array.isArray(s.hidden)) patch.hidden = [];
  if (!Array.isArray(s.deletedSlots)) patch.deletedSlots = [];
  if (typeof s.templateId !== 'string') patch.templateId = '';
  if (Object.keys(patch).length) s = { ...s, ...patch };
  return s;
}

function elementRatio(e: { ratioWH?: number; w: number; h: number }, layout: Template): number {
  if (Number.isFinite(e.ratioWH) && (e.ratioWH as number) > 0) return e.ratioWH as number;
  if (e.h > 0) return (e.w / e.h) * (layout.ratioWH || 2);
  return 1;
}

function makeLayoutElements(
  layout: Template,
  size: string | null | undefined,
  pages: number | undefined,
  side: 'left' | 'right' | undefined,
  onePage: boolean,
  idOf: (position: number) => string,
): ElementLayer[] {
  const placed = placeTemplate(layout, placementRect(layout, size, pages, side, onePage));
  const order = validZOrder(layout.zOrder);
  const out: ElementLayer[] = [];
  (layout.elements ?? []).forEach((e, i) => {
    if (!e.src) return;
    const p = placed.elements![i];
    const el: ElementLayer = {
      id: idOf(i),
      elementId: '',
      src: e.src,
      ratioWH: elementRatio(e, layout),
      x: p.x,
      y: p.y,
      w: p.w,
      opacity: 1,
      fromTemplate: layout.id,
    };
    if (e.band === 'bg') el.underPhotos = true;
    if (order?.includes(e.zKey)) el.tplKey = e.zKey;
    out.push(el);
  });
  return out;
}

export function templateElements(
  layout: Template,
  size: string | null | undefined,
  pages?: number,
  side?: 'left' | 'right',
  onePage = false,
): ElementLayer[] {
  return makeLayoutElements(layout, size, pages, side, onePage, () => newId('el'));
}

export function previewTemplateElements(
  layout: Template,
  size: string | null | undefined,
  pages?: number,
  side?: 'left' | 'right',
  onePage = false,
): ElementLayer[] | undefined {
  if (layout.stub || !(layout.elements ?? []).every((e) => e.src.startsWith('data:'))) return undefined;
  return makeLayoutElements(layout, size, pages, side, onePage, (i) => previewElementId(layout.id, i));
}

export function syncTemplateElements(spread: Spread, size: string | null | undefined): Spread {
  const templateId = spread.templateId ?? '';
  if ((spread.elementsFrom ?? '') === templateId) return spread;
  const elements = spread.elements ?? [];
  if (spread.elementsFrom === undefined && elements.some((e) => e.fromTemplate === templateId && templateId))
    return { ...spread, elementsFrom: templateId };
  const layout = templateId ? getTemplate(templateId) : BLANK_TEMPLATE;
  if (!layout || layout.stub || !(layout.elements ?? []).every((e) => e.src.startsWith('data:'))) return spread;
  const dropped = elements.filter((e) => e.fromTemplate);
  const user = elements.filter((e) => !e.fromTemplate);
  const pages = pagesOf(spread, layout.ratioWH, size);
  const made = templateElements(layout, size, pages, spread.tplPage, onePageFlagOf(spread));
  if (!dropped.length && !made.length) return { ...spread, elementsFrom: templateId };
  const next: Spread = { ...spread, elements: [...user, ...made], elementsFrom: templateId };
  if (spread.zOrder) {
    const el = (e: ElementLayer) => layerKey('element', e.id);
    const gone = new Set([...dropped, ...made].map(el));
    let order = spread.zOrder.filter((k) => !gone.has(k));
    const madeKeys = new Set(made.map(el));
    if (validZOrder(layout.zOrder)) {
      // Every new key, under the photos or not, goes after its nearest
      // predecessor in the layout's own order, taken bottom first.
      const { frames, texts } = countsOf(next, layout);
      const defaults = zKeysOf(next, frames, texts);
      for (const [at, key] of defaults.entries()) {
        if (!madeKeys.has(key)) continue;
        let pos = -1;
        for (let j = at - 1; j >= 0 && pos < 0; j--) pos = order.indexOf(defaults[j]);
        order = pos < 0 ? [key, ...order] : [...order.slice(0, pos + 1), key, ...order.slice(pos + 1)];
      }
    } else {
      const under = made.filter((e) => e.underPhotos).map(el);
      const rest = made.filter((e) => !e.underPhotos).map(el);
      order = [...under, ...order];
      const t = order.findIndex((k) => isKind(k, 'layoutText'));
      order = t < 0 ? [...order, ...rest] : [...order.slice(0, t), ...rest, ...order.slice(t)];
    }
    next.zOrder = order;
  }
  return next;
}

function linesOf(text: string): number {
  return Math.max(1, text.split('\n').length);
}

export function tplTextAsAdded(text: TemplateText, edit: TextEdit = {}): AddedText {
  const content = String(edit.content ?? text.content ?? '').replace(/\r\n?/g, '\n');
  const baseSize = typeof text.fontSizeFrac === 'number' ? text.fontSizeFrac : (text.h / linesOf(content)) * 0.86;
  const upper = text.caps === 'all' || text.caps === true || text.caps === 'upper';
  const keepRuns = edit.font === undefined && edit.content === undefined;
  const out: AddedText = {
    id: newId('tx'),
    content,
    font: edit.font ?? text.font,
    color: edit.color ?? text.color ?? '#222222',
    sizeFrac: baseSize * (edit.sizeScale ?? 1),
    align: edit.align ?? text.align ?? 'center',
    valign: edit.valign ?? text.valign ?? 'top',
    tracking: edit.tracking ?? text.tracking ?? 0,
    lineHeight: edit.lineHeight ?? 1.12,
    caps: edit.caps ?? (upper ? 'all' : undefined),
    bold: edit.bold ?? text.bold,
    italic: edit.italic ?? text.italic,
    vertical: edit.vertical ?? text.vertical,
    opacity: edit.opacity ?? text.opacity ?? 1,
    boxW: text.w,
    wrap: text.wrap,
    runs: edit.runs ?? (keepRuns ? text.runs : undefined),
    warp: edit.warp ?? text.warp,
    rotDeg: (text.rotDeg ?? 0) + (edit.rotDeg ?? 0),
    scaleX: edit.scaleX ?? 1,
    scaleY: edit.scaleY ?? 1,
    x: text.x + (edit.dx ?? 0),
    y: text.y + (edit.dy ?? 0),
  };
  for (const k of Object.keys(out) as (keyof AddedText)[]) if (out[k] === undefined) delete out[k];
  return out;
}

export function stampDesign(spread: Spread, stamp: string = newId('ds')): Spread {
  return {
    ...spread,
    addedTexts: spread.addedTexts.map((t) => ({ ...t, fromDesign: stamp })),
    typos: (spread.typos ?? []).map((t) => ({ ...t, fromDesign: stamp })),
    elements: (spread.elements ?? []).map((e) => (e.fromTemplate ? e : { ...e, fromDesign: stamp })),
  };
}

export function dropDesignLayers(prev: Spread | null | undefined, next: Spread): Spread {
  if (!prev || prev.templateId === next.templateId) return next;
  const stamps = new Set<string>();
  for (const l of [...prev.addedTexts, ...(prev.typos ?? []), ...(prev.elements ?? [])])
    if (l.fromDesign) stamps.add(l.fromDesign);
  if (!stamps.size) return next;
  const gone = new Set<string>();
  const keep = <T extends { id: string; fromDesign?: string }>(list: T[], kind: LayerKind) =>
    list.filter((l) => {
      if (l.fromDesign && stamps.has(l.fromDesign)) {
        gone.add(layerKey(kind, l.id));
        return false;
      }
      return true;
    });
  const addedTexts = keep(next.addedTexts, 'addedText');
  const typos = keep(next.typos ?? [], 'typo');
  const elements = keep(next.elements ?? [], 'element');
  if (!gone.size) return next;
  const out: Spread = { ...next, addedTexts, typos, elements };
  if (next.zOrder) out.zOrder = next.zOrder.filter((k) => !gone.has(k));
  if (next.hidden) out.hidden = next.hidden.filter((k) => !gone.has(k));
  if (next.groups)
    out.groups = next.groups.map((g) => ({ ...g, keys: g.keys.filter((k) => !gone.has(k)) })).filter((g) => g.keys.length);
  return out;
}

// ---------------------------------------------------------------- clipping references

/** Clip chains over a z-order: base key -> clipped keys, and clipped key -> base. */
export function clipChains(order: string[], clip: string[] | undefined, hidden: string[] | undefined, clipAll = false) {
  const clipped = new Set(clip ?? []);
  const hid = new Set(hidden ?? []);
  const chains = new Map<string, string[]>();
  const baseOf = new Map<string, string>();
  let base: string | null = null;
  for (const k of order) {
    const row = rowOf(k);
    if (clipped.has(k) && (clipAll || row?.clippable)) {
      if (base) {
        baseOf.set(k, base);
        if (!hid.has(k)) chains.get(base)!.push(k);
      }
      continue;
    }
    if (clipAll || row?.clipBase) {
      base = k;
      if (!chains.has(k)) chains.set(k, []);
    } else base = null;
  }
  return { chains, baseOf };
}

export function tidyLayerRefs(prev: Spread | null | undefined, next: Spread): Spread {
  if (!next.clip && !next.fx) return next;
  const layout = next.templateId ? getTemplate(next.templateId) : undefined;
  const unknownLayout = !!next.templateId && !layout;
  const layoutChanged = !!prev && prev.templateId !== next.templateId;
  const layers = listedKeysOf(next);
  const frameCount = layout?.slots.length ?? 0;
  const deleted = new Set(next.deletedSlots ?? []);
  const exists = (k: string): boolean => {
    if (layers.has(k)) return true;
    const kind = kindOf(k);
    if (kind !== 'frame' && kind !== 'layoutText') return false;
    if (layoutChanged) return false;
    if (unknownLayout) return true;
    const i = layerIndex(k);
    if (!Number.isInteger(i) || i < 0) return false;
    if (kind === 'frame') return (i < frameCount && !deleted.has(i)) || (i >= frameCount && !!next.slotRects?.[i]);
    return i < (layout?.texts?.length ?? 0) && !next.textEdits[i]?.deleted;
  };
  let clip = next.clip?.filter(exists);
  if (clip && prev) {
    if (prev.zOrder && !next.zOrder) clip = [];
    else if (prev.clip?.length) {
      const before = listedKeysOf(prev);
      const added = [...layers].some((k) => !before.has(k));
      const removed = [...before].some((k) => !layers.has(k));
      if (!(added && removed)) {
        const { baseOf } = clipChains(currentOrderOf(prev), prev.clip, prev.hidden, prev.clipAll);
        clip = clip.filter((k) => {
          const base = baseOf.get(k);
          return !base || exists(base);
        });
      }
    }
  }
  let fx = next.fx;
  if (fx) {
    const kept = Object.fromEntries(Object.entries(fx).filter(([k]) => exists(k)));
    fx = Object.keys(kept).length ? (Object.keys(kept).length === Object.keys(fx).length ? fx : kept) : undefined;
  }
  const out: Spread = { ...next };
  let changed = false;
  if (next.clip && (clip ?? []).length !== next.clip.length) {
    if (clip && clip.length) out.clip = clip;
    else delete out.clip;
    changed = true;
  }
  if (fx !== next.fx) {
    if (fx) out.fx = fx;
    else delete out.fx;
    changed = true;
  }
  const texts = layout?.texts?.length ?? 0;
  if (texts && !layoutChanged) {
    const chained = new Set<string>();
    if (out.clip?.length) {
      const { chains, baseOf } = clipChains(currentOrderOf(out), out.clip, out.hidden, out.clipAll);
      for (const [b, members] of chains) if (members.length) chained.add(b);
      for (const k of baseOf.keys()) chained.add(k);
    }
    let edits = out.textEdits;
    for (let i = 0; i < texts; i++) {
      const k = layerKey('layoutText', i);
      if ((out.fx?.[k] !== undefined || chained.has(k)) && !edits[i]) {
        if (edits === out.textEdits) edits = { ...edits };
        edits[i] = {};
      }
    }
    if (edits !== out.textEdits) {
      out.textEdits = edits;
      changed = true;
    }
  }
  return changed ? out : next;
}

// ---------------------------------------------------------------- photo swaps and page sides

export interface SlotPos {
  spread: number;
  slot: number;
}

export function exchangeSlotImages(spreads: Spread[], a: SlotPos, b: SlotPos): Spread[] | null {
  if (a.spread === b.spread && a.slot === b.slot) return null;
  const sa = spreads[a.spread];
  const sb = spreads[b.spread];
  if (!sa || !sb || !sa.imageIds[a.slot]) return null;
  if (isContentLocked(sa, layerKey('frame', a.slot)) || isContentLocked(sb, layerKey('frame', b.slot))) return null;
  const idA = sa.imageIds[a.slot];
  const idB = sb.imageIds[b.slot] ?? '';
  const reset = (t: SlotTransform | undefined): SlotTransform => ({ ...(t ?? {}), zoom: 1, panX: 0, panY: 0 });
  const put = (s: Spread, slot: number, id: string): Spread => {
    const ids = [...s.imageIds];
    while (ids.length <= slot) ids.push('');
    ids[slot] = id;
    return { ...s, imageIds: ids, transforms: { ...s.transforms, [slot]: reset(s.transforms[slot]) } };
  };
  const out = [...spreads];
  if (a.spread === b.spread) {
    out[a.spread] = put(put(sa, a.slot, idB), b.slot, idA);
  } else {
    out[a.spread] = put(sa, a.slot, idB);
    out[b.spread] = put(sb, b.slot, idA);
  }
  return out;
}

export function recenterReratioed(spreads: Spread[], ids: string[]): Spread[] {
  const changed = new Set(ids);
  if (!changed.size) return spreads;
  let any = false;
  const out = spreads.map((s) => {
    let tfs = s.transforms;
    s.imageIds.forEach((id, i) => {
      if (!id || !changed.has(id)) return;
      const t = tfs[i];
      if (t && !t.panX && !t.panY) return;
      if (tfs === s.transforms) tfs = { ...tfs };
      tfs[i] = { ...(t ?? {}), panX: 0, panY: 0 };
    });
    let bgTransform = s.bgTransform;
    if (s.bgImageId && changed.has(s.bgImageId) && bgTransform && (bgTransform.x || bgTransform.y))
      bgTransform = { ...bgTransform, x: 0, y: 0 };
    if (tfs === s.transforms && bgTransform === s.bgTransform) return s;
    any = true;
    return { ...s, transforms: tfs, bgTransform };
  });
  return any ? out : spreads;
}

export function pageSideFor(
  spread: Spread,
  layout: Template,
  size: string | null | undefined,
  side?: 'left' | 'right',
): 'left' | 'right' | undefined {
  if (spread.isCover && (spread.pages ?? 2) !== 2) return undefined;
  if (isSinglePageSize(size)) return undefined;
  const page = parseSizeCm(size);
  if (!page) return undefined;
  const stage = (page.w * 2) / page.h;
  return ratiosMismatch(layout.ratioWH, stage, isOnePageLayout(layout)) ? side ?? 'right' : undefined;
}

export function retargetPageSide(spread: Spread, layout: Template, size: string | null | undefined): Spread {
  const side = pageSideFor(spread, layout, size, spread.tplPage);
  const out = { ...spread };
  if (side) out.tplPage = side;
  else delete out.tplPage;
  delete out.tplOnePage;
  return out;
}

// ---------------------------------------------------------------- layer clipboard

export type ClipboardEntry = Record<string, unknown>;
let clipboard: ClipboardEntry | null = null;

export function peekClipboard(): ClipboardEntry | null {
  return clipboard;
}

export function setClipboardData(entry: ClipboardEntry | null): void {
  clipboard = entry;
}

export type { AddedText, ElementLayer, TypoLayer };

/** The list with the layer of that id replaced by `fn` of it; the same list
 *  (by identity) when no layer has the id. */
export function mapLayer<T extends { id: string }>(list: T[] | undefined, id: string, fn: (l: T) => T): T[] | undefined {
  if (!list) return list;
  const i = list.findIndex((l) => l.id === id);
  if (i < 0) return list;
  const out = [...list];
  out[i] = fn(list[i]);
  return out;
}

/** Whether a spread holds something the user put there (deleting it then asks first). */
export function spreadHasContent(sp: Spread): boolean {
  return sp.imageIds.some(Boolean) || !!sp.bgImageId || sp.addedTexts.length > 0 || (sp.typos?.length ?? 0) > 0 || (sp.elements ?? []).some((e) => !e.fromTemplate);
}
