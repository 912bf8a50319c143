// The repairs the health banner and the File menu offer: finding moved
// photos again (relinking), gathering the album's photos and element images
// beside the project file (packaging), adopting photos that were dropped
// into the window, and linking such copies back to their originals.
//
// Paths are compared exactly: file names are case-sensitive here. Only the
// file-name matching of relinking folds case (and, when linking to the
// originals, diacritics and punctuation), because there a photo is looked
// for by its name in another folder.
import { message, open as openDialog } from '../../platform/bridge';
import { translateUi } from '../../i18n';
import { photoOf } from '../import/albumImport';
import { copyFiles, fileStamps, importFiles, listImageFiles, pathIds } from '../import/importClient';
import type { ImportEvent } from '../../model/import/types';
import { elementById } from '../library/library';
import { useAlbum } from './albumStore';
import { useHealth } from './health';
import { fileNameOf, liesDirectlyIn, parentNameOf, projectPhotoFolder, type PhotoFolder } from '../../model/document/photoFolder';
import { useProject } from './projectStore';
import { saveNow } from './saving';
import type { ImageMeta } from '../../model/document/types';

const album = () => useAlbum.getState();
const health = () => useHealth.getState();

function photoFolderOfProject(projectPath: string): PhotoFolder {
  return projectPhotoFolder(projectPath, useProject.getState().name);
}

/** Import progress {phase, done, total}, advanced one photo at a time. */
function progressCounter(phase: 'read' | 'stage', total: number) {
  let done = 0;
  album().setImportProgress({ phase, done, total });
  return {
    step() {
      done = Math.min(total, done + 1);
      album().setImportProgress({ phase, done, total });
    },
  };
}

async function importRecords(paths: string[], onRecord: (r: ImageMeta) => void, onOther?: (e: ImportEvent) => void): Promise<void> {
  if (paths.length === 0) return;
  await importFiles(paths, (ev) => {
    if (ev.kind === 'image') onRecord(photoOf(ev));
    else onOther?.(ev);
  });
}

// ---------------------------------------------------------------- relinking from folders

/** Looks for the missing photos in the folders, in order; answers how many were relinked. */
export async function relinkFromFolders(folders: readonly string[], showProgress: boolean): Promise<number> {
  const missing = [...health().missingPhotos];
  if (missing.length === 0) return 0;
  const ids = await pathIds(missing);
  const byName = new Map<string, number[]>();
  missing.forEach((p, i) => {
    const key = fileNameOf(p).toLowerCase();
    byName.set(key, [...(byName.get(key) ?? []), i]);
  });
  const matched = new Map<number, string>();
  for (const folder of folders) {
    if (matched.size === missing.length) break;
    const files = await listImageFiles(folder).catch(() => [] as string[]);
    for (const f of files) {
      const open = (byName.get(fileNameOf(f).toLowerCase()) ?? []).filter((i) => !matched.has(i));
      if (open.length === 0) continue;
      // Of several photos of that name, the one that lived in a folder of the same name.
      const parent = parentNameOf(f).toLowerCase();
      matched.set(open.find((i) => parentNameOf(missing[i]!).toLowerCase() === parent) ?? open[0]!, f);
    }
  }
  if (matched.size === 0) return 0;

  const byFile = new Map<string, number>();
  for (const [i, f] of matched) byFile.set(f, i);
  const remap: Record<string, string> = {};
  const relinked = new Set<string>();
  await importRecords([...byFile.keys()], (r) => {
    album().addImages([r]);
    const i = byFile.get(r.path);
    if (i !== undefined && ids[i]) {
      remap[ids[i]!] = r.id;
      relinked.add(missing[i]!);
    }
    const p = album().importProgress;
    if (showProgress && p) album().setImportProgress({ ...p, done: Math.min(p.total, p.done + 1) });
  }).catch(() => {});
  if (relinked.size === 0) return 0;
  album().remapImageIds(remap);
  health().setMissingPhotos(health().missingPhotos.filter((p) => !relinked.has(p)));
  return relinked.size;
}

