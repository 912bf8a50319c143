// The folders the font index is built from: the system's font folders and
// the user's own, kept in web storage (the settings screen edits them, and
// installing a font adds the folder it went into).
import { homeDir, joinPath } from '../../platform/bridge';
import { browserStorage, readStoredJson, STORAGE_KEYS, writeStored, type StorageLike } from '../../platform/webStorage';

/** The user's font folders; only text entries count, anything unreadable is none. */
export function userFontFolders(storage: StorageLike | null = browserStorage()): string[] {
  const v = readStoredJson(STORAGE_KEYS.fontFolders, storage);
  return Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string') : [];
}

export function addFontFolder(path: string, storage: StorageLike | null = browserStorage()): void {
  const list = userFontFolders(storage);
  if (list.includes(path)) return;
  writeStored(STORAGE_KEYS.fontFolders, JSON.stringify([...list, path]), storage);
}

export function removeFontFolder(path: string, storage: StorageLike | null = browserStorage()): void {
  const list = userFontFolders(storage);
  writeStored(STORAGE_KEYS.fontFolders, JSON.stringify(list.filter((p) => p !== path)), storage);
}

/**
 * The font folders of this system, the user's own first: the XDG data
 * folder's and the older dot folder in the home folder, then the local and
 * the distribution's shared folders. Without a home folder only the shared
 * ones are listed.
 */
export async function systemFontDirs(home: () => Promise<string> = homeDir): Promise<string[]> {
  const shared = ['/usr/local/share/fonts', '/usr/share/fonts'];
  let h = '';
  try {
    h = await home();
  } catch {
    h = '';
  }
  return h ? [joinPath(h, '.local', 'share', 'fonts'), joinPath(h, '.fonts'), ...shared] : shared;
}
