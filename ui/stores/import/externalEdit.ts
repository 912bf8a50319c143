// Photos and element images edited in the studio's image editor: the file
// is handed to the core, its modification time is watched for a quarter of
// an hour, and the album picks up every save by itself. Element layers whose
// layer files moved together with the project are relinked here too.
import { useAlbum } from '../album/albumStore';
import { projectPhotoFolder } from '../../model/document/photoFolder';
import type { ElementLayer } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { elementById, ensureElementImage, loadElementImage, reloadPathImage } from '../library/library';
import { rootServices } from '../window/rootServices';
import { core } from '../../commands/commands';
import { fileMtimeMs, listImageFiles, openInEditor } from './importClient';

export const WATCH_POLL_MS = 1500;
export const WATCH_LIFETIME_MS = 15 * 60 * 1000;
/** A modification time this much later than the last one seen is a save. */
export const CHANGE_THRESHOLD_MS = 1;
export const ELEMENT_REREAD_MS = 600;
export const ELEMENT_LONG_SIDE = 1500;
export const ELEMENT_DEFAULT_SIZE = 1000;
export const ELEMENT_STEM_MAX = 60;

const RESERVED = /[\\/:*?"<>|]/g;

interface Watch {
  interval: ReturnType<typeof setInterval>;
  stop: ReturnType<typeof setTimeout>;
  last: number;
}
const watches = new Map<string, Watch>();

/** Ends the watch of a path, if any. */
export function stopWatch(path: string): void {
  const w = watches.get(path);
  if (!w) return;
  clearInterval(w.interval);
  clearTimeout(w.stop);
  watches.delete(path);
}

/** Calls `onChange` (path) each time the file's modification time moves on, for 15 minutes. */
export function watchEditedFile(path: string, since: number, onChange: (path: string) => unknown): void {
  stopWatch(path);
  const w: Watch = {
    last: since,
    interval: setInterval(() => {
      fileMtimeMs(path).then(
        (t) => {
          // A watch replaced or ended meanwhile does not act.
          if (watches.get(path) !== w || !(t > w.last + CHANGE_THRESHOLD_MS)) return;
          w.last = t;
          onChange(path);
        },
        () => {},
      );
    }, WATCH_POLL_MS),
    stop: setTimeout(() => stopWatch(path), WATCH_LIFETIME_MS),
  };
  watches.set(path, w);
}

const mtimeOr0 = (path: string) => fileMtimeMs(path).catch(() => 0);

/** Opens a photo in the editor; every save refreshes the photo in the album. */
export async function editInPhotoshop(path: string): Promise<void> {
  const since = await mtimeOr0(path);
  await openInEditor(path);
  watchEditedFile(path, since, (p) => useAlbum.getState().refreshImage(p));
}

/** The open project's layer-files folder ("<album> - Ảnh/Lop" beside the project file). */
export function projectLopDir(): { dir: string; sep: string } | null {
  const { path, name } = rootServices().project();
  if (!path) return null;
  const folder = projectPhotoFolder(path, name ?? '');
  return { dir: folder.layers, sep: folder.sep };
}

const lower = (p: string) => p.replace(/\\/g, '/').toLowerCase();
const parts = (p: string) => p.split(/[\\/]/);
const fileNameOf = (p: string) => parts(p).pop() ?? '';

/**
 * Relinks element layers whose layer files moved with the project: each
 * file missing from its old place is looked up by name in the project's
 * layer-files folders. Answers how many element files still cannot be loaded.
 */
export async function relinkLayerFiles(): Promise<number> {
  const lop = projectLopDir();
  const { path: projectPath } = rootServices().project();
  if (!lop || !projectPath) return 0;
  const collected = new Set<string>();
  for (const sp of useAlbum.getState().spreads) for (const e of sp.elements ?? []) if (e.srcPath) collected.add(e.srcPath);
  if (collected.size === 0) return 0;

  const projectFolder = projectPath.slice(0, Math.max(0, projectPath.lastIndexOf(lop.sep)));
  const folders = [lop.dir];
  for (const p of collected) {
    const ps = parts(p);
    if (ps.length >= 3 && ps[ps.length - 2]!.toLowerCase() === 'lop')
      folders.push(`${projectFolder}${lop.sep}${ps[ps.length - 3]}${lop.sep}Lop`);
  }
  const byName = new Map<string, string>();
  const found = new Set<string>();
  for (const folder of new Set(folders)) {
    const files = await listImageFiles(folder).catch(() => [] as string[]);
    for (const f of files) {
      const key = fileNameOf(f).toLowerCase();
      if (!byName.has(key)) byName.set(key, f);
      found.add(lower(f));
    }
  }
  const relinks: Record<string, string> = {};
  for (const p of collected) {
    if (found.has(lower(p))) continue;
    const ps = parts(p);
    if (ps.length < 2 || ps[ps.length - 2]!.toLowerCase() !== 'lop') continue;
    const target = byName.get(fileNameOf(p).toLowerCase());
    if (target) relinks[p] = target;
  }
  if (Object.keys(relinks).length > 0) useAlbum.getState().relinkElementFiles(relinks, () => undefined);

  const after = new Set([...collected].map((p) => relinks[p] ?? p));
  let missing = 0;
  for (const p of after) if ((await loadElementImage(p).catch(() => null)) === null) missing++;
  return missing;
}

// ---------------------------------------------------------------- element images

/** Loads an image from a URL (data: or the local-file scheme). */
function imageOf(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image'));
    img.src = src;
  });
}

