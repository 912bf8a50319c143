// The store client of the web UI: the store-mode flag, the store's design
// templates and featured ranks, making store items available before they
// are used (one, several with a progress label, a design's presets and
// elements, background warming, the layouts of the open album), and the
// one transient notice that store failures show.
import { create } from 'zustand';
import { useAlbum } from '../album/albumStore';
import { ensureAlbumFonts } from '../fonts/loading';
import { translateUi } from '../../i18n';
import { installStoreItems, useLibrary, useTypos } from '../library/library';
import { libraryServices } from '../library/services';
import { trashRootOf } from '../library/wrappers';
import { core, type FeaturedByKind, type KhoDesign, type KhoFail } from '../../commands/commands';
import { khoEnsure, khoFeatured, khoScanDesigns } from './kho';

export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The error code of a failure's text, without a leading "Error:" and the blanks after it. */
export const failureCode = (e: unknown): string => errorText(e).replace(/^Error:\s*/, '');

// ---------------------------------------------------------------- store mode

let enabled = false;

/** True once the boot found the store's local state; fixed for the run. */
export const khoEnabled = (): boolean => enabled;

/** Set by the library boot only. */
export function setKhoEnabled(flag: boolean): void {
  enabled = flag;
}

/** A store item id ("category/name") while store mode is on; "me/" ids are the user's own. */
export function isKhoId(id: string | null | undefined): boolean {
  return enabled && !!id && !id.startsWith('me/') && id.includes('/');
}

const distinctKhoIds = (ids: Iterable<string | null | undefined>): string[] => {
  const out = new Set<string>();
  for (const id of ids) if (id && isKhoId(id)) out.add(id);
  return [...out];
};

// ---------------------------------------------------------------- stores

export interface KhoDesignsState {
  items: KhoDesign[];
  setItems(items: KhoDesign[]): void;
}
export const useKhoDesigns = create<KhoDesignsState>()((set) => ({ items: [], setItems: (items) => set({ items }) }));

export interface KhoFeaturedState {
  byKind: FeaturedByKind;
  set(byKind: FeaturedByKind): void;
}
export const useKhoFeatured = create<KhoFeaturedState>()((set) => ({ byKind: {}, set: (byKind) => set({ byKind }) }));

/** The featured rank of an item (1 = first), if it has one. */
export function featuredRank(byKind: FeaturedByKind, kind: string, id: string): number | undefined {
  const ranks = byKind[kind];
  return ranks && Object.hasOwn(ranks, id) ? ranks[id] : undefined;
}

export interface KhoNoticeState {
  /** The notice shown as a toast, or null. */
  text: string | null;
  set(text: string | null): void;
  clear(): void;
}
export const useKhoNotice = create<KhoNoticeState>()((set) => ({
  text: null,
  set: (text) => set({ text }),
  clear: () => set({ text: null }),
}));

// ---------------------------------------------------------------- notices

export const NOTICE_REPEAT_MS = 20_000;
export const NOTICE_SHOWN_MS = 8_000;

let lastNotice: { text: string; at: number } | null = null;
let noticeTimer: ReturnType<typeof setTimeout> | undefined;

/** Shows one notice; the same text again within 20 s is not repeated. */
export function khoNotice(text: string): void {
  const now = Date.now();
  if (lastNotice && lastNotice.text === text && now - lastNotice.at < NOTICE_REPEAT_MS) return;
  lastNotice = { text, at: now };
  useKhoNotice.getState().set(text);
  if (noticeTimer !== undefined) clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => {
    noticeTimer = undefined;
    useKhoNotice.getState().set(null);
  }, NOTICE_SHOWN_MS);
}

/** The user's text for a store error code. */
export function khoErrorText(code: string): string {
  switch (code) {
    case 'OFFLINE':
      return translateUi("No internet connection — this template isn't on this computer yet. Templates you already used still work.");
    case 'KHO_QUOTA':
      return translateUi("Today's template download limit is reached. It resets at midnight (Vietnam time).");
    case 'RATE_LIMIT':
      return translateUi('Too many template downloads at once. Wait a minute and try again.');
    case 'KHO_UNAVAILABLE':
      return translateUi('The Velmar template library is temporarily unavailable. Try again later.');
    default:
      return translateUi("Couldn't download the template ({code}).", { code });
  }
}

/** One notice for the first failure, if any. */
export function reportKhoFailures(failures: KhoFail[]): void {
  if (failures.length) khoNotice(khoErrorText(failures[0]!.error));
}

// ---------------------------------------------------------------- making items available

const inFlight = new Map<string, Promise<boolean>>();

