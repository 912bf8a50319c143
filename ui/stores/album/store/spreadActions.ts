// The album store's spread and frame actions: filling frames, choosing
// layouts, moving photos, adding and ordering spreads, spacing and
// backgrounds. Each works on the current spread unless it names another and
// changes nothing when its preconditions fail.
import { autoDesignPlan, spreadWithLayout, spreadsFromPlan, type AutoDesignOptions } from '../../../model/templates/apply';
import { sortPhotos } from '../../../model/templates/autolayout';
import {
  availableSlotCounts,
  countOf,
  equalTemplate,
  getTemplate,
  nearestSlotCount,
  nextTemplateAny,
  nextTemplateSameCount,
  randomTemplate,
} from '../../../model/templates/model';
import { isSinglePageSize, parseSizeCm } from '../../../model/templates/sizes';
import type { Template } from '../../../model/templates/types';
import type { AlbumData, StoreContext, UpdateOptions } from './state';
import { isContentLocked, patchSlotTransforms as patchTransforms, reorderIndexes } from '../../../model/document/geometry';
import { newId } from '../../../model/document/ids';
import { isKind, layerIndex, layerKey } from '../../../model/document/layerKey';
import { exchangeSlotImages, frameIndexesOf, frameRectOf, gapPtToMargin, newSpread, nextFrameIndex, retargetPageSide, stageAspectOf, visibleImageIds, type SlotPos } from '../../../model/document/model';
import type { SlotRect, SlotTransform, Spread } from '../../../model/document/types';

export interface FillOptions {
  source?: 'all' | 'selected' | 'starred';
  order?: string;
}

export interface SpreadActions {
  toggleImage: (id: string) => void;
  addToSpread: (ids: string[], allowDuplicates?: boolean) => void;
  addToSpreadAt: (index: number, ids: string[]) => void;
  moveImageToSpread: (from: number, slot: number, to: number) => void;
  fillTemplateSlots: (options?: FillOptions) => void;
  setCoverImage: (id: string) => void;
  setTemplate: (id: string) => void;
  shuffleCurrent: () => void;
  shuffleBack: () => void;
  redesignSpread: () => void;
  changeSlotCount: (delta: number) => void;
  clearTemplate: () => void;
  /** The current spread takes the layout, keeping its photos in frame order. */
  applyTemplate: (id: string, side?: 'left' | 'right') => void;
  /** Lays the whole album out anew from its photos (the cover stays in front). */
  autoDesign: (options?: AutoDesignOptions) => void;
  resyncTemplateElements: () => void;
  setSlotImage: (i: number, id: string) => void;
  clearSlot: (i: number) => void;
  setSlotTransform: (i: number, t: SlotTransform) => void;
  setSlotFit: (i: number, fit: string) => void;
  rotateSlot: (i: number) => void;
  flipSlot: (i: number, axis: 'h' | 'v') => void;
  patchSlotTransforms: (frames: number[], patch: Partial<SlotTransform> | ((t: SlotTransform) => SlotTransform)) => void;
  adjustGroupPhotos: (patch: Partial<SlotTransform>) => void;
  setSlotsAngle: (frames: number[], degrees: number) => void;
  setSlotRect: (i: number, rect: SlotRect) => void;
  resetSlotRect: (i: number) => void;
  setSlotShape: (i: number, shape: string) => void;
  addPhotoFrame: () => void;
  addDrawnSlot: (rect: SlotRect) => void;
  removeSlot: (i: number) => void;
  removeDrawnSlot: (i: number) => void;
  beginSwap: (i: number) => void;
  cancelSwap: () => void;
  swapImages: (a: number, b: number) => void;
  exchangePhotos: (a: SlotPos, b: SlotPos) => void;
  swapSpreadPhoto: (s1: number, f1: number, s2: number, f2: number) => void;
  moveSpreadPhoto: (s1: number, f1: number, s2: number, position: number) => void;
  shuffleImages: () => void;
  addSpread: () => void;
  addSpreadAfter: (index: number) => void;
  duplicateSpread: (index: number) => void;
  removeSpread: (index: number) => void;
  addCover: () => void;
  removeCover: () => void;
  setCoverPages: (n: 1 | 2) => void;
  moveSpread: (from: number, to: number) => void;
  moveSpreads: (indexes: number[], drop: number) => boolean;
  setMargin: (m: number) => void;
  setPadding: (p: number) => void;
  setGapPt: (pt: number, all?: boolean) => void;
  applySpacingAll: () => void;
  setAsBackground: (i: number) => void;
  removeBackground: () => void;
  setBgTransform: (t: { zoom: number; x: number; y: number }) => void;
  backgroundToSlot: () => void;
  setSpreadBg: (patch: Partial<NonNullable<Spread['bg']>>) => void;
  resetSpreadBg: () => void;
}

