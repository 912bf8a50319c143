// Saving the open album: one save at a time through a queue, autosave 1.5 s
// after the last change, a failed save tried again by itself later each
// time, and five rotating backups in the folder "Sao lưu Velmar" beside the
// album, written every five minutes.
import { logToCore } from '../../commands/bootstrap';
import { translateUi } from '../../i18n';
import { readStored, writeStored, backupSlotKey } from '../../platform/webStorage';
import { useAlbum, type AlbumState } from './albumStore';
import { useHealth } from './health';
import { isGesturing, onGestureEnd } from './history';
import { openProject as readProjectFile, saveProject as writeProjectFile, serializeProject } from './project';
import { useProject } from './projectStore';

// The core's codes for a save it refused on purpose, as the user reads them.
const SAVE_REFUSALS: Record<string, string> = {
  CHANGED_ON_DISK: 'Another program changed the file since this window read it.',
  ALBUM_IN_USE: 'The album is open in another window.',
};

/** The reason a save failed, in the interface's words where the core gave a code. */
export function saveErrorText(error: string): string {
  const known = SAVE_REFUSALS[error];
  return known ? translateUi(known) : error;
}

export const AUTOSAVE_MS = 1500;
export const BACKUP_EVERY_MS = 300_000;
export const BACKUP_SLOTS = 5;
export const BACKUP_FOLDER = 'Sao lưu Velmar';

// ---------------------------------------------------------------- what is saved

// While an open still imports its photos, their paths are kept here so that
// a save in the meantime writes every one of them.
let pendingPaths: string[] = [];

export function setPendingPaths(paths: string[]): void {
  pendingPaths = paths;
}

/** The project file text of the album on screen. */
export function currentProjectText(): string {
  const h = useHealth.getState();
  return serializeProject(useAlbum.getState(), { missing: h.missingPhotos, unloaded: h.unloadedPhotos, pending: pendingPaths });
}

// ---------------------------------------------------------------- the save queue

let queue: Promise<unknown> = Promise.resolve();
let timer: ReturnType<typeof setTimeout> | undefined;
// Counts changes, so that a save does not call an album saved when it changed meanwhile.
let changes = 0;
// While an album is being opened or brought back, the changes its loading
// makes are saved but do not mark it unsaved: the user changed nothing.
let loading = 0;

// A failed save is tried again by itself, later each time.
let failures = 0;
let retryTimer: ReturnType<typeof setTimeout> | undefined;

/** The first wait before a failed save is tried again, and the longest. */
export const RETRY_FIRST_MS = 2000;
export const RETRY_MAX_MS = 60_000;

