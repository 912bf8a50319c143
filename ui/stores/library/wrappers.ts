// The resource libraries' commands as the library code calls them, the
// library folders kept in web storage, and the file addresses the web view
// loads library images from. Plain functions; the stores live in ./library.ts.
import { Channel, convertFileSrc, joinPath, open } from '../../platform/bridge';
import { core, type DesignItem, type ElementItem, type LibraryItem, type SyncEvent, type TypoItem } from '../../commands/commands';
import { readStored, removeStored, STORAGE_KEYS, writeStored, type StorageKey } from '../../platform/webStorage';

export type { DesignItem, ElementItem, LibraryItem, TypoItem };

// ---------------------------------------------------------------- commands

export const scanLayoutLibrary = (root: string) => core.scan_layout_library({ root });
export const readLayoutJson = (path: string) => core.read_layout_json({ path });
export const readLayoutJsonFull = (path: string) => core.read_layout_json_full({ path });
export const readLayoutBgPath = (path: string) => core.read_layout_bg_path({ path });
export const readLayoutFgPath = (path: string) => core.read_layout_fg_path({ path });
export const readLayoutSibling = (path: string, name: string) => core.read_layout_sibling({ path, name });
export const deletePackItem = (path: string, trashRoot: string | null) => core.delete_pack_item({ path, trashRoot });
export const scanTypoLibrary = (root: string) => core.scan_typo_library({ root });
export const readTypoDeco = (path: string) => core.read_typo_deco({ path });
export const khoTypoFull = (id: string) => core.kho_typo_full({ id });
export const scanDesignLibrary = (root: string) => core.scan_design_library({ root });
export const readDesignFile = (path: string) => core.read_design_file({ path });
export const writeDesignFile = (dir: string, name: string, kind: string, json: string, thumbB64?: string | null) =>
  core.write_design_file({ dir, name, kind, json, thumbB64: thumbB64 ?? null });
export const scanElementFolder = (root: string, prefix?: string | null) => core.scan_element_folder({ root, prefix: prefix ?? null });

/** Downloads a pack; every progress record of the command goes to `onMessage`. */
export async function syncPackVendor(kind: string, dest: string, onMessage: (e: SyncEvent) => void): Promise<string> {
  const onEvent = new Channel<SyncEvent>(onMessage);
  try {
    return await core.sync_pack_vendor({ kind, dest, onEvent });
  } finally {
    onEvent.close();
  }
}

// One read per path for the life of the page: a later ask for the same path
// gets the same promise, settled or not, failed or not, until the path is
// forgotten.
const reads = new Map<string, Promise<string>>();

/** An element file as a data: URI, read once per path. */
export function readElementImage(path: string): Promise<string> {
  let p = reads.get(path);
  if (!p) {
    p = core.read_element_image({ path });
    reads.set(path, p);
  }
  return p;
}

export const forgetElementImage = (path: string): void => void reads.delete(path);
export const clearElementImageCache = (): void => reads.clear();

// ---------------------------------------------------------------- saved folders

const saved = (key: StorageKey) => () => readStored(key);
const saver = (key: StorageKey) => (folder: string) => writeStored(key, folder);

export const savedLayoutLibrary = saved(STORAGE_KEYS.layoutLibrary);
export const saveLayoutLibrary = saver(STORAGE_KEYS.layoutLibrary);
export const savedTypoLibrary = saved(STORAGE_KEYS.typoLibrary);
export const saveTypoLibrary = saver(STORAGE_KEYS.typoLibrary);
export const savedDesignLibrary = saved(STORAGE_KEYS.designLibrary);
export const saveDesignLibrary = saver(STORAGE_KEYS.designLibrary);
export const savedElementFolder = saved(STORAGE_KEYS.elementFolder);
export const saveElementFolder = saver(STORAGE_KEYS.elementFolder);
export const clearElementFolder = () => removeStored(STORAGE_KEYS.elementFolder);
/** The folder of the user's own library Mine, or null. */
export const userRoot = saved(STORAGE_KEYS.userLibrary);
export const saveUserRoot = saver(STORAGE_KEYS.userLibrary);

export function clearLayoutLibrary(): void {
  removeStored(STORAGE_KEYS.layoutLibrary);
  removeStored(STORAGE_KEYS.layoutReleaseUrl);
}

export function clearTypoLibrary(): void {
  removeStored(STORAGE_KEYS.typoLibrary);
  removeStored(STORAGE_KEYS.typoReleaseUrl);
}

/** The native dialog for one folder: the chosen path, or null. */
export async function pickFolder(): Promise<string | null> {
  const chosen = await open({ directory: true, multiple: false });
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}
export const pickElementFolder = pickFolder;

/** The folder a pack of that kind downloads into. */
export async function packDir(kind: string): Promise<string> {
  return joinPath(await core.app_data_dir(), 'packs', kind);
}

// ---------------------------------------------------------------- addresses

const KHO_INDEX = /[\\/]kho3[\\/](layout|typo|element|design)[\\/]idx[\\/]/i;

/** A file inside a store index folder (served by the store's own scheme). */
export const isKhoPath = (path: string): boolean => KHO_INDEX.test(path);

/** The web view's address of a library file. */
export function fileUrl(path: string): string {
  return convertFileSrc(path, isKhoPath(path) ? 'vrkho' : 'asset');
}

/**
 * The folder that receives a library's pending-deletion folder: the parent of
 * the library folder, or null when it has none.
 */
export function trashRootOf(root: string | null | undefined): string | null {
  if (!root) return null;
  const trimmed = root.replace(/[\\/]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (cut < 0) return null;
  const parent = trimmed.slice(0, cut);
  return parent !== '' && parent !== trimmed ? parent : null;
}
