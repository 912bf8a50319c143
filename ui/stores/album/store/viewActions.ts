// The album store's plain setters of view, progress and tool values: each
// stores its field and nothing else (no update rule, no history step).
import { STORAGE_KEYS, writeStored } from '../../../platform/webStorage';
import { fieldSetter, type AlbumData, type Loupe, type StoreContext } from './state';

export interface ViewActions {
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
  /** Merges into the loupe settings and remembers them. */
  setLoupe: (patch: Partial<Loupe>) => void;
}

export function viewActions({ get, set }: StoreContext): ViewActions {
  const plain = fieldSetter(set);
  return {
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
    toggleBleed: () => set({ showBleed: !get().showBleed }),
    toggleRuler: () => set({ showRuler: !get().showRuler }),
    setLoupe: (patch) => {
      const loupe = { ...get().loupe, ...patch };
      writeStored(STORAGE_KEYS.loupe, JSON.stringify(loupe));
      set({ loupe });
    },
  };
}
