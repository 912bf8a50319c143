// Mine: the designer's own library, one folder with fixed sub-folders for
// page layouts by album shape and page type, typography presets and
// elements. Loading it into the library stores, importing files and
// Photoshop templates into it, saving the current page, a selection of
// layers or one element into it, placing its items, and deleting into its
// own pending-deletion folder.
import { create } from 'zustand';
import { useAlbum, type AlbumState } from '../album/albumStore';
import { kindOf, layerId, selectedKeysIn } from '../../model/document/layerKey';
import { currentOrderOf, peekClipboard, setClipboardData, stageAspectOf } from '../../model/document/model';
import type { Spread } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { fileToBase64 } from '../import/importClient';
import { open } from '../../platform/bridge';
import { core } from '../../commands/commands';
import { BLANK_TEMPLATE, getTemplate } from '../../model/templates/model';
import { isSinglePageSize, isSocialSize, parseSizeCm } from '../../model/templates/sizes';
import { saveDesign } from './designs';
import { elementById, ensureElementImage, toElementRecord, useElements, useLibrary, type ElementRecord } from './library';
import {
  baseNameOf,
  cleanName,
  joinFolder,
  mineSubLabel as subLabel,
  nextNumberedName,
  numberedBase,
  slugOf,
  stemOf,
  uniqueName,
} from './names';
import { libraryServices, registerLayoutFromFile } from './services';
import {
  deletePackItem,
  pickFolder,
  readDesignFile,
  saveUserRoot,
  scanDesignLibrary,
  scanElementFolder,
  scanLayoutLibrary,
  userRoot,
  writeDesignFile,
  type DesignItem,
  type LibraryItem,
} from './wrappers';

export { userRoot };

export const LAYOUT_SUBS = ['layout-25x35', 'layout-30x30', 'cover-25x35', 'cover-30x30', 'psc', 'social'] as const;
export const USER_SUBS = [...LAYOUT_SUBS, 'typo', 'element'] as const;
export type LayoutSub = (typeof LAYOUT_SUBS)[number];

export { LIB_FILE_DROP } from '../../platform/fileDrop';

const FALLBACK_NAME = 'tai-nguyen';

export interface DesignListState {
  items: DesignItem[];
  setItems(items: DesignItem[]): void;
}
const designList = () => create<DesignListState>()((set) => ({ items: [], setItems: (items) => set({ items }) }));
export const useUserTypos = designList();
export const useUserPages = designList();

const tr = (text: string, values?: Record<string, unknown>) => translateUi(text, values);
export const mineSubLabel = (sub: string) => subLabel(sub, tr);
const alertUser = (text: string) => window.alert(text);

// ---------------------------------------------------------------- the folder

/** Asks for the Mine folder; true when one was picked, stored and loaded. */
export async function chooseUserRoot(): Promise<boolean> {
  const folder = await pickFolder();
  if (!folder) return false;
  saveUserRoot(folder);
  await loadUserLibrary();
  return true;
}

async function ensureRoot(): Promise<string | null> {
  const have = userRoot();
  if (have) return have;
  return (await chooseUserRoot()) ? userRoot() : null;
}

const sub = (root: string, name: string) => joinFolder(root, name);

/** Fills the stores from the Mine folder (empties them without one). */
export async function loadUserLibrary(): Promise<void> {
  const root = userRoot();
  if (!root) {
    useLibrary.getState().setUserLayouts([]);
    useElements.getState().setUserElements([]);
    useUserTypos.getState().setItems([]);
    useUserPages.getState().setItems([]);
    return;
  }
  const layouts: LibraryItem[] = [];
  for (const s of LAYOUT_SUBS) for (const l of await scanLayoutLibrary(sub(root, s)).catch(() => [])) layouts.push({ ...l, id: `me/${l.id}` });
  useLibrary.getState().setUserLayouts(layouts);
  await Promise.all(layouts.map((l) => registerLayoutFromFile(l)));

  const elements = await scanElementFolder(sub(root, 'element'), 'me/').catch(() => []);
  useElements.getState().setUserElements(elements.map(toElementRecord));

  const typos = await scanDesignLibrary(sub(root, 'typo')).catch(() => [] as DesignItem[]);
  useUserTypos.getState().setItems(typos.filter((d) => d.kind === 'typo'));

  const pages: DesignItem[] = [];
  for (const s of LAYOUT_SUBS) pages.push(...(await scanDesignLibrary(sub(root, s)).catch(() => [] as DesignItem[])));
  useUserPages.getState().setItems(pages.filter((d) => d.kind === 'page'));
}

