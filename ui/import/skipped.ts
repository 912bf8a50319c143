// The files an import left out, with the core's reason for each: the notice
// that shows them stays until the user closes it, and the next import that
// leaves files out replaces it.
import { create } from 'zustand';

export interface SkippedFile {
  path: string;
  error: string;
}

export interface ImportSkippedState {
  files: SkippedFile[];
  show(files: SkippedFile[]): void;
  clear(): void;
}

export const useImportSkipped = create<ImportSkippedState>()((set) => ({
  files: [],
  show: (files) => set({ files }),
  clear: () => set({ files: [] }),
}));

/** The rows the notice lists; the rest is told as a count. */
export const SKIPPED_SHOWN = 100;

/** The notice's rows: each file's name (its path's last part) and why it was left out. */
export function skippedRows(files: readonly SkippedFile[]): { rows: { name: string; path: string; error: string }[]; more: number } {
  const rows = files.slice(0, SKIPPED_SHOWN).map((f) => ({ name: f.path.split(/[\\/]/).pop() || f.path, path: f.path, error: f.error }));
  return { rows, more: Math.max(0, files.length - SKIPPED_SHOWN) };
}