/** Makes one store item available; true when it is (plain and user items always are). */
export function ensureKhoItem(kind: string, id: string, quiet = false): Promise<boolean> {
  if (!isKhoId(id)) return Promise.resolve(true);
  const key = `${kind}:${id}`;
  const pending = inFlight.get(key);
  if (pending) return pending;
  const p = khoEnsure(kind, [id])
    .then(
      (fails) => {
        if (!quiet) reportKhoFailures(fails);
        return fails.length === 0;
      },
      (e) => {
        if (!quiet) reportKhoFailures([{ id, error: errorText(e) }]);
        return false;
      },
    )
    .finally(() => inFlight.delete(key));
  inFlight.set(key, p);
  return p;
}

// The libraries fetch a store item through this before they read its files.
installStoreItems((kind, id) => ensureKhoItem(kind, id));

export interface EnsureOptions {
  /** Shown in the progress toast once something has to be fetched. */
  label?: string;
  quiet?: boolean;
}

/** Makes several store items available; resolves to the failures. */
export async function ensureKhoItems(kind: string, ids: Iterable<string>, o: EnsureOptions = {}): Promise<KhoFail[]> {
  const list = distinctKhoIds(ids);
  if (!list.length) return [];
  let shown = false;
  const label = o.label;
  // Records that arrive together (items already cached report 0/n and n/n
  // at once) settle before the label would show, so it never flashes.
  let latest = { done: 0, total: 0 };
  let waiting = false;
  const progress = label
    ? (done: number, total: number) => {
        if (total === 0) return;
        latest = { done, total };
        if (shown) useAlbum.getState().setPackSync({ label, ...latest });
        else if (done < total && !waiting) {
          waiting = true;
          queueMicrotask(() => {
            waiting = false;
            if (shown || latest.done >= latest.total) return;
            shown = true;
            useAlbum.getState().setPackSync({ label, ...latest });
          });
        }
      }
    : undefined;
  let fails: KhoFail[];
  try {
    fails = await khoEnsure(kind, list, progress);
  } catch (e) {
    fails = list.map((id) => ({ id, error: errorText(e) }));
  } finally {
    if (shown) useAlbum.getState().setPackSync(null);
  }
  if (!o.quiet) reportKhoFailures(fails);
  return fails;
}

/** Makes a design's store presets and elements available; one notice for the first failure. */
export async function ensureDesignResources(typoIds: Iterable<string>, elementIds: Iterable<string>): Promise<void> {
  if (!enabled) return;
  const fails: KhoFail[] = [];
  for (const [kind, ids] of [
    ['typo', distinctKhoIds(typoIds)],
    ['element', distinctKhoIds(elementIds)],
  ] as const) {
    if (!ids.length) continue;
    try {
      fails.push(...(await khoEnsure(kind, ids)));
    } catch (e) {
      fails.push(...ids.map((id) => ({ id, error: errorText(e) })));
    }
  }
  if (fails.length) khoNotice(khoErrorText(fails[0]!.error));
}

const warmed = new Set<string>();
let warmChain: Promise<void> = Promise.resolve();

/** Fetches store items in the background, one request after another, each at most once per run. */
export function warmKho(kind: string, ids: Iterable<string>): void {
  const fresh: string[] = [];
  for (const id of distinctKhoIds(ids)) {
    const key = `${kind}:${id}`;
    if (warmed.has(key)) continue;
    warmed.add(key);
    fresh.push(id);
  }
  if (!fresh.length) return;
  warmChain = warmChain.then(
    () => khoEnsure(kind, fresh).then(ignore, ignore),
    ignore,
  );
}

const ignore = () => {};

/** After Auto Design: the album's store layouts on disk, loaded, and the album's fonts. */
export async function prefetchAlbumTemplates(): Promise<void> {
  if (!enabled) return;
  const ids = distinctKhoIds(useAlbum.getState().spreads.map((s) => s.templateId));
  if (!ids.length) return;
  const fails = await ensureKhoItems('layout', ids, { label: translateUi('Downloading templates') });
  const failed = new Set(fails.map((f) => f.id));
  const wanted = new Set(ids.filter((id) => !failed.has(id)));
  for (const layout of useLibrary.getState().layouts) {
    if (!wanted.has(layout.id)) continue;
    await libraryServices().ensureLibraryTemplate(layout).catch(ignore);
  }
  useAlbum.getState().resyncTemplateElements();
  await ensureAlbumFonts().catch(ignore);
}

// ---------------------------------------------------------------- designs and featured ranks

/** The store's design templates, then its featured ranks. */
export async function loadKhoDesigns(): Promise<void> {
  const items = await khoScanDesigns().catch(() => [] as KhoDesign[]);
  useKhoDesigns.getState().setItems(items);
  await loadKhoFeatured();
}

export async function loadKhoFeatured(): Promise<void> {
  try {
    const byKind = await khoFeatured();
    if (byKind) useKhoFeatured.getState().set(byKind);
  } catch {
    // the ranks already shown stay
  }
}

export function khoDesignIdOfPath(path: string): string | null {
  return useKhoDesigns.getState().items.find((d) => d.path === path)?.id ?? null;
}