// ---------------------------------------------------------------- imports

const lowerNames = (list: readonly { path?: string }[]) =>
  new Set(list.map((e) => (e.path ? baseNameOf(e.path).toLowerCase() : '')).filter(Boolean));

/** A file name not yet used among `taken` (lower-case names): "a (2).png", … */
function freeFile(name: string, taken: Set<string>): string {
  const dot = name.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  let c = name;
  for (let n = 2; taken.has(c.toLowerCase()); n++) c = `${stem} (${n})${ext}`;
  taken.add(c.toLowerCase());
  return c;
}

/** Copies chosen PNG and PSD files into Mine's elements; the number of files chosen. */
export async function importUserElements(): Promise<number> {
  const root = await ensureRoot();
  if (!root) return 0;
  const chosen = await open({ multiple: true, filters: [{ name: 'PNG / PSD', extensions: ['png', 'psd', 'psb', 'webp', 'svg'] }] });
  if (!chosen || !chosen.length) return 0;
  const dir = sub(root, 'element');
  // Never over an element already there: a taken name gets a number.
  const taken = lowerNames(useElements.getState().userElements);
  const pairs = chosen.map((p) => [p, joinFolder(dir, freeFile(baseNameOf(p), taken))] as [string, string]);
  await core.copy_files({ pairs }).catch(() => undefined);
  await loadUserLibrary();
  return chosen.length;
}

/** Writes dropped PNG files into Mine's elements; the others are reported as skipped. */
export async function importDroppedElements(files: readonly File[]): Promise<{ ok: number; skipped: string[] }> {
  const pngs = files.filter((f) => f.type === 'image/png' || /\.png$/i.test(f.name));
  const skipped = files.filter((f) => !pngs.includes(f)).map((f) => f.name);
  const root = pngs.length ? userRoot() : null;
  if (!root) return { ok: 0, skipped };
  const taken = new Set(useElements.getState().userElements.map((e) => (e.path ? stemOf(baseNameOf(e.path)) : e.name).toLowerCase()));
  let ok = 0;
  for (const f of pngs) {
    const name = uniqueName(cleanName(stemOf(f.name), FALLBACK_NAME), taken);
    taken.add(name.toLowerCase());
    try {
      await core.write_user_element({ dir: sub(root, 'element'), name: `${name}.png`, b64: await fileToBase64(f) });
      ok++;
    } catch {
      skipped.push(f.name);
    }
  }
  if (ok) await loadUserLibrary();
  return { ok, skipped };
}

/**
 * Copies dropped PNG files, known by their paths (the shell records the
 * paths of a drop from the file manager), into Mine's elements under free
 * names; the others are reported as skipped.
 */
export async function importDroppedElementPaths(paths: readonly string[]): Promise<{ ok: number; skipped: string[] }> {
  const pngs = paths.filter((p) => /\.png$/i.test(p));
  const skipped = paths.filter((p) => !pngs.includes(p)).map(baseNameOf);
  const root = pngs.length ? userRoot() : null;
  if (!root) return { ok: 0, skipped };
  const dir = sub(root, 'element');
  const taken = lowerNames(useElements.getState().userElements);
  const pairs = pngs.map((p) => [p, joinFolder(dir, freeFile(cleanName(baseNameOf(p), FALLBACK_NAME), taken))] as [string, string]);
  const failed = new Set(await core.copy_files({ pairs }).catch(() => pairs.map(([, to]) => to)));
  const ok = pairs.filter(([, to]) => !failed.has(to)).length;
  skipped.push(...pairs.filter(([, to]) => failed.has(to)).map(([from]) => baseNameOf(from)));
  if (ok) await loadUserLibrary();
  return { ok, skipped };
}

