// What the libraries use of areas that join the window on their own: the
// off-screen spread renderer and its font loading (export), the spread
// thumbnails, the full loading of a library layout and the applying of saved
// page and album templates (layouts and templates), the design hand-off to
// the external editor. Each area installs its routines here; until then a
// render fails (designs are saved without a preview), no thumbnail shows, a
// library layout is registered straight from its file, saved templates are
// applied in their plain form (./templateFiles.ts), and the actions nobody
// offers are not shown.
import { useAlbum } from '../album/albumStore';
import type { Spread } from '../../model/document/types';
import { libraryTemplate, registerLibraryTemplate, templateFromJson, templateSizeOfCategory } from '../../model/templates/model';
import type { LayoutFile, Template } from '../../model/templates/types';
import type { LibraryItem } from './library';
import { applyAlbumTemplateFile, applyPageTemplateFile } from './templateFiles';
import { fileUrl, readLayoutJson } from './wrappers';

export interface SpreadImageOptions {
  images: Array<{ id: string; path: string }>;
  bgColor: string;
  pageCm: { w: number; h: number } | null;
  singlePage: boolean;
  targetW: number;
  borderPt?: number;
  borderColor?: string;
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

const defaults: LibraryServices = {
  renderSpreadImage: () => Promise.reject(new Error('no spread renderer')),
  ensureSpreadFonts: () => Promise.resolve(),
  useSpreadThumb: () => null,
  ensureLibraryTemplate: (layout) => registerLayoutFromFile(layout),
  applyPageTemplateFile,
  applyAlbumTemplateFile,
  newFromAlbumTemplate: null,
  openDesignInPhotoshop: null,
  // Without project tabs a mockup can start an album only when none is open.
  createProjectInTab: async (_name, size, pages) => {
    const album = useAlbum.getState();
    if (album.spreads.length) return false;
    album.createAlbum(size, pages);
    return true;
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
