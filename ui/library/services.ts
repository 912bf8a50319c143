// What the libraries use of areas that join the window on their own: the
// off-screen spread renderer and its font loading (export), the spread
// thumbnails, the full loading of a library layout and the applying of saved
// page and album templates (layouts and templates), the design hand-off to
// the external editor, and what the panel reads of the content store. Each
// area installs its routines here; until then a render fails (designs are
// saved without a preview), no thumbnail shows, a library layout is
// registered straight from its file, saved templates are applied in their
// plain form (./templateFiles.ts), the actions nobody offers are not shown,
// and the store is off.
import { useAlbum } from '../document/albumStore';
import type { Spread } from '../document/types';
import { libraryTemplate, registerLibraryTemplate, templateFromJson, templateSizeOfCategory } from '../templates/model';
import type { LayoutFile, Template } from '../templates/types';
import { toElementRecord, useElements, type LibraryItem } from './library';
import { applyAlbumTemplateFile, applyPageTemplateFile } from './templateFiles';
import { fileUrl, readLayoutJson, scanElementFolder } from './wrappers';

export interface SpreadImageOptions {
  images: Array<{ id: string; path: string }>;
  bgColor: string;
  pageCm: { w: number; h: number } | null;
  singlePage: boolean;
  targetW: number;
  borderPt?: number;
  borderColor?: string;
}

/** A design of the content store, as its library tab lists it. */
export interface StoreDesign {
  id: string;
  category: string;
  name: string;
  path: string;
  thumbPath: string | null;
  added?: string | null;
}

/** What the library panel reads of the content store client. */
export interface StoreView {
  /** The store's page designs (a React hook). */
  useDesigns(): readonly StoreDesign[];
  /** The featured rank of an item of a kind (a React hook answering the look-up). */
  useFeaturedRank(): (kind: string, id: string) => number | undefined;
  /** Whether the library comes from the content store this run. */
  enabled(): boolean;
  /** Whether an id names a store item (which may have to be fetched). */
  isStoreId(id: string): boolean;
  /** Fetches store items ahead, in the background. */
  warm(kind: string, ids: string[]): void;
  /** Syncs every kind's catalogue with the content server: whether anything changed, and how many items. */
  checkUpdates(): Promise<{ changed: boolean; count: number }>;
  /** The user's text for a store error code. */
  errorText(code: string): string;
}

export interface LibraryServices {
  /** A spread drawn off-screen: a JPEG data URL about `targetW` pixels wide. */
  renderSpreadImage(spread: Spread, options: SpreadImageOptions): Promise<{ dataUrl: string; w: number; h: number }>;
  /** Loads the fonts a spread's texts use. */
  ensureSpreadFonts(spread: Spread, layout: Template | undefined): Promise<unknown>;
  /** The thumbnail of a spread, or null while there is none (a React hook). */
  useSpreadThumb(spread: Spread | undefined, index: number): string | null;
  /** A library layout in the template registry, loaded in full. */
  ensureLibraryTemplate(layout: LibraryItem): Promise<Template | undefined>;
  /** Applies a saved page template file to the current page (the page's photos stay unless `withoutPhotos`). */
  applyPageTemplateFile: ((path: string, withoutPhotos: boolean) => Promise<unknown>) | null;
  /** Applies a saved album template file to the open album. */
  applyAlbumTemplateFile: ((path: string) => Promise<unknown>) | null;
  /** Starts a separate album project from a saved album template file. */
  newFromAlbumTemplate: ((path: string) => Promise<unknown>) | null;
  /** Writes a layered PSD of a saved design and opens it in the external editor. */
  openDesignInPhotoshop: ((path: string, name: string) => Promise<unknown>) | null;
  store: StoreView;
  /** Loads an element folder into the element store; the number of elements. */
  loadElementFolder: ((folder: string) => Promise<number>) | null;
  /** A new project in a tab of its own; false when nothing was created. */
  createProjectInTab(name: string, size: string, pages: number): Promise<boolean>;
}

/** Whether a layout's category holds covers. */
export const isCoverCategory = (category: string) => /^(cover|bia|bìa)/i.test(category.trim());

/** Registers a library layout from its file; the registered template, or undefined when the file is unusable. */
export async function registerLayoutFromFile(layout: LibraryItem, id = layout.id): Promise<Template | undefined> {
  const have = libraryTemplate(id);
  if (have) return have;
  try {
    const doc = JSON.parse(await readLayoutJson(layout.jsonPath)) as LayoutFile;
    if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return undefined;
    const role = isCoverCategory(layout.category) ? 'cover' : 'spread';
    const url = (path: string | null) => (path ? fileUrl(path) : undefined);
    return registerLibraryTemplate(
      templateFromJson(id, layout.name, doc, role, url(layout.bgPath), templateSizeOfCategory(layout.category), url(layout.fgPath)),
    );
  } catch {
    return undefined;
  }
}

const NO_DESIGNS: readonly StoreDesign[] = [];
const noRank = () => undefined;

const defaults: LibraryServices = {
  renderSpreadImage: () => Promise.reject(new Error('no spread renderer')),
  ensureSpreadFonts: () => Promise.resolve(),
  useSpreadThumb: () => null,
  ensureLibraryTemplate: (layout) => registerLayoutFromFile(layout),
  applyPageTemplateFile,
  applyAlbumTemplateFile,
  newFromAlbumTemplate: null,
  openDesignInPhotoshop: null,
  loadElementFolder: async (folder) => {
    const rows = await scanElementFolder(folder);
    useElements.getState().setElements(rows.map(toElementRecord));
    return rows.length;
  },
  // Without project tabs a mockup can start an album only when none is open.
  createProjectInTab: async (_name, size, pages) => {
    const album = useAlbum.getState();
    if (album.spreads.length) return false;
    album.createAlbum(size, pages);
    return true;
  },
  store: {
    useDesigns: () => NO_DESIGNS,
    useFeaturedRank: () => noRank,
    enabled: () => false,
    isStoreId: () => false,
    warm: () => {},
    checkUpdates: () => Promise.reject(new Error('OFFLINE')),
    errorText: (code) => code,
  },
};

let services: LibraryServices = defaults;

export function installLibraryServices(s: Partial<LibraryServices>): void {
  services = { ...services, ...s };
}

export function libraryServices(): LibraryServices {
  return services;
}

/** Test helper: back to the defaults. */
export function resetLibraryServicesForTests(): void {
  services = defaults;
}
