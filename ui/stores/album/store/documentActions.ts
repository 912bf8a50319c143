// The album store's actions on the document as a whole: settings, size,
// new, reset and opened albums, designs applied to the album or a spread,
// the album background and the Auto Design density.
import { countOf, getTemplate, nearestSlotCount, randomTemplate, setPreferredSource } from '../../../model/templates/model';
import { isSinglePageSize } from '../../../model/templates/sizes';
import { newId } from '../../../model/document/ids';
import { gapPtToMargin, newSpread, normalizeSpread, stampDesign, withoutCover } from '../../../model/document/model';
import type { ParsedProject } from '../project';
import { DEFAULT_SETTINGS } from '../../../model/document/settings';
import type { AlbumSettings, Spread } from '../../../model/document/types';
import { clearedSelection, fieldSetter, type AlbumData, type StoreContext } from './state';

export interface CreateOptions {
  settings?: AlbumSettings;
  bgColor?: string;
}

export interface DocumentActions {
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
}

export function documentActions({ set, update }: StoreContext): DocumentActions {
  const plain = fieldSetter(set);
  return {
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
        () => ({
          size: p.size,
          bgColor: p.bgColor,
          density: p.density,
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
  };
}
