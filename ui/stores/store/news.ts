// The store news: which store items are new since the ones already
// announced, kept as a snapshot of ids per kind in web storage. The
// snapshot moves on silently when there is nothing to announce, and
// otherwise only once the user closes or follows the banner, so news that
// was never seen is announced again at the next start.
import { translateUi } from '../../i18n';
import { useElements, useLibrary, useTypos } from '../library/library';
import { useKhoDesigns } from './client';
import { khoFontCatalog } from './kho';
import { readStoredJson, STORAGE_KEYS, writeStored } from '../../platform/webStorage';
import { useKhoNews, type KhoNews } from './offer';

export const NEWS_KINDS = ['layout', 'typo', 'element', 'design', 'font'] as const;
export type NewsKind = (typeof NEWS_KINDS)[number];
export type IdsByKind = Partial<Record<NewsKind, string[]>>;

const DAY_MS = 86_400_000;
/** Items added within this many days count as new on the first check of a computer that had the store. */
export const RECENT_DAYS = 7;
/** A kind met for the first time with more items than this is taken in silently. */
export const FIRST_SEEN_QUIET = 50;

/** The ids of the items whose `added` date (UTC) lies within the last seven days. */
export function recentlyAddedIds(items: ReadonlyArray<{ id: string; added?: unknown }>, now: number): string[] {
  const cutoff = new Date(now - RECENT_DAYS * DAY_MS).toISOString().slice(0, 10);
  return items.filter((it) => typeof it.added === 'string' && it.added.slice(0, 10) >= cutoff).map((it) => it.id);
}

/** A snapshot counts when at least one kind has ids in it. */
const counts = (snap: IdsByKind | null): snap is IdsByKind => !!snap && NEWS_KINDS.some((k) => (snap[k]?.length ?? 0) > 0);

export interface SeenDiff {
  fresh: IdsByKind;
  total: number;
  firstRun: boolean;
  next: IdsByKind;
}

/**
 * The new ids per kind against the snapshot, and the snapshot to keep next.
 * `quietNewKinds` takes kinds missing from the snapshot in silently, as on
 * the start that wrote the first snapshot: its checks run as each kind
 * arrives, and a kind arriving after the first check is no news.
 */
export function diffKhoSeen(current: IdsByKind, snap: IdsByKind | null, recent: IdsByKind | null, quietNewKinds = false): SeenDiff {
  const next: IdsByKind = {};
  if (counts(snap)) for (const k of NEWS_KINDS) if (snap[k]) next[k] = [...snap[k]!];
  const fresh: IdsByKind = {};
  let total = 0;
  const take = (k: NewsKind, ids: string[]) => {
    if (!ids.length) return;
    fresh[k] = ids;
    total += ids.length;
  };
  if (!counts(snap) && recent) {
    for (const k of NEWS_KINDS) {
      const now = current[k] ?? [];
      if (!now.length) continue;
      next[k] = [...now];
      const have = new Set(now);
      take(k, (recent[k] ?? []).filter((id) => have.has(id)));
    }
    return { fresh, total, firstRun: total === 0, next };
  }
  for (const k of NEWS_KINDS) {
    const now = current[k] ?? [];
    if (!now.length) continue;
    const old = counts(snap) ? (snap[k] ?? []) : [];
    const seen = new Set(old);
    const added = now.filter((id) => !seen.has(id) && (seen.add(id), true));
    next[k] = [...old, ...added];
    if (!counts(snap)) continue;
    if (!snap[k] && (quietNewKinds || added.length > FIRST_SEEN_QUIET)) continue;
    take(k, added);
  }
  return { fresh, total, firstRun: !counts(snap), next };
}

/** The stored snapshot, or null when there is none or it cannot be read. */
function readSnapshot(): IdsByKind | null {
  const doc = readStoredJson(STORAGE_KEYS.khoSeen);
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return null;
  const snap: IdsByKind = {};
  for (const k of NEWS_KINDS) {
    const list = (doc as Record<string, unknown>)[k];
    if (Array.isArray(list)) snap[k] = list.filter((id): id is string => typeof id === 'string');
  }
  return snap;
}

const writeSnapshot = (snap: IdsByKind) => writeStored(STORAGE_KEYS.khoSeen, JSON.stringify(snap));

