// Project tabs: several albums open at once. Only the active one lives in
// the album store; the others are parked in memory with their whole state
// and come back at once. An album is saved when it is parked; when that save
// fails the tab remembers it and why, and closing the tab or quitting tries
// again and asks Save / Don't save / Cancel before anything unsaved is given
// up, as opening another album over an unsaved one does.
import { create } from 'zustand';
import { message } from '../shell/bridge';
import { translateUi } from '../i18n';
import { useAlbum, type AlbumState, type CreateOptions } from './albumStore';
import { healthLists, useHealth, type HealthLists } from './health';
import { clearHistory } from './history';
import { saveProject as writeProjectFile, serializeProject } from './project';
import { chooseProjectFile, createProject, openProject } from './projectFiles';
import { useProject } from './projectStore';
import { addRecent } from './recents';
import { saveOrAsk, type UnsavedAlbum } from './leaving';
import { retryDelayMs, saveNow, whileLoading } from './saving';

/** A parked album: its document as the album store held it and its health lists. */
export type ParkedState = Pick<AlbumState, 'size' | 'bgColor' | 'density' | 'currentIndex' | 'spreads' | 'photoMeta' | 'settings' | 'images'> &
  HealthLists;

export interface Tab {
  id: string;
  path: string;
  name: string;
  size: string | null;
  /** null for the active tab. */
  parked: ParkedState | null;
  /** The last save of this album failed (it was parked unsaved). */
  saveFailed?: boolean;
  /** Why it failed. */
  saveError?: string;
}

export interface TabsState {
  tabs: Tab[];
  activeId: string | null;
  add(tab: Tab): void;
  setActive(id: string | null): void;
  park(id: string, state: ParkedState | null): void;
  rename(id: string, name: string, size: string | null): void;
  remove(id: string): void;
}

const patch = (tabs: Tab[], id: string, p: Partial<Tab>) => tabs.map((t) => (t.id === id ? { ...t, ...p } : t));

export const useTabs = create<TabsState>()((set) => ({
  tabs: [],
  activeId: null,
  add: (tab) => set((s) => ({ tabs: [...s.tabs, tab] })),
  setActive: (activeId) => set({ activeId }),
  park: (id, parked) => set((s) => ({ tabs: patch(s.tabs, id, { parked }) })),
  rename: (id, name, size) => set((s) => ({ tabs: patch(s.tabs, id, { name, size }) })),
  remove: (id) => set((s) => ({ tabs: s.tabs.filter((t) => t.id !== id), activeId: s.activeId === id ? null : s.activeId })),
}));

const tabsNow = () => useTabs.getState();
const album = () => useAlbum.getState();
const setSaveFailed = (id: string, saveFailed: boolean, saveError?: string) =>
  useTabs.setState((s) => ({ tabs: patch(s.tabs, id, { saveFailed, saveError }) }));

export function newTabId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  let tail = '';
  for (let i = 0; i < 6; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `tab_${Date.now().toString(36)}_${tail}`;
}

/** The name a tab shows: its name, or its path's last part without ".album"; "Album" when nothing is left. */
export function tabLabel(tab: Pick<Tab, 'name' | 'path'>): string {
  const raw = /[\\/]/.test(tab.name) || tab.name === '' ? (tab.path.split(/[\\/]/).pop() ?? '') : tab.name;
  return raw.replace(/\.album$/i, '') || 'Album';
}

// ---------------------------------------------------------------- guards and questions

/** While photos are imported no album may replace the one on screen. */
async function refusedWhileImporting(): Promise<boolean> {
  const s = album();
  if (!s.importProgress && !s.importing) return false;
  await message(translateUi('Photos are still loading — wait for it to finish, then switch albums.'), { kind: 'info' }).catch(() => {});
  return true;
}

/** The album on screen as the question names it. */
function activeName(): string {
  const { name, path } = useProject.getState();
  return name || tabLabel({ name: '', path: path ?? '' });
}

/** Saves the album on screen; answers it when it stays unsaved. */
async function saveActive(): Promise<UnsavedAlbum[]> {
  if (await saveNow()) return [];
  return [{ name: activeName(), reason: useProject.getState().saveError }];
}

// ---------------------------------------------------------------- parking

function captureParked(): ParkedState {
  const s = album();
  return {
    size: s.size,
    bgColor: s.bgColor,
    density: s.density,
    currentIndex: s.currentIndex,
    spreads: s.spreads,
    photoMeta: s.photoMeta,
    settings: s.settings,
    images: s.images,
    ...healthLists(),
  };
}

