// The libraries filled from their saved folders at start: the layout,
// typography and element folders, the design library and Mine. This is the
// start without the content store; the store client's boot takes its place
// when it joins the window.
import type { SyncEvent } from '../shell/commands';
import { loadDesignLibrary } from './designs';
import { toTypoRecord, useElements, useLibrary, useTypos } from './library';
import { loadUserLibrary } from './mine';
import { libraryServices, registerLayoutFromFile } from './services';
import {
  clearElementFolder,
  clearLayoutLibrary,
  clearTypoLibrary,
  packDir,
  pickFolder,
  saveElementFolder,
  saveLayoutLibrary,
  saveTypoLibrary,
  savedElementFolder,
  savedLayoutLibrary,
  savedTypoLibrary,
  scanLayoutLibrary,
  scanTypoLibrary,
  syncPackVendor,
} from './wrappers';

const ignore = () => undefined;

/** Lists a layout folder into the library and registers its layouts; the number of layouts. */
export async function loadLayoutFolder(folder: string): Promise<number> {
  const rows = await scanLayoutLibrary(folder);
  useLibrary.getState().setLayouts(rows);
  await Promise.all(rows.map((l) => registerLayoutFromFile(l)));
  return rows.length;
}

/** Lists a typography preset folder into both preset lists; the number of presets. */
export async function loadTypoFolder(folder: string): Promise<number> {
  const rows = await scanTypoLibrary(folder);
  useLibrary.getState().setTypos(rows);
  useTypos.getState().setTypos(rows.map(toTypoRecord));
  return rows.length;
}

/** Lists an element folder into the element store (through the area that owns element loading); the number of elements. */
export async function loadElementFolder(folder: string): Promise<number> {
  const load = libraryServices().loadElementFolder;
  return load ? load(folder) : 0;
}

/** The folder kinds of the libraries: how each is loaded and where its folder is kept. */
const FOLDERS = {
  layout: { load: loadLayoutFolder, save: saveLayoutLibrary },
  typo: { load: loadTypoFolder, save: saveTypoLibrary },
  element: { load: loadElementFolder, save: saveElementFolder },
} as const;
export type FolderKind = keyof typeof FOLDERS;

/** Asks for a folder of that kind, loads it and keeps it; false when the picker was cancelled. */
async function chooseFolder(kind: FolderKind): Promise<boolean> {
  const folder = await pickFolder();
  if (!folder) return false;
  await FOLDERS[kind].load(folder);
  FOLDERS[kind].save(folder);
  return true;
}
export const chooseLayoutFolder = () => chooseFolder('layout');
export const chooseTypoFolder = () => chooseFolder('typo');
export const chooseElementFolder = () => chooseFolder('element');

/** Forgets the three pack folders and empties their lists; nothing on disk is touched. */
export function unlinkLibraries(): void {
  clearLayoutLibrary();
  clearTypoLibrary();
  clearElementFolder();
  useLibrary.getState().setLayouts([]);
  useTypos.getState().setTypos([]);
  useElements.getState().setElements([]);
}

export interface PackResult {
  downloaded: number;
  removed: number;
  kept: number;
  version: string;
}

/**
 * Downloads (or updates) the pack of a kind into its folder under the data
 * folder, then lists that folder as the kind's library and keeps it.
 */
export async function downloadPack(kind: string, progress: (done: number, total: number) => void): Promise<PackResult> {
  const dest = await packDir(kind);
  const result: PackResult = { downloaded: 0, removed: 0, kept: 0, version: '' };
  await syncPackVendor(kind, dest, (e: SyncEvent) => {
    if (e.kind === 'started') progress(0, e.total);
    else if (e.kind === 'file') progress(e.done, e.total);
    else if (e.kind === 'done') Object.assign(result, { downloaded: e.downloaded, removed: e.removed, kept: e.kept, version: e.version });
  });
  const folder = FOLDERS[kind === 'layout' || kind === 'typo' ? kind : 'element'];
  await folder.load(dest);
  folder.save(dest);
  return result;
}

export async function bootFolderLibraries(): Promise<void> {
  const layouts = savedLayoutLibrary();
  if (layouts) await loadLayoutFolder(layouts).catch(ignore);
  const typos = savedTypoLibrary();
  if (typos) await loadTypoFolder(typos).catch(ignore);
  const elements = savedElementFolder();
  if (elements) await loadElementFolder(elements).catch(ignore);
  await loadDesignLibrary().catch(ignore);
  await loadUserLibrary().catch(ignore);
}
