// What the layout dock lists for the current spread: its frame count and the
// aspects of its photos, the built-in and custom layouts ranked for them, the
// library's layouts that suit the spread, and how the row is grouped. Pure
// functions of the album, the template model and the library lists, so that
// the dock only draws.
import type { ImageMeta, Spread } from '../model/document/types';
import { groupRuns, orderByTier, stableSortBy } from '../stores/library/order';
import type { LibraryItem } from '../stores/library/library';
import { isCoverCat } from './libraryLoad';
import { countOf, coverTemplates, getTemplate, nativeCropCost, slotCoverage, stripCategoryFits, templatesForSize, worstSlotCrop } from '../model/templates/model';
import { socialBasicsForStage } from '../model/templates/catalogues';
import type { PageStage } from '../model/templates/pageGenerator';
import { isSinglePageSize } from '../model/templates/sizes';
import type { Template } from '../model/templates/types';

export type DockTab = 'all' | 'basic' | 'custom' | 'velmar';

/** The frames of the spread's layout, as the template model or else the library list counts them. */
export function layoutFrames(spread: Spread, library: readonly LibraryItem[] = []): number {
  const layout = getTemplate(spread.templateId);
  if (layout) return countOf(layout);
  return library.find((l) => l.id === spread.templateId)?.slotCount ?? 0;
}

const extraFrames = (spread: Spread, frames: number): number[] =>
  Object.keys(spread.slotRects ?? {})
    .map(Number)
    .filter((i) => Number.isInteger(i) && i >= frames)
    .sort((a, b) => a - b);

/** Frames of the layout plus extra frames minus deleted ones, never below 0. */
export function spotsOf(spread: Spread, frames: number): number {
  const deleted = new Set(spread.deletedSlots ?? []);
  const all = [...Array.from({ length: frames }, (_, i) => i), ...extraFrames(spread, frames)];
  return Math.max(0, all.filter((i) => !deleted.has(i)).length);
}

/** The aspects of the photos in the spread's usable frames (layout frames not deleted, then extra frames). */
export function photoAspectsOf(spread: Spread, frames: number, images: ReadonlyMap<string, ImageMeta>): number[] {
  const deleted = new Set(spread.deletedSlots ?? []);
  const usable = [...Array.from({ length: frames }, (_, i) => i), ...extraFrames(spread, frames)].filter((i) => !deleted.has(i));
  const out: number[] = [];
  for (const i of usable) {
    const id = spread.imageIds[i];
    const r = id ? images.get(id)?.ratio : undefined;
    if (r && r > 0) out.push(r);
  }
  return out;
}

const pageKindOf = (s: Spread): unknown => (s as Spread & { pageKind?: unknown }).pageKind ?? s.extra?.pageKind;

/** A store or user page made for one page ("psc"). */
export const isPscPage = (s: Spread): boolean => pageKindOf(s) === 'psc' || /^(me\/)?psc\//i.test(s.templateId ?? '');

export interface DockInput {
  size: string | null;
  spread: Spread;
  spots: number;
  anyCount: boolean;
  aspects: number[];
}

/** The page-layout stage the dock offers, if any, and whether the spread is seen as one page. */
export function dockStage(i: Pick<DockInput, 'size' | 'spread' | 'anyCount'>): { stage: PageStage | null; onePage: boolean } {
  const single = isSinglePageSize(i.size);
  const psc = isPscPage(i.spread);
  const cover = !!i.spread.isCover;
  let stage: PageStage | null = null;
  if (!single) stage = cover ? (i.spread.pages === 1 ? 'c1' : 'c2') : psc || i.anyCount ? 'r' : null;
  return { stage, onePage: cover || psc || single };
}

const round = (v: number) => Math.round(v * 10);
const byId = (a: Template, b: Template) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

let memoKey = '';
let memoList: Template[] = [];

/** The built-in, library-registered and custom layouts for the spread, ranked (library "velmar" layouts come through the library list). */
export function rankedCandidates(i: DockInput): Template[] {
  if (!i.size) return [];
  const size = i.size;
  const { stage, onePage } = dockStage(i);
  const cover = !!i.spread.isCover;
  const list = [...(stage ? socialBasicsForStage(size, stage) : []), ...(cover ? coverTemplates() : templatesForSize(size, true))].filter(
    (t) => t.source !== 'velmar',
  );
  const key = [size, cover, i.spots, stage, onePage, i.aspects.map((a) => a.toFixed(3)).join(','), list.length, list[0]?.id, list.at(-1)?.id].join('|');
  if (key === memoKey) return memoList;
  const cost = new Map(list.map((t) => [t.id, round(nativeCropCost(t, size, i.aspects.length ? i.aspects : undefined))]));
  const cover_ = new Map(list.map((t) => [t.id, slotCoverage(t)]));
  const sorted = [...list].sort(
    (a, b) =>
      (i.spots > 0 ? Number(countOf(b) === i.spots) - Number(countOf(a) === i.spots) : 0) ||
      (onePage ? Number(b.id.startsWith('sb/')) - Number(a.id.startsWith('sb/')) : 0) ||
      countOf(a) - countOf(b) ||
      Number(!!b.pageFit) - Number(!!a.pageFit) ||
      cost.get(a.id)! - cost.get(b.id)! ||
      cover_.get(b.id)! - cover_.get(a.id)! ||
      byId(a, b),
  );
  memoKey = key;
  memoList = sorted;
  return sorted;
}