/** Saves the open album and parks it in its tab (making one when it has none). */
export async function parkActive(): Promise<void> {
  const { path, name } = useProject.getState();
  if (!path) return;
  const saved = await saveNow();
  const saveError = saved ? undefined : (useProject.getState().saveError ?? undefined);
  const parked = captureParked();
  const size = album().size;
  const tab = tabsNow().tabs.find((t) => t.path === path);
  const id = tab?.id ?? newTabId();
  if (tab) {
    useTabs.setState((s) => ({ tabs: patch(s.tabs, id, { parked, name, size, saveFailed: !saved, saveError }) }));
  } else {
    tabsNow().add({ id, path, name, size, parked, saveFailed: !saved, saveError });
  }
  if (!saved) retryParkedLater(id);
}

/** The album on screen is its tab's again (an open or a new album did not happen). */
export function unparkActive(): void {
  const { path } = useProject.getState();
  const tab = tabsNow().tabs.find((t) => t.path === path);
  if (tab && tab.parked) tabsNow().park(tab.id, null);
}

/** Makes the open project's tab the active one, making the tab when needed. */
export function registerActiveTab(): void {
  const { path, name } = useProject.getState();
  if (!path) return;
  const size = album().size;
  const tab = tabsNow().tabs.find((t) => t.path === path);
  if (tab) {
    useTabs.setState((s) => ({ tabs: patch(s.tabs, tab.id, { parked: null, name, size }), activeId: tab.id }));
  } else {
    const id = newTabId();
    useTabs.setState((s) => ({ tabs: [...s.tabs, { id, path, name, size, parked: null }], activeId: id }));
  }
}

/** Brings a parked album back; what its loading changes does not mark it unsaved. */
const restore = (tab: Tab): Promise<void> => whileLoading(() => restoreNow(tab));

function restoreNow(tab: Tab): void {
  const { images, missingPhotos, unloadedPhotos, missingFonts, ...doc } = tab.parked!;
  album().applyProject({ ...doc, size: doc.size ?? '25x35', imagePaths: [] });
  album().addImages(images);
  const h = useHealth.getState();
  h.setMissingPhotos(missingPhotos);
  h.setUnloadedPhotos(unloadedPhotos);
  h.setMissingFonts(missingFonts);
  clearHistory();
  useProject.getState().openProject(tab.path, tab.name);
  useTabs.setState((s) => ({ tabs: patch(s.tabs, tab.id, { parked: null }), activeId: tab.id }));
  addRecent({ path: tab.path, name: tab.name, size: doc.size });
}

/** Writes a parked album to its file again; true when saved. */
async function saveParked(tab: Tab): Promise<boolean> {
  const p = tab.parked;
  if (!p) return true;
  try {
    await writeProjectFile(tab.path, serializeProject(p, { missing: p.missingPhotos, unloaded: p.unloadedPhotos }));
  } catch (e) {
    setSaveFailed(tab.id, true, e instanceof Error ? e.message : String(e));
    return false;
  }
  setSaveFailed(tab.id, false);
  return true;
}

// A parked album whose save failed is tried again by itself, later each
// time, until it is saved, brought back or closed.
const parkedRetries = new Map<string, ReturnType<typeof setTimeout>>();

function retryParkedLater(id: string, attempt = 1): void {
  clearTimeout(parkedRetries.get(id));
  parkedRetries.set(
    id,
    setTimeout(() => {
      parkedRetries.delete(id);
      const tab = tabsNow().tabs.find((t) => t.id === id);
      if (!tab || !tab.parked || !tab.saveFailed) return;
      void saveParked(tab).then((ok) => {
        if (!ok) retryParkedLater(id, attempt + 1);
      });
    }, retryDelayMs(attempt)),
  );
}

/** Saves a parked album whose save failed; answers it when it stays unsaved. */
async function saveParkedTab(id: string): Promise<UnsavedAlbum[]> {
  const tab = tabsNow().tabs.find((t) => t.id === id);
  if (!tab || !tab.saveFailed || (await saveParked(tab))) return [];
  const now = tabsNow().tabs.find((t) => t.id === id) ?? tab;
  return [{ name: tabLabel(now), reason: now.saveError ?? null }];
}

