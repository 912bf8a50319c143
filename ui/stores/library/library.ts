// The resource libraries of the web UI: the stores that hold the listed
// layouts, typography presets ("typos") and elements, the favourites, the
// image cache of element files, and the placing rules of library items.
//
// How another area fills the libraries (the library boot, the settings, Mine):
// - layouts: `useLibrary.getState().setLayouts(rows)` with the rows of
//   `scanLayoutLibrary` or of the store (Mine's own go through `setUserLayouts`);
//   `layouts` is always the user layouts followed by the pack layouts;
// - presets: the scanned rows into `useLibrary.getState().setTypos(rows)` (the
//   delete flow and the builder badge read their files there) and the same
//   rows as `rows.map(toTypoRecord)` into `useTypos.getState().setTypos(...)`,
//   which is what the canvas and the panel draw from;
// - elements: `useElements.getState().setElements(rows.map(toElementRecord))`
//   (Mine's own, ids beginning "me/", through `setUserElements`).
// How it reads them: subscribe to one field of a store (`useTypos((s) =>
// s.typos)`), or look one item up with `typoById` / `elementById`; images
// come through `loadElementImage`, `ensureElementImage` and `loadTypoImages`.
//
// Store items (ids "category/name" while the content store is on) may have to
// be fetched before their files can be read: the store client installs that
// step with `installStoreItems`; until then every item counts as on disk.
//
// The command wrappers and saved folders are in ./wrappers.ts, the ordering
// rules in ./order.ts and the delete flow in ./deleteFlow.ts.
import { create } from 'zustand';
import type { ElementLayer } from '../../model/document/types';
import { readStoredJson, STORAGE_KEYS, writeStored } from '../../platform/webStorage';
import {
  clearElementImageCache,
  fileUrl,
  forgetElementImage,
  khoTypoFull,
  readElementImage,
  readTypoDeco,
  type ElementItem,
  type LibraryItem,
  type TypoItem,
} from './wrappers';

export type { ElementItem, LibraryItem, TypoItem };

/** An element as the UI holds it; `src` once its image is loaded. */
export interface ElementRecord {
  id: string;
  category: string;
  name: string;
  ratioWH: number;
  path?: string;
  isPsd?: boolean;
  thumbPath?: string | null;
  added?: string;
  src?: string;
}

/** A typography preset as the UI holds it; `deco`, `text` and `partImgs` once loaded. */
export interface TypoRecord {
  id: string;
  category: string;
  ratioWH: number;
  texts: Array<Record<string, unknown>>;
  preview?: string;
  decoPath?: string;
  textPath?: string;
  parts?: boolean;
  base?: boolean;
  elements?: unknown;
  slots?: unknown;
  partPaths?: Record<string, string>;
  sourcePath?: string;
  /** The preset's date; null when it has none. */
  added?: string | null;
  stub?: boolean;
  deco?: string;
  text?: string;
  partImgs?: Record<string, string>;
}

// ---------------------------------------------------------------- stores

export interface LibraryState {
  packLayouts: LibraryItem[];
  userLayouts: LibraryItem[];
  /** The user layouts followed by the pack layouts. */
  layouts: LibraryItem[];
  /** The presets as scanned. */
  typos: TypoItem[];
  setLayouts(list: LibraryItem[]): void;
  setUserLayouts(list: LibraryItem[]): void;
  removeLayout(id: string): void;
  setTypos(list: TypoItem[]): void;
  removeTypo(id: string): void;
}

export const useLibrary = create<LibraryState>()((set) => ({
  packLayouts: [],
  userLayouts: [],
  layouts: [],
  typos: [],
  setLayouts: (list) => set((s) => ({ packLayouts: list, layouts: [...s.userLayouts, ...list] })),
  setUserLayouts: (list) => set((s) => ({ userLayouts: list, layouts: [...list, ...s.packLayouts] })),
  removeLayout: (id) =>
    set((s) => {
      const packLayouts = s.packLayouts.filter((l) => l.id !== id);
      const userLayouts = s.userLayouts.filter((l) => l.id !== id);
      return { packLayouts, userLayouts, layouts: [...userLayouts, ...packLayouts] };
    }),
  setTypos: (list) => set({ typos: list }),
  removeTypo: (id) => set((s) => ({ typos: s.typos.filter((t) => t.id !== id) })),
}));