/** The distinct font names the loaded typography presets use, in first-seen order. */
export function typoFontNames(): string[] {
  const names = new Set<string>();
  const add = (f: unknown) => {
    if (typeof f === 'string' && f !== '') names.add(f);
  };
  for (const typo of useTypos.getState().typos) {
    for (const t of typo.texts ?? []) {
      add(t.font);
      if (Array.isArray(t.runs)) for (const r of t.runs) add((r as { font?: unknown })?.font);
    }
  }
  return [...names];
}

// ---------------------------------------------------------------- the older setup without a store

const FEATURED_KINDS = ['layout', 'typo', 'element', 'design'] as const;

/** Featured ranks from a featured-list document: distinct non-empty ids numbered from 1. */
export function parseFeatured(doc: unknown): FeaturedByKind {
  const out: FeaturedByKind = {};
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return out;
  for (const kind of FEATURED_KINDS) {
    const list = (doc as Record<string, unknown>)[kind];
    if (!Array.isArray(list)) continue;
    const ranks: Record<string, number> = {};
    let n = 0;
    for (const id of list) if (typeof id === 'string' && id !== '' && !Object.hasOwn(ranks, id)) ranks[id] = ++n;
    if (n) out[kind] = ranks;
  }
  return out;
}

/** The folder a library folder sits in, and the separator its path uses; null without one. */
function libraryParent(folder: string): { parent: string; sep: string } | null {
  const parent = trashRootOf(folder);
  return parent ? { parent, sep: folder.includes('\\') ? '\\' : '/' } : null;
}

/** Featured ranks from the older layout library's "TAI-LIEU/MAU-NOI-BAT.json". */
export async function loadLocalFeatured(layoutFolder: string | null | undefined): Promise<void> {
  const at = layoutFolder ? libraryParent(layoutFolder) : null;
  if (!at) return;
  const { parent, sep } = at;
  let text: string;
  try {
    text = await core.read_layout_json({ path: `${parent}${sep}TAI-LIEU${sep}MAU-NOI-BAT.json` });
  } catch {
    return;
  }
  try {
    useKhoFeatured.getState().set(parseFeatured(JSON.parse(text)));
  } catch {
    // not JSON: no ranks
  }
}

interface DesignMeta {
  name?: unknown;
  added?: unknown;
}

/** ISO-8601 UTC date and time to the minute, e.g. "2024-05-01T09:30". */
const isoMinute = (ms: number) => new Date(ms).toISOString().slice(0, 16);

/** The page designs of the older layout library's sibling "design" folder, as store designs. */
export async function loadLocalDesigns(layoutFolder: string | null | undefined): Promise<void> {
  const at = layoutFolder ? libraryParent(layoutFolder) : null;
  if (!at) return;
  const { parent, sep } = at;
  const root = `${parent}${sep}design`;
  const pages = (await core.scan_design_library({ root }).catch(() => [])).filter((d) => d.kind === 'page');
  const metaOf = new Map<string, Record<string, DesignMeta>>();
  await Promise.all(
    [...new Set(pages.map((p) => p.category))].map(async (cat) => {
      try {
        const doc = JSON.parse(await core.read_layout_json({ path: `${root}${sep}${cat}${sep}designs.json` }));
        if (doc && typeof doc === 'object' && !Array.isArray(doc)) metaOf.set(cat, doc);
      } catch {
        // no metadata for this category
      }
    }),
  );
  const designs: KhoDesign[] = pages.map((p) => {
    const file = p.path.split(/[\\/]/).pop() || p.name;
    const dot = file.lastIndexOf('.');
    const stem = dot > 0 ? file.slice(0, dot) : file;
    const metaDoc = metaOf.get(p.category);
    const meta = metaDoc && Object.hasOwn(metaDoc, stem) ? metaDoc[stem] : undefined;
    const name = typeof meta?.name === 'string' && meta.name !== '' ? meta.name : p.name;
    const added = typeof meta?.added === 'string' ? meta.added : p.modified > 0 ? isoMinute(p.modified) : null;
    return { id: `${p.category}/${stem}`, category: p.category, name, path: p.path, thumbPath: p.thumbPath, added };
  });
  const numeric = new Intl.Collator(undefined, { numeric: true });
  designs.sort((a, b) => {
    const x = a.added ?? '', y = b.added ?? '';
    if (x !== y) return x < y ? 1 : -1;
    return numeric.compare(a.id, b.id);
  });
  useKhoDesigns.getState().setItems(designs);
}

/** Test helper: back to the state at load. */
export function resetKhoClientForTests(): void {
  enabled = false;
  lastNotice = null;
  if (noticeTimer !== undefined) clearTimeout(noticeTimer);
  noticeTimer = undefined;
  inFlight.clear();
  warmed.clear();
  warmChain = Promise.resolve();
  useKhoDesigns.setState({ items: [] });
  useKhoFeatured.setState({ byKind: {} });
  useKhoNotice.setState({ text: null });
}
