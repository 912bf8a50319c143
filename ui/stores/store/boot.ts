// Where the libraries come from at start, and what keeps them filled: in
// store mode the layouts, presets and elements come from the content store
// (the saved library folders serve as legacy sources of its files) and a
// background loop syncs each kind with the vendor's server; when the store
// is not available the saved library folders are scanned instead. Also the
// folder loaders and pickers of the settings screen, its check for new
// templates and the pack download.
import { initKhoFonts, initLocalFonts } from '../fonts/kho';
import { translateUi } from '../../i18n';
import { loadDesignLibrary } from '../library/designs';
import { toElementRecord, toTypoRecord, useElements, useLibrary, useTypos } from '../library/library';
import { loadUserLibrary } from '../library/mine';
import { registerLayoutFromFile } from '../library/services';
import {
  clearElementFolder,
  clearLayoutLibrary,
  clearTypoLibrary,
  packDir,
  pickFolder,
  saveElementFolder,
  saveLayoutLibrary,
  savedElementFolder,
  savedLayoutLibrary,
  savedTypoLibrary,
  saveTypoLibrary,
  scanElementFolder,
  scanLayoutLibrary,
  scanTypoLibrary,
  syncPackVendor,
} from '../library/wrappers';
import { core, type LibraryItem } from '../../commands/commands';
import { checkKhoNews, setHadLocalKho } from './news';
import {
  failureCode,
  khoEnabled,
  khoErrorText,
  khoNotice,
  loadKhoDesigns,
  loadKhoFeatured,
  loadLocalDesigns,
  loadLocalFeatured,
  setKhoEnabled,
} from './client';
import { KHO_KINDS, khoLocal, khoScanElements, khoScanLayouts, khoScanTypos, khoSetLegacy, khoSync, type KhoKind } from './kho';

const ignore = () => {};

/** Per kind: its store items are in the library store. */
export type Readiness = Record<KhoKind, boolean>;

// ---------------------------------------------------------------- folders

/** The saved library folder of a kind, or null. */
export function legacyFolderOf(kind: string): string | null {
  const folder = kind === 'layout' ? savedLayoutLibrary() : kind === 'typo' ? savedTypoLibrary() : kind === 'element' ? savedElementFolder() : null;
  return folder || null;
}

/** Registers the layouts the template registry does not know yet; unreadable ones are skipped. */
export async function registerLayoutTemplates(layouts: LibraryItem[]): Promise<void> {
  await Promise.all(layouts.map((l) => registerLayoutFromFile(l)));
}

export async function loadLayoutFolder(folder: string): Promise<number> {
  const list = await scanLayoutLibrary(folder);
  useLibrary.getState().setLayouts(list);
  await registerLayoutTemplates(list);
  return list.length;
}

export async function loadTypoFolder(folder: string): Promise<number> {
  const list = await scanTypoLibrary(folder);
  useLibrary.getState().setTypos(list);
  useTypos.getState().setTypos(list.map(toTypoRecord));
  return list.length;
}

export async function loadElementFolder(folder: string): Promise<number> {
  const list = await scanElementFolder(folder);
  useElements.getState().setElements(list.map(toElementRecord));
  return list.length;
}

const loaderOf = (kind: string) => (kind === 'layout' ? loadLayoutFolder : kind === 'typo' ? loadTypoFolder : loadElementFolder);
const saverOf = (kind: string) => (kind === 'layout' ? saveLayoutLibrary : kind === 'typo' ? saveTypoLibrary : saveElementFolder);

async function choose(kind: string): Promise<boolean> {
  const folder = await pickFolder();
  if (!folder) return false;
  await loaderOf(kind)(folder);
  saverOf(kind)(folder);
  return true;
}
export const chooseLayoutFolder = () => choose('layout');
export const chooseTypoFolder = () => choose('typo');
export const chooseElementFolder = () => choose('element');

/** Forgets the saved layout, preset and element folders and empties those libraries; no file is touched. */
export function unlinkLibraries(): void {
  clearLayoutLibrary();
  clearTypoLibrary();
  clearElementFolder();
  useLibrary.getState().setLayouts([]);
  useTypos.getState().setTypos([]);
  useElements.getState().setElements([]);
}

// ---------------------------------------------------------------- store mode

/** Lists one kind's store items into its library store, then the featured ranks. */
export async function rescanStoreKind(kind: string): Promise<void> {
  if (kind === 'layout') {
    const list = await khoScanLayouts();
    useLibrary.getState().setLayouts(list);
    await registerLayoutTemplates(list);
  } else if (kind === 'typo') {
    const list = await khoScanTypos();
    useLibrary.getState().setTypos(list);
    useTypos.getState().setTypos(list.map(toTypoRecord));
  } else if (kind === 'element') {
    const list = await khoScanElements();
    useElements.getState().setElements(list.map(toElementRecord));
  }
  await loadKhoFeatured();
}

/**
 * Whether a vendor account is set. Without one every store request answers
 * "OFFLINE" at once and the application is an offline studio tool by
 * choice: nothing to report and nothing to retry.
 */
async function hasAccount(): Promise<boolean> {
  try {
    const a = await core.account_get();
    return !!a.baseUrl && a.hasToken;
  } catch {
    return false;
  }
}

const unreported = (code: string, account: boolean) => code === 'OFFLINE' && !account;