/** After an open: the missing photos are looked for in the project's photo folders. */
export async function autoRelinkMissing(projectPath: string | null): Promise<number> {
  if (!projectPath || health().missingPhotos.length === 0) return 0;
  health().setRelinking(true);
  try {
    const folder = photoFolderOfProject(projectPath);
    const n = await relinkFromFolders([folder.dir, folder.assets], false);
    if (n > 0) await saveNow();
    return n;
  } finally {
    album().setImportProgress(null);
    health().setRelinking(false);
  }
}

/** "Find the photos…": relinks the missing photos from a folder the user chooses. */
export async function relinkMissingPhotos(): Promise<number> {
  const total = health().missingPhotos.length;
  if (total === 0) return 0;
  const folder = await openDialog({ directory: true, title: translateUi('Choose the folder that now holds these photos') });
  if (typeof folder !== 'string' || folder === '') return 0;
  health().setRelinking(true);
  album().setImportProgress({ phase: 'read', done: 0, total });
  try {
    const n = await relinkFromFolders([folder], true);
    if (n > 0) await saveNow();
    const left = health().missingPhotos.length;
    let text = translateUi('Relinked {n} of {total} photos.', { n, total });
    if (left > 0) text += `\n${translateUi('{n} still not found in that folder.', { n: left })}`;
    await message(text, { title: translateUi('Relink photos'), kind: left > 0 ? 'warning' : 'info' }).catch(() => {});
    return n;
  } finally {
    album().setImportProgress(null);
    health().setRelinking(false);
  }
}

// ---------------------------------------------------------------- copy targets

/** How the k-th name for a file is formed when the plain name (k = 0) is taken. */
type Renamer = (stem: string, ext: string, k: number) => string;

function splitName(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? { stem: name.slice(0, dot), ext: name.slice(dot) } : { stem: name, ext: '' };
}

/**
 * Chooses a target in `dir` for each source. A name is free when no earlier
 * target took it and no file lies there, or the file there is a copy of the
 * source already (same size and time: copying it again is skipped). A file
 * of that name with other content is never replaced: the source gets the
 * next name. Rejects when the files there cannot be checked.
 */
async function chooseTargets(
  sources: readonly string[],
  dir: string,
  sep: string,
  rename: (i: number) => Renamer,
  reserved: Set<string>,
): Promise<string[]> {
  // Without the stamps a file there could not be told from a free name, so
  // a failed look-up fails the choice instead of risking a replaced file.
  const stamps = async (paths: string[]) => {
    const got = await fileStamps(paths);
    return paths.map((_, i) => got[i] ?? '');
  };
  const own = await stamps([...sources]);
  const attempt = sources.map(() => 0);
  const targets: (string | null)[] = sources.map(() => null);
  for (let round = 0; round < 100 && targets.some((t) => t === null); round++) {
    const open = targets.flatMap((t, i) => (t === null ? [i] : []));
    const candidates = open.map((i) => {
      const { stem, ext } = splitName(fileNameOf(sources[i]!));
      return `${dir}${sep}${attempt[i] === 0 ? stem + ext : rename(i)(stem, ext, attempt[i]!)}`;
    });
    const there = await stamps(candidates);
    open.forEach((i, j) => {
      const c = candidates[j]!;
      const free = !reserved.has(c) && (there[j] === '' || (there[j] === own[i] && own[i] !== ''));
      if (free) {
        targets[i] = c;
        reserved.add(c);
      } else attempt[i]! += 1;
    });
  }
  if (targets.some((t) => t === null)) throw new Error('no free file name');
  return targets as string[];
}

/** Photos: "_" and the last 6 characters of the photo id, then a counter. */
const photoRenamer =
  (id: string): Renamer =>
  (stem, ext, k) =>
    `${stem}_${id.slice(-6)}${k > 1 ? `-${k}` : ''}${ext}`;

