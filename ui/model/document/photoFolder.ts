// The album's own photo folder beside its project file: "<album> - Ảnh"
// (a second, older form "<album>.assets"), with the element layer files in
// its sub-folder "Lop". Packaging copies photos there, relinking looks
// there first, and the external editor keeps edited layers there.
import { PHOTOS_FOLDER_SUFFIX } from '../../i18n';

const RESERVED = /[\\/:*?"<>|]/g;

export const LAYER_FOLDER = 'Lop';

/** The separator of a path: a backslash when it holds one, else a slash. */
export const sepOf = (path: string): string => (path.includes('\\') ? '\\' : '/');

/** The folder part of a path ("." when there is none). */
export function folderOf(path: string): string {
  const sep = sepOf(path);
  const cut = path.lastIndexOf(sep);
  return cut < 0 ? '.' : path.slice(0, cut);
}

/** The file name of a path (after its last slash or backslash). */
export const fileNameOf = (path: string): string => path.split(/[\\/]/).pop() ?? '';

/** The name of the folder a file lies in. */
export function parentNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts.length >= 2 ? parts[parts.length - 2]! : '';
}

export interface PhotoFolder {
  /** "<album> - Ảnh" beside the project file. */
  dir: string;
  /** The older "<album>.assets" beside it. */
  assets: string;
  /** The element layer files' folder inside `dir`. */
  layers: string;
  sep: string;
}

/** The photo folder of the project file at `projectPath` whose album is named `name`. */
export function projectPhotoFolder(projectPath: string, name: string): PhotoFolder {
  const sep = sepOf(projectPath);
  const folder = folderOf(projectPath);
  const album = (name || 'album').replace(RESERVED, '_');
  const dir = `${folder}${sep}${album} - ${PHOTOS_FOLDER_SUFFIX}`;
  return { dir, assets: `${folder}${sep}${album}.assets`, layers: `${dir}${sep}${LAYER_FOLDER}`, sep };
}

/** Whether a file lies directly (not in a sub-folder) in `dir`. */
export const liesDirectlyIn = (path: string, dir: string): boolean => folderOf(path) === dir;
