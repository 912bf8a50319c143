// The libraries filled from their saved folders at start: the layout,
// typography and element folders, the design library and Mine. This is the
// start without the content store; the store client's boot takes its place
// when it joins the window.
import { loadDesignLibrary } from './designs';
import { toTypoRecord, useLibrary, useTypos } from './library';
import { loadUserLibrary } from './mine';
import { libraryServices, registerLayoutFromFile } from './services';
import { savedElementFolder, savedLayoutLibrary, savedTypoLibrary, scanLayoutLibrary, scanTypoLibrary } from './wrappers';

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

export async function bootFolderLibraries(): Promise<void> {
  const layouts = savedLayoutLibrary();
  if (layouts) await loadLayoutFolder(layouts).catch(ignore);
  const typos = savedTypoLibrary();
  if (typos) await loadTypoFolder(typos).catch(ignore);
  const elements = savedElementFolder();
  if (elements) await libraryServices().loadElementFolder?.(elements).catch(ignore);
  await loadDesignLibrary().catch(ignore);
  await loadUserLibrary().catch(ignore);
}