/** The wait before the n-th retry (from 1) of a failed save: doubling from 2 s, at most a minute. */
export function retryDelayMs(attempt: number): number {
  if (!(attempt >= 1)) return RETRY_FIRST_MS;
  return Math.min(RETRY_MAX_MS, RETRY_FIRST_MS * 2 ** Math.min(Math.floor(attempt) - 1, 20));
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

function cancelTimer(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
}

function cancelRetry(): void {
  if (retryTimer !== undefined) clearTimeout(retryTimer);
  retryTimer = undefined;
}

/** Another album is on screen (or none): its saves start over. */
function forgetFailures(): void {
  cancelRetry();
  failures = 0;
}

/**
 * Runs the opening or bringing back of an album: what its loading changes is
 * saved as usual, but the album is not marked unsaved for it.
 */
export async function whileLoading<T>(run: () => Promise<T> | T): Promise<T> {
  loading += 1;
  try {
    return await run();
  } finally {
    loading -= 1;
  }
}

async function saveOnce(): Promise<boolean> {
  const project = useProject.getState();
  const path = project.path;
  if (!path) return true;
  const seen = changes;
  project.setSaveState('saving');
  const text = currentProjectText();
  let error: string | null = null;
  try {
    await writeProjectFile(path, text);
  } catch (e) {
    error = errText(e) || 'unknown error';
  }
  // Another album may be on screen by now; its state is its own.
  const now = useProject.getState();
  if (now.path !== path) return error === null;
  if (error === null) {
    forgetFailures();
    now.setSaveError(null);
    now.setSaveState(changes === seen ? 'saved' : 'dirty');
    return true;
  }
  failures += 1;
  const wait = retryDelayMs(failures);
  now.setSaveError(saveErrorText(error));
  now.setSaveState('error');
  logToCore(`save failed: ${path}: ${error} (attempt ${failures}, again in ${Math.round(wait / 1000)} s)`);
  cancelRetry();
  retryTimer = setTimeout(() => {
    retryTimer = undefined;
    void saveNow();
  }, wait);
  return false;
}

/**
 * Saves the open album now, after any save already running or waiting;
 * answers true when saved (or nothing to save), false when the save failed.
 */
export function saveNow(): Promise<boolean> {
  cancelTimer();
  const run = queue.then(saveOnce);
  queue = run.catch(() => false);
  return run;
}

/** The album changed: it is unsaved, and saved 1.5 s after the last change. */
export function markChange(): void {
  if (!useProject.getState().path) return;
  changes += 1;
  if (loading === 0) useProject.getState().setSaveState('dirty');
  cancelTimer();
  timer = setTimeout(() => {
    timer = undefined;
    void saveNow();
  }, AUTOSAVE_MS);
}

// The document fields a change of which is saved; the spread being edited
// and the selection go with the next save.
const SAVED_FIELDS = ['spreads', 'images', 'photoMeta', 'settings', 'size', 'bgColor', 'density'] as const satisfies readonly (keyof AlbumState)[];

export interface AutosaveOptions {
  /** The backup interval, when not the five minutes (known at once or later). */
  backupEveryMs?: number | Promise<number | null>;
}

/** Starts autosave and backups; answers the stop function. */
export function startAutosave(options: AutosaveOptions = {}): () => void {
  const offAlbum = useAlbum.subscribe((s, prev) => {
    if (isGesturing()) return;
    if (SAVED_FIELDS.some((k) => s[k] !== prev[k])) markChange();
  });
  const offGesture = onGestureEnd(markChange);
  const offProject = useProject.subscribe((p, prev) => {
    if (p.path !== prev.path) forgetFailures();
  });
  let stopped = false;
  let every = setInterval(() => void writeBackup(), BACKUP_EVERY_MS);
  void Promise.resolve(options.backupEveryMs).then((ms) => {
    if (stopped || typeof ms !== 'number' || !(ms > 0)) return;
    clearInterval(every);
    every = setInterval(() => void writeBackup(), ms);
  });
  return () => {
    stopped = true;
    offAlbum();
    offGesture();
    offProject();
    clearInterval(every);
    cancelTimer();
    cancelRetry();
  };
}

// ---------------------------------------------------------------- backups

const sepOf = (path: string) => (path.includes('\\') ? '\\' : '/');

function splitPath(path: string): { folder: string; file: string; sep: string } {
  const sep = sepOf(path);
  const cut = path.lastIndexOf(sep);
  return cut < 0 ? { folder: '.', file: path, sep } : { folder: path.slice(0, cut), file: path.slice(cut + 1), sep };
}

/** The path of backup slot n (1..5) of an album. */
export function backupPathOf(path: string, n: number): string {
  const { folder, file, sep } = splitPath(path);
  return `${folder}${sep}${BACKUP_FOLDER}${sep}${file}.backup-${n}`;
}

/** The album a backup belongs to (the path itself when it is not a backup's). */
export function albumPathOfBackup(path: string): string {
  const bare = path.replace(/\.backup-\d+$/, '');
  if (bare === path) return path;
  const { folder, file, sep } = splitPath(bare);
  const up = folder.lastIndexOf(sep);
  const folderName = up < 0 ? folder : folder.slice(up + 1);
  if (folderName !== BACKUP_FOLDER) return bare;
  const parent = up < 0 ? '.' : folder.slice(0, up);
  return `${parent}${sep}${file}`;
}

/** The next slot index (0..4) stored for an album. */
function slotIndex(path: string): number {
  const n = Number.parseInt(readStored(backupSlotKey(path)) ?? '', 10);
  return Number.isFinite(n) ? ((n % BACKUP_SLOTS) + BACKUP_SLOTS) % BACKUP_SLOTS : 0;
}

// The text of the latest backup of each album, so that an album that did
// not change since is not backed up again: five copies of one state would
// push the distinct older ones out.
const lastBackup = new Map<string, string>();

async function sameAsLatestBackup(path: string, n: number, text: string): Promise<boolean> {
  let latest = lastBackup.get(path);
  if (latest === undefined) {
    // After a restart the latest backup is the slot written before n.
    try {
      latest = await readProjectFile(backupPathOf(path, ((n + BACKUP_SLOTS - 1) % BACKUP_SLOTS) + 1));
    } catch {
      return false;
    }
    lastBackup.set(path, latest);
  }
  return latest === text;
}

/**
 * Writes the album into its next backup slot, unless it equals the latest
 * backup; answers whether a backup was written. Failures are silent.
 */
export async function writeBackup(): Promise<boolean> {
  const path = useProject.getState().path;
  if (!path || !useAlbum.getState().size) return false;
  const text = currentProjectText();
  const n = slotIndex(path);
  if (await sameAsLatestBackup(path, n, text)) return false;
  try {
    await writeProjectFile(backupPathOf(path, n + 1), text);
  } catch {
    return false;
  }
  lastBackup.set(path, text);
  writeStored(backupSlotKey(path), String((n + 1) % BACKUP_SLOTS));
  return true;
}

/** Test helper: an empty queue, no timers, no remembered backups. */
export function resetSavingForTests(): void {
  cancelTimer();
  forgetFailures();
  queue = Promise.resolve();
  changes = 0;
  loading = 0;
  pendingPaths = [];
  lastBackup.clear();
}
