// The open album's health: the fonts its texts name that are not installed,
// which the health banner shows, and the photos that cannot be found or have
// not loaded yet, which the export asks about.
import { create } from 'zustand';

export interface HealthState {
  /** Font names the album's texts use that are not installed. */
  missingFonts: string[];
  setMissingFonts(names: string[]): void;
  /** Paths of the album's photos that cannot be found, and of those not loaded yet. */
  missingPhotos: string[];
  unloadedPhotos: string[];
}

export const useHealth = create<HealthState>()((set) => ({
  missingFonts: [],
  setMissingFonts: (missingFonts) => set({ missingFonts }),
  missingPhotos: [],
  unloadedPhotos: [],
}));
