// Store fonts: the store's font catalogue (which file serves a font name,
// and whether it is the font itself or a stand-in), loading store files on
// demand for names no local file serves, suggestions for missing fonts, and
// the older setup whose catalogue lives in a font folder beside the layout
// library. Installs the store font provider and the exact-name check of
// the font loader when this module loads.
import { core } from '../../commands/commands';
import { translateUi } from '../../i18n';
import { khoNotice } from '../store/client';
import { ensureAlbumFonts, recheckHealthFonts, setKhoExactCheck, setKhoFontProvider } from './loading';
import { fontFileBase, normFont } from '../../model/fonts/names';
import { isRejectedStoreName, registerStoreFaces } from './registry';
import { substituteCandidates } from './resolve';
import { useFontIndex } from './store';
import type { KhoFontCatalog, KhoFontEntry, LoadedFont } from '../../model/fonts/types';

const MISSING = 'THIẾU';
const PRESENT = 'CÓ';
/** Store files loaded at the same time by one provider call. */
export const KHO_FONT_BATCH = 4;
/** How long every store load waits after the store answered "OFFLINE". */
export const KHO_OFFLINE_PAUSE_MS = 60_000;

// ---------------------------------------------------------------- the catalogue

let catalog: KhoFontCatalog | null = null;
/** Catalogue names in order, with their entries. */
let named: Array<[string, KhoFontEntry]> = [];
const ownNames = new Map<string, KhoFontEntry>();
/** Font key → entry; when two names share a key the later one wins. */
const byKey = new Map<string, KhoFontEntry>();
const lookup = new Map<string, string>();

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

function entryOf(v: unknown): KhoFontEntry | null {
  if (!isObject(v) || typeof v.file !== 'string') return null;
  const sub = isObject(v.sub) ? { kind: typeof v.sub.kind === 'string' ? v.sub.kind : undefined, why: typeof v.sub.why === 'string' ? v.sub.why : undefined } : undefined;
  return { file: v.file, status: typeof v.status === 'string' ? v.status : '', ...(sub ? { sub } : {}) };
}

/** Sets the font catalogue (or none); server records that are not entries are left out. */
export function setKhoFontCatalog(c: KhoFontCatalog | null): void {
  catalog = c;
  named = [];
  ownNames.clear();
  byKey.clear();
  lookup.clear();
  if (!c) return;
  for (const [name, v] of Object.entries(isObject(c.names) ? c.names : {})) {
    const e = entryOf(v);
    if (!e) continue;
    named.push([name, e]);
    ownNames.set(name, e);
    byKey.set(normFont(name), e);
  }
  for (const [k, f] of Object.entries(isObject(c.lookup) ? c.lookup : {})) if (typeof f === 'string') lookup.set(k, f);
}

export const khoFontCatalog = (): KhoFontCatalog | null => catalog;

const entryFor = (name: string) => ownNames.get(name) ?? byKey.get(normFont(name));

export interface KhoFile {
  file: string;
  /** False when the file only stands in for a font the store lacks. */
  exact: boolean;
}

/** The store file that serves a name, and whether it is the font itself. */
export function khoFileFor(name: string): KhoFile | null {
  if (!catalog || !name) return null;
  const e = entryFor(name);
  const file = e?.file || lookup.get(normFont(name));
  if (!file) return null;
  return { file, exact: e?.status !== MISSING };
}

/** The names the store serves, by file, in first-seen order. */
export function groupByFile(names: Iterable<string>): Map<string, Array<{ name: string; exact: boolean }>> {
  const out = new Map<string, Array<{ name: string; exact: boolean }>>();
  for (const name of names) {
    const hit = khoFileFor(name);
    if (!hit) continue;
    const group = out.get(hit.file);
    if (group) group.push({ name, exact: hit.exact });
    else out.set(hit.file, [{ name, exact: hit.exact }]);
  }
  return out;
}

/** The catalogue's name for a store file (letter case aside), unless that entry is a stand-in. */
export function khoFontNameForFile(file: string): string | null {
  const f = file.toLowerCase();
  return named.find(([, e]) => e.file.toLowerCase() === f && e.status !== MISSING)?.[0] ?? null;
}

/** The note shown for a font the store only has a stand-in for. */
export function khoFontNote(name: string): string | null {
  const e = name ? entryFor(name) : undefined;
  if (!e || e.status !== MISSING) return null;
  return translateUi("Substitute font: {file} (the original font isn't in the Velmar library)", { file: fontFileBase(e.file) });
}

export interface FontSuggestion {
  font: string;
  why: string;
}