// ---------------------------------------------------------------- helpers

const cover = (s: Spread) => !!s.isCover;
const photosOf = (s: Spread) => s.imageIds.filter(Boolean);

function without<T extends object>(o: T, ...keys: string[]): T {
  const out = { ...o } as Record<string, unknown>;
  for (const k of keys) delete out[k];
  return out as T;
}

/** transforms emptied, frame rectangles and the stored order removed. */
function layoutReset(s: Spread): Spread {
  return { ...without(s, 'slotRects', 'zOrder'), transforms: {} };
}

function replaceAt(list: Spread[], i: number, s: Spread): Spread[] {
  const out = [...list];
  out[i] = s;
  return out;
}

function counts(size: string, isCover: boolean) {
  const c = availableSlotCounts(size, isCover);
  const top = c.length ? c[c.length - 1] : undefined;
  const fit = (m: number) => c.find((k) => k >= m) ?? top ?? m;
  return { c, top, fit };
}

const deepCopy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

const frameSel = { selectedSlot: null } as const;
const textSel = { selectedText: null } as const;

/** Refills a spread with photos; the overflow comes back beside it. */
function refill(s: Spread, photos: string[], size: string): { spread: Spread; overflow: string[] } {
  const { top, fit } = counts(size, cover(s));
  const r = fit(Math.min(photos.length, top ?? photos.length));
  let out = s;
  const layout = getTemplate(s.templateId);
  if (r > 0 && (!layout || countOf(layout) !== r)) {
    const t = randomTemplate(size, r, null, cover(s));
    if (t) out = { ...out, templateId: t.id };
  }
  const keep = r > 0 ? photos.slice(0, r) : photos;
  const hidden = (out.hidden ?? []).filter((k) => !isKind(k, 'frame'));
  out = { ...without(out, 'zOrder'), imageIds: keep, transforms: {}, slotRects: {}, deletedSlots: [], hidden };
  return { spread: out, overflow: r > 0 ? photos.slice(r) : [] };
}

function stageAspectForDrawn(s: Spread, size: string): number {
  const page = parseSizeCm(size);
  const layout = getTemplate(s.templateId);
  if (!page) return layout?.ratioWH ?? 2;
  let pages: number;
  if (isSinglePageSize(size)) pages = 1;
  else if (s.isCover) pages = s.pages ?? 2;
  else if (!layout) pages = 2;
  else pages = layout.ratioWH >= 1 ? 2 : 1;
  return (page.w * pages) / page.h;
}

const shuffleMemory = new Map<string, string[]>();

/** Renumbers a key of a drawn frame after one was removed: null drops it. */
function renumberKey(key: string, removed: number): string | null {
  if (!isKind(key, 'frame')) return key;
  const n = layerIndex(key);
  if (!Number.isInteger(n)) return key;
  if (n === removed) return null;
  return n > removed ? layerKey('frame', n - 1) : key;
}

function renumberMap<V>(m: Record<string, V> | undefined, removed: number): Record<string, V> | undefined {
  if (!m) return m;
  const out: Record<string, V> = {};
  for (const [k, v] of Object.entries(m)) {
    const nk = renumberKey(k, removed);
    if (nk) out[nk] = v;
  }
  return out;
}

function renumberList(l: string[] | undefined, removed: number): string[] | undefined {
  return l?.map((k) => renumberKey(k, removed)).filter((k): k is string => !!k);
}

function renumberIndexMap<V>(m: Record<string, V> | undefined, removed: number): Record<string, V> | undefined {
  if (!m) return m;
  const out: Record<string, V> = {};
  for (const [k, v] of Object.entries(m)) {
    const n = Number(k);
    if (n === removed) continue;
    out[n > removed ? n - 1 : n] = v;
  }
  return out;
}

// ---------------------------------------------------------------- the actions