/** Converts chosen Photoshop templates into layouts of a Mine sub-folder. */
export async function importUserLayoutPsd(layoutSub: string): Promise<{ ok: number; errors: string[] }> {
  const root = await ensureRoot();
  if (!root) return { ok: 0, errors: [] };
  const chosen = await open({ multiple: true, filters: [{ name: 'Photoshop', extensions: ['psd', 'psb'] }] });
  if (!chosen || !chosen.length) return { ok: 0, errors: [] };
  const s = Date.now().toString(36);
  let ok = 0;
  const errors: string[] = [];
  for (const [r, psd] of chosen.entries()) {
    const base = baseNameOf(psd);
    try {
      await core.import_psd_layout({ psd, outDir: sub(root, layoutSub), id: `me-${slugOf(stemOf(base))}-${s}${r}` });
      ok++;
    } catch (e) {
      errors.push(`${base}: ${e instanceof Error ? e.message : String(e)}`);
    }
  }
  await loadUserLibrary();
  return { ok, errors };
}

const extracting = new Set<string>();

/** Puts a Mine element on the page; a Photoshop element comes in with every layer separate. */
export async function placeUserElement(row: ElementRecord): Promise<void> {
  if (row.isPsd) {
    const root = userRoot();
    if (!root || !row.path || extracting.has(row.path)) return;
    extracting.add(row.path);
    try {
      const psd = await core.psd_extract_layers({ path: row.path, outDir: joinFolder(sub(root, 'element'), '.layers') });
      useAlbum.getState().addPsdLayers(row.name, psd);
    } finally {
      extracting.delete(row.path);
    }
    return;
  }
  await ensureElementImage(row.id);
  useAlbum.getState().addElement(row.id, 0.4, 0.4);
}

/** Moves a Mine file into Mine's pending-deletion folder. */
export async function deleteUserFile(path: string): Promise<void> {
  await deletePackItem(path, userRoot()).catch(() => 0);
  await loadUserLibrary();
}

// ---------------------------------------------------------------- choices and names

type AlbumView = Pick<AlbumState, 'multiSel' | 'selectedSlot' | 'selectedText' | 'selectedTypo' | 'selectedElement'>;

/** The selected layers: the multi-selection, else the single selections in layer order. */
export function selectionKeys(s: AlbumView = useAlbum.getState()): string[] {
  if (s.multiSel.length) return [...s.multiSel];
  return selectedKeysIn(s, ['frame', 'layoutText', 'addedText', 'typo', 'element']);
}

export type MineKind = 'layout' | 'typo' | 'element';

// The Save to Mine dialog is opened from the library panel and the canvas
// menu; once saved, the library panel is asked to show the category.
export const LIBRARY_TAB_EVENT = 'pagemora:library-tab';

export interface SaveMineQuick {
  kind: MineKind;
  sub?: string;
}

export interface SaveMineState {
  open: boolean;
  quick: SaveMineQuick | null;
  show(quick?: SaveMineQuick | null): void;
  close(): void;
}

export const useSaveMine = create<SaveMineState>()((set) => ({
  open: false,
  quick: null,
  show: (quick) => set({ open: true, quick: quick ?? null }),
  close: () => set({ open: false, quick: null }),
}));

function namesInUse(kind: MineKind, layoutSub?: string): string[] {
  const named = (list: readonly { name: string; path?: string }[]) =>
    list.flatMap((x) => [x.name, ...(x.path ? [stemOf(baseNameOf(x.path))] : [])]);
  if (kind === 'typo') return named(useUserTypos.getState().items);
  if (kind === 'element') return named(useElements.getState().userElements);
  const inSub = (path: string) => path.replace(/\\/g, '/').toLowerCase().includes(`/${(layoutSub ?? defaultLayoutSub()).toLowerCase()}/`);
  return [
    ...named(useUserPages.getState().items.filter((p) => inSub(p.path))),
    ...named(useLibrary.getState().userLayouts.filter((l) => inSub(l.jsonPath)).map((l) => ({ name: l.name, path: l.jsonPath }))),
  ];
}