/**
 * A replacement for a missing font: for a store stand-in, the catalogue's
 * real name of the stand-in file; otherwise the first substitute candidate
 * that `installed` accepts.
 */
export function suggestFont(name: string, installed: (font: string) => boolean): FontSuggestion | null {
  if (!name) return null;
  const key = normFont(name);
  const e = entryFor(name);
  if (e?.status === MISSING) {
    const base = fontFileBase(e.file);
    const others = named.filter(([n, o]) => o.file === e.file && o.status === PRESENT && normFont(n) !== key).map(([n]) => n);
    const font =
      others.find((n) => normFont(n) === normFont(base)) ?? others[0] ?? (lookup.get(normFont(base)) === e.file ? base : undefined);
    if (font) return { font, why: e.sub?.why ?? '' };
  }
  const found = substituteCandidates(name).find((c) => normFont(c) !== key && installed(c));
  return found ? { font: found, why: translateUi('a similar font installed on this computer') } : null;
}

// ---------------------------------------------------------------- registering and loading

/** Registers a store file's faces under the names; a face the web view refuses is never asked for again. */
export async function registerKhoFont(dataUri: string, names: ReadonlyArray<{ name: string; exact: boolean }>): Promise<void> {
  for (const name of await registerStoreFaces(dataUri, names)) console.warn(`kho font "${name}" bị từ chối (file hỏng?)`);
}

/** Files that failed for good, loads in flight, the offline pause and the older setup's folder. */
const failedFiles = new Set<string>();
const inFlight = new Map<string, Promise<LoadedFont | null>>();
let pausedUntil = 0;
let localFolder: string | null = null;
let now: () => number = () => Date.now();

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e)).replace(/^Error: /, '');

/** A font file name from a catalogue, joined to a folder only when it stays inside it. */
function joinInside(folder: string, file: string): string | null {
  if (!file || file.includes('\0') || /^[\\/]/.test(file) || /^[a-z]:/i.test(file)) return null;
  if (file.split(/[\\/]/).some((seg) => seg === '..' || seg === '')) return null;
  const sep = folder.includes('\\') ? '\\' : '/';
  return folder.replace(/[\\/]+$/, '') + sep + file;
}

async function fontDataUri(file: string): Promise<string> {
  if (localFolder === null) return core.kho_font_data({ file });
  const path = joinInside(localFolder, file);
  if (!path) throw new Error('LOCAL_FONT_MISSING');
  const [rec] = await core.load_fonts({ paths: [path] });
  if (!rec?.dataUri) throw new Error('LOCAL_FONT_MISSING');
  return rec.dataUri;
}

/** Loads one store file for its names; answers nothing when it cannot (the reason decides what happens next). */
function loadKhoFile(file: string, group: ReadonlyArray<{ name: string; exact: boolean }>): Promise<LoadedFont | null> {
  if (failedFiles.has(file) || now() < pausedUntil) return Promise.resolve(null);
  const running = inFlight.get(file);
  if (running) return running;
  const load = (async (): Promise<LoadedFont | null> => {
    try {
      const dataUri = await fontDataUri(file);
      await registerKhoFont(dataUri, group);
      return { family: group[0]!.name, dataUri, hasVietnamese: true, file };
    } catch (e) {
      const text = errorText(e);
      if (text === 'KHO_QUOTA') khoNotice(translateUi('Many fonts were downloaded today — some text uses substitute fonts until tomorrow.'));
      else if (text === 'OFFLINE') pausedUntil = now() + KHO_OFFLINE_PAUSE_MS;
      else failedFiles.add(file);
      return null;
    } finally {
      inFlight.delete(file);
    }
  })();
  inFlight.set(file, load);
  return load;
}

/** The store font provider: the files of the names, four at a time; what loaded joins the font store. */
export async function loadKhoFonts(names: readonly string[]): Promise<void> {
  if (!catalog) return;
  const groups = [...groupByFile(names)];
  const loaded: LoadedFont[] = [];
  for (let i = 0; i < groups.length; i += KHO_FONT_BATCH) {
    const batch = await Promise.all(groups.slice(i, i + KHO_FONT_BATCH).map(([file, g]) => loadKhoFile(file, g)));
    for (const f of batch) if (f) loaded.push(f);
  }
  if (loaded.length) useFontIndex.getState().addFonts(loaded);
}

/**
 * Whether the store serves a name as the font itself. A file that failed
 * for good, or a face the web view refused, does not serve it.
 */
export function khoServesExactly(name: string): boolean {
  const hit = khoFileFor(name);
  return !!hit && hit.exact && !failedFiles.has(hit.file) && !isRejectedStoreName(name);
}

