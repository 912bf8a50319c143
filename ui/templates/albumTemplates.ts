// Saved page and album designs put onto the album: one page onto the current
// spread, a whole album design onto every spread, or a new album started
// from a design. The design file is read through the core; the photos are
// placed by the planners of designApply.ts and the design is refitted to the
// album's page shape by fitDesign.ts, both loaded when first needed.
//
// Every failure ends with a message box and false; the album is untouched
// until the one store action at the end, which is one undo step.
import { useAlbum } from '../stores/album/albumStore';
import { newId } from '../model/document/ids';
import { normalizeSpread } from '../model/document/model';
import { readRecord, SPREAD } from '../model/document/fileRecords';
import { settingsFromFile, type ParsedProject } from '../stores/album/project';
import type { AlbumSettings, ImageMeta, Spread } from '../model/document/types';
import { translateUi } from '../i18n';
import { ensureStoreItem, useLibrary } from '../stores/library/library';
import { useUserPages } from '../stores/library/mine';
import { readDesignFile } from '../stores/library/wrappers';
import { ask, confirm, message, open, save } from '../platform/bridge';
import { core } from '../commands/commands';
import type { DesignOptions, FrameCount } from '../model/templates/designApply';
import { templateHooks } from './hooks';
import { loadTemplateById } from './libraryLoad';
import { getTemplate } from '../model/templates/model';
import { isAbsolutePath, safeRel } from '../model/templates/safePaths';