/** Element images: "-2", "-3", … before the extension. */
const counterRenamer: Renamer = (stem, ext, k) => `${stem}-${k + 1}${ext}`;

// ---------------------------------------------------------------- staged drops

const STAGED = /(^|[\\/])dropped-imports[\\/]/;

/** A photo copied into the data folder when it was dropped into the window. */
export const isStagedCopy = (path: string): boolean => STAGED.test(path);

/** After an open: photos dropped into the window move into the project's photo folder. */
export async function adoptDroppedImports(projectPath: string | null): Promise<number> {
  if (!projectPath) return 0;
  const staged = album().images.filter((im) => isStagedCopy(im.path));
  if (staged.length === 0) return 0;
  const { dir, sep } = photoFolderOfProject(projectPath);
  // A name another photo of the album already has is not taken twice.
  const reserved = new Set(album().images.filter((im) => !isStagedCopy(im.path)).map((im) => im.path));
  const targets = await chooseTargets(
    staged.map((s) => s.path),
    dir,
    sep,
    (i) => photoRenamer(staged[i]!.id),
    reserved,
  );
  album().setImportProgress({ phase: 'stage', done: 0, total: staged.length });
  try {
    const pairs = staged.map((s, i): [string, string] => [s.path, targets[i]!]);
    const failed = new Set(await copyFiles(pairs).catch(() => pairs.map((p) => p[1])));
    const copied = pairs.filter(([s, t]) => !failed.has(s) && !failed.has(t));
    const stagedByTarget = new Map(copied.map(([s, t]) => [t, staged.find((im) => im.path === s)!.id]));
    const remap: Record<string, string> = {};
    const read = progressCounter('read', copied.length);
    await importRecords(
      copied.map(([, t]) => t),
      (r) => {
        const from = stagedByTarget.get(r.path);
        if (from) remap[from] = r.id;
        album().addImages([r]);
        read.step();
      },
    ).catch(() => {});
    if (Object.keys(remap).length === 0) return 0;
    album().remapImageIds(remap);
    await saveNow();
    return Object.keys(remap).length;
  } finally {
    album().setImportProgress(null);
  }
}

// ---------------------------------------------------------------- packaging

const PACKAGE_TITLE = () => translateUi('Package project');

/** The element image files of the album: each layer's file, or a user-library element's file. */
function elementFiles(): string[] {
  const files = new Set<string>();
  for (const sp of album().spreads)
    for (const e of sp.elements ?? []) {
      const file = e.srcPath ?? (e.elementId?.startsWith('me/') ? elementById(e.elementId)?.path : undefined);
      if (file) files.add(file);
    }
  return [...files];
}

const userElementFile = (elementId: string) => (elementId.startsWith('me/') ? elementById(elementId)?.path : undefined);

/**
 * Copies every photo and element image of the album into the project's photo
 * folder and points the album at the copies. Nothing changes when a copy fails.
 */
