// The stores of the two font-finding dialogs. The picker and project health
// open them; each dialog sets `mounted` while it is in the window, so that
// a button that opens it is only shown when there is something to open.
import { create } from 'zustand';

export interface FontSearchState {
  /** The name searched; null while the dialog is closed. */
  font: string | null;
  /** A text of the album in that font, trimmed. */
  sample: string;
  mounted: boolean;
  show(font: string, sample: string): void;
  close(): void;
}

export const useFontSearch = create<FontSearchState>()((set) => ({
  font: null,
  sample: '',
  mounted: false,
  show: (font, sample) => set({ font, sample: sample.trim() }),
  close: () => set({ font: null }),
}));

export interface FontImageState {
  open: boolean;
  /** Called with a font found in the picture; null when fonts are only added to the library. */
  onPick: ((font: string) => void) | null;
  mounted: boolean;
  show(onPick: ((font: string) => void) | null): void;
  close(): void;
}

export const useFontImage = create<FontImageState>()((set) => ({
  open: false,
  onPick: null,
  mounted: false,
  show: (onPick) => set({ open: true, onPick }),
  close: () => set({ open: false, onPick: null }),
}));
