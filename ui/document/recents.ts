// The recent albums the start screen and the application menu show: kept in
// web storage, newest first, and sent to the menu's Open Recent.
import { core } from '../shell/commands';
import { readStoredJson, STORAGE_KEYS } from '../shell/webStorage';

export const RECENTS_KEPT = 12;

export interface RecentAlbum {
  path: string;
  name: string;
  size: string | null;
  openedAt: number;
}

/** The album's name of a project path: its last component without ".album" (any case). */
export function albumNameOf(text: string): string {
  const last = text.split(/[\\/]/).pop() ?? '';
  return last.replace(/\.album$/i, '');
}

/** The stored list; empty when missing, unreadable or not a list. */
export function loadRecents(): RecentAlbum[] {
  const list = readStoredJson(STORAGE_KEYS.recents);
  if (!Array.isArray(list)) return [];
  return list
    .filter((r): r is RecentAlbum => !!r && typeof r === 'object' && typeof (r as RecentAlbum).path === 'string')
    .map((r) => ({ ...r, name: albumNameOf(typeof r.name === 'string' ? r.name : '') }));
}

/** Sends the list to Open Recent as [path, name] pairs; a failure is ignored. */
export async function pushRecentMenu(): Promise<void> {
  const recents = loadRecents().map((r): [string, string] => [r.path, r.name]);
  await core.update_recent_menu({ recents }).catch(() => {});
}
