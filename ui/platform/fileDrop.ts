// Photo files dragged onto the window from the file manager. The library
// panel claims the drops it handles by setting a flag on the event.
//
// This web view hands the page neither file objects nor the URI list of a
// drop from another program: the drag only shows the type "text/uri-list",
// and the paths come from the shell, which records them at the drop. Such a
// drop is imported from those paths.
import { dragStartedHere } from './pageDrag';

export const LIB_FILE_DROP = '__velmarLibDrop';

export interface FileDropDeps {
  setOverlay(shown: boolean): void;
  /** Imports the dropped files (the import keeps only the images). */
  importDrop(files: File[]): void;
  /** Imports the files of a drop that came without file objects, from the paths the shell recorded. */
  importDropPaths(): void;
}

/** Whether a drag brings files from outside the page. */
export function carriesFiles(e: Pick<DragEvent, 'dataTransfer'>): boolean {
  const types = Array.from(e.dataTransfer?.types ?? []);
  return types.includes('Files') || (types.includes('text/uri-list') && !dragStartedHere());
}

const claimedByLibrary = (e: Event) => (e as unknown as Record<string, unknown>)[LIB_FILE_DROP] === true;

export function installFileDrop(deps: FileDropDeps, win: Window = window): () => void {
  const over = (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    deps.setOverlay(!claimedByLibrary(e));
  };
  const leave = (e: DragEvent) => {
    if (!e.relatedTarget) deps.setOverlay(false);
  };
  const drop = (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    deps.setOverlay(false);
    if (claimedByLibrary(e)) return;
    const files = Array.from(e.dataTransfer?.files ?? []);
    if (files.length === 0) {
      deps.importDropPaths();
      return;
    }
    if (!files.some((f) => (f.type ?? '').startsWith('image/'))) return;
    deps.importDrop(files);
  };
  win.addEventListener('dragover', over);
  win.addEventListener('dragleave', leave);
  win.addEventListener('drop', drop);
  return () => {
    win.removeEventListener('dragover', over);
    win.removeEventListener('dragleave', leave);
    win.removeEventListener('drop', drop);
  };
}