/** The start of a suggested name for a kind (and layout sub-folder). */
export function minePrefix(kind: MineKind, layoutSub?: string): string {
  if (kind === 'typo') return 'Typo';
  if (kind === 'element') return 'Element';
  const s = layoutSub ?? defaultLayoutSub();
  if (s === 'psc') return tr('Reportage');
  if (s === 'social') return tr('Social media');
  return s.startsWith('cover') ? 'Cover' : 'Layout';
}

export function suggestMineName(kind: MineKind, layoutSub?: string): string {
  const s = kind === 'layout' ? (layoutSub ?? defaultLayoutSub()) : undefined;
  return nextNumberedName(minePrefix(kind, s), namesInUse(kind, s));
}

/** The layout sub-folder a spread goes to: its shape by the album size, cover or not. */
export function defaultLayoutSub(index?: number): LayoutSub {
  const s = useAlbum.getState();
  const spread = s.spreads[index ?? s.currentIndex];
  let shape: '25x35' | '30x30';
  if (s.size === '30x30') shape = '30x30';
  else if (!s.size || s.size === '25x35') shape = '25x35';
  else {
    const cm = parseSizeCm(s.size);
    shape = cm && cm.h > 0 && Math.abs(cm.w / cm.h - 1) < 0.15 ? '30x30' : '25x35';
  }
  return `${spread?.isCover ? 'cover' : 'layout'}-${shape}` as LayoutSub;
}

export function mineChoices(): { kind: MineKind; canTypo: boolean; canElement: boolean; name: string } {
  const keys = selectionKeys();
  const element = keys.length === 1 && kindOf(keys[0]!) === 'element';
  const kind: MineKind = element ? 'element' : keys.length ? 'typo' : 'layout';
  const s = useAlbum.getState();
  const layerName = element ? s.spreads[s.currentIndex]?.layerNames?.[keys[0]!] : undefined;
  return { kind, canTypo: keys.length > 0, canElement: element, name: layerName || suggestMineName(kind) };
}

/** A spread with something designed on it. */
export const isDesignedSpread = (s: Spread) =>
  !!s.templateId ||
  Object.keys(s.slotRects ?? {}).length > 0 ||
  (s.elements?.length ?? 0) > 0 ||
  s.addedTexts.length > 0 ||
  (s.typos?.length ?? 0) > 0;

export const designedPageCount = () => useAlbum.getState().spreads.filter(isDesignedSpread).length;

const pageKindOf = (s: Spread) => {
  const k = (s as Spread & { pageKind?: unknown }).pageKind ?? s.extra?.pageKind;
  return typeof k === 'string' ? k : undefined;
};
const isReportage = (s: Spread) => pageKindOf(s) === 'psc' || /^(me\/)?psc\//i.test(s.templateId ?? '');

/** Where "all pages" go by default: social and reportage albums to their own folder, others split by page type. */
export function allPagesDefault(): 'auto' | 'psc' | 'social' {
  const s = useAlbum.getState();
  if (isSocialSize(s.size)) return 'social';
  const inner = s.spreads.filter((x) => isDesignedSpread(x) && !x.isCover);
  return inner.length && inner.filter(isReportage).length > inner.length / 2 ? 'psc' : 'auto';
}

export const allPagesTarget = (index: number, target?: string) => target ?? defaultLayoutSub(index);

// ---------------------------------------------------------------- saving

