// useAlbum: the one store of the album being edited. Every change passes the
// update rule, which keeps spreads consistent; actions never change objects
// in place, so unchanged spreads, lists and maps keep their identity.
import { create } from 'zustand';
import { linkFrames } from '../templates/autolayout';
import { countOf, getTemplate, nearestSlotCount, randomTemplate, setPreferredSource } from '../templates/model';
import { isSinglePageSize } from '../templates/sizes';
import { enforceLocks, isDesignedOrStore } from './geometry';
import { newId } from './ids';
import {
  dropDesignLayers,
  gapPtToMargin,
  newSpread,
  normalizeSpread,
  recenterReratioed,
  stageAspectOf,
  stampDesign,
  syncTemplateElements,
  tidyLayerRefs,
  tplGeomOf,
} from './model';
import { photoServices } from './photoSeam';
import type { ParsedProject } from './project';
import { DEFAULT_SETTINGS } from './settings';
import { readStoredJson, STORAGE_KEYS, writeStored } from '../shell/webStorage';
import { layerActions, type LayerActions } from './layerActions';
import { spreadActions, type SpreadActions } from './spreadActions';
import { textActions, type TextActions } from './textActions';
import type { AlbumSettings, ImageMeta, PhotoMeta, SelectedText, Spread } from './types';

export interface Loupe {
  size: 's' | 'm' | 'l';
  zoom: number;
  centered: boolean;
}

function initialLoupe(): Loupe {
  const base: Loupe = { size: 'l', zoom: 100, centered: false };
  const v = readStoredJson(STORAGE_KEYS.loupe);
  return v && typeof v === 'object' && !Array.isArray(v) ? { ...base, ...v } : base;
}

export interface AlbumData {
  size: string | null;
  images: ImageMeta[];
  spreads: Spread[];
  currentIndex: number;
  bgColor: string;
  density: string;
  photoMeta: Record<string, PhotoMeta>;
  settings: AlbumSettings;
  selectedSlot: number | null;
  selectedText: SelectedText | null;
  selectedTypo: string | null;
  selectedElement: string | null;
  multiSel: string[];
  spreadSelected: boolean;
  swapSource: { spread: number; slot: number } | null;
  selectedPhotos: string[];
  cropSlot: number | null;
  alignAnchor: string | null;
  previewFont: string | null;
  previewTemplateId: string | null;
  hasLayerStyle: boolean;
  imageVersions: Record<string, number>;
  importing: boolean;
  importProgress: { phase: 'read' | 'stage'; done: number; total: number } | null;
  packSync: { label: string; done: number; total: number } | null;
  exportProgress: unknown;
  exportResult: unknown;
  photoDragging: boolean;
  selectedCell: unknown;
  dragOverCell: unknown;
  viewZoom: number;
  showBleed: boolean;
  showRuler: boolean;
  tool: string;
  shapeKind: string;
  zoomOut: boolean;
  loupe: Loupe;
  layoutDockOpen: boolean;
}

export interface CreateOptions {
  settings?: AlbumSettings;
  bgColor?: string;
}

export interface AlbumActions {
  setSettings: (patch: Partial<AlbumSettings>) => void;
  setSize: (size: string | null) => void;
  resizeKeepDesign: (size: string | null) => void;
  createAlbum: (size: string, count?: number, options?: CreateOptions) => void;
  resetAlbum: () => void;
  applyProject: (project: ParsedProject) => void;
  refreshTemplateUse: (layoutId: string) => void;
  replaceDesign: (spreads: Spread[], bgColor?: string) => void;
  setSpreadDesign: (index: number, spread: Spread, insertAfter?: boolean) => void;
  setBgColor: (color: string) => void;
  setDensity: (density: string) => void;
  addImages: (records: ImageMeta[]) => void;
  clearImages: () => void;
  removeImages: (ids: string[]) => void;
  remapImageIds: (map: Record<string, string>) => void;
  refreshImage: (path: string) => Promise<void>;
  applyRefreshedImages: (records: ImageMeta[]) => void;
  relinkElementFiles: (map: Record<string, string>, resolve: (elementId: string) => string | null | undefined) => void;
  setSelectedPhotos: (ids: string[]) => void;
  ratePhotos: (ids: string[], rating: number) => void;
  toggleRejected: (ids: string[]) => void;
  labelPhotos: (ids: string[], label: number) => void;
  setImporting: (v: boolean) => void;
  setPhotoDragging: (v: boolean) => void;
  setSelectedCell: (v: unknown) => void;
  setDragOverCell: (v: unknown) => void;
  setImportProgress: (v: AlbumData['importProgress']) => void;
  setPackSync: (v: AlbumData['packSync']) => void;
  setExportProgress: (v: unknown) => void;
  setExportResult: (v: unknown) => void;
  setViewZoom: (v: number) => void;
  setPreviewFont: (v: string | null) => void;
  setPreviewTemplate: (v: string | null) => void;
  setCropSlot: (v: number | null) => void;
  setShapeKind: (v: string) => void;
  setTool: (v: string) => void;
  setZoomOut: (v: boolean) => void;
  setLayoutDock: (v: boolean) => void;
  setAlignAnchor: (v: string | null) => void;
  toggleBleed: () => void;
  toggleRuler: () => void;
  setLoupe: (patch: Partial<Loupe>) => void;
}

