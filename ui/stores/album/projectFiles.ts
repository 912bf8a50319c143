// Project files from the window: creating an album with its first save,
// opening an album or one of its backups and bringing its photos back, and
// saving a copy. Saving itself, autosave and backups are in saving.ts.
import { ask, open as openDialog, save as saveDialog } from '../../platform/bridge';
import { core } from '../../commands/commands';
import { logToCore } from '../../commands/bootstrap';
import { drawnFontNames, ensureAlbumFonts, missingAmong, useFontIndex } from '../fonts';
import { translateUi } from '../../i18n';
import { photoOf } from '../import/albumImport';
import { relinkLayerFiles } from '../import/externalEdit';
import { fileMtimeMs, importFiles, pathsExist } from '../import/importClient';
import { khoNotice } from '../store';
import { claimOrCopy } from './albumClaim';
import type { ImageMeta } from '../../model/import/types';
import { useAlbum, type CreateOptions } from './albumStore';
import { useHealth } from './health';
import { adoptDroppedImports, autoRelinkMissing } from './healthOps';
import { clearHistory } from './history';
import { fileNameOf } from '../../model/document/photoFolder';
import { openProject as readProjectFile, readProject, saveProject as writeProjectFile } from './project';
import { useProject } from './projectStore';
import { addRecent, albumNameOf } from './recents';
import { albumPathOfBackup, currentProjectText, saveNow, setPendingPaths, whileLoading } from './saving';

// Long enough to take in hundreds of cached photo records a turn, short
// enough for the window to keep drawing while they come.
const REOPEN_TURN_MS = 12;

export const PROJECT_FILTER = { name: 'Pagemora', extensions: ['album'] };
const OPEN_FILTER = { name: 'Pagemora', extensions: ['album', 'backup-1', 'backup-2', 'backup-3', 'backup-4', 'backup-5'] };

const album = () => useAlbum.getState();
const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Creates an album and saves it where the user chooses; false when the dialog was cancelled. */
export async function createProject(name: string, size: string, count = 1, options: CreateOptions = {}): Promise<boolean> {
  const albumName = name.trim() || 'album';
  const chosen = await saveDialog({ defaultPath: `${albumName}.album`, filters: [PROJECT_FILTER] });
  if (typeof chosen !== 'string' || chosen === '') return false;
  const path = chosen.endsWith('.album') ? chosen : `${chosen}.album`;
  setPendingPaths([]);
  album().createAlbum(size, count, options);
  useHealth.getState().clear();
  clearHistory();
  useProject.getState().openProject(path, albumName);
  await saveNow();
  addRecent({ path, name: albumName, size });
  return true;
}

/**
 * Whether a backup may continue as its album: yes when the album file is not
 * newer than the backup; otherwise the user decides, because the next save
 * would replace the newer album with the backup's content.
 */
async function backupMayReplace(backupPath: string, albumPath: string): Promise<boolean> {
  const [backupTime, albumTime] = await Promise.all([
    fileMtimeMs(backupPath).catch(() => null),
    fileMtimeMs(albumPath).catch(() => null),
  ]);
  if (albumTime === null || (backupTime !== null && albumTime <= backupTime)) return true;
  return ask(
    translateUi('The album {name} was saved after this backup. Open the backup anyway? Saving then replaces the newer album with it.', {
      name: fileNameOf(albumPath),
    }),
    { kind: 'warning' },
  ).catch(() => false);
}

/** An album file or backup the user chooses in the open dialog; null when cancelled. */
export async function chooseProjectFile(): Promise<string | null> {
  const file = await openDialog({ filters: [OPEN_FILTER] });
  return typeof file === 'string' && file !== '' ? file : null;
}

/**
 * Opens an album (the open dialog when no path is given) and imports its
 * photos again; false when cancelled. Rejects when the file cannot be read
 * or is no album.
 */
export async function openProject(path?: string): Promise<boolean> {
  const file = path ?? (await chooseProjectFile());
  if (!file) return false;
  // Another window editing the album keeps it; a copy may open instead.
  const claimed = await claimOrCopy(albumPathOfBackup(file));
  if (!claimed) return false;
  if (claimed !== albumPathOfBackup(file)) return openProject(claimed);
  // What the open itself changes (photos arriving, relinks) is saved, but an
  // album the user did not change shows no unsaved mark.
  return whileLoading(() => openFile(file));
}