/** PNG bytes (base64) of an element's image, enlarged to a 1500-px long side when smaller. */
async function pngOf(src: string): Promise<string> {
  if (src.startsWith('data:image/png')) return src.slice(src.indexOf(',') + 1);
  const img = await imageOf(src);
  const w0 = img.naturalWidth || ELEMENT_DEFAULT_SIZE;
  const h0 = img.naturalHeight || ELEMENT_DEFAULT_SIZE;
  const scale = Math.max(1, ELEMENT_LONG_SIDE / Math.max(w0, h0));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(w0 * scale);
  canvas.height = Math.round(h0 * scale);
  canvas.getContext('2d')?.drawImage(img, 0, 0, canvas.width, canvas.height);
  const url = canvas.toDataURL('image/png');
  return url.slice(url.indexOf(',') + 1);
}

async function ratioOf(src: string | null): Promise<number | null> {
  if (!src) return null;
  try {
    const img = await imageOf(src);
    return img.naturalWidth > 0 && img.naturalHeight > 0 ? img.naturalWidth / img.naturalHeight : null;
  } catch {
    return null;
  }
}

function setRatioWhereUsed(file: string, ratio: number): void {
  const s = useAlbum.getState();
  for (const sp of s.spreads)
    for (const e of sp.elements ?? []) if (e.srcPath === file) s.updateElementAnywhere(e.id, { ratioWH: ratio }, sp.id);
}

/**
 * Opens an element layer's image in the editor: the image is first kept as
 * a PNG layer file in the project's layer-files folder and the layer points
 * at it. Answers null when the editor was asked, or a message for the user.
 */
export async function editElementInPhotoshop(elementId: string): Promise<string | null> {
  const lop = projectLopDir();
  if (!lop) return translateUi('Save the project first — the edited element is kept next to the project file.');
  const s = useAlbum.getState();
  const el: ElementLayer | undefined = s.spreads[s.currentIndex]?.elements?.find((e) => e.id === elementId);
  const noImage = translateUi('This layer has no image to edit.');
  if (!el || el.vector) return noImage;

  let file: string;
  if (el.srcPath && !el.src && el.srcPath.toLowerCase().startsWith((lop.dir + lop.sep).toLowerCase())) {
    file = el.srcPath;
  } else {
    const lib = el.elementId ? elementById(el.elementId) : undefined;
    let src: string | null = el.src ?? (el.srcPath ? await loadElementImage(el.srcPath).catch(() => null) : null);
    if (!src && lib) {
      await ensureElementImage(lib.id).catch(() => {});
      src = elementById(lib.id)?.src ?? null;
    }
    if (!src) return noImage;
    const stem = (lib?.name ?? 'element').replace(/\.[^.]*$/, '').replace(RESERVED, '_').slice(0, ELEMENT_STEM_MAX);
    file = await core.write_layer_png({ dir: lop.dir, name: `${stem || 'element'}.png`, b64: await pngOf(src) });
    const ratioWH = el.ratioWH || lib?.ratioWH || 1;
    useAlbum.getState().updateElement(el.id, { srcPath: file, src: undefined, ratioWH });
  }
  const since = await mtimeOr0(file);
  await openInEditor(file);
  watchEditedFile(file, since, (p) => {
    setTimeout(() => {
      void reloadPathImage(p)
        .then(ratioOf)
        .then((r) => {
          if (r) setRatioWhereUsed(p, r);
        });
    }, ELEMENT_REREAD_MS);
  });
  return null;
}