/** Saves every designed page as its own page template; the number saved. */
export async function saveAllPagesToMine(name: string, progress?: (done: number, total: number) => void, target?: string): Promise<number> {
  const root = await ensureRoot();
  if (!root) return 0;
  const spreads = useAlbum.getState().spreads;
  const indices = spreads.map((s, i) => (isDesignedSpread(s) ? i : -1)).filter((i) => i >= 0);
  const base = numberedBase(name);
  const perFolder =
    /^(layout|cover)$/i.test(base) || LAYOUT_SUBS.some((s) => minePrefix('layout', s).toLowerCase() === base.toLowerCase());
  const given = new Map<string, string[]>();
  let count = 0;
  for (const i of indices) {
    const s = allPagesTarget(i, target);
    const mine = given.get(s) ?? [];
    const pageName = nextNumberedName(perFolder ? minePrefix('layout', s) : base, [...namesInUse('layout', s), ...mine], 2);
    mine.push(pageName);
    given.set(s, mine);
    const path = await saveDesign({ name: pageName, scope: 'page', withPhotos: false, coverIndex: i, dir: sub(root, s) }).catch(() => null);
    if (path) count++;
    progress?.(count, indices.length);
  }
  await loadUserLibrary();
  return count;
}

/** Saves the current page, the selected layers or one element into Mine; where it went, or null. */
export async function saveToMine(kind: MineKind, name: string, layoutSub?: string): Promise<string | null> {
  const album = useAlbum.getState();
  const spread = album.spreads[album.currentIndex];
  if (!spread) return null;
  const root = await ensureRoot();
  if (!root) return null;

  if (kind === 'layout') {
    const s = layoutSub ?? defaultLayoutSub();
    const path = await saveDesign({ name, scope: 'page', withPhotos: false, coverIndex: album.currentIndex, dir: sub(root, s) });
    if (!path) return null;
    await loadUserLibrary();
    return `${tr('Mine')} › ${mineSubLabel(s)}`;
  }

  const keys = selectionKeys(album);
  if (!keys.length) {
    alertUser(tr('Select one or more layers first.'));
    return null;
  }

  if (kind === 'element') {
    if (keys.length !== 1 || kindOf(keys[0]!) !== 'element') {
      alertUser(tr('Select exactly one element to save it as an element.'));
      return null;
    }
    const id = layerId(keys[0]!);
    const layer = spread.elements?.find((e) => e.id === id);
    if (!layer) return null;
    const taken = new Set(useElements.getState().userElements.map((e) => (e.path ? stemOf(baseNameOf(e.path)) : e.name).toLowerCase()));
    const file = uniqueName(cleanName(name, FALLBACK_NAME), taken);
    const dir = sub(root, 'element');
    const lib = layer.elementId ? elementById(layer.elementId) : undefined;
    if (layer.src?.startsWith('data:')) {
      await core.write_user_element({ dir, name: `${file}.png`, b64: layer.src.slice(layer.src.indexOf(',') + 1) });
    } else if (layer.srcPath) {
      await core.copy_files({ pairs: [[layer.srcPath, joinFolder(dir, `${file}.png`)]] });
    } else if (lib?.path) {
      const ext = /\.[^./\\]+$/.exec(lib.path)?.[0] ?? '.png';
      await core.copy_files({ pairs: [[lib.path, joinFolder(dir, file + ext)]] });
    } else return null;
    await loadUserLibrary();
    return tr('Mine › Element');
  }

  const before = peekClipboard();
  album.copySelection();
  const clip = peekClipboard();
  setClipboardData(before);
  const items = clip?.kind === 'objects' && Array.isArray(clip.items) ? (clip.items as Array<Record<string, unknown>>) : [];
  if (!items.length) {
    alertUser(tr("These layers can't be saved."));
    return null;
  }
  const cleanItems = items.map((it) => {
    if (it.kind !== 'slot') return it;
    const { transform: _t, ...rest } = it;
    return { ...rest, imageId: '' };
  });
  const clean = cleanName(name, FALLBACK_NAME);
  const json = JSON.stringify({
    version: 1,
    kind: 'typo',
    name: clean,
    stageAspect: stageAspectOf(spread, album.size),
    clip: { kind: 'objects', fromSpreadId: null, items: cleanItems },
  });
  const preview = await typoPreview(spread, keys).catch(() => null);
  await writeDesignFile(sub(root, 'typo'), clean, 'typo', json, preview);
  await loadUserLibrary();
  return tr('Mine › Typo');
}

