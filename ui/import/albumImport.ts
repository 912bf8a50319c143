// Dropped photos into the album: the import progress and the photo records
// go to the album store through a small sink, so this works with whatever
// store the application root hands in.
import { translateUi } from '../i18n';
import { dragPaths, importCancelled, importDroppedFiles, importFiles, importFolder } from './importClient';
import type { SkippedFile } from './skipped';
import type { DroppedFile, ImageMeta, ImportEvent } from './types';

export interface ImportProgress {
  phase: 'stage' | 'read';
  done: number;
  total: number;
}

export interface AlbumImportSink {
  setImportProgress(progress: ImportProgress | null): void;
  addPhoto(photo: ImageMeta): void;
  alert(text: string): void;
  /** The album's "photos are being imported" flag; drops leave it alone. */
  setImporting?(importing: boolean): void;
  /** The files the import left out, with the core's reasons (called only when there are any). */
  skipped?(files: SkippedFile[]): void;
}

/** Tells the sink which files were left out, if any. */
function reportSkipped(sink: AlbumImportSink, files: SkippedFile[]): void {
  if (files.length > 0) sink.skipped?.(files);
}

/** The photo record of an "image" event, without its tag. */
export function photoOf(event: Extract<ImportEvent, { kind: 'image' }>): ImageMeta {
  const { kind: _kind, ...photo } = event;
  return photo;
}

/**
 * Imports the image files of a window drop into the album, with progress:
 * staging first when the files have no known paths, then reading. Nothing is
 * shown for a drop without images; the progress is cleared in every case.
 */
export async function importDropIntoAlbum(
  files: readonly DroppedFile[],
  sink: AlbumImportSink,
): Promise<void> {
  const count = files.filter((f) => (f.type ?? '').startsWith('image/')).length;
  if (count === 0) return;
  await importDrop(count, sink, (onEvent) =>
    importDroppedFiles(files, onEvent, (staged, n) => {
      if (!importCancelled()) sink.setImportProgress({ phase: 'stage', done: staged, total: n });
    }),
  );
}

// What the web view would type as an image, by the file's extension.
const IMAGE_EXT = /\.(jpe?g|jpe|png|gif|webp|bmp|tiff?|heic|heif|avif|svg)$/i;

/** Whether a dropped path names a picture (by its extension). */
export const isImagePath = (path: string) => IMAGE_EXT.test(path);

/**
 * Imports a drop that came without file objects (this web view gives none
 * for files from another program) from the paths the shell recorded for
 * it: the photos are imported from where they lie.
 */
export async function importDropPathsIntoAlbum(sink: AlbumImportSink): Promise<void> {
  const paths = (await dragPaths()).map((d) => d.path).filter(isImagePath);
  if (paths.length === 0) return;
  await importDrop(paths.length, sink, (onEvent) => importFiles(paths, onEvent));
}

async function importDrop(
  count: number,
  sink: AlbumImportSink,
  run: (onEvent: (ev: ImportEvent) => void) => Promise<void>,
): Promise<void> {
  sink.setImportProgress({ phase: 'stage', done: 0, total: count });
  let total = 0;
  let done = 0;
  const skipped: SkippedFile[] = [];
  try {
    await run((ev) => {
      switch (ev.kind) {
        case 'failed':
          skipped.push({ path: ev.path, error: ev.error });
          done++;
          if (!importCancelled()) sink.setImportProgress({ phase: 'read', done, total });
          break;
        case 'started':
          total = ev.total;
          sink.setImportProgress({ phase: 'read', done: 0, total });
          break;
        case 'image':
          sink.addPhoto(photoOf(ev));
          done++;
          if (!importCancelled()) sink.setImportProgress({ phase: 'read', done, total });
          break;
        case 'done':
          sink.setImportProgress(null);
          break;
        default:
          break;
      }
    });
  } catch (err) {
    sink.alert(`${translateUi('Import dropped images error:')} ${err instanceof Error ? err.message : String(err)}`);
  } finally {
    sink.setImportProgress(null);
    reportSkipped(sink, skipped);
  }
}

/**
 * Imports a whole photo folder into the album, with progress from the first
 * record on. After a cancellation the records still arriving are added, but
 * the progress no longer moves. A failure alerts; the import state is reset
 * in every case.
 */
export async function importFolderIntoAlbum(path: string, sink: AlbumImportSink): Promise<void> {
  sink.setImporting?.(true);
  sink.setImportProgress({ phase: 'read', done: 0, total: 0 });
  let total = 0;
  let done = 0;
  const skipped: SkippedFile[] = [];
  try {
    await importFolder(path, (ev) => {
      if (ev.kind === 'failed') skipped.push({ path: ev.path, error: ev.error });
      if (importCancelled() && ev.kind !== 'done') {
        if (ev.kind === 'image') sink.addPhoto(photoOf(ev));
        return;
      }
      switch (ev.kind) {
        case 'started':
          total = ev.total;
          sink.setImporting?.(true);
          sink.setImportProgress({ phase: 'read', done: 0, total });
          break;
        case 'image':
          sink.addPhoto(photoOf(ev));
          sink.setImportProgress({ phase: 'read', done: ++done, total });
          break;
        case 'failed':
          sink.setImportProgress({ phase: 'read', done: ++done, total });
          break;
        case 'done':
          sink.setImporting?.(false);
          sink.setImportProgress(null);
          break;
      }
    });
  } catch (err) {
    sink.alert(`${translateUi('Folder import failed:')} ${err instanceof Error ? err.message : String(err)}`);
  } finally {
    // also when the final record was lost on the way
    sink.setImporting?.(false);
    sink.setImportProgress(null);
    reportSkipped(sink, skipped);
  }
}