setKhoFontProvider(loadKhoFonts);
setKhoExactCheck(khoServesExactly);

// ---------------------------------------------------------------- start-up

async function fetchCatalog(): Promise<void> {
  setKhoFontCatalog(await core.kho_font_catalog().catch(() => null));
}

/**
 * Store fonts at start (store mode): the catalogue, then a font sync that
 * takes a changed catalogue; with a catalogue the album's fonts load and
 * health is recomputed. `recount` (the store news check) runs last.
 */
export async function initKhoFonts(recount?: () => Promise<unknown>): Promise<void> {
  await fetchCatalog();
  try {
    const synced = await core.kho_sync({ kind: 'font' });
    if (synced?.changed || !catalog) await fetchCatalog();
  } catch {
    // the catalogue already read stays
  }
  if (catalog) {
    await ensureAlbumFonts().catch(() => {});
    await recheckHealthFonts(true).catch(() => {});
  }
  await recount?.().catch(() => {});
}

interface LocalFontRecord {
  name?: unknown;
  file?: unknown;
  status?: unknown;
  postscriptName?: unknown;
  family?: unknown;
}

/** The catalogue of the older setup, from its font list ("fonts.json") and alias list ("font-alias.json"). */
export function localFontCatalog(list: unknown, aliases: unknown): KhoFontCatalog {
  const fonts = isObject(list) && Array.isArray(list.fonts) ? (list.fonts as LocalFontRecord[]) : [];
  const alias = isObject(aliases) ? aliases : {};
  const aliasOf = (name: string) => (Object.hasOwn(alias, name) && isObject(alias[name]) ? (alias[name] as Record<string, unknown>) : null);
  const subOf = (a: Record<string, unknown>) => ({ kind: typeof a.kind === 'string' ? a.kind : undefined, why: typeof a.why === 'string' ? a.why : undefined });
  const names: Record<string, KhoFontEntry> = {};
  const keys: Record<string, string> = {};
  const addKey = (v: unknown, file: string) => {
    if (typeof v !== 'string' || !v) return;
    const k = normFont(v);
    if (!Object.hasOwn(keys, k)) keys[k] = file;
  };
  for (const f of fonts) {
    if (!isObject(f) || typeof f.name !== 'string') continue;
    const a = aliasOf(f.name);
    const file = typeof f.file === 'string' && f.file ? f.file : typeof a?.file === 'string' ? a.file : '';
    if (!file) continue;
    const status = typeof f.status === 'string' && f.status ? f.status : a ? MISSING : PRESENT;
    names[f.name] = { file, status, ...(a ? { sub: subOf(a) } : {}) };
    addKey(f.name, file);
    addKey(f.postscriptName, file);
    addKey(f.family, file);
  }
  for (const [name, v] of Object.entries(alias)) {
    if (!isObject(v) || typeof v.file !== 'string' || !v.file || Object.hasOwn(names, name)) continue;
    names[name] = { file: v.file, status: MISSING, sub: subOf(v) };
  }
  return { version: 'local', names, lookup: keys, files: [] };
}

async function readJson(path: string): Promise<unknown> {
  return JSON.parse(await core.read_layout_json({ path }));
}

/**
 * The older setup: a "font" folder beside the layout library holding the
 * font list and its aliases. Answers whether it is in use now.
 */
export async function initLocalFonts(layoutFolder: string | null | undefined): Promise<boolean> {
  if (!layoutFolder) return false;
  const sep = layoutFolder.includes('\\') ? '\\' : '/';
  const trimmed = layoutFolder.replace(/[\\/]+$/, '');
  const cut = trimmed.lastIndexOf(sep);
  const parent = cut >= 0 ? trimmed.slice(0, cut) : trimmed;
  if (!parent) return false;
  const folder = parent + sep + 'font';
  let list: unknown;
  try {
    list = await readJson(folder + sep + 'fonts.json');
  } catch {
    return false;
  }
  const aliases = await readJson(folder + sep + 'font-alias.json').catch(() => null);
  localFolder = folder;
  setKhoFontCatalog(localFontCatalog(list, aliases));
  await ensureAlbumFonts().catch(() => {});
  await recheckHealthFonts(true).catch(() => {});
  return true;
}

/** Forgets the catalogue and the loader's state; `clock` replaces the time source (tests). */
export function resetKhoFonts(clock?: () => number): void {
  setKhoFontCatalog(null);
  failedFiles.clear();
  inFlight.clear();
  pausedUntil = 0;
  localFolder = null;
  now = clock ?? (() => Date.now());
}
