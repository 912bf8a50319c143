// The recent albums the start screen and the application menu show: kept in
// web storage, newest first, and sent to the menu's Open Recent.
import { core } from '../../commands/commands';
import { readStoredJson, STORAGE_KEYS, writeStored } from '../../platform/webStorage';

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

/** The stored entries as they were written; empty when missing, unreadable or not a list. */
function storedRecents(): RecentAlbum[] {
  const list = readStoredJson(STORAGE_KEYS.recents);
  if (!Array.isArray(list)) return [];
  return list
    .filter((r): r is RecentAlbum => !!r && typeof r === 'object' && typeof (r as RecentAlbum).path === 'string')
    .map((r) => ({ ...r, name: typeof r.name === 'string' ? r.name : '', size: typeof r.size === 'string' ? r.size : null }));
}

/** The stored list with each name as an album name. */
export function loadRecents(): RecentAlbum[] {
  return storedRecents().map((r) => ({ ...r, name: albumNameOf(r.name) }));
}

/** The list as the File menu's Open Recent shows it: each entry with its label. */
export function recentMenuEntries(): Array<RecentAlbum & { label: string }> {
  return storedRecents().map((r) => ({ ...r, label: recentLabel(r) }));
}

/** Sends the list to Open Recent as [path, name] pairs; a failure is ignored. */
export async function pushRecentMenu(): Promise<void> {
  const recents = loadRecents().map((r): [string, string] => [r.path, r.name]);
  await core.update_recent_menu({ recents }).catch(() => {});
}

function storeRecents(list: RecentAlbum[]): void {
  writeStored(STORAGE_KEYS.recents, JSON.stringify(list));
  void pushRecentMenu();
}

/** Puts an album first in the list (once, by its exact path), keeping the newest 12. */
export function addRecent(entry: { path: string; name: string; size: string | null }, now: number = Date.now()): void {
  const rest = loadRecents().filter((r) => r.path !== entry.path);
  storeRecents([{ path: entry.path, name: entry.name, size: entry.size ?? null, openedAt: now }, ...rest].slice(0, RECENTS_KEPT));
}

export function removeRecent(path: string): void {
  const list = loadRecents();
  const kept = list.filter((r) => r.path !== path);
  if (kept.length !== list.length) storeRecents(kept);
}

/** The name a recent entry shows: its stored name, or its path's last part when the name holds a separator. */
export function recentLabel(r: Pick<RecentAlbum, 'path' | 'name'>): string {
  if (!/[\\/]/.test(r.name) && r.name !== '') return r.name;
  const parts = r.path.replace(/[\\/]+$/, '').split(/[\\/]/);
  return parts[parts.length - 1] ?? r.path;
}
