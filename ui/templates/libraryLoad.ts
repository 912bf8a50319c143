// Library and store layouts loaded when they are first previewed, applied or
// used by the album: the list entry becomes a registered layout record, its
// file names (frame masks, element images, text images, text bands, baked
// background and foreground) become image data the web view can draw, its
// fonts start loading, and at most 16 loaded layouts are kept hydrated.
//
// Nothing here throws to its caller: a failed load answers nothing and is
// remembered (`templateLoadFailed`); a part that cannot be read stays empty.
import { useAlbum } from '../stores/album/albumStore';
import { ensureTemplateFonts } from '../stores/fonts/loading';
import { ensureStoreItem, useLibrary, type LibraryItem } from '../stores/library/library';
import { isCoverCategory } from '../stores/library/services';
import { readLayoutBgPath, readLayoutFgPath, readLayoutJsonFull, readLayoutSibling } from '../stores/library/wrappers';
import { getTemplate, libraryTemplate, registerLibraryTemplate, templateFromJson, templateSizeOfCategory } from '../model/templates/model';
import { plainComponent } from '../model/templates/safePaths';
import type { LayoutFile, Template, TemplateElement } from '../model/templates/types';

export const HYDRATED_BOUND = 16;

export const isCoverCat = isCoverCategory;

const failed = new Set<string>();
const fontLoads = new Map<string, Promise<void>>();
const fontsReady = new Set<string>();
const originalElements = new Map<string, TemplateElement[]>();
const generation = new Map<string, number>();
let recent: string[] = [];
const pending = new Map<string, Promise<Template | undefined>>();

/** Whether a mask image is blank: no pixel with alpha above 16 at 24 × 24 (an undecodable one is). */
export type MaskProbe = (dataUrl: string) => Promise<boolean>;

async function maskIsBlank(url: string): Promise<boolean> {
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } catch {
    return true;
  }
  const c = document.createElement('canvas');
  c.width = 24;
  c.height = 24;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  if (!ctx) return false;
  try {
    ctx.drawImage(img, 0, 0, 24, 24);
    const d = ctx.getImageData(0, 0, 24, 24).data;
    for (let i = 3; i < d.length; i += 4) if (d[i]! > 16) return false;
    return true;
  } catch {
    // A canvas that cannot be read keeps the mask.
    return false;
  }
}

let probeMask: MaskProbe = maskIsBlank;

/** Test seam: how masks are told blank. */
export function setMaskProbe(p: MaskProbe | null): void {
  probeMask = p ?? maskIsBlank;
}

export const hydrateKey = (id: string): string => `${id}@${generation.get(id) ?? 0}`;
export const templateLoadFailed = (id: string): boolean => failed.has(id);
export const templateFontsReady = (id: string): boolean => fontsReady.has(id);
export const templateFontsTracked = (id: string): boolean => fontLoads.has(id);
/** Settles when the layout's fonts are loaded; at once for a layout never tracked. */
export const whenTemplateFonts = (id: string): Promise<void> => fontLoads.get(id) ?? Promise.resolve();

/** A store layout: an id with a category that is not the user's own. */
const isStoreId = (id: string) => id.includes('/') && !id.startsWith('me/');

/** The layout file's name without ".json": the base of its companion images. */
function baseOf(jsonPath: string): string {
  const name = jsonPath.slice(Math.max(jsonPath.lastIndexOf('/'), jsonPath.lastIndexOf('\\')) + 1);
  return name.replace(/\.json$/i, '');
}

/** An image beside the layout file, by a name taken from the file: refused unless it is one plain name. */
function sibling(jsonPath: string, name: unknown): Promise<string | null> {
  if (!plainComponent(name)) return Promise.resolve(null);
  return readLayoutSibling(jsonPath, name).catch(() => null);
}

const quiet = <T>(p: Promise<T>): Promise<T | null> => p.catch(() => null);

async function readLayoutFile(jsonPath: string): Promise<LayoutFile | null> {
  const text = await quiet(readLayoutJsonFull(jsonPath));
  if (text === null) return null;
  try {
    const doc: unknown = JSON.parse(text);
    return doc && typeof doc === 'object' && !Array.isArray(doc) ? (doc as LayoutFile) : null;
  } catch {
    return null;
  }
}