export interface Design {
  kind: 'page-template' | 'album-template';
  spreads: Spread[];
  size: string | null;
  bgColor: string | null;
  settings: AlbumSettings;
  withPhotos: boolean;
  images: ImageMeta[];
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const tell = (text: string, title?: string) => message(text, title ? { title } : undefined).catch(() => {});
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** A design document as the album uses it; null when it is not a design of that kind. */
export function parseDesign(text: string, kind: Design['kind']): Design | null {
  const raw: unknown = JSON.parse(text);
  if (!isObject(raw) || raw.kind !== kind || !Array.isArray(raw.spreads)) return null;
  const spreads = raw.spreads
    .filter(isObject)
    .map((s) => normalizeSpread({ ...(readRecord(s, SPREAD) as Spread), id: typeof s.id === 'string' && s.id ? s.id : newId('sp') }));
  if (!spreads.length) return null;
  const images = (Array.isArray(raw.images) ? raw.images : []).filter(
    (im): im is ImageMeta => isObject(im) && typeof im.id === 'string' && typeof im.path === 'string',
  );
  return {
    kind,
    spreads,
    size: typeof raw.size === 'string' ? raw.size : null,
    bgColor: typeof raw.bgColor === 'string' ? raw.bgColor : null,
    settings: settingsFromFile(raw.settings),
    withPhotos: raw.withPhotos === true,
    images,
  };
}

/** Reads and checks a design file; tells the user and answers null when it is not one. */
export async function readDesign(path: string, kind: Design['kind']): Promise<Design | null> {
  let design: Design | null;
  try {
    design = parseDesign(await readDesignFile(path), kind);
  } catch (e) {
    await tell(`${translateUi("Couldn't read the album template:")} ${errText(e)}`);
    return null;
  }
  if (!design)
    await tell(translateUi(kind === 'page-template' ? 'This file is not a page template.' : 'This file is not a valid album template.'));
  return design;
}

// ---------------------------------------------------------------- what the planners are given

/** Frames of a layout id: the registered layout's, else the library list's count, else 0. */
export const frameCountOf: FrameCount = (id) => getTemplate(id)?.slotCount ?? useLibrary.getState().layouts.find((l) => l.id === id)?.slotCount ?? 0;

function slotArea(spread: Spread, i: number): number {
  const own = spread.slotRects?.[i];
  if (own && typeof own.w === 'number' && typeof own.h === 'number') return own.w * own.h;
  const f = getTemplate(spread.templateId)?.slots[i];
  return f ? f.w * f.h : 0;
}

function plannerOptions(): DesignOptions {
  const ratings: Record<string, number> = {};
  for (const [id, m] of Object.entries(useAlbum.getState().photoMeta)) if (m.rating) ratings[id] = m.rating;
  return { ratings, slotAreaOf: slotArea };
}

/** Loads the library layouts the spreads use; a failure leaves the layout showing as a placeholder. */
async function loadLayoutsOf(spreads: Spread[]): Promise<void> {
  const ids = [...new Set(spreads.map((s) => s.templateId).filter(Boolean))];
  await Promise.all(ids.map((id) => loadTemplateById(id).catch(() => undefined)));
}

const leftoverNote = (n: number) =>
  n > 0 ? tell(translateUi("{n} photos didn't fit the template and stay in the photo tray.", { n })) : Promise.resolve();

const typoIdsOf = (s: Spread) => (s.typos ?? []).map((t) => t.typoId).filter(Boolean);
const elementIdsOf = (s: Spread) => (s.elements ?? []).map((e) => e.elementId).filter(Boolean);

// ---------------------------------------------------------------- one page

/**
 * A saved page onto the current spread, its photos placed into the page's
 * frames; `withoutPhotos` puts the bare design in as a new page after it.
 */
export async function applyPageTemplateFile(path: string, withoutPhotos = false, side?: 'left' | 'right'): Promise<boolean> {
  if (!useAlbum.getState().spreads.length) {
    await tell(translateUi('Create an album first.'));
    return false;
  }
  const store = templateHooks().designOfPath(path);
  if (store && !(await ensureStoreItem('design', store.id))) return false;
  const design = await readDesign(path, 'page-template');
  if (!design) return false;
  const [{ applyDesign, slotIndicesOf }, { refitToAlbum }] = await Promise.all([import('../model/templates/designApply'), import('../model/templates/fitDesign')]);

  const s = useAlbum.getState();
  const cur = s.spreads[s.currentIndex];
  if (!cur) return false;
  const photos = withoutPhotos ? [] : slotIndicesOf(cur, frameCountOf(cur.templateId)).map((i) => cur.imageIds[i]).filter((id): id is string => !!id);
  const first = design.spreads[0]!;
  await loadLayoutsOf([first]);
  const { spreads, leftover } = applyDesign([first], photos, frameCountOf, () => cur.id, plannerOptions());

  const category = store?.category ?? useUserPages.getState().items.find((p) => p.path === path)?.category ?? '';
  const forced = /^(psc|social|cover)/i.test(category);
  const target = withoutPhotos ? {} : { isCover: cur.isCover, pages: cur.pages };
  let spread = refitToAlbum(spreads[0]!, design.size, useAlbum.getState().size, target, side, forced);
  const { pageKind: _k, ...extra } = spread.extra ?? {};
  spread = { ...spread, extra: category.toLowerCase() === 'psc' ? { ...extra, pageKind: 'psc' } : extra };
  if (!Object.keys(spread.extra!).length) delete spread.extra;

  useAlbum.getState().setSpreadDesign(useAlbum.getState().currentIndex, spread, withoutPhotos);
  if (store) await templateHooks().ensureDesignResources(typoIdsOf(spread), elementIdsOf(spread)).catch(() => {});
  await leftoverNote(leftover);
  return true;
}

// ---------------------------------------------------------------- the whole album

export interface AlbumTemplateOptions {
  confirmed?: boolean;
  mode?: 'time' | 'current';
}

/** A saved album design onto every spread, the album's photos placed anew (or a new album when none is open). */
export async function applyAlbumTemplateFile(path: string, o: AlbumTemplateOptions = {}): Promise<boolean> {
  const design = await readDesign(path, 'album-template');
  if (!design) return false;
  if (!useAlbum.getState().spreads.length) return newFromAlbumTemplate(path, design);
  if (!o.confirmed) {
    const yes = await confirm(translateUi('Replace the design of every page with this template? Your photos are kept and re-placed. (Ctrl+Z to undo)'), {
      title: translateUi('Apply album template'),
      kind: 'warning',
    }).catch(() => false);
    if (!yes) return false;
  }
  const mode =
    o.mode ??
    ((await ask(translateUi('Arrange the photos by capture time (each page keeps one moment together) or keep the current order?'), {
      title: translateUi('Apply album template'),
      okLabel: translateUi('By capture time'),
      cancelLabel: translateUi('Keep current order'),
    }).catch(() => false))
      ? 'time'
      : 'current');
  await loadLayoutsOf(design.spreads);
  const [{ applyDesign, applyDesignByTime, photoOrder }, { refitToAlbum }] = await Promise.all([import('../model/templates/designApply'), import('../model/templates/fitDesign')]);

  const s = useAlbum.getState();
  const photos = s.images.filter((im) => !s.photoMeta[im.id]?.rejected);
  const opts = plannerOptions();
  const made = () => newId('sp');
  const result =
    mode === 'time'
      ? applyDesignByTime(design.spreads, photos, frameCountOf, made, opts)
      : applyDesign(design.spreads, photoOrder(s.spreads, photos.map((p) => p.id)), frameCountOf, made, opts);
  let spreads = result.spreads;
  if (design.size !== s.size)
    spreads = spreads.map((sp, i) => {
      const d = design.spreads[i];
      return refitToAlbum(sp, design.size, s.size, { isCover: d?.isCover, pages: d?.pages }, undefined, false);
    });
  useAlbum.getState().replaceDesign(spreads, design.bgColor ?? undefined);
  await leftoverNote(result.leftover);
  return true;
}

// ---------------------------------------------------------------- a new album

/** Whether a new album can be started from a template in this window. */
export const canStartFromTemplate = (): boolean => !!templateHooks().adoptProject;

/** The folder of a file and the separator its path uses. */
function folderOf(path: string): { dir: string; sep: string } {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const sep = path.lastIndexOf('\\') > path.lastIndexOf('/') ? '\\' : '/';
  return { dir: cut < 0 ? '' : path.slice(0, cut), sep };
}

/**
 * The design's photos with the paths the album can open: a relative path
 * joined to the design's folder. A store design's photos must lie inside
 * its folder: an absolute path or one that leaves the folder is left out.
 */
export function designPhotoPaths(images: ImageMeta[], designPath: string, fromStore: boolean): ImageMeta[] {
  const { dir, sep } = folderOf(designPath);
  const out: ImageMeta[] = [];
  for (const im of images) {
    if (im.path.includes('\0')) continue;
    if (isAbsolutePath(im.path)) {
      if (!fromStore) out.push(im);
      continue;
    }
    if (fromStore && !safeRel(im.path)) continue;
    out.push({ ...im, path: `${dir}${sep}${im.path.replace(/\//g, sep)}` });
  }
  return out;
}

const emptied = (s: Spread): Spread => ({ ...s, imageIds: [], transforms: {}, bgImageId: null });

/** A new album from a saved album design, saved where the user says; false when cancelled or not possible. */
export async function newFromAlbumTemplate(path?: string | null, read?: Design): Promise<boolean> {
  const hooks = templateHooks();
  const adopt = hooks.adoptProject;
  if (!adopt) return false;
  let file = path ?? null;
  if (!file) {
    const chosen = await open({ multiple: false, filters: [{ name: 'Velmar', extensions: ['vrmau', 'albumtemplate'] }] }).catch(() => null);
    if (typeof chosen !== 'string' || !chosen) return false;
    file = chosen;
  }
  const design = read ?? (await readDesign(file, 'album-template'));
  if (!design) return false;
  const chosen = await save({
    title: translateUi('New album from template — where to save'),
    defaultPath: 'album-tu-mau.album',
    filters: [{ name: 'Pagemora', extensions: ['album'] }],
  }).catch(() => null);
  if (typeof chosen !== 'string' || !chosen) return false;
  const target = chosen.endsWith('.album') ? chosen : `${chosen}.album`;

  const withPhotos = design.withPhotos && design.images.length > 0;
  let images: ImageMeta[] = [];
  const remap: Record<string, string> = {};
  if (withPhotos) {
    images = designPhotoPaths(design.images, file, !!hooks.designOfPath(file));
    const ids = images.length ? await core.path_ids({ paths: images.map((im) => im.path) }).catch(() => null) : [];
    images = images.map((im, i) => {
      const id = ids?.[i];
      if (!id || id === im.id) return im;
      remap[im.id] = id;
      return { ...im, id };
    });
  }

  await hooks.parkActive().catch(() => {});
  const project: ParsedProject = {
    size: design.size,
    bgColor: design.bgColor ?? '#ffffff',
    density: 'can',
    currentIndex: 0,
    imagePaths: [],
    spreads: withPhotos ? design.spreads : design.spreads.map(emptied),
    photoMeta: {},
    settings: design.settings,
  };
  const album = useAlbum.getState();
  album.applyProject(project);
  if (withPhotos) {
    useAlbum.getState().addImages(images);
    if (Object.keys(remap).length) useAlbum.getState().remapImageIds(remap);
  }
  const name = (target.slice(Math.max(target.lastIndexOf('/'), target.lastIndexOf('\\')) + 1) || 'album').replace(/\.album$/, '');
  await adopt(target, name, design.size);
  return true;
}
