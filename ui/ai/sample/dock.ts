// Whether the AI side panel is shown; the action "AI assistant" toggles it.
import { create } from 'zustand';

export interface AiDockState {
  open: boolean;
  toggle(): void;
  close(): void;
}

export const useAiDock = create<AiDockState>()((set, get) => ({
  open: false,
  toggle: () => set({ open: !get().open }),
  close: () => set({ open: false }),
}));