export async function packageProject(): Promise<void> {
  const projectPath = useProject.getState().path;
  if (!projectPath) return;
  const photos = [...album().images];
  const elements = elementFiles();
  if (photos.length === 0 && elements.length === 0) {
    await message(translateUi('This project has no photos to package.'), { title: PACKAGE_TITLE(), kind: 'info' });
    return;
  }
  const { dir, layers, sep } = photoFolderOfProject(projectPath);

  // Files already in place stay and keep their names.
  const photosIn = photos.filter((p) => liesDirectlyIn(p.path, dir));
  const photosOut = photos.filter((p) => !liesDirectlyIn(p.path, dir));
  const elementsOut = elements.filter((f) => !liesDirectlyIn(f, layers));
  health().setRelinking(true);
  try {
    const stopped = (n: number) =>
      message(translateUi("Couldn't copy {n} photos — packaging stopped.", { n }), { title: PACKAGE_TITLE(), kind: 'error' });
    let photoTargets: string[];
    let elementTargets: string[];
    try {
      photoTargets = await chooseTargets(
        photosOut.map((p) => p.path),
        dir,
        sep,
        (i) => photoRenamer(photosOut[i]!.id),
        new Set(photosIn.map((p) => p.path)),
      );
      elementTargets = await chooseTargets(elementsOut, layers, sep, () => counterRenamer, new Set(elements.filter((f) => liesDirectlyIn(f, layers))));
    } catch {
      await stopped(photosOut.length + elementsOut.length);
      return;
    }
    const pairs: [string, string][] = [
      ...photosOut.map((p, i): [string, string] => [p.path, photoTargets[i]!]),
      ...elementsOut.map((f, i): [string, string] => [f, elementTargets[i]!]),
    ];
    const failed = await copyFiles(pairs).catch(() => pairs.map((p) => p[1]));
    if (failed.length > 0) {
      await stopped(failed.length);
      return;
    }
    const oldByTarget = new Map(photosOut.map((p, i) => [photoTargets[i]!, p.id]));
    const remap: Record<string, string> = {};
    await importRecords(photoTargets, (r) => {
      const from = oldByTarget.get(r.path);
      if (!from) return;
      remap[from] = r.id;
      album().addImages([r]);
    });
    album().remapImageIds(remap);
    const elementMap: Record<string, string> = {};
    elementsOut.forEach((f, i) => (elementMap[f] = elementTargets[i]!));
    album().relinkElementFiles(elementMap, userElementFile);
    await saveNow();
    const n = photosIn.length + Object.keys(remap).length;
    await message(`${translateUi('Packaged {n} photos next to the project.', { n })}\n${dir}`, { title: PACKAGE_TITLE(), kind: 'info' });
  } finally {
    health().setRelinking(false);
  }
}

// ---------------------------------------------------------------- copies and their originals

/** The album's photos that are copies the application made: staged drops and photos in the project's photo folder. */
export function projectPhotoCopies(): ImageMeta[] {
  const { path } = useProject.getState();
  const dir = path ? photoFolderOfProject(path).dir : null;
  return album().images.filter((im) => isStagedCopy(im.path) || (dir !== null && liesDirectlyIn(im.path, dir)));
}

/** The matching key of a name part: without diacritics, punctuation and blanks, lower case. */
const partKey = (text: string) =>
  text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^\p{L}\p{N}_-]/gu, '')
    .toLowerCase();

function nameParts(name: string): { stem: string; ext: string | null } {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? { stem: name.slice(0, dot), ext: name.slice(dot + 1) } : { stem: name, ext: null };
}

const joinKey = (stem: string, ext: string | null) => (ext === null ? partKey(stem) : `${partKey(stem)}.${partKey(ext)}`);

/** The key a file name is matched by when linking copies to their originals. */
export function relinkKey(name: string): string {
  const { stem, ext } = nameParts(name);
  return joinKey(stem, ext);
}

/**
 * The keys a copy's original may have: the copy's own name, and the name
 * without the suffixes copies get ("_" and 6 hex digits, "-" and 12 to 16
 * hex digits, or both).
 */
export function copyCandidateKeys(name: string): string[] {
  const { stem, ext } = nameParts(name);
  const noId = (s: string) => s.replace(/_[0-9a-fA-F]{6}$/, '');
  const noHash = (s: string) => s.replace(/-[0-9a-fA-F]{12,16}$/, '');
  const stems = [stem, noId(stem), noHash(stem), noId(noHash(stem)), noHash(noId(stem))];
  const keys: string[] = [];
  for (const s of stems) {
    if (s === '' || partKey(s) === '') continue;
    const k = joinKey(s, ext);
    if (!keys.includes(k)) keys.push(k);
  }
  return keys;
}

/**
 * Links photo copies back to originals of the same name and capture time in
 * a folder (the given one, else one the user chooses); answers how many were
 * linked. With a folder given, nothing is reported in message boxes.
 */