let hadLocal = false;
let pending: IdsByKind | null = null;
/** Whether this start found no snapshot: set by its first check that saw any item. */
let startedWithout: boolean | null = null;

/** Whether the store's layouts were already on this computer when the application started. */
export function setHadLocalKho(flag: boolean): void {
  hadLocal = flag;
}

async function currentIds(): Promise<Record<NewsKind, string[]>> {
  const ids = (list: ReadonlyArray<{ id: string }>) => list.map((x) => x.id);
  const catalog = await khoFontCatalog().catch(() => null);
  const files = Array.isArray(catalog?.files) ? catalog.files : [];
  return {
    layout: ids(useLibrary.getState().packLayouts),
    typo: ids(useTypos.getState().typos),
    element: ids(useElements.getState().elements),
    design: ids(useKhoDesigns.getState().items),
    font: files.map((f) => (f && typeof f === 'object' ? (f as { id?: unknown }).id : undefined)).filter((id): id is string => typeof id === 'string'),
  };
}

function recentMap(now: number): IdsByKind {
  return {
    layout: recentlyAddedIds(useLibrary.getState().packLayouts, now),
    // the presets as listed, which carry their dates
    typo: recentlyAddedIds(useLibrary.getState().typos, now),
    element: recentlyAddedIds(useElements.getState().elements, now),
    design: recentlyAddedIds(useKhoDesigns.getState().items, now),
  };
}

const folderOf = (id: string) => (id.includes('/') ? id.slice(0, id.lastIndexOf('/')) : '');

/** The library tab the first new item is in: layouts, designs, presets, then elements. */
function openFor(fresh: IdsByKind): KhoNews['open'] {
  const first = (k: NewsKind) => fresh[k]?.[0];
  let id: string | undefined;
  if ((id = first('layout'))) {
    const hit = useLibrary.getState().packLayouts.find((l) => l.id === id);
    return { kind: 'album', cat: hit?.category ?? folderOf(id) };
  }
  if ((id = first('design'))) {
    const hit = useKhoDesigns.getState().items.find((d) => d.id === id);
    return { kind: 'album', cat: hit?.category ?? folderOf(id) };
  }
  if ((id = first('typo'))) return { kind: 'typo', cat: folderOf(id) };
  if ((id = first('element'))) return { kind: 'element', cat: folderOf(id) };
  return null;
}

/** Counts the store items that are new since the last snapshot and shows them; never fails. */
export async function checkKhoNews(): Promise<void> {
  try {
    const current = await currentIds();
    if (NEWS_KINDS.every((k) => current[k].length === 0)) return;
    const snap = readSnapshot();
    if (startedWithout === null) startedWithout = snap === null;
    const recent = snap === null && hadLocal ? recentMap(Date.now()) : null;
    const d = diffKhoSeen(current, snap, recent, startedWithout && snap !== null);
    if (d.firstRun || d.total === 0) {
      writeSnapshot(d.next);
      return;
    }
    pending = d.next;
    const c: KhoNews['counts'] = {};
    for (const k of NEWS_KINDS) if (d.fresh[k]?.length) c[k] = d.fresh[k]!.length;
    useKhoNews.setState({ news: { counts: c, open: openFor(d.fresh) } });
  } catch {
    // news is never worth an error
  }
}

/** Closes the banner: what it announced counts as seen. */
export function dismissKhoNews(): void {
  if (pending) writeSnapshot(pending);
  pending = null;
  useKhoNews.setState({ news: null });
}

const COUNT_TEXTS: Record<NewsKind, string> = {
  layout: '{n} layouts',
  typo: '{n} typo',
  element: '{n} elements',
  design: '{n} design templates',
  font: '{n} fonts',
};

/** "12 layouts · 3 fonts": the kinds with new items, in order. */
export function formatNewsCounts(c: KhoNews['counts']): string {
  return NEWS_KINDS.filter((k) => (c[k] ?? 0) > 0)
    .map((k) => translateUi(COUNT_TEXTS[k], { n: c[k] }))
    .join(' · ');
}

/** Test helper. */
export function resetNewsForTests(): void {
  hadLocal = false;
  pending = null;
  startedWithout = null;
  useKhoNews.setState({ news: null });
}
