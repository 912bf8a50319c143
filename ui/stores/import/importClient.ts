// The web UI's side of photo import and of the small file commands: imports
// run with a progress channel and finish only when every record has been
// handled; dropped browser files become importable paths; display-size images
// are memoised.
import { Channel } from '../../platform/bridge';
import { core } from '../../commands/commands';
import type { DragItem, DroppedFile, ImageMeta, ImportEvent } from '../../model/import/types';

export const IMPORT_IDLE_MS = 20_000;
export const STAGE_WORKERS = 6;
export const DISPLAY_IMAGES_KEPT = 150;

let importGeneration = 0;
let importStartGeneration = 0;

export type ImportEventHandler = (event: ImportEvent) => void;

export interface ImportTurns {
  /**
   * Hands over the records queued for up to this many milliseconds in one
   * turn of the event loop instead of one a turn: for records that cost the
   * page little each (photos the core already knows), where a turn each
   * would make the wait as long as the count of records.
   */
  turnMs?: number;
  /** Called after each turn that handed records over, to store them at once. */
  onTurnEnd?: () => void;
}

/**
 * Runs one import command and resolves once every record has been handled:
 * when as many photo records arrived as the final record announces, or, with
 * records lost on the way, 20 s after the last one once the command returned.
 */
export async function runImportCommand(
  start: (onEvent: Channel<ImportEvent>) => Promise<unknown>,
  onEvent: ImportEventHandler,
  turns: ImportTurns = {},
): Promise<void> {
  importStartGeneration = importGeneration;
  const turnMs = turns.turnMs ?? 0;

  const queue: ImportEvent[] = [];
  let drainScheduled = false;
  let counted = 0;
  let expected: number | undefined;
  let finished = false;
  let complete = false;
  let idle: ReturnType<typeof setTimeout> | undefined;
  let resolveDone!: () => void;
  const done = new Promise<void>((r) => (resolveDone = r));

  const finish = () => {
    if (complete) return;
    complete = true;
    resolveDone();
  };
  const armIdle = () => {
    // A long import never times out while its command still runs.
    if (!finished || complete) return;
    if (idle !== undefined) clearTimeout(idle);
    idle = setTimeout(finish, IMPORT_IDLE_MS);
  };
  const scheduleDrain = () => {
    if (drainScheduled) return;
    drainScheduled = true;
    setTimeout(drain, 0);
  };
  // One record per turn of the event loop (or as many as the turn's budget
  // takes), so the page keeps drawing while a large import pours in.
  const handle = (rec: ImportEvent) => {
    try {
      onEvent(rec);
    } catch (err) {
      console.error('import event', err);
    }
    if (rec.kind === 'image' || rec.kind === 'failed') counted++;
    if (rec.kind === 'done') expected = rec.ok + rec.failed;
  };
  const drain = () => {
    drainScheduled = false;
    if (queue.length === 0) return;
    const until = performance.now() + turnMs;
    do handle(queue.shift()!);
    while (queue.length > 0 && turnMs > 0 && performance.now() < until);
    if (turns.onTurnEnd) {
      try {
        turns.onTurnEnd();
      } catch (err) {
        console.error('import turn', err);
      }
    }
    if (expected !== undefined && counted >= expected) finish();
    else armIdle();
    if (queue.length > 0) scheduleDrain();
  };

  const channel = new Channel<ImportEvent>((rec) => {
    armIdle();
    queue.push(rec);
    scheduleDrain();
  });
  try {
    await start(channel);
    finished = true;
    armIdle();
    await done;
  } finally {
    if (idle !== undefined) clearTimeout(idle);
    channel.close();
  }
}

export function importFiles(paths: string[], onEvent: ImportEventHandler, turns?: ImportTurns): Promise<void> {
  return runImportCommand((channel) => core.import_files({ paths, onEvent: channel }), onEvent, turns);
}

export function importFolder(path: string, onEvent: ImportEventHandler): Promise<void> {
  return runImportCommand((channel) => core.import_folder({ path, onEvent: channel }), onEvent);
}

/** Stops every running import; the UI's generation moves at once. */
export function cancelImport(): void {
  importGeneration++;
  core.cancel_import().catch(() => {});
}

/** Whether the latest import started has been cancelled since. */
export function importCancelled(): boolean {
  return importGeneration !== importStartGeneration;
}

// ---------------------------------------------------------------- dropped files

/**
 * The real paths of dropped files: each file must match exactly one unused
 * drag item by name (compared in composed Unicode form) and size; otherwise
 * nothing is trusted and the answer is null.
 */
export function matchDroppedPaths(
  files: readonly Pick<DroppedFile, 'name' | 'size'>[],
  items: readonly DragItem[],
): string[] | null {
  if (files.length === 0 || items.length === 0) return null;
  const used = new Set<number>();
  const baseName = (p: string) => (p.split(/[/\\]/).pop() ?? '').normalize('NFC');
  const out: string[] = [];
  for (const f of files) {
    const name = f.name.normalize('NFC');
    const candidates: number[] = [];
    items.forEach((it, i) => {
      if (!used.has(i) && it.size === f.size && baseName(it.path) === name) candidates.push(i);
    });
    if (candidates.length !== 1) return null;
    used.add(candidates[0]!);
    out.push(items[candidates[0]!]!.path);
  }
  return out;
}