/** One pass over the kinds in order, then the design templates and the news. */
export async function syncStoreKinds(ready: Readiness): Promise<void> {
  const account = await hasAccount();
  for (const kind of KHO_KINDS) {
    try {
      const r = await khoSync(kind);
      if (r.changed || !ready[kind]) await rescanStoreKind(kind);
      ready[kind] = true;
    } catch (e) {
      // A kind already shown keeps its items without a word.
      if (ready[kind]) continue;
      const folder = legacyFolderOf(kind);
      if (folder) await loaderOf(kind)(folder).catch(ignore);
      const code = failureCode(e);
      if (!unreported(code, account)) khoNotice(khoErrorText(code));
    }
  }
  await syncStoreDesigns();
  await checkKhoNews().catch(ignore);
}

/** The design sync retries after these pauses, then says so. */
export const DESIGN_RETRY_MS = [20_000, 60_000] as const;
const QUIET_DESIGN_CODES = /^(KHO_EMPTY|NOT_FOUND|PV_OFF)/;

export async function syncStoreDesigns(attempt = 0): Promise<void> {
  try {
    await khoSync('design');
    await loadKhoDesigns();
  } catch (e) {
    const code = failureCode(e);
    if (QUIET_DESIGN_CODES.test(code)) return;
    if (unreported(code, await hasAccount())) return;
    if (attempt < DESIGN_RETRY_MS.length) {
      setTimeout(() => void syncStoreDesigns(attempt + 1), DESIGN_RETRY_MS[attempt]);
      return;
    }
    khoNotice(
      translateUi(
        "Couldn't refresh the template list ({code}). Showing the templates already on this computer — Settings › Check for new templates to retry.",
        { code },
      ),
    );
  }
}

let syncReady: Readiness | null = null;
let syncRunning = false;
let syncAgain = false;

/** Runs the sync loop; a call during a run makes it run once more afterwards. */
export async function runStoreSync(ready: Readiness): Promise<void> {
  syncReady = ready;
  if (syncRunning) {
    syncAgain = true;
    return;
  }
  syncRunning = true;
  try {
    do {
      syncAgain = false;
      await syncStoreKinds(syncReady);
    } while (syncAgain);
  } finally {
    syncRunning = false;
  }
}

/** Store mode when the store's local state can be read: the store's items, then the background sync. */
export async function bootStore(): Promise<boolean> {
  const layout = await khoLocal('layout').catch(() => null);
  if (!layout) {
    setKhoEnabled(false);
    return false;
  }
  setKhoEnabled(true);
  setHadLocalKho(layout.ready);
  const ready: Readiness = { layout: false, typo: false, element: false };
  for (const kind of KHO_KINDS) {
    await khoSetLegacy(kind, legacyFolderOf(kind)).catch(ignore);
    const local = kind === 'layout' ? layout : await khoLocal(kind).catch(() => null);
    ready[kind] = !!local?.ready;
    if (ready[kind]) await rescanStoreKind(kind).catch(ignore);
  }
  void loadKhoDesigns();
  void runStoreSync(ready);
  void initKhoFonts(checkKhoNews).catch(ignore);
  return true;
}

/** Fills the libraries at start, from the store or from the saved folders; never fails. */
export async function bootLibraries(): Promise<void> {
  const store = await bootStore().catch(() => khoEnabled());
  if (!store) {
    const layoutFolder = savedLayoutLibrary();
    if (layoutFolder) await loadLayoutFolder(layoutFolder).catch(ignore);
    await loadLocalDesigns(layoutFolder).catch(ignore);
    void loadLocalFeatured(layoutFolder).catch(ignore);
    void initLocalFonts(layoutFolder).catch(ignore);
    const typoFolder = savedTypoLibrary();
    if (typoFolder) await loadTypoFolder(typoFolder).catch(ignore);
    const elementFolder = savedElementFolder();
    if (elementFolder) await loadElementFolder(elementFolder).catch(ignore);
  }
  await loadDesignLibrary().catch(ignore);
  await loadUserLibrary().catch(ignore);
}

// ---------------------------------------------------------------- the settings screen

/** "Check for new templates": every kind synced; the first failure rejects. */
export async function checkStoreUpdates(): Promise<{ changed: boolean; count: number }> {
  let changed = false;
  let count = 0;
  for (const kind of KHO_KINDS) {
    const r = await khoSync(kind);
    count += r.count;
    if (r.changed) {
      changed = true;
      await rescanStoreKind(kind);
    }
  }
  const designs = await khoSync('design').catch(() => null);
  if (designs) {
    count += designs.count;
    if (designs.changed) changed = true;
    await loadKhoDesigns();
  }
  return { changed, count };
}

export interface PackResult {
  downloaded: number;
  removed: number;
  kept: number;
  version: string;
}

/** Downloads one kind's pack into its pack folder, then uses that folder as the kind's library. */
export async function downloadPack(kind: string, onProgress?: (done: number, total: number) => void): Promise<PackResult> {
  const dest = await packDir(kind);
  const result: PackResult = { downloaded: 0, removed: 0, kept: 0, version: '' };
  await syncPackVendor(kind, dest, (e) => {
    if (e.kind === 'started') onProgress?.(0, e.total);
    else if (e.kind === 'file') onProgress?.(e.done, e.total);
    else if (e.kind === 'done') Object.assign(result, { downloaded: e.downloaded, removed: e.removed, kept: e.kept, version: e.version });
  });
  await loaderOf(kind)(dest);
  saverOf(kind)(dest);
  return result;
}

/** Test helper. */
export function resetStoreSyncForTests(): void {
  syncReady = null;
  syncRunning = false;
  syncAgain = false;
}