// ---------------------------------------------------------------- typo preview

/** The box of the pixels that differ by more than 24 (sum over R, G, B) between two images, or null. */
export function diffBox(a: ArrayLike<number>, b: ArrayLike<number>, w: number, h: number): { x0: number; y0: number; x1: number; y1: number } | null {
  let x0 = w;
  let y0 = h;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      if (Math.abs(a[i]! - b[i]!) + Math.abs(a[i + 1]! - b[i + 1]!) + Math.abs(a[i + 2]! - b[i + 2]!) > 24) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  return x1 < 0 ? null : { x0, y0, x1, y1 };
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image'));
    img.src = src;
  });
}

function pixelsOf(img: HTMLImageElement): { data: Uint8ClampedArray; canvas: HTMLCanvasElement } {
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const g = canvas.getContext('2d')!;
  g.drawImage(img, 0, 0);
  return { data: g.getImageData(0, 0, canvas.width, canvas.height).data, canvas };
}

/** The selected layers cut out of the spread as a JPEG (base64), or null when they draw nothing. */
async function typoPreview(spread: Spread, selected: string[]): Promise<string | null> {
  const album = useAlbum.getState();
  const services = libraryServices();
  const layout = getTemplate(spread.templateId) ?? BLANK_TEMPLATE;
  await services.ensureSpreadFonts(spread, layout).catch(() => undefined);
  const all = currentOrderOf(spread);
  const keep = new Set(selected);
  const options = {
    images: album.images,
    bgColor: album.bgColor,
    pageCm: parseSizeCm(album.size),
    singlePage: isSinglePageSize(album.size),
    targetW: 1000,
    borderPt: album.settings.borderPt,
    borderColor: album.settings.borderColor,
  };
  const [ra, rb] = [
    await services.renderSpreadImage({ ...spread, hidden: all }, options),
    await services.renderSpreadImage({ ...spread, hidden: all.filter((k) => !keep.has(k)) }, options),
  ];
  const [ia, ib] = [await loadImage(ra.dataUrl), await loadImage(rb.dataUrl)];
  const A = pixelsOf(ia);
  const B = pixelsOf(ib);
  const w = Math.min(A.canvas.width, B.canvas.width);
  const h = Math.min(A.canvas.height, B.canvas.height);
  if (A.canvas.width !== B.canvas.width || A.canvas.height !== B.canvas.height) return null;
  const box = diffBox(A.data, B.data, w, h);
  if (!box) return null;
  const pad = Math.round(Math.max(w, h) * 0.02);
  const x0 = Math.max(0, box.x0 - pad);
  const y0 = Math.max(0, box.y0 - pad);
  const x1 = Math.min(w, box.x1 + 1 + pad);
  const y1 = Math.min(h, box.y1 + 1 + pad);
  const out = document.createElement('canvas');
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.getContext('2d')!.drawImage(B.canvas, x0, y0, out.width, out.height, 0, 0, out.width, out.height);
  const url = out.toDataURL('image/jpeg', 0.9);
  return url.slice(url.indexOf(',') + 1);
}

// ---------------------------------------------------------------- placing a saved typo

/** Pastes a saved Mine typo onto the current page. */
export async function insertUserTypo(row: DesignItem): Promise<void> {
  let doc: { kind?: unknown; clip?: unknown };
  try {
    doc = JSON.parse(await readDesignFile(row.path));
  } catch (e) {
    alertUser(e instanceof Error ? e.message : String(e));
    return;
  }
  if (!doc || doc.kind !== 'typo' || !doc.clip || typeof doc.clip !== 'object') {
    alertUser(tr('This file is not a typo.'));
    return;
  }
  const before = peekClipboard();
  setClipboardData({ ...(doc.clip as Record<string, unknown>), fromSpreadId: null });
  useAlbum.getState().pasteSelection();
  setClipboardData(before);
}