/** The file's bytes as base64 (the data URL after its first comma). */
export function fileToBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = String(reader.result ?? '');
      const comma = text.indexOf(',');
      resolve(comma < 0 ? text : text.slice(comma + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

/** The files of the last drop as the shell recorded them; none when it cannot say. */
export async function dragPaths(): Promise<DragItem[]> {
  try {
    return (await core.drag_paths()) ?? [];
  } catch {
    return [];
  }
}

async function realPaths(files: readonly DroppedFile[]): Promise<string[] | null> {
  if (files.length === 0) return null;
  return matchDroppedPaths(files, await dragPaths());
}

async function stageOne(file: DroppedFile): Promise<string | undefined> {
  const data = await fileToBase64(file);
  const paths = await core.stage_dropped({ files: [{ name: file.name, data }] });
  return paths?.[0];
}

/** Importable paths for dropped files: their real paths, else staged copies. */
export async function dropFilePaths(files: readonly DroppedFile[]): Promise<string[]> {
  const real = await realPaths(files);
  if (real) return real;
  const out: string[] = [];
  for (const f of files) {
    const p = await stageOne(f);
    if (p !== undefined) out.push(p);
  }
  return out;
}

/**
 * Imports the image files of a drop. Files without a known path are staged six
 * at a time; a file that cannot be staged is left out. Cancelling stops the
 * staging and skips the import.
 */
export async function importDroppedFiles(
  files: readonly DroppedFile[],
  onEvent: ImportEventHandler,
  onProgress?: (staged: number, total: number) => void,
): Promise<void> {
  const images = files.filter((f) => (f.type ?? '').startsWith('image/'));
  if (images.length === 0) return;
  const s = (importStartGeneration = importGeneration);
  const real = await realPaths(images);
  if (importGeneration !== s) return;
  if (real) return importFiles(real, onEvent);

  const n = images.length;
  onProgress?.(0, n);
  const slots: (string | undefined)[] = new Array(n);
  let next = 0;
  let staged = 0;
  const worker = async () => {
    for (;;) {
      if (importGeneration !== s || next >= n) return;
      const i = next++;
      try {
        slots[i] = await stageOne(images[i]!);
      } catch {
        slots[i] = undefined;
      }
      staged++;
      onProgress?.(staged, n);
    }
  };
  await Promise.all(Array.from({ length: Math.min(STAGE_WORKERS, n) }, worker));
  const paths = slots.filter((p): p is string => typeof p === 'string');
  if (paths.length > 0 && importGeneration === s) await importFiles(paths, onEvent);
}

// ---------------------------------------------------------------- file commands

export function listImageFiles(path: string): Promise<string[]> {
  return core.list_image_files({ path });
}

export async function pathsExist(paths: string[]): Promise<boolean[]> {
  if (paths.length === 0) return [];
  return core.paths_exist({ paths });
}

export async function fileStamps(paths: string[]): Promise<string[]> {
  if (paths.length === 0) return [];
  return core.file_stamps({ paths });
}

export function pathIds(paths: string[]): Promise<string[]> {
  return core.path_ids({ paths });
}

/** Copies each [source, target]; answers the targets that were not copied. */
export function copyFiles(pairs: [string, string][]): Promise<string[]> {
  return core.copy_files({ pairs });
}

export function reloadImage(path: string): Promise<ImageMeta> {
  return core.reload_image({ path });
}

export function fileMtimeMs(path: string): Promise<number> {
  return core.file_mtime_ms({ path });
}

export function openInEditor(path: string): Promise<void> {
  return core.open_in_editor({ path }).then(() => {});
}

// ---------------------------------------------------------------- display images

// Each entry is a 1600-px JPEG data URI, so only the most recently used are
// kept. Requests in flight are shared and not counted.
const requests = new Map<string, Promise<string>>();
const loaded = new Map<string, string>(); // oldest use first

function touch(path: string, uri: string): void {
  loaded.delete(path);
  loaded.set(path, uri);
}

export function getDisplayImage(path: string): Promise<string> {
  const pending = requests.get(path);
  if (pending) return pending;
  const req = core.get_display_image({ path }).then(
    (uri) => {
      if (requests.get(path) === req) {
        touch(path, uri);
        while (loaded.size > DISPLAY_IMAGES_KEPT) {
          const oldest = loaded.keys().next().value as string;
          loaded.delete(oldest);
          requests.delete(oldest);
        }
      }
      return uri;
    },
    (err) => {
      if (requests.get(path) === req) requests.delete(path);
      throw err;
    },
  );
  requests.set(path, req);
  return req;
}

export function getDisplayImageSync(path: string): string | undefined {
  const uri = loaded.get(path);
  if (uri !== undefined) touch(path, uri);
  return uri;
}

export function invalidateDisplayImage(path: string): void {
  requests.delete(path);
  loaded.delete(path);
}

export function prefetchDisplayImages(paths: string[]): void {
  for (const p of paths) getDisplayImage(p).catch(() => {});
}

export function clearDisplayCache(): void {
  requests.clear();
  loaded.clear();
}