export interface ElementsState {
  elements: ElementRecord[];
  /** Mine's elements (ids beginning "me/"). */
  userElements: ElementRecord[];
  setElements(list: ElementRecord[]): void;
  setUserElements(list: ElementRecord[]): void;
  removeElement(id: string): void;
  setSrc(id: string, src: string): void;
}

const isUserId = (id: string) => id.startsWith('me/');

export const useElements = create<ElementsState>()((set) => ({
  elements: [],
  userElements: [],
  setElements: (list) => set({ elements: list }),
  setUserElements: (list) => set({ userElements: list }),
  removeElement: (id) =>
    set((s) => ({ elements: s.elements.filter((e) => e.id !== id), userElements: s.userElements.filter((e) => e.id !== id) })),
  setSrc: (id, src) =>
    set((s) => {
      const field = isUserId(id) ? 'userElements' : 'elements';
      return { [field]: s[field].map((e) => (e.id === id ? { ...e, src } : e)) };
    }),
}));

export interface TyposState {
  typos: TypoRecord[];
  setTypos(list: TypoRecord[]): void;
  removeTypo(id: string): void;
  setDeco(id: string, dataUri: string): void;
  setText(id: string, dataUri: string): void;
  setPartImgs(id: string, imgs: Record<string, string>): void;
}

export const useTypos = create<TyposState>()((set) => {
  const patch = (id: string, fn: (t: TypoRecord) => TypoRecord) =>
    set((s) => ({ typos: s.typos.map((t) => (t.id === id ? fn(t) : t)) }));
  return {
    typos: [],
    setTypos: (list) => set({ typos: list }),
    removeTypo: (id) => set((s) => ({ typos: s.typos.filter((t) => t.id !== id) })),
    setDeco: (id, deco) => patch(id, (t) => ({ ...t, deco })),
    setText: (id, text) => patch(id, (t) => ({ ...t, text })),
    setPartImgs: (id, imgs) => patch(id, (t) => ({ ...t, partImgs: { ...(t.partImgs ?? {}), ...imgs } })),
  };
});

export interface FavoritesState {
  /** Most recently marked first. */
  ids: string[];
  toggle(id: string): void;
}