/** Exact-count mode: the spread has frames and the any-count toggle is off. */
export const exactMode = (i: Pick<DockInput, 'spots' | 'anyCount'>): boolean => i.spots > 0 && !i.anyCount;

export const CROP_LIMIT = 0.25;

/** The built-ins the dock shows: by frame count in exact mode, then kept to those that crop the photos little. */
export function shownBuiltins(i: DockInput): Template[] {
  let list = rankedCandidates(i);
  if (exactMode(i)) list = list.filter((t) => countOf(t) === Math.max(1, i.spots));
  if (!i.aspects.length) return list;
  const size = i.size;
  let kept = list.filter((t) => worstSlotCrop(t, size, i.aspects) <= CROP_LIMIT);
  if (kept.length < 6) kept = stableSortBy(list, (t) => nativeCropCost(t, size, i.aspects)).slice(0, 8);
  const cost = new Map(kept.map((t) => [t.id, round(nativeCropCost(t, size, i.aspects))]));
  return [...kept].sort((a, b) => cost.get(a.id)! - cost.get(b.id)! || slotCoverage(b) - slotCoverage(a) || byId(a, b));
}

/** The built-ins of a tab: all of them, those of one source, or none on the library tab. */
export function builtinsOfTab(list: Template[], tab: DockTab): Template[] {
  if (tab === 'all') return list;
  if (tab === 'velmar') return [];
  return list.filter((t) => (t.source ?? 'velmar') === tab);
}

/** The library layouts that suit the spread: cover categories on a cover only, of the album size, by count in exact mode. */
export function libraryCandidates(items: readonly LibraryItem[], i: DockInput): LibraryItem[] {
  const cover = !!i.spread.isCover;
  const size = i.size ?? '';
  return items.filter(
    (l) =>
      isCoverCat(l.category) === cover &&
      stripCategoryFits(l.category, size) &&
      (!exactMode(i) || l.slotCount === Math.max(1, i.spots)),
  );
}

export type DockItem = { t: 'builtin'; v: Template } | { t: 'library'; v: LibraryItem };

/**
 * The row's order: favourite library layouts (in favourite order), then
 * featured ones by rank, then the built-ins, then the other library layouts.
 */
export function dockOrder(
  builtinsShown: Template[],
  library: LibraryItem[],
  favourites: readonly string[],
  featuredRank: (id: string) => number | undefined,
): DockItem[] {
  const tiered = orderByTier(library, (l) => l.id, favourites, featuredRank, () => false);
  const fav = new Set(favourites);
  const front = tiered.filter((l) => fav.has(l.id) || featuredRank(l.id) !== undefined);
  const rest = tiered.filter((l) => !fav.has(l.id) && featuredRank(l.id) === undefined);
  return [
    ...front.map((v): DockItem => ({ t: 'library', v })),
    ...builtinsShown.map((v): DockItem => ({ t: 'builtin', v })),
    ...rest.map((v): DockItem => ({ t: 'library', v })),
  ];
}

/** The frame count an item shows: a built-in's own, a library layout's once loaded, else its list entry's. */
export function itemFrames(item: DockItem): number {
  if (item.t === 'builtin') return countOf(item.v);
  const loaded = getTemplate(item.v.id);
  return loaded && !loaded.stub ? countOf(loaded) : item.v.slotCount;
}

/** In exact mode one run in the given order; otherwise grouped by frame count, stably. */
export function dockGroups(items: DockItem[], exact: boolean): Array<{ n: number | null; items: DockItem[] }> {
  if (exact) return [{ n: null, items }];
  return groupRuns(stableSortBy(items, itemFrames), itemFrames);
}

export const dockColumns = (count: number): number => Math.min(10, Math.max(1, count));

/** Test helper. */
export function resetDockMemoForTests(): void {
  memoKey = '';
  memoList = [];
}