export type AlbumState = AlbumData & AlbumActions & SpreadActions & LayerActions & TextActions;

export function initialAlbumData(): AlbumData {
  return {
    size: null,
    images: [],
    spreads: [],
    currentIndex: 0,
    bgColor: '#ffffff',
    density: 'can',
    photoMeta: {},
    settings: { ...DEFAULT_SETTINGS },
    selectedSlot: null,
    selectedText: null,
    selectedTypo: null,
    selectedElement: null,
    multiSel: [],
    spreadSelected: false,
    swapSource: null,
    selectedPhotos: [],
    cropSlot: null,
    alignAnchor: null,
    previewFont: null,
    previewTemplateId: null,
    hasLayerStyle: false,
    imageVersions: {},
    importing: false,
    importProgress: null,
    packSync: null,
    exportProgress: null,
    exportResult: null,
    photoDragging: false,
    selectedCell: null,
    dragOverCell: null,
    viewZoom: 1,
    showBleed: true,
    showRuler: true,
    tool: 'select',
    shapeKind: 'rect',
    zoomOut: false,
    loupe: initialLoupe(),
    layoutDockOpen: false,
  };
}

// ---------------------------------------------------------------- the update rule

export interface UpdateOptions {
  /** The photo-filling actions keep the layers a design placed. */
  keepDesign?: boolean;
  /** A whole new document: no previous spreads, so locks, linking and design rules do nothing. */
  replace?: boolean;
}

function paddedAspect(spread: Spread, size: string | null): number {
  const a = stageAspectOf(spread, size);
  const p = spread.padding ?? 0;
  return 1 - 2 * p > 0 ? (a - 2 * p) / (1 - 2 * p) : a;
}

function linkSpreadFrames(prev: Spread, s: Spread, size: string | null): Spread {
  if (!s.templateId || prev.templateId !== s.templateId || prev.slotRects === s.slotRects) return s;
  const layout = getTemplate(s.templateId);
  if (!layout || isDesignedOrStore(layout)) return s;
  const placed = tplGeomOf(s, size);
  if (!placed || placed.slots.length < 2) return s;
  const rects = linkFrames(placed.slots, prev.slotRects, s.slotRects, paddedAspect(s, size), s.deletedSlots ?? []);
  return rects === s.slotRects ? s : { ...s, slotRects: rects as Spread['slotRects'] };
}

/** Passes every spread of a partial state through the consistency steps. */
export function applyUpdateRule(
  before: Pick<AlbumData, 'spreads' | 'size'>,
  partial: Partial<AlbumData>,
  opts: UpdateOptions = {},
): Partial<AlbumData> {
  if (!partial.spreads) return partial;
  const size = partial.size !== undefined ? partial.size : before.size;
  const previous = opts.replace ? undefined : new Map(before.spreads.map((s) => [s.id, s]));
  let changed = false;
  const spreads = partial.spreads.map((next) => {
    const prev = previous?.get(next.id);
    let s = next;
    if (prev && prev !== s) {
      if (s.locks) s = enforceLocks(prev, s);
      s = linkSpreadFrames(prev, s, size);
      if (!opts.keepDesign) s = dropDesignLayers(prev, s);
    }
    s = syncTemplateElements(s, size);
    if (s.clip || s.fx) s = tidyLayerRefs(prev ?? null, s);
    if (s !== next) changed = true;
    return s;
  });
  return changed ? { ...partial, spreads } : partial;
}

const clearedSelection = (): Partial<AlbumData> => ({
  selectedSlot: null,
  selectedText: null,
  selectedTypo: null,
  selectedElement: null,
  multiSel: [],
});