const recordOf = (entry: LibraryItem, doc: LayoutFile, bg?: string, fg?: string) =>
  templateFromJson(entry.id, entry.name, doc, isCoverCat(entry.category) ? 'cover' : 'spread', bg, templateSizeOfCategory(entry.category), fg);

// ---------------------------------------------------------------- hydration

/** Registers a changed record, unless another load replaced it meanwhile with something else of its own. */
const put = (t: Template) => registerLibraryTemplate(t);

async function hydrate(start: Template, jsonPath: string): Promise<Template> {
  let t = start;
  const base = baseOf(jsonPath);

  // 1. Frame masks; a mask that is blank is no mask.
  if (t.slots.some((s) => s.mask && !s.maskUrl)) {
    const slots = await Promise.all(
      t.slots.map(async (s) => {
        if (!s.mask || s.maskUrl) return s;
        const url = await sibling(jsonPath, s.mask);
        if (!url) return s;
        if (await probeMask(url)) {
          const { mask: _m, maskUrl: _u, ...rest } = s;
          return rest as typeof s;
        }
        return { ...s, maskUrl: url };
      }),
    );
    t = put({ ...t, slots });
  }

  // 2. Element images; an element whose image cannot be read is left out.
  const els = t.elements ?? [];
  if (els.some((e) => !e.src.startsWith('data:'))) {
    if (!originalElements.has(t.id)) originalElements.set(t.id, els);
    const read = await Promise.all(
      els.map(async (e) => {
        if (e.src.startsWith('data:')) return e;
        const src = await sibling(jsonPath, e.src);
        return src ? { ...e, src } : null;
      }),
    );
    const kept = read.filter((e): e is TemplateElement => !!e);
    const { elements: _e, ...rest } = t;
    t = put(kept.length ? { ...rest, elements: kept } : rest);
  }

  // 3. Text images "{base}.t{n}.png".
  t = await withTextImages(t, jsonPath, base);

  // 4. Text bands, when the layout has texts and neither band.
  if (t.texts?.length && !t.textBg && !t.textFg) {
    const [textBg, textFg] = await Promise.all([sibling(jsonPath, `${base}.text-bg.png`), sibling(jsonPath, `${base}.text-fg.png`)]);
    if (textBg || textFg) {
      const next = { ...t };
      if (textBg) next.textBg = textBg;
      if (textFg) next.textFg = textFg;
      t = put(next);
    }
  }

  // 5. Tried once.
  return put({ ...t, bakedTried: true });
}

async function withTextImages(t: Template, jsonPath: string, base = baseOf(jsonPath)): Promise<Template> {
  const texts = t.texts ?? [];
  if (!texts.some((x) => x.img && !x.imgSrc)) return t;
  const next = await Promise.all(
    texts.map(async (x, i) => {
      if (!x.img || x.imgSrc) return x;
      const src = await sibling(jsonPath, `${base}.t${i}.png`);
      return src ? { ...x, imgSrc: src } : x;
    }),
  );
  return put({ ...t, texts: next });
}

function startFonts(t: Template): void {
  if (fontLoads.has(t.id)) return;
  const id = t.id;
  const p = ensureTemplateFonts(t)
    .catch(() => {})
    .then(() => {
      fontsReady.add(id);
    });
  fontLoads.set(id, p);
}

// ---------------------------------------------------------------- the bound

/** Ids the album shows: its spreads' layouts and the layout previewed. */
function idsInUse(): Set<string> {
  const s = useAlbum.getState();
  const ids = new Set(s.spreads.map((sp) => sp.templateId).filter(Boolean));
  if (s.previewTemplateId) ids.add(s.previewTemplateId);
  return ids;
}

/** The record with what hydration added taken out again, so that the next ensure loads it anew. */
function release(id: string): void {
  const t = libraryTemplate(id);
  if (!t) return;
  generation.set(id, (generation.get(id) ?? 0) + 1);
  const { bg: _bg, fg: _fg, textBg: _tb, textFg: _tf, bakedTried: _b, ...rest } = t;
  const out: Template = {
    ...rest,
    slots: t.slots.map((s) => {
      const { maskUrl: _m, ...plain } = s;
      return plain as typeof s;
    }),
  };
  if (t.texts)
    out.texts = t.texts.map((x) => {
      const { imgSrc: _i, ...plain } = x;
      return plain as typeof x;
    });
  const original = originalElements.get(id);
  if (original) {
    out.elements = original;
    originalElements.delete(id);
  }
  registerLibraryTemplate(out);
}

