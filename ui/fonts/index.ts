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

/** Rescans the font folders and reloads the album's fonts; answers the number of indexed fonts. */
export async function reindexFonts(): Promise<number> {
  const { loaded, entries } = await loadSystemFonts();
  useFontIndex.getState().addFonts(loaded);
  useFontIndex.getState().setIndex(entries);
  await ensureAlbumFonts();
  return entries.length;
}

/** The font names the album's visible texts use; none are known before the font library reads them. */
export function drawnFontNames(): string[] {
  return [];
}

const normFontName = (name: string) => name.toLowerCase().replace(/[\s_-]+/g, '');

/** The names the index has neither as a family nor as a PostScript name, sorted. */
export function missingAmong(names: readonly string[], index: readonly FontFileEntry[]): string[] {
  const known = new Set(index.flatMap((e) => [normFontName(e.family), normFontName(e.postscript)]));
  return [...new Set(names)].filter((n) => !known.has(normFontName(n))).sort((a, b) => a.localeCompare(b));
}

/** A replacement for a missing font that passes `installed`; none before the font catalogue is read. */
export function suggestFont(_name: string, _installed: (font: string) => boolean): { font: string } | null {
  return null;
}

/** The font search dialog's store: `show` asks for it with a font and a sample text of the album. */
export interface FontSearchState {
  open: boolean;
  font: string | null;
  sample: string;
  show(font: string, sample: string): void;
  close(): void;
}

export const useFontSearch = create<FontSearchState>()((set) => ({
  open: false,
  font: null,
  sample: '',
  show: (font, sample) => set({ open: true, font, sample }),
  close: () => set({ open: false }),
}));