const withoutCover = (s: Spread): Spread => {
  if (s.isCover === undefined && s.pages === undefined) return s;
  const { isCover: _c, pages: _p, ...rest } = s;
  return rest as Spread;
};

const has = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

// ---------------------------------------------------------------- the store

export const useAlbum = create<AlbumState>()((set, get) => {
  /** Runs one action through the update rule; nothing happens for an empty change. */
  const update = (fn: (s: AlbumState) => Partial<AlbumData> | null | undefined, opts?: UpdateOptions) => {
    const s = get();
    const partial = fn(s);
    if (!partial) return;
    set(applyUpdateRule(s, partial, opts));
  };
  const plain =
    <K extends keyof AlbumData>(key: K) =>
    (v: AlbumData[K]) =>
      set({ [key]: v } as unknown as Partial<AlbumState>);

  const mapPhotoMeta = (s: AlbumState, ids: string[], fn: (m: PhotoMeta) => PhotoMeta): Record<string, PhotoMeta> => {
    const meta = { ...s.photoMeta };
    for (const id of ids) {
      const next = fn({ ...(meta[id] ?? {}) });
      if (Object.keys(next).length) meta[id] = next;
      else delete meta[id];
    }
    return meta;
  };

  return {
    ...initialAlbumData(),
    ...spreadActions({ get, set: (p) => set(p), update }),
    ...layerActions({ get, set: (p) => set(p), update }),
    ...textActions({ get, set: (p) => set(p), update }),

    setSettings: (patch) =>
      update((s) => {
        const settings = { ...s.settings, ...patch };
        setPreferredSource(settings.layoutSource);
        return { settings };
      }),

    setSize: (size) =>
      update((s) => {
        if (!size || size === s.size) return { size };
        let any = false;
        const spreads = s.spreads.map((sp) => {
          const n = Math.max(1, sp.imageIds.filter(Boolean).length);
          const cover = !!sp.isCover;
          const c = nearestSlotCount(size, n, cover);
          const layout = getTemplate(sp.templateId);
          if (layout && (layout.size === size || layout.size === '*') && countOf(layout) === c) return sp;
          const next = randomTemplate(size, c, null, cover);
          if (!next) return sp;
          any = true;
          const { slotRects: _r, zOrder: _z, ...rest } = sp;
          return { ...rest, templateId: next.id, textEdits: {} } as Spread;
        });
        return {
          size,
          spreads: any ? spreads : s.spreads,
          previewTemplateId: null,
          selectedSlot: null,
          selectedText: null,
          selectedTypo: null,
          multiSel: [],
        };
      }),

    resizeKeepDesign: (size) =>
      update((s) => {
        if (!size || size === s.size) return null;
        const first = s.spreads[0];
        if (isSinglePageSize(size) && first?.isCover) return { size, spreads: [withoutCover(first), ...s.spreads.slice(1)] };
        return { size };
      }),

    createAlbum: (size, count = 1, options = {}) =>
      update((s) => {
        const settings = options.settings ?? s.settings;
        setPreferredSource(settings.layoutSource);
        const margin = gapPtToMargin(settings.gapPt, size);
        const spreads: Spread[] = [];
        if (!isSinglePageSize(size)) spreads.push({ ...newSpread(margin), isCover: true, pages: 2 });
        for (let i = 0; i < Math.max(1, count); i++) spreads.push(newSpread(margin));
        return {
          size,
          settings,
          spreads,
          bgColor: options.bgColor ?? s.bgColor,
          currentIndex: 0,
          images: [],
          photoMeta: {},
          selectedPhotos: [],
          selectedSlot: null,
        };
      }),

    resetAlbum: () => {
      setPreferredSource('all');
      set({
        size: null,
        spreads: [],
        currentIndex: 0,
        images: [],
        photoMeta: {},
        selectedPhotos: [],
        settings: { ...DEFAULT_SETTINGS },
        bgColor: '#ffffff',
        selectedSlot: null,
      });
    },

    applyProject: (p) => {
      setPreferredSource(p.settings.layoutSource);
      update(
        (s) => ({
          size: p.size,
          bgColor: p.bgColor,
          density: p.density ?? s.density,
          currentIndex: p.currentIndex,
          spreads: p.spreads,
          photoMeta: p.photoMeta,
          settings: p.settings,
          images: [],
          selectedPhotos: [],
          cropSlot: null,
          swapSource: null,
          previewTemplateId: null,
          ...clearedSelection(),
        }),
        { replace: true },
      );
    },

    refreshTemplateUse: (layoutId) =>
      update((s) => {
        if (!s.spreads.some((sp) => sp.templateId === layoutId)) return null;
        return { spreads: s.spreads.map((sp) => (sp.templateId === layoutId ? { ...sp, elementsFrom: '__rebuilt__' } : sp)) };
      }),

    replaceDesign: (spreads, bgColor) =>
      update(() => {
        const next = spreads.map((raw, i) => {
          const sp = stampDesign(normalizeSpread(raw), newId('ds'));
          return i === 0 ? sp : withoutCover(sp);
        });
        const out: Partial<AlbumData> = { spreads: next, currentIndex: 0, ...clearedSelection() };
        if (bgColor) out.bgColor = bgColor;
        return out;
      }),

    setSpreadDesign: (index, spread, insertAfter = false) =>
      update((s) => {
        const old = s.spreads[index];
        if (!old) return null;
        const design = stampDesign(normalizeSpread(spread), newId('ds'));
        const spreads = [...s.spreads];
        if (insertAfter) {
          spreads.splice(index + 1, 0, { ...withoutCover(design), id: newId('sp') });
          return { spreads, currentIndex: index + 1, ...clearedSelection() };
        }
        const placed: Spread = { ...withoutCover(design), id: old.id };
        if (old.isCover !== undefined) placed.isCover = old.isCover;
        if (old.pages !== undefined) placed.pages = old.pages;
        spreads[index] = placed;
        return { spreads, currentIndex: index, ...clearedSelection() };
      }),

    setBgColor: plain('bgColor'),
    setDensity: plain('density'),

    // ---------------------------------------------------------------- photos

    addImages: (records) =>
      update((s) => {
        const seen = new Set(s.images.map((i) => i.id));
        const fresh: ImageMeta[] = [];
        for (const r of records)
          if (!seen.has(r.id)) {
            seen.add(r.id);
            fresh.push(r);
          }
        return fresh.length ? { images: [...s.images, ...fresh] } : null;
      }),

    clearImages: () => set({ images: [] }),

    removeImages: (ids) =>
      update((s) => {
        if (!ids.length) return null;
        const gone = new Set(ids);
        const spreads = s.spreads.map((sp) => {
          let ids2 = sp.imageIds;
          let tfs = sp.transforms;
          sp.imageIds.forEach((id, i) => {
            if (!gone.has(id)) return;
            if (ids2 === sp.imageIds) ids2 = [...ids2];
            ids2[i] = '';
            if (has(tfs, String(i))) {
              if (tfs === sp.transforms) tfs = { ...tfs };
              delete tfs[i];
            }
          });
          const bgGone = !!sp.bgImageId && gone.has(sp.bgImageId);
          if (ids2 === sp.imageIds && !bgGone) return sp;
          const out = { ...sp, imageIds: ids2, transforms: tfs };
          if (bgGone) out.bgImageId = null;
          return out;
        });
        const photoMeta = { ...s.photoMeta };
        for (const id of ids) delete photoMeta[id];
        return {
          images: s.images.filter((i) => !gone.has(i.id)),
          spreads: spreads.some((sp, i) => sp !== s.spreads[i]) ? spreads : s.spreads,
          photoMeta,
          selectedPhotos: [],
          selectedSlot: null,
        };
      }),

    remapImageIds: (map) =>
      update((s) => {
        const keys = Object.keys(map);
        if (!keys.length) return null;
        const to = (id: string) => (has(map, id) ? map[id] : id);
        const targets = new Set(Object.values(map));
        const moves = keys.filter((k) => map[k] !== k);
        const movedAway = new Set(moves);
        const photoMeta: Record<string, PhotoMeta> = {};
        for (const [id, entry] of Object.entries(s.photoMeta)) if (!movedAway.has(id)) photoMeta[id] = entry;
        // A target that already has an entry keeps its own.
        for (const from of moves) {
          const entry = s.photoMeta[from];
          if (entry && !has(photoMeta, map[from])) photoMeta[map[from]] = entry;
        }
        const images = s.images.filter((i) => !has(map, i.id) || map[i.id] === i.id || targets.has(i.id));
        const spreads = s.spreads.map((sp) => {
          const moved = sp.imageIds.some((id) => has(map, id));
          const bgMoved = !!sp.bgImageId && has(map, sp.bgImageId);
          if (!moved && !bgMoved) return sp;
          const out = { ...sp, imageIds: sp.imageIds.map(to) };
          if (bgMoved) out.bgImageId = to(sp.bgImageId!);
          return out;
        });
        return { photoMeta, images, spreads, selectedPhotos: s.selectedPhotos.map(to) };
      }),

    refreshImage: async (path) => {
      let record: ImageMeta;
      try {
        record = await photoServices().reloadImage(path);
      } catch {
        return;
      }
      photoServices().invalidateDisplayImage(path);
      update((s) => {
        const i = s.images.findIndex((im) => im.path === path);
        if (i < 0) return null;
        const images = [...s.images];
        images[i] = record;
        return { images, imageVersions: { ...s.imageVersions, [path]: (s.imageVersions[path] ?? 0) + 1 } };
      });
    },

    applyRefreshedImages: (records) =>
      update((s) => {
        for (const r of records) photoServices().invalidateDisplayImage(r.path);
        const byPath = new Map(records.map((r) => [r.path, r]));
        const reratioed: string[] = [];
        const versions = { ...s.imageVersions };
        let any = false;
        const images = s.images.map((im) => {
          const r = byPath.get(im.path);
          if (!r) return im;
          any = true;
          versions[im.path] = (versions[im.path] ?? 0) + 1;
          if (Math.abs(Math.log((r.ratio || 1) / (im.ratio || 1))) > 0.01) reratioed.push(im.id);
          return { ...r, id: im.id };
        });
        if (!any) return null;
        const spreads = recenterReratioed(s.spreads, reratioed);
        return { images, imageVersions: versions, spreads };
      }),

    relinkElementFiles: (map, resolve) =>
      update((s) => {
        let any = false;
        const spreads = s.spreads.map((sp) => {
          if (!sp.elements?.length) return sp;
          let changed = false;
          const elements = sp.elements.map((e) => {
            const file = e.srcPath ?? (e.elementId ? resolve(e.elementId) : undefined);
            if (!file || !has(map, file) || map[file] === e.srcPath) return e;
            changed = true;
            return { ...e, srcPath: map[file] };
          });
          if (!changed) return sp;
          any = true;
          return { ...sp, elements };
        });
        return any ? { spreads } : null;
      }),

    setSelectedPhotos: plain('selectedPhotos'),

    ratePhotos: (ids, rating) =>
      update((s) => ({
        photoMeta: mapPhotoMeta(s, ids, (m) => {
          if (rating > 0) m.rating = rating;
          else delete m.rating;
          return m;
        }),
      })),

    toggleRejected: (ids) =>
      update((s) => {
        const reject = ids.some((id) => !s.photoMeta[id]?.rejected);
        return {
          photoMeta: mapPhotoMeta(s, ids, (m) => {
            if (reject) m.rejected = true;
            else delete m.rejected;
            return m;
          }),
        };
      }),

    labelPhotos: (ids, label) =>
      update((s) => {
        const all = ids.every((id) => s.photoMeta[id]?.label === label);
        return {
          photoMeta: mapPhotoMeta(s, ids, (m) => {
            if (all) delete m.label;
            else m.label = label;
            return m;
          }),
        };
      }),

    // ---------------------------------------------------------------- plain setters

    setImporting: plain('importing'),
    setPhotoDragging: plain('photoDragging'),
    setSelectedCell: plain('selectedCell'),
    setDragOverCell: plain('dragOverCell'),
    setImportProgress: plain('importProgress'),
    setPackSync: plain('packSync'),
    setExportProgress: plain('exportProgress'),
    setExportResult: plain('exportResult'),
    setViewZoom: plain('viewZoom'),
    setPreviewFont: plain('previewFont'),
    setPreviewTemplate: plain('previewTemplateId'),
    setCropSlot: plain('cropSlot'),
    setShapeKind: plain('shapeKind'),
    setTool: plain('tool'),
    setZoomOut: plain('zoomOut'),
    setLayoutDock: plain('layoutDockOpen'),
    setAlignAnchor: plain('alignAnchor'),
    toggleBleed: () => set((s) => ({ showBleed: !s.showBleed })),
    toggleRuler: () => set((s) => ({ showRuler: !s.showRuler })),
    setLoupe: (patch) =>
      set((s) => {
        const loupe = { ...s.loupe, ...patch };
        writeStored(STORAGE_KEYS.loupe, JSON.stringify(loupe));
        return { loupe };
      }),
  };
});
