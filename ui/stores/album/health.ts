// The open album's health: photos that are missing or not loaded yet and
// fonts that are not installed. The banner shows them and offers repairs
// (healthOps.ts), the export asks about the photos, and the project file
// keeps their paths so that nothing is dropped while a photo cannot be read.
import { create } from 'zustand';

export interface HealthState {
  /** Photo paths of the album that do not exist or could not be imported. */
  missingPhotos: string[];
  /** Photo paths that exist but were not imported (import cancelled or slow). */
  unloadedPhotos: string[];
  /** Font names the album's texts use that are not installed. */
  missingFonts: string[];
  /** A relink or package operation is running. */
  relinking: boolean;
  setMissingPhotos(paths: string[]): void;
  setUnloadedPhotos(paths: string[]): void;
  setMissingFonts(names: string[]): void;
  setRelinking(v: boolean): void;
  clear(): void;
  /** A photo of the lists arrived: it leaves both of them. */
  photoArrived(path: string): void;
}

/**
 * The form photo paths are compared in. File names are case-sensitive on
 * this system, so two spellings are two files: the path itself.
 */
export const normPhotoPath = (path: string): string => path;

export const useHealth = create<HealthState>()((set, get) => ({
  missingPhotos: [],
  unloadedPhotos: [],
  missingFonts: [],
  relinking: false,
  setMissingPhotos: (missingPhotos) => set({ missingPhotos }),
  setUnloadedPhotos: (unloadedPhotos) => set({ unloadedPhotos }),
  setMissingFonts: (missingFonts) => set({ missingFonts }),
  setRelinking: (relinking) => set({ relinking }),
  clear: () => set({ missingPhotos: [], unloadedPhotos: [], missingFonts: [], relinking: false }),
  photoArrived: (path) => {
    const key = normPhotoPath(path);
    const s = get();
    const missing = s.missingPhotos.filter((p) => normPhotoPath(p) !== key);
    const unloaded = s.unloadedPhotos.filter((p) => normPhotoPath(p) !== key);
    if (missing.length === s.missingPhotos.length && unloaded.length === s.unloadedPhotos.length) return;
    set({ missingPhotos: missing, unloadedPhotos: unloaded });
  },
}));

/** Splits paths by an existence list: the existing ones were only not loaded. */
export function splitUnresolved(paths: readonly string[], exists: readonly boolean[]): { missing: string[]; unloaded: string[] } {
  const missing: string[] = [];
  const unloaded: string[] = [];
  paths.forEach((p, i) => (exists[i] ? unloaded : missing).push(p));
  return { missing, unloaded };
}

/** The health lists a parked tab keeps. */
export interface HealthLists {
  missingPhotos: string[];
  unloadedPhotos: string[];
  missingFonts: string[];
}

export function healthLists(): HealthLists {
  const { missingPhotos, unloadedPhotos, missingFonts } = useHealth.getState();
  return { missingPhotos, unloadedPhotos, missingFonts };
}
