// Photos edited in another program after they were imported: found by their
// file stamps when the window comes back to the front or the album's photos
// change, and reloaded on request while their crops and effects stay.
import { create } from 'zustand';
import { useAlbum } from '../album/albumStore';
import { fileStamps, reloadImage } from './importClient';
import type { ImageMeta } from '../../model/import/types';

export const FOCUS_CHECK_GAP_MS = 2000;
export const PHOTOS_SETTLE_MS = 1500;
export const DONE_SHOWN_MS = 4000;

export interface ChangedPhotosState {
  /** Changed photos found by the last check. */
  paths: string[];
  busy: boolean;
  /** Photos updated by the last update, until it is forgotten. */
  done: number | null;
  /** Photos of the project that are copies the application made. */
  copies: number;
}

export const useChangedPhotos = create<ChangedPhotosState>()(() => ({ paths: [], busy: false, done: null, copies: 0 }));

/** The stamps the user chose to keep, by path (for the life of the page). */
const accepted = new Map<string, string>();
let checking = false;

export interface ChangedPhotosDeps {
  /** The project's photos that are copies made by the application (dragged-in copies). */
  projectPhotoCopies(): Promise<number>;
  /** Links those copies back to their original photos (a folder the user chooses). */
  relinkToOriginals(): Promise<unknown>;
}
const noDeps: ChangedPhotosDeps = { projectPhotoCopies: async () => 0, relinkToOriginals: async () => 0 };
let deps: ChangedPhotosDeps = noDeps;
export function installChangedPhotosDeps(d: Partial<ChangedPhotosDeps>): void {
  deps = { ...deps, ...d };
}

/** Test helper. */
export function resetChangedPhotosForTests(): void {
  accepted.clear();
  checking = false;
  deps = noDeps;
  useChangedPhotos.setState({ paths: [], busy: false, done: null, copies: 0 });
}

/** The album's photos whose file no longer has the stamp it had at import (nor one the user kept). */
export async function findChangedPhotos(): Promise<string[]> {
  const photos = useAlbum.getState().images.filter((im) => !!im.stamp);
  if (photos.length === 0) return [];
  const now = await fileStamps(photos.map((p) => p.path)).catch(() => [] as string[]);
  return photos
    .filter((p, i) => {
      const s = now[i];
      return !!s && s !== p.stamp && s !== accepted.get(p.path);
    })
    .map((p) => p.path);
}

export async function checkChangedPhotos(): Promise<void> {
  if (checking || useChangedPhotos.getState().busy) return;
  checking = true;
  try {
    const paths = await findChangedPhotos();
    useChangedPhotos.setState({ paths });
  } finally {
    checking = false;
  }
}

let doneTimer: ReturnType<typeof setTimeout> | undefined;

/** Reloads the given photos, or the changed ones; answers how many were refreshed. */
export async function updateChangedPhotos(paths?: string[]): Promise<number> {
  if (useChangedPhotos.getState().busy) return 0;
  useChangedPhotos.setState({ busy: true });
  try {
    const list = paths ?? (await findChangedPhotos());
    const records: ImageMeta[] = [];
    for (const p of list) {
      try {
        records.push(await reloadImage(p));
      } catch {
        // a photo that cannot be read now stays as it was
      }
    }
    if (records.length > 0) useAlbum.getState().applyRefreshedImages(records);
    const copies = !paths && records.length === 0 ? await deps.projectPhotoCopies().catch(() => 0) : 0;
    useChangedPhotos.setState({ paths: [], done: records.length, copies });
    if (doneTimer !== undefined) clearTimeout(doneTimer);
    doneTimer = undefined;
    if (copies === 0) {
      doneTimer = setTimeout(() => {
        const s = useChangedPhotos.getState();
        if (s.done !== null && s.copies === 0) useChangedPhotos.setState({ done: null });
      }, DONE_SHOWN_MS);
    }
    return records.length;
  } finally {
    useChangedPhotos.setState({ busy: false });
  }
}

/** "Later": the current changes are kept as they are and not reported again. */
export async function ignoreChangedPhotos(): Promise<void> {
  const paths = useChangedPhotos.getState().paths;
  useChangedPhotos.setState({ paths: [] });
  if (paths.length === 0) return;
  const stamps = await fileStamps(paths).catch(() => [] as string[]);
  paths.forEach((p, i) => {
    if (stamps[i]) accepted.set(p, stamps[i]!);
  });
}

/** The menu's "update photos": the update, with a failure shown. */
export async function updateEditedPhotos(alert: (text: string) => void = (t) => window.alert(t)): Promise<void> {
  try {
    await updateChangedPhotos();
  } catch (e) {
    alert(e instanceof Error ? e.message : String(e));
  }
}

/** "Link to original photos folder…": the copies are linked to their originals, a failure shown. */
export async function linkToOriginals(alert: (text: string) => void = (t) => window.alert(t)): Promise<void> {
  useChangedPhotos.setState({ done: null, copies: 0 });
  try {
    await deps.relinkToOriginals();
  } catch (e) {
    alert(e instanceof Error ? e.message : String(e));
  }
}

export interface PhotoChangeWatchDeps {
  win?: Window;
  doc?: Document;
  /** Calls back when the open project's path changes; answers the remover. */
  onProjectPathChange?(listener: () => void): () => void;
}

/** Checks when the window comes back or the album's photos change; answers the remover. */
export function installPhotoChangeWatch(d: PhotoChangeWatchDeps = {}): () => void {
  const win = d.win ?? window;
  const doc = d.doc ?? document;
  let lastFocusCheck = -Infinity;
  const onFront = () => {
    if (doc.visibilityState === 'hidden') return;
    const now = Date.now();
    if (now - lastFocusCheck < FOCUS_CHECK_GAP_MS) return;
    lastFocusCheck = now;
    void checkChangedPhotos();
  };
  win.addEventListener('focus', onFront);
  doc.addEventListener('visibilitychange', onFront);
  const stopProject = d.onProjectPathChange?.(() => useChangedPhotos.setState({ paths: [], done: null, copies: 0 }));
  let settle: ReturnType<typeof setTimeout> | undefined;
  const stopAlbum = useAlbum.subscribe((s, prev) => {
    if (s.images.length === prev.images.length) return;
    if (settle !== undefined) clearTimeout(settle);
    settle = setTimeout(() => void checkChangedPhotos(), PHOTOS_SETTLE_MS);
  });
  return () => {
    win.removeEventListener('focus', onFront);
    doc.removeEventListener('visibilitychange', onFront);
    stopProject?.();
    stopAlbum();
    if (settle !== undefined) clearTimeout(settle);
  };
}
