// Dropped photos into the album: the import progress and the photo records
// go to the album store through a small sink, so this works with whatever
// store the application root hands in.
import { translateUi } from '../i18n';
import { importCancelled, importDroppedFiles } from './importClient';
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
  sink.setImportProgress({ phase: 'stage', done: 0, total: count });
  let total = 0;
  let done = 0;
  try {
    await importDroppedFiles(
      files,
      (ev) => {
        switch (ev.kind) {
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
      },
      (staged, n) => {
        if (!importCancelled()) sink.setImportProgress({ phase: 'stage', done: staged, total: n });
      },
    );
  } catch (err) {
    sink.alert(`${translateUi('Import dropped images error:')} ${err instanceof Error ? err.message : String(err)}`);
  } finally {
    sink.setImportProgress(null);
  }
}
