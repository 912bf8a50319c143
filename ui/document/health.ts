// The open album's health: here, the fonts its texts name that are not
// installed, which the health banner shows.
import { create } from 'zustand';

export interface HealthState {
  /** Font names the album's texts use that are not installed. */
  missingFonts: string[];
  setMissingFonts(names: string[]): void;
}

export const useHealth = create<HealthState>()((set) => ({
  missingFonts: [],
  setMissingFonts: (missingFonts) => set({ missingFonts }),
}));
