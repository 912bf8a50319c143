// The order the library panel and the layout dock show items in: library
// layouts and store designs merged by date, favourites, then new items, then
// featured ones, then the rest; and the "New" rule by the local calendar.

export const NEW_DAYS = 14;
const DAY_MS = 86_400_000;

export type Tagged<L, D> = { t: 'layout'; v: L } | { t: 'design'; v: D };

/**
 * Merges two lists that are each newest first: a design goes before a layout
 * of the same date.
 */
export function mergeByAdded<L extends { added?: string | null }, D extends { added?: string | null }>(
  layouts: readonly L[],
  designs: readonly D[],
): Tagged<L, D>[] {
  const out: Tagged<L, D>[] = [];
  let i = 0;
  let j = 0;
  while (i < layouts.length || j < designs.length) {
    if (j < designs.length && (i >= layouts.length || (designs[j]!.added ?? '') >= (layouts[i]!.added ?? ''))) {
      out.push({ t: 'design', v: designs[j++]! });
    } else {
      out.push({ t: 'layout', v: layouts[i++]! });
    }
  }
  return out;
}

const ADDED = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?/;

/**
 * Whether an item dated `added` (YYYY-MM-DD, optionally THH:MM, read as local
 * time) is new at `now`: from one day ahead to `days` days back, both ends in.
 */
export function isNewItem(added: string | null | undefined, now: number = Date.now(), days: number = NEW_DAYS): boolean {
  if (!added) return false;
  const m = ADDED.exec(added);
  if (!m) return false;
  const [y, mo, d, h, mi] = [m[1], m[2], m[3], m[4] ?? '0', m[5] ?? '0'].map(Number) as [number, number, number, number, number];
  const when = new Date(y, mo - 1, d, h, mi).getTime();
  if (!Number.isFinite(when)) return false;
  const age = now - when;
  return age >= -DAY_MS && age <= days * DAY_MS;
}

/** Ascending by a numeric key; equal keys keep the list's order. */
export function stableSortBy<T>(list: readonly T[], key: (item: T) => number): T[] {
  return list
    .map((item, i) => ({ item, i, k: key(item) }))
    .sort((a, b) => a.k - b.k || a.i - b.i)
    .map((e) => e.item);
}

/** Consecutive items with the same key, as groups. */
export function groupRuns<T, K>(list: readonly T[], key: (item: T) => K): Array<{ n: K; items: T[] }> {
  const out: Array<{ n: K; items: T[] }> = [];
  for (const item of list) {
    const k = key(item);
    const last = out[out.length - 1];
    if (last && last.n === k) last.items.push(item);
    else out.push({ n: k, items: [item] });
  }
  return out;
}

/**
 * Favourites first (most recently marked first), then new items, then
 * featured ones by rank, then the rest; new items and the rest keep their
 * order.
 */
export function orderByTier<T>(
  items: readonly T[],
  idOf: (item: T) => string,
  favouriteIds: readonly string[],
  featuredRank: (id: string) => number | undefined,
  isNew: (item: T) => boolean,
): T[] {
  const favAt = new Map<string, number>();
  favouriteIds.forEach((id, i) => {
    if (!favAt.has(id)) favAt.set(id, i);
  });
  const keyed = items.map((item, i) => {
    const id = idOf(item);
    const fav = favAt.get(id);
    if (fav !== undefined) return { item, i, tier: 0, sub: fav };
    if (isNew(item)) return { item, i, tier: 1, sub: 0 };
    const rank = featuredRank(id);
    if (rank !== undefined) return { item, i, tier: 2, sub: rank };
    return { item, i, tier: 3, sub: 0 };
  });
  keyed.sort((a, b) => a.tier - b.tier || a.sub - b.sub || a.i - b.i);
  return keyed.map((k) => k.item);
}
