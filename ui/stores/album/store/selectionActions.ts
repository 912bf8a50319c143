// The album store's selection actions: the current spread, the single
// selection of a frame, text, typo or element, the spread itself, and the
// multi-selection of layer keys.
import { isKind, layerId, selectedKeysIn, type LayerKind } from '../../../model/document/layerKey';
import { defaultKeysOf } from '../../../model/document/model';
import type { SelectedText } from '../../../model/document/types';
import { NO_SINGLE_SELECTION, type AlbumData, type StoreContext } from './state';

export interface SelectionActions {
  setCurrent: (index: number) => void;
  selectSlot: (i: number | null) => void;
  selectText: (sel: SelectedText | null) => void;
  selectTypo: (id: string | null) => void;
  selectElement: (id: string | null) => void;
  selectSpread: () => void;
  clearSelection: () => void;
  setMultiSel: (keys: string[]) => void;
  toggleMultiSel: (key: string) => void;
  selectAllLayers: () => void;
}

/** The single selection's fields in this order make a key list. */
const SINGLE_ORDER: readonly LayerKind[] = ['frame', 'layoutText', 'addedText', 'typo', 'element'];

/** The keys of the single-selection fields that are set. */
export const singleKeys = (s: AlbumData): string[] => selectedKeysIn(s, SINGLE_ORDER);

/** The layers an action on "the selection" works on: the multi-selection, else the first single one. */
export const chosenKeys = (s: AlbumData): string[] => (s.multiSel.length ? s.multiSel : singleKeys(s).slice(0, 1));

let lastToggle: { key: string; at: number } | null = null;

export function selectionActions({ get, set }: StoreContext): SelectionActions {
  return {
    setCurrent: (index) =>
      set({
        currentIndex: index,
        ...NO_SINGLE_SELECTION,
        swapSource: null,
        cropSlot: null,
        previewTemplateId: null,
        alignAnchor: null,
        multiSel: [],
        spreadSelected: false,
      }),

    selectSlot: (i) =>
      set({ ...NO_SINGLE_SELECTION, selectedSlot: i, swapSource: null, multiSel: [], cropSlot: null, ...(i !== null ? { selectedPhotos: [] } : {}) }),

    selectText: (sel) =>
      set({ ...NO_SINGLE_SELECTION, selectedText: sel, swapSource: null, multiSel: [], spreadSelected: true, ...(sel ? { selectedPhotos: [] } : {}) }),

    selectTypo: (id) =>
      set({ ...NO_SINGLE_SELECTION, selectedTypo: id, swapSource: null, multiSel: [], spreadSelected: true, ...(id ? { selectedPhotos: [] } : {}) }),

    selectElement: (id) =>
      set({ ...NO_SINGLE_SELECTION, selectedElement: id, swapSource: null, multiSel: [], spreadSelected: true, ...(id ? { selectedPhotos: [] } : {}) }),

    selectSpread: () => set({ ...NO_SINGLE_SELECTION, spreadSelected: true, swapSource: null, multiSel: [], selectedPhotos: [], cropSlot: null }),

    clearSelection: () => set({ ...NO_SINGLE_SELECTION, swapSource: null, multiSel: [], spreadSelected: false }),

    setMultiSel: (keys) => set({ ...NO_SINGLE_SELECTION, multiSel: keys, ...(keys.length ? { selectedPhotos: [] } : {}) }),

    toggleMultiSel: (key) => {
      const now = Date.now();
      if (lastToggle && lastToggle.key === key && now - lastToggle.at < 250) return;
      lastToggle = { key, at: now };
      const s = get();
      const base = s.multiSel.length ? s.multiSel : singleKeys(s);
      const next = base.includes(key) ? base.filter((k) => k !== key) : [...base, key];
      set({ ...NO_SINGLE_SELECTION, multiSel: next });
    },

    selectAllLayers: () => {
      const s = get();
      const sp = s.spreads[s.currentIndex];
      if (!sp) return;
      const keys = defaultKeysOf(sp).filter((k) => !isKind(k, 'frame') || !!sp.imageIds[Number(layerId(k))]);
      if (keys.length) set({ ...NO_SINGLE_SELECTION, multiSel: keys });
    },
  };
}
