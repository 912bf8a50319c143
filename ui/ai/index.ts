// The AI assistant's panel store: other panels ask for the panel through it,
// and the application root opens the editor panel's AI tab when it is asked.
import { create } from 'zustand';

export interface AiSuggestState {
  /** Set when someone asks for the panel; the root consumes it with `close`. */
  open: boolean;
  mode: string | null;
  show(mode: string): void;
  close(): void;
}

export const useAiSuggest = create<AiSuggestState>()((set) => ({
  open: false,
  mode: null,
  show: (mode) => set({ open: true, mode }),
  close: () => set({ open: false }),
}));
