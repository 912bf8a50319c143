// What the album document and the template model need of the resource
// libraries: their records and their stores. The stores stay empty until
// the libraries are loaded into them.
import { create } from 'zustand';
import { core } from '../shell/commands';

export interface LibraryItem {
  id: string;
  name: string;
  category: string;
  slotCount: number;
  jsonPath: string;
  bgPath?: string | null;
  fgPath?: string | null;
  thumbPath?: string | null;
}

export interface TypoItem {
  id: string;
  category: string;
  ratioWH: number;
  texts: Array<Record<string, unknown>>;
  stub?: boolean;
  [key: string]: unknown;
}

export interface ElementItem {
  id: string;
  name: string;
  category: string;
  ratioWH: number;
  path?: string;
  src?: string;
}

export interface LibraryState {
  layouts: LibraryItem[];
  packLayouts: LibraryItem[];
}

export interface TypoLibraryState {
  typos: TypoItem[];
}

export interface ElementLibraryState {
  elements: ElementItem[];
  userElements: ElementItem[];
  setSrc: (id: string, src: string) => void;
}

export const useLibrary = create<LibraryState>()(() => ({ layouts: [], packLayouts: [] }));

export const useTypoLibrary = create<TypoLibraryState>()(() => ({ typos: [] }));

export const useElementLibrary = create<ElementLibraryState>()((set) => ({
  elements: [],
  userElements: [],
  setSrc: (id, src) =>
    set((s) => ({
      elements: s.elements.map((e) => (e.id === id ? { ...e, src } : e)),
      userElements: s.userElements.map((e) => (e.id === id ? { ...e, src } : e)),
    })),
}));

export function typoById(id: string): TypoItem | undefined {
  return useTypoLibrary.getState().typos.find((t) => t.id === id);
}

export function elementById(id: string): ElementItem | undefined {
  const s = useElementLibrary.getState();
  return id.startsWith('me/') ? s.userElements.find((e) => e.id === id) : s.elements.find((e) => e.id === id);
}

// ---------------------------------------------------------------- element images
// The images of element files. The library panel installs its cached
// loader here when it joins the window; until then an image is read from the
// core each time it is asked for.

export const PATH_IMAGE_EVENT = 'pagemora:path-image';

export interface ElementImageServices {
  /** The image of an element file as a data: URI, or null when it cannot be read. */
  load(path: string): Promise<string | null>;
  /** The same after forgetting any cached copy; announces the new image. */
  reload(path: string): Promise<string | null>;
  /** Whether a library element is available on disk (store items are fetched first). */
  ensure(id: string): Promise<boolean>;
}

async function readElementImage(path: string): Promise<string | null> {
  try {
    return await core.read_element_image({ path });
  } catch {
    return null;
  }
}

const defaultElementImages: ElementImageServices = {
  load: readElementImage,
  reload: async (path) => {
    const img = await readElementImage(path);
    if (img && typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(PATH_IMAGE_EVENT, { detail: path }));
    return img;
  },
  // Without the content store only the user's own and pack elements exist.
  ensure: async (id) => !id.includes('/') || id.startsWith('me/'),
};

let elementImages: ElementImageServices = defaultElementImages;

export function installElementImageServices(s: Partial<ElementImageServices>): void {
  elementImages = { ...elementImages, ...s };
}

export const loadElementImage = (path: string) => elementImages.load(path);
export const reloadElementImage = (path: string) => elementImages.reload(path);
export const ensureElementItem = (id: string) => elementImages.ensure(id);