/** Opens a tab's album from its file; on failure the start screen shows. */
async function openFromFile(tab: Tab): Promise<boolean> {
  try {
    if (await openProject(tab.path)) {
      registerActiveTab();
      return true;
    }
  } catch {
    // the file cannot be read now; the tab stays
  }
  return false;
}

function showNoAlbum(): void {
  tabsNow().setActive(null);
  useProject.getState().closeProject();
  album().resetAlbum();
  useHealth.getState().clear();
  clearHistory();
}

// ---------------------------------------------------------------- the operations

/** Switches to another tab. */
export async function activateTab(id: string): Promise<void> {
  const s = tabsNow();
  if (id === s.activeId) return;
  const tab = s.tabs.find((t) => t.id === id);
  if (!tab || (await refusedWhileImporting())) return;
  await parkActive();
  const target = tabsNow().tabs.find((t) => t.id === id);
  if (!target) return;
  if (target.parked) await restore(target);
  else if (!(await openFromFile(target))) unparkActive();
}

/**
 * Opens an album in a new tab (the open dialog without a path), or switches
 * to the tab that shows it; true when an album is active now. Rejects with
 * the open error, the album on screen staying active.
 */
export async function openProjectInTab(path?: string): Promise<boolean> {
  if (await refusedWhileImporting()) return false;
  const file = path ?? (await chooseProjectFile());
  if (!file) return false;
  const shown = tabsNow().tabs.find((t) => t.path === file);
  if (shown) {
    await activateTab(shown.id);
    return true;
  }
  return inNewTab(() => openProject(file));
}

/**
 * Parks the album on screen and runs an open or a create; on success the
 * new album's tab becomes the active one, otherwise (cancelled or failed)
 * the album on screen is its tab's again.
 */
async function inNewTab(start: () => Promise<boolean>): Promise<boolean> {
  // The album on screen stays in its tab, but an unsaved one is not left
  // behind without a question.
  if (useProject.getState().path && !(await saveOrAsk(saveActive))) return false;
  await parkActive();
  try {
    if (await start()) {
      registerActiveTab();
      return true;
    }
  } catch (e) {
    unparkActive();
    throw e;
  }
  unparkActive();
  return false;
}

/** Creates an album in a new tab. */
export async function createProjectInTab(name: string, size: string, count = 1, options: CreateOptions = {}): Promise<boolean> {
  if (await refusedWhileImporting()) return false;
  return inNewTab(() => createProject(name, size, count, options));
}

export type CloseResult = 'switched' | 'closedAll' | 'removed' | 'kept';

/** Closes a tab; an album that cannot be saved is given up only when the user says so. */
export async function closeTab(id: string): Promise<CloseResult> {
  const s = tabsNow();
  const tab = s.tabs.find((t) => t.id === id);
  if (!tab) return 'removed';
  if (id !== s.activeId) {
    if (!(await saveOrAsk(() => saveParkedTab(id)))) return 'kept';
    tabsNow().remove(id);
    return 'removed';
  }
  if (await refusedWhileImporting()) return 'kept';
  if (!(await saveOrAsk(saveActive))) return 'kept';
  const at = tabsNow().tabs.findIndex((t) => t.id === id);
  tabsNow().remove(id);
  const rest = tabsNow().tabs;
  if (rest.length === 0) {
    showNoAlbum();
    return 'closedAll';
  }
  const next = rest[Math.min(at, rest.length - 1)]!;
  if (next.parked) await restore(next);
  else if (!(await openFromFile(next))) {
    showNoAlbum();
    return 'closedAll';
  }
  return 'switched';
}

/**
 * Saves every open album before the window goes: the active one, and the
 * parked ones whose last save failed. Answers those still unsaved.
 */
export async function saveAllAlbums(): Promise<UnsavedAlbum[]> {
  const unsaved = await saveActive();
  for (const tab of tabsNow().tabs) {
    if (tab.id === tabsNow().activeId || !tab.saveFailed) continue;
    unsaved.push(...(await saveParkedTab(tab.id)));
  }
  return unsaved;
}

/** Before the window goes: everything saved, or the user chose not to save (Save / Don't save / Cancel). */
export function readyToQuit(): Promise<boolean> {
  return saveOrAsk(saveAllAlbums);
}

/** Test helper. */
export function resetTabsForTests(): void {
  for (const t of parkedRetries.values()) clearTimeout(t);
  parkedRetries.clear();
  useTabs.setState({ tabs: [], activeId: null });
}
