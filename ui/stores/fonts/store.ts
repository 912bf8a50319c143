// useFontIndex: the font files on this computer and the fonts loaded so far.
import { create } from 'zustand';
import type { LoadedFont, ScannedFont } from '../../model/fonts/types';

export interface FontIndexState {
  /** Every indexed font file. */
  index: ScannedFont[];
  /** The fonts loaded so far, one per family, by family in locale order; `dataUri` always empty. */
  fonts: LoadedFont[];
  setIndex(entries: ScannedFont[]): void;
  /** Merges fonts by family (a later record replaces an earlier one). */
  addFonts(fonts: readonly LoadedFont[]): void;
}

export const useFontIndex = create<FontIndexState>()((set, get) => ({
  index: [],
  fonts: [],
  setIndex: (entries) => set({ index: entries }),
  addFonts: (fonts) => {
    if (!fonts.length) return;
    const byFamily = new Map(get().fonts.map((f) => [f.family, f]));
    for (const f of fonts) byFamily.set(f.family, { ...f, dataUri: '' });
    set({ fonts: [...byFamily.values()].sort((a, b) => a.family.localeCompare(b.family)) });
  },
}));
