// The characters of a text selected for styling: written by the text
// panel's content box and the canvas's inline editor, read by the text
// panel to style only that part.
import { create } from 'zustand';

export interface TextRangeState {
  key: string | null;
  /** Always start ≤ end. */
  start: number;
  end: number;
  set(key: string, a: number, b: number): void;
  clear(): void;
}

export const textRangeState = create<TextRangeState>()((set) => ({
  key: null,
  start: 0,
  end: 0,
  set: (key, a, b) => set({ key, start: Math.min(a, b), end: Math.max(a, b) }),
  clear: () => set({ key: null, start: 0, end: 0 }),
}));