function storedFavorites(): string[] {
  const v = readStoredJson(STORAGE_KEYS.favorites);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

export const useFavorites = create<FavoritesState>()((set, get) => ({
  ids: storedFavorites(),
  toggle: (id) => {
    const ids = get().ids.includes(id) ? get().ids.filter((x) => x !== id) : [id, ...get().ids];
    set({ ids });
    writeStored(STORAGE_KEYS.favorites, JSON.stringify(ids));
  },
}));

// ---------------------------------------------------------------- records

const collator = new Intl.Collator();

/** The distinct categories, in the locale's order. */
export function categoriesOf(items: readonly { category: string }[]): string[] {
  return [...new Set(items.map((i) => i.category))].sort(collator.compare);
}

/** The distinct categories in order of first appearance. */
export function elementCategories(items: readonly { category: string }[]): string[] {
  return [...new Set(items.map((i) => i.category))];
}

export function toElementRecord(item: ElementItem): ElementRecord {
  const r: ElementRecord = {
    id: item.id,
    category: item.category,
    name: item.name,
    ratioWH: item.ratioWH > 0 ? item.ratioWH : 1,
    path: item.path,
    isPsd: item.isPsd,
    thumbPath: item.thumbPath ?? null,
  };
  if (item.added != null) r.added = item.added;
  return r;
}

export function toTypoRecord(item: TypoItem): TypoRecord {
  const r: TypoRecord = {
    id: item.id,
    category: item.category,
    ratioWH: item.ratioWH,
    texts: Array.isArray(item.texts) ? (item.texts as Array<Record<string, unknown>>) : [],
    preview: fileUrl(item.previewPath),
    added: item.added ?? null,
  };
  if (item.decoPath != null) r.decoPath = item.decoPath;
  if (item.textPath != null) r.textPath = item.textPath;
  if (item.parts != null) r.parts = item.parts;
  if (item.base != null) r.base = item.base;
  if (item.elements != null) r.elements = item.elements;
  if (item.slots != null) r.slots = item.slots;
  if (item.partPaths != null) r.partPaths = item.partPaths;
  if (item.sourcePath != null) r.sourcePath = item.sourcePath;
  if (item.stub === true) r.stub = true;
  return r;
}

export function elementById(id: string): ElementRecord | undefined {
  const s = useElements.getState();
  return (isUserId(id) ? s.userElements : s.elements).find((e) => e.id === id);
}

export function typoById(id: string): TypoRecord | undefined {
  return useTypos.getState().typos.find((t) => t.id === id);
}

// ---------------------------------------------------------------- store items

export type StoreKind = 'layout' | 'typo' | 'element' | 'design';
type EnsureItem = (kind: StoreKind, id: string) => Promise<boolean>;

let ensureItem: EnsureItem = async () => true;

/** The store client's step that makes a store item available on disk (true: ready). */
export function installStoreItems(ensure: EnsureItem | null): void {
  ensureItem = ensure ?? (async () => true);
}

/** Makes a store item available on disk; false when it cannot be. */
export const ensureStoreItem = (kind: StoreKind, id: string) => ensureItem(kind, id).catch(() => false);

// ---------------------------------------------------------------- element images

export const PATH_IMAGE_EVENT = 'pagemora:path-image';

const images = new Map<string, string>();

/** The image of an element file as a data: URI, or null when it cannot be read. */
export async function loadElementImage(path: string): Promise<string | null> {
  const have = images.get(path);
  if (have !== undefined) return have;
  try {
    const img = await readElementImage(path);
    images.set(path, img);
    return img;
  } catch {
    return null;
  }
}

export const cachedElementImage = (path: string): string | undefined => images.get(path);

/** Reads a file's image anew (it was edited) and tells the window when it came back. */
export async function reloadPathImage(path: string): Promise<string | null> {
  images.delete(path);
  forgetElementImage(path);
  const img = await loadElementImage(path);
  if (img && typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(PATH_IMAGE_EVENT, { detail: path }));
  return img;
}

/** Loads a library element's image into its record (fetching a store item first). */
export async function ensureElementImage(id: string): Promise<void> {
  const el = elementById(id);
  if (!el || el.src || !el.path) return;
  if (!(await ensureStoreItem('element', id))) return;
  const src = await readElementImage(el.path).catch(() => null);
  if (src) useElements.getState().setSrc(id, src);
}

export function clearElementImages(): void {
  images.clear();
  clearElementImageCache();
}

// ---------------------------------------------------------------- preset images

const pendingTypo = new Map<string, Promise<void>>();

/** Loads what a preset draws with: its decoration and baked text, or its parts. */
export function loadTypoImages(id: string): Promise<void> {
  const mode = typoById(id)?.parts ? 'parts' : 'whole';
  const key = `${mode}:${id}`;
  let p = pendingTypo.get(key);
  if (!p) {
    p = ensureTypoImages(id, mode).finally(() => pendingTypo.delete(key));
    pendingTypo.set(key, p);
  }
  return p;
}

async function ensureTypoImages(id: string, mode: 'parts' | 'whole'): Promise<void> {
  // A store stub is replaced by its full record first; the full one may have parts.
  for (;;) {
    const t = typoById(id);
    if (!t) return;
    if (!(await ensureStoreItem('typo', id))) return;
    const now = typoById(id);
    if (!now) return;
    if (now.stub) {
      const full = await khoTypoFull(id).catch(() => null);
      if (!full) return;
      const rec = { ...toTypoRecord(full), preview: now.preview };
      if (rec.stub) return; // the store has nothing fuller; never loop
      useTypos.setState((s) => ({ typos: s.typos.map((x) => (x.id === id ? rec : x)) }));
      mode = rec.parts ? 'parts' : 'whole';
      continue;
    }
    const store = useTypos.getState();
    if (mode === 'whole') {
      if (now.decoPath && !now.deco) {
        const img = await readTypoDeco(now.decoPath).catch(() => null);
        if (img) store.setDeco(id, img);
      }
      if (now.textPath && !now.text) {
        const img = await readTypoDeco(now.textPath).catch(() => null);
        if (img) store.setText(id, img);
      }
      return;
    }
    const want = Object.entries(now.partPaths ?? {}).filter(([k]) => !now.partImgs?.[k]);
    const got = await Promise.all(want.map(async ([k, p]) => [k, await readTypoDeco(p).catch(() => null)] as const));
    const loaded = Object.fromEntries(got.filter((e): e is readonly [string, string] => !!e[1]));
    if (Object.keys(loaded).length) store.setPartImgs(id, loaded);
    return;
  }
}

/**
 * Calls back once the preset can be placed: at once for a full preset (its
 * images load meanwhile), after its full record came for a store stub.
 */
export function whenTypoReady(id: string, callback: () => void): void {
  if (!typoById(id)?.stub) {
    void loadTypoImages(id);
    callback();
    return;
  }
  void loadTypoImages(id).then(() => {
    const t = typoById(id);
    if (t && !t.stub) callback();
  });
}

// ---------------------------------------------------------------- placing

/** A new element's width as a share of the stage width. */
export function elementPlaceWidth(ratioWH: number, stageAspect: number, max = 0.24, k = 0.4): number {
  const r = ratioWH > 0 ? ratioWH : 1;
  const a = stageAspect > 0 ? stageAspect : 1;
  return Math.min(max, (k * r) / a);
}

const signOf = (v: number) => (v < 0 ? -1 : 1);

/**
 * An element layer showing another element inside its old box: fitted to the
 * box keeping the new image's ratio, centred, rotation and flips kept.
 * `stageWidth` is the stage's width in stage heights (its aspect), so that
 * layer x and w are shares of that width and y a share of the height.
 */
export function fitElementToLayer(
  layer: ElementLayer,
  layerAspect: number,
  elementId: string,
  elementRatio: number,
  stageWidth: number,
): Omit<ElementLayer, 'ratioWH'> {
  const s = stageWidth > 0 ? stageWidth : 1;
  const r = layerAspect > 0 ? layerAspect : 1;
  const o = elementRatio > 0 ? elementRatio : 1;
  const sx = layer.scaleX ?? 1;
  const sy = layer.scaleY ?? 1;
  const p = layer.w * s * Math.abs(sx);
  const g = ((layer.w * s) / r) * Math.abs(sy);
  const v = Math.min(p, g * o);
  const h = v / o;
  const dx = (signOf(sx) * (p - v)) / 2;
  const dy = (signOf(sy) * (g - h)) / 2;
  const rad = ((layer.rotDeg ?? 0) * Math.PI) / 180;
  const ex = dx * Math.cos(rad) - dy * Math.sin(rad);
  const ey = dx * Math.sin(rad) + dy * Math.cos(rad);
  const { src: _src, srcPath: _srcPath, vector: _vector, ratioWH: _ratio, fromTemplate: _from, tone: _tone, ...rest } = layer;
  return {
    ...rest,
    elementId,
    x: (layer.x * s + ex) / s,
    y: layer.y + ey,
    w: v / s,
    scaleX: signOf(sx),
    scaleY: signOf(sy),
  };
}
