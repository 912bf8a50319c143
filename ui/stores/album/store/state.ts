// The album store's state, in four groups, and what every action slice is
// given to change it. The slices (one file each, by concern) import only
// this module and the pure document modules; ../albumStore.ts puts them
// together into `useAlbum`.
//
// A new state field: add it to its group here with its initial value; a new
// action: add it to the slice of its concern (its interface and its body).
import { readStoredJson, STORAGE_KEYS } from '../../../platform/webStorage';
import { DEFAULT_SETTINGS } from '../../../model/document/settings';
import type { AlbumSettings, ImageMeta, PhotoMeta, SelectedText, Spread } from '../../../model/document/types';

/** The document: what the project file holds. */
export interface AlbumDocState {
  size: string | null;
  images: ImageMeta[];
  spreads: Spread[];
  currentIndex: number;
  bgColor: string;
  /** Absent when the opened file has none. */
  density: string | undefined;
  photoMeta: Record<string, PhotoMeta>;
  settings: AlbumSettings;
}

/** What is selected in the editor and the photo tray. */
export interface AlbumSelectionState {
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
}

export interface Loupe {
  size: 's' | 'm' | 'l';
  zoom: number;
  centered: boolean;
}

/** How the document is shown: canvas view and tools, previews, drags. */
export interface AlbumViewState {
  previewFont: string | null;
  previewTemplateId: string | null;
  /** A layer style is on the style clipboard. */
  hasLayerStyle: boolean;
  /** Reload counter per photo path, raised when a photo file was read again. */
  imageVersions: Record<string, number>;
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

/** Long work the frame shows progress of. */
export interface AlbumProgressState {
  importing: boolean;
  importProgress: { phase: 'read' | 'stage'; done: number; total: number } | null;
  packSync: { label: string; done: number; total: number } | null;
  exportProgress: unknown;
  exportResult: unknown;
}

export type AlbumData = AlbumDocState & AlbumSelectionState & AlbumViewState & AlbumProgressState;

function initialLoupe(): Loupe {
  const base: Loupe = { size: 'l', zoom: 100, centered: false };
  const v = readStoredJson(STORAGE_KEYS.loupe);
  return v && typeof v === 'object' && !Array.isArray(v) ? { ...base, ...v } : base;
}

export function initialAlbumData(): AlbumData {
  const doc: AlbumDocState = {
    size: null,
    images: [],
    spreads: [],
    currentIndex: 0,
    bgColor: '#ffffff',
    density: 'can',
    photoMeta: {},
    settings: { ...DEFAULT_SETTINGS },
  };
  const selection: AlbumSelectionState = {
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
  };
  const view: AlbumViewState = {
    previewFont: null,
    previewTemplateId: null,
    hasLayerStyle: false,
    imageVersions: {},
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
  const progress: AlbumProgressState = {
    importing: false,
    importProgress: null,
    packSync: null,
    exportProgress: null,
    exportResult: null,
  };
  return { ...doc, ...selection, ...view, ...progress };
}

export interface UpdateOptions {
  /** The photo-filling actions keep the layers a design placed. */
  keepDesign?: boolean;
  /** A whole new document: no previous spreads, so locks, linking and design rules do nothing. */
  replace?: boolean;
}

/** What a slice is given: the state, a plain write, and a write through the update rule. */
export interface StoreContext {
  get: () => AlbumData;
  /** Stores the fields as they are (selection, view and progress values). */
  set: (partial: Partial<AlbumData>) => void;
  /** Runs `fn` and stores its change through the update rule; null or nothing changes nothing. */
  update: (fn: (s: AlbumData) => Partial<AlbumData> | null | undefined, opts?: UpdateOptions) => void;
}

/** The single-selection fields cleared (the multi-selection stays). */
export const NO_SINGLE_SELECTION = { selectedSlot: null, selectedText: null, selectedTypo: null, selectedElement: null } as const;

/** The single selections and the multi-selection cleared, as many actions end. */
export const clearedSelection = (): Partial<AlbumData> => ({
  selectedSlot: null,
  selectedText: null,
  selectedTypo: null,
  selectedElement: null,
  multiSel: [],
});

/** A setter that stores one field as it is given. */
export function fieldSetter(set: StoreContext['set']) {
  return <K extends keyof AlbumData>(key: K) =>
    (v: AlbumData[K]) =>
      set({ [key]: v } as Partial<AlbumData>);
}