export function spreadActions({ get, set, update }: StoreContext): SpreadActions {
  /** Runs a change of the current spread. */
  const onCurrent = (
    fn: (sp: Spread, s: AlbumData) => [Spread, Partial<AlbumData>?] | Partial<AlbumData> | null | undefined,
    opts?: UpdateOptions,
  ) =>
    update((s) => {
      const sp = s.spreads[s.currentIndex];
      if (!sp) return null;
      const r = fn(sp, s);
      if (!r) return null;
      if (Array.isArray(r)) {
        const [next, extra] = r;
        return next === sp && !extra ? null : { spreads: replaceAt(s.spreads, s.currentIndex, next), ...(extra ?? {}) };
      }
      return r;
    }, opts);

  const onSlot = (fn: (sp: Spread) => Spread | null) => onCurrent((sp) => {
    const next = fn(sp);
    return next ? [next] : null;
  });

  const setImageAt = (sp: Spread, i: number, id: string): Spread => {
    const ids = [...sp.imageIds];
    while (ids.length <= i) ids.push('');
    ids[i] = id;
    return { ...sp, imageIds: ids };
  };

  const dropTf = (sp: Spread, i: number): Spread => {
    if (!(String(i) in sp.transforms)) return sp;
    return { ...sp, transforms: without(sp.transforms, String(i)) };
  };

  const relayout = (sp: Spread, t: Template, size: string, resetTexts: boolean): Spread => {
    let out = layoutReset({ ...sp, templateId: t.id });
    if (resetTexts) out = { ...out, textEdits: {} };
    return retargetPageSide(out, t, size);
  };

  const addDrawnFrame = (sp: Spread, rect: SlotRect, photo = ''): [Spread, number] => {
    const i = nextFrameIndex(sp);
    let out: Spread = { ...sp, slotRects: { ...(sp.slotRects ?? {}), [i]: rect } };
    if (photo || out.imageIds.length > i) out = setImageAt(out, i, photo);
    return [out, i];
  };

  return {
    // ---------------------------------------------------------------- filling frames
    toggleImage: (id) =>
      onCurrent((sp, s) => {
        if (!s.size) return null;
        const present = sp.imageIds.includes(id);
        const ids = present ? sp.imageIds.filter((x) => x !== id) : [...sp.imageIds, id];
        let next: Spread = { ...sp, imageIds: ids };
        const n = ids.filter(Boolean).length;
        const layout = getTemplate(sp.templateId);
        if (n > 0) {
          const c = nearestSlotCount(s.size, n, cover(sp));
          if (!layout || countOf(layout) !== c) {
            const t = randomTemplate(s.size, c, null, cover(sp));
            if (t) next = { ...next, templateId: t.id };
          }
        }
        next = { ...layoutReset(next), textEdits: {}, deletedSlots: [] };
        return [next, { ...frameSel, ...textSel }];
      }),

    addToSpread: (ids, allowDuplicates = false) =>
      update(
        (s) => {
          const sp = s.spreads[s.currentIndex];
          const size = s.size;
          if (!sp || !size || !ids.length) return null;
          const layout = getTemplate(sp.templateId);
          if (s.spreadSelected || !layout) {
            const fresh = allowDuplicates ? ids : ids.filter((id, k) => !sp.imageIds.includes(id) && ids.indexOf(id) === k);
            if (!fresh.length) return null;
            if (!layout && !photosOf(sp).length && fresh.length > 1) {
              const t = equalTemplate(size, fresh.length, cover(sp));
              if (t) {
                const next = { ...layoutReset({ ...sp, templateId: t.id }), imageIds: fresh.slice(0, countOf(t)), deletedSlots: [] };
                return { spreads: replaceAt(s.spreads, s.currentIndex, next), selectedPhotos: [], ...frameSel };
              }
            }
            const U = stageAspectForDrawn(sp, size);
            const byId = new Map(s.images.map((im) => [im.id, im]));
            const lone = !layout && !photosOf(sp).length && fresh.length === 1;
            let next = sp;
            let last = -1;
            fresh.forEach((id, k) => {
              const r = byId.get(id)?.ratio || 1;
              let w: number;
              let h: number;
              if (lone) {
                h = 1;
                w = r / U;
                if (w > 1) [w, h] = [1, U / r];
              } else {
                h = 0.34;
                w = (0.34 * r) / U;
                if (w > 0.42) [w, h] = [0.42, (0.42 * U) / r];
              }
              const off = 0.04 * (k % 5);
              [next, last] = addDrawnFrame(next, { x: (1 - w) / 2 + off, y: (1 - h) / 2 + off, w, h }, id);
            });
            return { spreads: replaceAt(s.spreads, s.currentIndex, next), selectedPhotos: [], selectedSlot: last };
          }
          const p = [...photosOf(sp), ...(allowDuplicates ? ids : ids.filter((id) => !sp.imageIds.includes(id)))];
          const { top, fit } = counts(size, cover(sp));
          const topN = top ?? p.length;
          const w = fit(Math.min(p.length, topN));
          let next = sp;
          if (w > 0 && countOf(layout) !== w) {
            const t = equalTemplate(size, w, cover(sp)) ?? randomTemplate(size, w, null, cover(sp));
            if (t) next = { ...next, templateId: t.id };
          }
          next = { ...layoutReset(next), imageIds: p.slice(0, Math.min(w, p.length)), deletedSlots: [] };
          const extra: Spread[] = [];
          let rest = p.slice(Math.min(w, p.length));
          for (let round = 0; rest.length && round < 200; round++) {
            const m = Math.min(rest.length, topN);
            const t = equalTemplate(size, fit(m)) ?? randomTemplate(size, fit(m));
            extra.push({ ...newSpread(sp.margin ?? 0), templateId: t?.id ?? '', imageIds: rest.slice(0, m) });
            rest = rest.slice(m);
          }
          const spreads = [...s.spreads];
          spreads.splice(s.currentIndex, 1, next, ...extra);
          return { spreads, selectedPhotos: [], ...frameSel, ...textSel };
        },
        { keepDesign: true },
      ),

    addToSpreadAt: (index, ids) =>
      update(
        (s) => {
          const sp = s.spreads[index];
          if (!s.size || !ids.length || !sp) return null;
          const visible = visibleImageIds(sp);
          const fresh = ids.filter((id, k) => !visible.includes(id) && ids.indexOf(id) === k);
          if (!fresh.length) return null;
          const { spread } = refill(sp, [...visible, ...fresh], s.size);
          return { spreads: replaceAt(s.spreads, index, spread), selectedPhotos: [] };
        },
        { keepDesign: true },
      ),

    moveImageToSpread: (from, slot, to) =>
      update(
        (s) => {
          const a = s.spreads[from];
          const b = s.spreads[to];
          if (!s.size || from === to || !a || !b || !a.imageIds[slot]) return null;
          const id = a.imageIds[slot];
          const { spread, overflow } = refill(b, [...visibleImageIds(b), id], s.size);
          if (overflow.length) return null;
          const spreads = [...s.spreads];
          spreads[from] = dropTf(setImageAt(a, slot, ''), slot);
          spreads[to] = spread;
          return { spreads, ...frameSel };
        },
        { keepDesign: true },
      ),

    fillTemplateSlots: (options = {}) =>
      update((s) => {
        if (!s.size) return null;
        let pool = s.images.filter((im) => !s.photoMeta[im.id]?.rejected);
        if (options.source === 'selected' && s.selectedPhotos.length) pool = pool.filter((im) => s.selectedPhotos.includes(im.id));
        else if (options.source === 'starred') pool = pool.filter((im) => (s.photoMeta[im.id]?.rating ?? 0) > 0);
        if (!pool.length) return null;
        const list = sortPhotos(pool, options.order).map((im) => im.id);
        let at = 0;
        const spreads = s.spreads.map((sp) => {
          if (sp.isCover) return sp;
          const layout = getTemplate(sp.templateId);
          const own = layout ? countOf(layout) : Math.max(1, photosOf(sp).length);
          const drawn = frameIndexesOf(sp, layout?.slots.length ?? 0).filter((i) => i >= (layout?.slots.length ?? 0)).length;
          const n = own + drawn;
          const ids = list.slice(at, at + n);
          at += n;
          return { ...sp, imageIds: ids, transforms: {} };
        });
        return { spreads, ...frameSel, ...textSel, selectedTypo: null, selectedElement: null, multiSel: [] };
      }),

    setCoverImage: (id) => onCurrent((sp) => [{ ...sp, bgImageId: id }, { selectedPhotos: [] }]),

    // ---------------------------------------------------------------- layout choice
    setTemplate: (id) => onCurrent((sp) => [{ ...sp, templateId: id }]),

    shuffleCurrent: () =>
      onCurrent((sp, s) => {
        if (!s.size) return null;
        const n = photosOf(sp).length;
        const t =
          (n === 0 ? nextTemplateAny(s.size, sp.templateId, cover(sp)) : nextTemplateSameCount(s.size, sp.templateId)) ??
          randomTemplate(s.size, nearestSlotCount(s.size, n || 1, cover(sp)), null, cover(sp));
        if (!t) return null;
        const memory = [...(shuffleMemory.get(sp.id) ?? []), sp.templateId].slice(-50);
        shuffleMemory.set(sp.id, memory);
        return [relayout(sp, t, s.size, true), textSel];
      }),

    shuffleBack: () =>
      onCurrent((sp, s) => {
        const memory = shuffleMemory.get(sp.id);
        const id = memory?.[memory.length - 1];
        const t = id !== undefined ? getTemplate(id) : undefined;
        if (!memory || !t || !s.size) return null;
        shuffleMemory.set(sp.id, memory.slice(0, -1));
        return [relayout(sp, t, s.size, true), textSel];
      }),

    redesignSpread: () =>
      onCurrent((sp, s) => {
        if (!s.size) return null;
        const layout = getTemplate(sp.templateId);
        const n = layout ? countOf(layout) : Math.max(1, photosOf(sp).length);
        const t = randomTemplate(s.size, n, sp.templateId, cover(sp));
        if (!t) return null;
        const photos = photosOf(sp);
        const ids = Array.from({ length: countOf(t) }, (_, k) => photos[k] ?? '');
        return [{ ...relayout(sp, t, s.size, true), imageIds: ids }, { ...frameSel, ...textSel }];
      }),

    changeSlotCount: (delta) =>
      onCurrent((sp, s) => {
        if (!s.size) return null;
        const layout = getTemplate(sp.templateId);
        const current = layout ? countOf(layout) : 1;
        const n = nearestSlotCount(s.size, current + delta, cover(sp));
        if (n === current) return null;
        const t = randomTemplate(s.size, n, null, cover(sp));
        if (!t) return null;
        const photos = photosOf(sp);
        return [{ ...relayout(sp, t, s.size, false), imageIds: photos.slice(0, n) }, frameSel];
      }),

    clearTemplate: () =>
      onCurrent((sp) => [{ ...without(sp, 'zOrder'), templateId: '', textEdits: {}, deletedSlots: [] }, { ...frameSel, ...textSel }]),

    applyTemplate: (id, side) =>
      onCurrent((sp, s) => {
        const layout = getTemplate(id);
        if (!layout) return null;
        return [spreadWithLayout(sp, layout, s.size, side), { previewTemplateId: null, ...frameSel, ...textSel }];
      }),

    autoDesign: (options = {}) =>
      update((s) => {
        const plan = autoDesignPlan(s, options);
        if (!plan.length) return null;
        const spreads = spreadsFromPlan(s, plan);
        return {
          spreads,
          currentIndex: spreads[0]?.isCover ? 1 : 0,
          ...frameSel,
          ...textSel,
          selectedTypo: null,
          selectedElement: null,
        };
      }),

    // The same list goes in: only a spread the update rule changes is new, so
    // a resync that changes nothing leaves no undo step and no unsaved mark.
    resyncTemplateElements: () => update((s) => ({ spreads: s.spreads })),

    // ---------------------------------------------------------------- frames
    setSlotImage: (i, id) =>
      onCurrent((sp) => {
        let next = dropTf(setImageAt(sp, i, id), i);
        if (next.deletedSlots?.includes(i)) next = { ...next, deletedSlots: next.deletedSlots.filter((d) => d !== i) };
        return [next, { selectedSlot: i, ...textSel }];
      }),

    clearSlot: (i) => onSlot((sp) => dropTf(setImageAt(sp, i, ''), i)),

    setSlotTransform: (i, t) => onSlot((sp) => ({ ...sp, transforms: { ...sp.transforms, [i]: t } })),

    setSlotFit: (i, fit) =>
      onSlot((sp) => ({ ...sp, transforms: { ...sp.transforms, [i]: { ...(sp.transforms[i] ?? {}), zoom: 1, panX: 0, panY: 0, fit } } })),

    rotateSlot: (i) =>
      onSlot((sp) => {
        const t = sp.transforms[i] ?? {};
        return { ...sp, transforms: { ...sp.transforms, [i]: { ...t, rot: (((t.rot ?? 0) + 90) % 360), zoom: 1, panX: 0, panY: 0 } } };
      }),

    flipSlot: (i, axis) =>
      onSlot((sp) => {
        const t = sp.transforms[i] ?? {};
        const key = axis === 'h' ? 'flipH' : 'flipV';
        return { ...sp, transforms: { ...sp.transforms, [i]: { ...t, [key]: !t[key] } } };
      }),

    patchSlotTransforms: (frames, patch) => onCurrent((sp) => [patchTransforms(sp, frames, patch)]),

    adjustGroupPhotos: (patch) =>
      onCurrent((sp, s) => {
        const frames = s.multiSel.filter((k) => isKind(k, 'frame')).map(layerIndex);
        let tfs = sp.transforms;
        for (const i of frames) {
          if (!sp.imageIds[i]) continue;
          if (tfs === sp.transforms) tfs = { ...tfs };
          tfs[i] = { ...(sp.transforms[i] ?? { zoom: 1, panX: 0, panY: 0 }), ...patch };
        }
        return tfs === sp.transforms ? null : [{ ...sp, transforms: tfs }];
      }),

    setSlotsAngle: (frames, degrees) =>
      onCurrent((sp, s) => {
        let rects = sp.slotRects;
        for (const i of frames) {
          if (!sp.imageIds[i] || isContentLocked(sp, layerKey('frame', i))) continue;
          const base = frameRectOf(sp, s.size, i);
          if (!base) continue;
          if (rects === sp.slotRects) rects = { ...(rects ?? {}) };
          rects![i] = { ...base, rotDeg: Math.round(degrees) };
        }
        return rects === sp.slotRects ? null : [{ ...sp, slotRects: rects }];
      }),

    setSlotRect: (i, rect) => onSlot((sp) => ({ ...sp, slotRects: { ...(sp.slotRects ?? {}), [i]: rect } })),

    resetSlotRect: (i) =>
      onSlot((sp) => (sp.slotRects && String(i) in sp.slotRects ? { ...sp, slotRects: without(sp.slotRects, String(i)) } : null)),

    setSlotShape: (i, shape) =>
      onCurrent((sp, s) => {
        const base = frameRectOf(sp, s.size, i);
        return base ? [{ ...sp, slotRects: { ...(sp.slotRects ?? {}), [i]: { ...base, shape } } }] : null;
      }),

    addPhotoFrame: () =>
      onCurrent((sp, s) => {
        const a = stageAspectOf(sp, s.size);
        const h = 0.4;
        const w = (0.4 * (2 / 3)) / a;
        const drawn = frameIndexesOf(sp, getTemplate(sp.templateId)?.slots.length ?? 0).length - (getTemplate(sp.templateId)?.slots.length ?? 0);
        const shift = 0.03 * drawn;
        const cx = a >= 1.2 ? 0.75 : 0.5;
        const x = Math.min(cx - w / 2 + shift, 1 - w);
        const y = Math.min(0.5 - h / 2 + shift, 1 - h);
        const [next, i] = addDrawnFrame(sp, { x, y, w, h });
        return [next, { selectedSlot: i, selectedText: null, selectedTypo: null, selectedElement: null, multiSel: [], tool: 'select' }];
      }),

    addDrawnSlot: (rect) =>
      onCurrent((sp) => {
        const [next, i] = addDrawnFrame(sp, rect);
        return [next, { selectedSlot: i, tool: 'select' }];
      }),

    removeSlot: (i) =>
      onCurrent((sp) => {
        const own = getTemplate(sp.templateId)?.slots.length ?? 0;
        if (i < 0 || i >= own) return null;
        const deleted = sp.deletedSlots?.includes(i) ? sp.deletedSlots : [...(sp.deletedSlots ?? []), i];
        return [{ ...dropTf(setImageAt(sp, i, ''), i), deletedSlots: deleted }, frameSel];
      }),

    removeDrawnSlot: (i) =>
      onCurrent((sp) => {
        const own = getTemplate(sp.templateId)?.slots.length ?? 0;
        if (i < own || !sp.slotRects || !(String(i) in sp.slotRects)) return null;
        const ids = sp.imageIds.filter((_, k) => k !== i);
        const out: Spread = {
          ...sp,
          imageIds: ids,
          transforms: renumberIndexMap(sp.transforms, i)!,
          slotRects: renumberIndexMap(sp.slotRects, i),
        };
        for (const key of ['zOrder', 'hidden', 'clip'] as const) if (sp[key]) out[key] = renumberList(sp[key], i);
        for (const key of ['blend', 'fx', 'locks', 'layerNames', 'layerColors'] as const)
          if (sp[key]) (out as Record<typeof key, unknown>)[key] = renumberMap(sp[key] as Record<string, unknown>, i);
        if (sp.groups) out.groups = sp.groups.map((g) => ({ ...g, keys: renumberList(g.keys, i)! }));
        return [out, frameSel];
      }),

    beginSwap: (i) => set({ swapSource: { spread: get().currentIndex, slot: i } }),
    cancelSwap: () => set({ swapSource: null }),

    swapImages: (a, b) =>
      onCurrent((sp) => {
        const ids = [...sp.imageIds];
        while (ids.length <= Math.max(a, b)) ids.push('');
        [ids[a], ids[b]] = [ids[b], ids[a]];
        const tfs = { ...sp.transforms };
        const ta = sp.transforms[a];
        const tb = sp.transforms[b];
        delete tfs[a];
        delete tfs[b];
        if (tb) tfs[a] = tb;
        if (ta) tfs[b] = ta;
        return [{ ...sp, imageIds: ids, transforms: tfs }, { swapSource: null, selectedSlot: b }];
      }),

    exchangePhotos: (a, b) =>
      update((s) => {
        const spreads = exchangeSlotImages(s.spreads, a, b);
        return spreads ? { spreads } : null;
      }),

    swapSpreadPhoto: (s1, f1, s2, f2) =>
      update((s) => {
        const A = s.spreads[s1];
        const B = s.spreads[s2];
        if (!A || !B || (s1 === s2 && f1 === f2)) return null;
        const idA = A.imageIds[f1] ?? '';
        const idB = B.imageIds[f2] ?? '';
        const tA = A.transforms[f1];
        const tB = B.transforms[f2];
        const put = (sp: Spread, f: number, id: string, t: SlotTransform | undefined) => {
          const next = setImageAt(sp, f, id);
          const tfs = without(next.transforms, String(f));
          if (t) tfs[f] = t;
          return { ...next, transforms: tfs };
        };
        const spreads = [...s.spreads];
        if (s1 === s2) spreads[s1] = put(put(A, f1, idB, tB), f2, idA, tA);
        else {
          spreads[s1] = put(A, f1, idB, tB);
          spreads[s2] = put(B, f2, idA, tA);
        }
        return { spreads };
      }),

    moveSpreadPhoto: (s1, f1, s2, position) =>
      update((s) => {
        const A = s.spreads[s1];
        const B = s.spreads[s2];
        const size = s.size;
        if (!A || !B || !A.imageIds[f1]) return null;
        const id = A.imageIds[f1];
        const spreads = [...s.spreads];
        if (s1 === s2) {
          const ids = A.imageIds.filter((_, k) => k !== f1);
          ids.splice(position > f1 ? position - 1 : position, 0, id);
          spreads[s1] = { ...A, imageIds: ids, transforms: {} };
          return { spreads, ...frameSel };
        }
        let src: Spread = { ...A, imageIds: A.imageIds.filter((_, k) => k !== f1) };
        const left = photosOf(src).length;
        if (size && left > 0) {
          const c = nearestSlotCount(size, left, cover(src));
          const layout = getTemplate(src.templateId);
          if (!layout || countOf(layout) !== c) {
            const t = randomTemplate(size, c, null, cover(src));
            if (t) src = { ...src, templateId: t.id, transforms: {}, slotRects: {} };
          }
        }
        const ids = [...B.imageIds];
        ids.splice(Math.min(Math.max(position, 0), ids.length), 0, id);
        let dst: Spread = { ...B, imageIds: ids };
        const dl = getTemplate(dst.templateId);
        const n = photosOf(dst).length;
        if (size && (!dl || countOf(dl) < n)) {
          const t = randomTemplate(size, nearestSlotCount(size, n, cover(dst)), null, cover(dst));
          if (t) dst = { ...dst, templateId: t.id, transforms: {}, slotRects: {} };
        }
        spreads[s1] = src;
        spreads[s2] = dst;
        return { spreads, ...frameSel };
      }),

    shuffleImages: () =>
      onCurrent((sp) => {
        const slots = sp.imageIds.map((id, k) => (id ? k : -1)).filter((k) => k >= 0);
        if (slots.length < 2) return null;
        const old = slots.map((k) => sp.imageIds[k]);
        const next = [...old];
        for (let k = next.length - 1; k > 0; k--) {
          const j = Math.floor(Math.random() * (k + 1));
          [next[k], next[j]] = [next[j], next[k]];
        }
        if (next.every((id, k) => id === old[k])) next.push(next.shift()!);
        const ids = [...sp.imageIds];
        slots.forEach((k, n) => (ids[k] = next[n]));
        return [
          { ...layoutReset(sp), imageIds: ids },
          { selectedSlot: null, selectedText: null, selectedTypo: null, selectedElement: null, multiSel: [], swapSource: null },
        ];
      }),

    // ---------------------------------------------------------------- spreads
    addSpread: () =>
      update((s) => (s.size ? { spreads: [...s.spreads, newSpread(0)], currentIndex: s.spreads.length, ...frameSel } : null)),

    addSpreadAfter: (index) =>
      update((s) => {
        if (!s.size) return null;
        const spreads = [...s.spreads];
        spreads.splice(index + 1, 0, newSpread(0));
        return { spreads, currentIndex: index + 1 };
      }),

    duplicateSpread: (index) =>
      update((s) => {
        const sp = s.spreads[index];
        if (!sp) return null;
        const copy = { ...without(deepCopy(sp), 'isCover', 'pages'), id: newId('sp') } as Spread;
        const spreads = [...s.spreads];
        spreads.splice(index + 1, 0, copy);
        return { spreads, currentIndex: index + 1 };
      }),

    removeSpread: (index) =>
      update((s) => {
        if (s.spreads.length <= 1 || !s.spreads[index]) return null;
        const spreads = s.spreads.filter((_, k) => k !== index);
        return { spreads, currentIndex: Math.min(s.currentIndex, spreads.length - 1) };
      }),

    addCover: () =>
      update((s) => {
        if (!s.size || isSinglePageSize(s.size) || s.spreads[0]?.isCover) return null;
        const c: Spread = { ...newSpread(s.spreads[0]?.margin ?? 0), isCover: true, pages: 2 };
        return { spreads: [c, ...s.spreads], currentIndex: 0 };
      }),

    removeCover: () =>
      update((s) => {
        if (!s.spreads[0]?.isCover || s.spreads.length < 2) return null;
        const spreads = s.spreads.slice(1);
        return {
          spreads,
          currentIndex: Math.min(s.currentIndex, spreads.length - 1),
          selectedSlot: null,
          selectedText: null,
          selectedTypo: null,
          selectedElement: null,
        };
      }),

    setCoverPages: (n) =>
      update((s) => {
        const c = s.spreads[0];
        if (!c?.isCover || c.pages === n) return null;
        return { spreads: replaceAt(s.spreads, 0, { ...c, pages: n }) };
      }),

    moveSpread: (from, to) =>
      update((s) => {
        const hasCover = !!s.spreads[0]?.isCover;
        const first = hasCover ? 1 : 0;
        if (!s.spreads[from] || from < first) return null;
        const target = Math.min(Math.max(to, first), s.spreads.length - 1);
        if (target === from) return null;
        const spreads = [...s.spreads];
        const [moved] = spreads.splice(from, 1);
        spreads.splice(target, 0, moved);
        return { spreads, currentIndex: target, previewTemplateId: null };
      }),

    moveSpreads: (indexes, drop) => {
      let changed = false;
      update((s) => {
        const first = s.spreads[0]?.isCover ? 1 : 0;
        const next = reorderIndexes(s.spreads, indexes, drop, first);
        if (!next) return null;
        changed = true;
        const current = s.spreads[s.currentIndex];
        return { spreads: next, currentIndex: Math.max(0, next.indexOf(current)) };
      });
      return changed;
    },

    // ---------------------------------------------------------------- spacing and backgrounds
    setMargin: (m) => onCurrent((sp) => [{ ...sp, margin: m }]),
    setPadding: (p) => onCurrent((sp) => [{ ...sp, padding: p }]),

    setGapPt: (pt, all = false) =>
      update((s) => {
        const gapPt = Math.max(0, Math.round(pt));
        const margin = s.size ? gapPtToMargin(gapPt, s.size) : 0;
        const spreads = s.spreads.map((sp, k) => (all || k === s.currentIndex ? { ...sp, margin } : sp));
        return { settings: { ...s.settings, gapPt }, spreads };
      }),

    applySpacingAll: () =>
      update((s) => {
        const c = s.spreads[s.currentIndex];
        if (!c) return null;
        return {
          spreads: s.spreads.map((sp) => {
            if (sp.margin === c.margin && sp.padding === c.padding) return sp;
            const out = { ...sp, margin: c.margin };
            if (c.padding === undefined) delete out.padding;
            else out.padding = c.padding;
            return out;
          }),
        };
      }),

    setAsBackground: (i) =>
      onCurrent((sp) => {
        const id = sp.imageIds[i];
        if (!id) return null;
        return [{ ...dropTf(setImageAt(sp, i, ''), i), bgImageId: id, bgTransform: null }, frameSel];
      }),

    removeBackground: () => onCurrent((sp) => (sp.bgImageId || sp.bgTransform ? [without(sp, 'bgImageId', 'bgTransform')] : null)),

    setBgTransform: (t) => onCurrent((sp) => (sp.bgImageId ? [{ ...sp, bgTransform: t }] : null)),

    backgroundToSlot: () =>
      onCurrent((sp, s) => {
        if (!s.size || !sp.bgImageId) return null;
        const photos = [...photosOf(sp), sp.bgImageId];
        const t = randomTemplate(s.size, Math.max(1, nearestSlotCount(s.size, photos.length, cover(sp))), null, cover(sp));
        const next = layoutReset({ ...without(sp, 'bgImageId', 'bgTransform'), imageIds: photos });
        return [t ? { ...next, templateId: t.id } : next];
      }),

    setSpreadBg: (patch) =>
      onCurrent((sp, s) => [{ ...sp, bg: { ...(sp.bg ?? { color: s.bgColor, opacity: 1, noise: 0 }), ...patch } }]),

    resetSpreadBg: () => onCurrent((sp) => (sp.bg ? [without(sp, 'bg')] : null)),
  };
}
