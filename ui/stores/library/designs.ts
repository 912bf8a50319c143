// The design library: saved album and page templates in a folder the user
// picks once. Saving renders a preview of the cover spread, may copy the
// client's photos next to the design, and never overwrites an earlier design
// (the core numbers a taken name).
import { create } from 'zustand';
import { useAlbum } from '../album/albumStore';
import { ALBUM_SETTINGS, SPREAD, writeRecord } from '../../model/document/fileRecords';
import type { ImageMeta, Spread } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { ask, message } from '../../platform/bridge';
import { core } from '../../commands/commands';
import { BLANK_TEMPLATE, getTemplate } from '../../model/templates/model';
import { isSinglePageSize, parseSizeCm } from '../../model/templates/sizes';
import { useLibrary } from './library';
import { baseNameOf, cleanName, separatorOf } from './names';
import { libraryServices } from './services';
import {
  deletePackItem,
  pickFolder,
  saveDesignLibrary,
  savedDesignLibrary,
  scanDesignLibrary,
  trashRootOf,
  writeDesignFile,
  type DesignItem,
} from './wrappers';

export interface DesignsState {
  designs: DesignItem[];
  setDesigns(list: DesignItem[]): void;
}

export const useDesigns = create<DesignsState>()((set) => ({ designs: [], setDesigns: (designs) => set({ designs }) }));

export interface SaveAlbumTemplateState {
  isOpen: boolean;
  open(): void;
  close(): void;
}

export const useSaveAlbumTemplate = create<SaveAlbumTemplateState>()((set) => ({
  isOpen: false,
  open: () => set({ isOpen: true }),
  close: () => set({ isOpen: false }),
}));

/** Scans the template library into `useDesigns`; the number of designs (0 without a folder). */
export async function loadDesignLibrary(): Promise<number> {
  const root = savedDesignLibrary();
  if (!root) return 0;
  const list = await scanDesignLibrary(root).catch(() => [] as DesignItem[]);
  useDesigns.getState().setDesigns(list);
  return list.length;
}

/** Asks for the template library folder; false when the picker was cancelled. */
export async function importDesignLibrary(): Promise<boolean> {
  const folder = await pickFolder();
  if (!folder) return false;
  saveDesignLibrary(folder);
  await loadDesignLibrary();
  return true;
}

const hasPhoto = (s: Spread) => s.imageIds.some(Boolean) || !!s.bgImageId;

/** The spread whose picture stands for the album: the given one when it has photos, else the first inner spread with photos. */
export function defaultCoverIndex(spreads: readonly Spread[], index: number): number {
  if (spreads[index] && hasPhoto(spreads[index]!)) return index;
  const i = spreads.findIndex((s) => !s.isCover && hasPhoto(s));
  return i < 0 ? 0 : i;
}

export interface SaveDesignOptions {
  name: string;
  scope: 'page' | 'album';
  withPhotos: boolean;
  coverIndex?: number;
  /** A folder of its own (Mine); the template library is then left as it is. */
  dir?: string;
}

const photoIdsOf = (spreads: readonly Spread[]) => {
  const ids = new Set<string>();
  for (const s of spreads) {
    for (const id of s.imageIds) if (id) ids.add(id);
    if (s.bgImageId) ids.add(s.bgImageId);
  }
  return ids;
};

/** A free file name in a folder, comparing names in lower case: "-2", "-3", … before the extension. */
function freeFileName(name: string, taken: Set<string>): string {
  const dot = name.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  let c = name;
  for (let n = 2; taken.has(c.toLowerCase()); n++) c = `${stem}-${n}${ext}`;
  taken.add(c.toLowerCase());
  return c;
}

/** Saves the current page or the whole album as a design; the new file's path, or null when nothing was saved. */
export async function saveDesign(o: SaveDesignOptions): Promise<string | null> {
  const album = useAlbum.getState();
  if (!album.spreads.length || !album.size) return null;
  let folder = o.dir ?? savedDesignLibrary();
  if (!folder) {
    folder = await pickFolder();
    if (!folder) return null;
    saveDesignLibrary(folder);
  }
  const sep = separatorOf(folder);
  const name = cleanName(o.name, 'mau');

  const at = o.coverIndex !== undefined && album.spreads[o.coverIndex] ? o.coverIndex : album.currentIndex;
  const saved = o.scope === 'page' ? [album.spreads[at]!].filter(Boolean) : album.spreads;
  const cover = o.scope === 'page' ? saved[0]! : (album.spreads[o.coverIndex ?? -1] ?? album.spreads[0]!);

  const services = libraryServices();
  const listed = useLibrary.getState().layouts.find((l) => l.id === cover.templateId);
  if (listed) await services.ensureLibraryTemplate(listed).catch(() => undefined);
  await services.ensureSpreadFonts(cover, getTemplate(cover.templateId) ?? BLANK_TEMPLATE).catch(() => undefined);

  let thumb: string | null = null;
  try {
    const { dataUrl } = await services.renderSpreadImage(cover, {
      images: album.images,
      bgColor: album.bgColor,
      pageCm: parseSizeCm(album.size),
      singlePage: isSinglePageSize(album.size),
      targetW: 900,
      borderPt: album.settings.borderPt,
      borderColor: album.settings.borderColor,
    });
    const comma = dataUrl.indexOf(',');
    thumb = comma >= 0 ? dataUrl.slice(comma + 1) : null;
  } catch {
    // saved without a preview
  }

  let spreads: Spread[];
  let images: ImageMeta[] = [];
  if (o.withPhotos) {
    spreads = saved;
    const used = photoIdsOf(saved);
    const assets = `${name}-${Date.now().toString(36)}.assets`;
    const taken = new Set<string>();
    const pairs: [string, string][] = [];
    for (const im of album.images) {
      if (!used.has(im.id)) continue;
      const file = freeFileName(baseNameOf(im.path), taken);
      pairs.push([im.path, folder + sep + assets + sep + file]);
      images.push({ ...im, path: `${assets}/${file}` });
    }
    if (pairs.length) await core.copy_files({ pairs }).catch(() => undefined);
  } else {
    spreads = saved.map((s) => ({ ...s, imageIds: [], transforms: {}, bgImageId: null }));
    images = [];
  }

  const json = JSON.stringify({
    version: 2,
    kind: o.scope === 'page' ? 'page-template' : 'album-template',
    name,
    size: album.size,
    bgColor: album.bgColor,
    settings: writeRecord(album.settings, ALBUM_SETTINGS),
    withPhotos: o.withPhotos,
    spreads: spreads.map((s) => writeRecord(s, SPREAD)),
    images,
  });
  const path = await writeDesignFile(folder, name, o.scope, json, thumb);
  if (o.dir === undefined) await loadDesignLibrary();
  return path;
}

/** Moves a saved template into the pending-deletion folder; true when its file moved. */
export async function deleteDesign(design: DesignItem): Promise<boolean> {
  const yes = await ask(
    translateUi('Delete template “{name}”? The file moves to the _CHO-XOA folder next to the library (you can restore it).', {
      name: design.name,
    }),
    { kind: 'warning' },
  ).catch(() => false);
  if (!yes) return false;
  const root = savedDesignLibrary();
  if (!root) {
    await message(translateUi('Choose the template library folder in Settings first.')).catch(() => {});
    return false;
  }
  const moved = await deletePackItem(design.path, trashRootOf(root)).catch(() => 0);
  await loadDesignLibrary();
  return moved > 0;
}
