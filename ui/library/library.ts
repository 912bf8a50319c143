// What the album document and the template model need of the resource
// libraries: their records and their stores. The stores stay empty until
// the libraries are loaded into them.
import { create } from 'zustand';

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
