// The fonts the application root needs at start: the font index store and
// the loaders it calls. Until the font library is in place the index stays
// empty, so every loader has nothing to do and answers at once.
import { create } from 'zustand';

export interface FontFileEntry {
  family: string;
  postscript: string;
  path?: string;
}

export interface FontIndexState {
  /** The indexed font files. */
  index: FontFileEntry[];
  /** The loaded families; a change of its length makes texts measure again. */
  fonts: string[];
  addFonts(families: string[]): void;
  setIndex(entries: FontFileEntry[]): void;
}

export const useFontIndex = create<FontIndexState>()((set, get) => ({
  index: [],
  fonts: [],
  addFonts: (families) => {
    const have = new Set(get().fonts);
    const fresh = families.filter((f) => !have.has(f) && (have.add(f), true));
    if (fresh.length) set({ fonts: [...get().fonts, ...fresh] });
  },
  setIndex: (entries) => set({ index: entries }),
}));

export interface SystemFonts {
  loaded: string[];
  entries: FontFileEntry[];
}

/** Scans the system and user font folders: no folders are scanned yet. */
export async function loadSystemFonts(): Promise<SystemFonts> {
  return { loaded: [], entries: [] };
}

/** Loads the fonts the album's texts use; nothing to do while the index is empty. */
export async function ensureAlbumFonts(): Promise<void> {}

/** Recomputes the missing fonts of the project health banner. */
export async function recheckHealthFonts(_force?: boolean): Promise<void> {}