export async function relinkToOriginals(folder?: string): Promise<number> {
  const quiet = folder !== undefined;
  const title = translateUi('Link to original photos');
  const tell = async (text: string, kind: 'info' | 'warning') => {
    if (!quiet) await message(text, { title, kind }).catch(() => {});
  };
  const copies = projectPhotoCopies();
  if (copies.length === 0) {
    await tell(translateUi('The photos in this project already point to their original files.'), 'info');
    return 0;
  }
  const dir =
    folder ?? (await openDialog({ directory: true, title: translateUi('Choose the folder with the ORIGINAL photos (the ones you edit)') }));
  if (typeof dir !== 'string' || dir === '') return 0;

  health().setRelinking(true);
  try {
    const keysOf = new Map(copies.map((c) => [c.id, copyCandidateKeys(c.name || fileNameOf(c.path))]));
    const wanted = new Set([...keysOf.values()].flat());
    const inAlbum = new Set(album().images.map((im) => im.path));
    const files = (await listImageFiles(dir).catch(() => [] as string[])).filter(
      (f) => wanted.has(relinkKey(fileNameOf(f))) && !inAlbum.has(f),
    );
    if (files.length === 0) {
      await tell(`${translateUi('No photos with the same names were found in that folder.')}\n${dir}`, 'info');
      return 0;
    }
    const originals: ImageMeta[] = [];
    const progress = progressCounter('read', files.length);
    await importRecords(files, (r) => {
      originals.push(r);
      progress.step();
    }, (ev) => {
      if (ev.kind === 'failed') progress.step();
    }).catch(() => {});

    const byKey = new Map<string, ImageMeta[]>();
    for (const o of originals) {
      const k = relinkKey(fileNameOf(o.path));
      byKey.set(k, [...(byKey.get(k) ?? []), o]);
    }
    const links = new Map<string, ImageMeta>();
    for (const c of copies) {
      if (!c.capturedAt) continue;
      for (const k of keysOf.get(c.id) ?? []) {
        const found = (byKey.get(k) ?? []).filter((o) => o.capturedAt === c.capturedAt && o.path !== c.path);
        if (found.length === 1) links.set(c.id, found[0]!);
        if (found.length > 0) break; // more than one: ambiguous, no link
      }
    }
    const present = new Set(album().images.map((im) => im.id));
    for (const id of [...links.keys()]) if (!present.has(id)) links.delete(id);
    if (links.size > 0) {
      album().addImages([...links.values()]);
      album().remapImageIds(Object.fromEntries([...links].map(([from, o]) => [from, o.id])));
    }
    album().setImportProgress(null);
    if (links.size > 0) await saveNow();
    const left = copies.length - links.size;
    let text = translateUi(
      'Linked {n} of {total} photo(s) to the original folder. From now on edit the originals, then press Update edited photos.',
      { n: links.size, total: copies.length },
    );
    if (left > 0) text += `\n${translateUi('{n} photo(s) not linked: no photo with the same name and capture time in that folder.', { n: left })}`;
    await tell(`${text}\n${dir}`, left > 0 ? 'warning' : 'info');
    return links.size;
  } finally {
    album().setImportProgress(null);
    health().setRelinking(false);
  }
}

// ---------------------------------------------------------------- the banner's "Continue loading"

/** Imports the photos that exist but were not loaded; those that fail become missing. */
export async function continueLoading(): Promise<void> {
  const paths = [...health().unloadedPhotos];
  if (paths.length === 0) return;
  const progress = progressCounter('read', paths.length);
  try {
    await importRecords(
      paths,
      (r) => {
        album().addImages([r]);
        health().photoArrived(r.path);
        progress.step();
      },
      (ev) => {
        if (ev.kind !== 'failed') return;
        const h = health();
        h.setUnloadedPhotos(h.unloadedPhotos.filter((p) => p !== ev.path));
        if (!h.missingPhotos.includes(ev.path)) h.setMissingPhotos([...h.missingPhotos, ev.path]);
        progress.step();
      },
    );
  } finally {
    album().setImportProgress(null);
  }
}
