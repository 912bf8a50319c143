// useProject: which project file is open, its album name and whether the
// album on screen is saved. projectFiles.ts opens, creates and saves.
import { create } from 'zustand';
import { albumNameOf } from './recents';

export type SaveState = 'saved' | 'dirty' | 'saving' | 'error';

export interface ProjectState {
  path: string | null;
  name: string;
  saveState: SaveState;
  /** Why the last save of this album failed; null once a save succeeds. */
  saveError: string | null;
  /** The New-album wizard was asked for. */
  wizardRequested: boolean;
  openProject(path: string, name: string): void;
  closeProject(): void;
  setSaveState(s: SaveState): void;
  setSaveError(text: string | null): void;
  requestWizard(flag: boolean): void;
}

export const useProject = create<ProjectState>()((set) => ({
  path: null,
  name: '',
  saveState: 'saved',
  saveError: null,
  wizardRequested: false,
  openProject: (path, name) => set({ path, name: albumNameOf(name), saveState: 'saved', saveError: null, wizardRequested: false }),
  closeProject: () => set({ path: null, name: '', saveState: 'saved', saveError: null }),
  setSaveState: (saveState) => set({ saveState }),
  setSaveError: (saveError) => set({ saveError }),
  requestWizard: (wizardRequested) => set({ wizardRequested }),
}));