async function openFile(file: string): Promise<boolean> {
  const albumPath = albumPathOfBackup(file);
  // An album that does not open after all is let go again.
  const letGo = () => {
    if (useProject.getState().path !== albumPath) void core.album_release({ path: albumPath }).catch(() => {});
  };
  let parsed: ReturnType<typeof readProject>;
  try {
    parsed = readProject(await readProjectFile(file));
  } catch (e) {
    letGo();
    throw e;
  }
  if (albumPath !== file && !(await backupMayReplace(file, albumPath))) {
    letGo();
    return false;
  }

  album().applyProject(parsed);
  clearHistory();
  useHealth.getState().clear();
  setPendingPaths([]);
  const name = albumNameOf(albumPath);
  useProject.getState().openProject(albumPath, name);
  addRecent({ path: albumPath, name, size: parsed.size });

  let finished = false;
  const paths = parsed.imagePaths;
  const loaded = new Set<string>();
  const failed = new Set<string>();
  if (paths.length > 0) {
    let total = paths.length;
    let done = 0;
    album().setImportProgress({ phase: 'read', done, total });
    setPendingPaths(paths);
    // The photos of a saved album mostly come from the core's cache, many a
    // turn: each turn's records go to the store in one write.
    let arrived: ImageMeta[] = [];
    let moved = false;
    const storeTurn = () => {
      if (arrived.length > 0) {
        const photos = arrived;
        arrived = [];
        album().addImages(photos);
        // A photo that arrives late still leaves the health lists.
        if (finished) for (const p of photos) useHealth.getState().photoArrived(p.path);
      }
      if (moved) album().setImportProgress({ phase: 'read', done, total });
      moved = false;
    };
    try {
      await importFiles(
        paths,
        (ev) => {
          if (ev.kind === 'started') {
            total = ev.total;
            moved = true;
          } else if (ev.kind === 'image') {
            arrived.push(photoOf(ev));
            loaded.add(ev.path);
            done++;
            moved = true;
          } else if (ev.kind === 'failed') {
            failed.add(ev.path);
            done++;
            moved = true;
          }
        },
        { turnMs: REOPEN_TURN_MS, onTurnEnd: storeTurn },
      );
    } catch (e) {
      logToCore(`open: import: ${errText(e)}`);
    }
  }
  const rest = paths.filter((p) => !loaded.has(p) && !failed.has(p));
  const exists = await pathsExist(rest).catch(() => rest.map(() => false));
  const missing = [...failed, ...rest.filter((_, i) => !exists[i])].filter((p) => !loaded.has(p));
  const unloaded = rest.filter((_, i) => exists[i]);
  if (paths.length > 0) album().setImportProgress(null);
  clearHistory();
  const health = useHealth.getState();
  health.setMissingPhotos(missing);
  health.setUnloadedPhotos(unloaded);
  health.setMissingFonts([]);
  setPendingPaths([]);
  finished = true;

  if (missing.length > 0) {
    await autoRelinkMissing(albumPath).catch(() => 0);
    clearHistory();
  }
  if ((await adoptDroppedImports(albumPath).catch(() => 0)) > 0) clearHistory();
  try {
    const layersMissing = await relinkLayerFiles();
    clearHistory();
    if (layersMissing > 0)
      khoNotice(
        translateUi(
          "{n} layer images of this project are missing — those layers are not shown. Copy the project's photo folder next to the .album file.",
          { n: layersMissing },
        ),
      );
  } catch {
    // the layers stay as they are
  }
  void ensureAlbumFonts()
    .catch(() => {})
    .then(() => {
      const index = useFontIndex.getState().index;
      if (index.length > 0) useHealth.getState().setMissingFonts(missingAmong(drawnFontNames(), index));
    });
  return true;
}

/**
 * Saves the album as a copy where the user chooses and goes on in the copy;
 * false when there is no project or the dialog was cancelled.
 */
export async function saveAsCopy(): Promise<boolean> {
  const { path, name } = useProject.getState();
  if (!path) return false;
  const chosen = await saveDialog({
    title: translateUi('Save as a copy'),
    defaultPath: `${name || 'album'} copy.album`,
    filters: [PROJECT_FILTER],
  });
  if (typeof chosen !== 'string' || chosen === '') return false;
  const copyName = fileNameOf(chosen).replace(/\.album$/i, '') || name;
  await writeProjectFile(chosen, currentProjectText());
  useProject.getState().openProject(chosen, copyName);
  addRecent({ path: chosen, name: copyName, size: album().size });
  return true;
}