function touch(id: string): void {
  recent = [...recent.filter((x) => x !== id), id];
  if (recent.length <= HYDRATED_BOUND) return;
  const keep = idsInUse();
  keep.add(id);
  const kept: string[] = [];
  let excess = recent.length - HYDRATED_BOUND;
  for (const r of recent) {
    if (excess > 0 && !keep.has(r)) {
      release(r);
      excess--;
    } else kept.push(r);
  }
  recent = kept;
}

// ---------------------------------------------------------------- ensuring

async function load(entry: LibraryItem): Promise<Template | undefined> {
  if (isStoreId(entry.id) && !(await ensureStoreItem('layout', entry.id))) return undefined;
  let rec = libraryTemplate(entry.id);
  if (rec?.stub) {
    const doc = await readLayoutFile(entry.jsonPath);
    if (!doc || doc.stub === true) return undefined;
    rec = registerLibraryTemplate(recordOf(entry, doc, rec.bg, rec.fg));
  }
  const baked = !!(entry.bgPath || entry.fgPath);
  if (rec && (rec.bg || !baked)) return hydrate(rec, entry.jsonPath);
  if (rec) {
    const [bg, fg] = await Promise.all([
      entry.bgPath ? quiet(readLayoutBgPath(entry.bgPath)) : null,
      entry.fgPath ? quiet(readLayoutFgPath(entry.fgPath)) : null,
    ]);
    const next = { ...rec };
    if (bg) next.bg = bg;
    if (fg) next.fg = fg;
    return hydrate(registerLibraryTemplate(next), entry.jsonPath);
  }
  const [doc, bg, fg] = await Promise.all([
    readLayoutFile(entry.jsonPath),
    entry.bgPath ? quiet(readLayoutBgPath(entry.bgPath)) : null,
    entry.fgPath ? quiet(readLayoutFgPath(entry.fgPath)) : null,
  ]);
  if (!doc || doc.stub === true) return undefined;
  return hydrate(registerLibraryTemplate(recordOf(entry, doc, bg ?? undefined, fg ?? undefined)), entry.jsonPath);
}

/** A library entry as a registered, hydrated layout with its fonts loading; nothing when it cannot be loaded. */
export function ensureLibraryTemplate(entry: LibraryItem): Promise<Template | undefined> {
  const running = pending.get(entry.id);
  if (running) return running;
  const p = load(entry)
    .catch(() => undefined)
    .then((t) => {
      pending.delete(entry.id);
      if (!t) {
        failed.add(entry.id);
        return undefined;
      }
      failed.delete(entry.id);
      startFonts(t);
      touch(entry.id);
      return libraryTemplate(entry.id) ?? t;
    });
  pending.set(entry.id, p);
  return p;
}

const entryOf = (id: string) => useLibrary.getState().layouts.find((l) => l.id === id);

/** The layout with its text images, when it has text image boxes still empty and the library lists it. */
export async function ensureTemplateTextParts(layout: Template): Promise<Template> {
  if (!(layout.texts ?? []).some((x) => x.img && !x.imgSrc)) return layout;
  const entry = entryOf(layout.id);
  if (!entry) return layout;
  return withTextImages(layout, entry.jsonPath).catch(() => layout);
}

/** A layout an album refers to, loaded when the library lists it. */
export async function loadTemplateById(id: string): Promise<Template | undefined> {
  const entry = entryOf(id);
  if (entry) await ensureLibraryTemplate(entry);
  const t = getTemplate(id);
  if (!t) return undefined;
  return ensureTemplateTextParts(t).catch(() => t);
}

/** Test helper: forgets every load, font and hydration record. */
export function resetLibraryLoadForTests(): void {
  failed.clear();
  fontLoads.clear();
  fontsReady.clear();
  originalElements.clear();
  generation.clear();
  pending.clear();
  recent = [];
  probeMask = maskIsBlank;
}
