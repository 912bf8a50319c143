// The library panel's rules, apart from its component: tabs, categories and
// their labels and rows, the category shown for the album, the preset
// filter, the thumbnail size, the masonry span of a cell and where a new item
// lands on the page. Pure functions.
import { categorySize, isMockupCategory } from '../../model/templates/model';
import { isSocialSize, SOCIAL_ANY } from '../../model/templates/sizes';
import { sizedLabel, wordsLabel } from './names';
import type { DesignItem } from './wrappers';

export type LibraryTab = 'album' | 'typo' | 'element' | 'design' | 'mine' | 'mockup';

export const TABS: ReadonlyArray<{ id: LibraryTab; label: string }> = [
  { id: 'album', label: 'Album' },
  { id: 'typo', label: 'Typo' },
  { id: 'element', label: 'Ornaments' },
  { id: 'design', label: 'Templates' },
  { id: 'mine', label: 'Mine' },
  { id: 'mockup', label: 'MOCKUP' },
];

/** The drag types library cells set, and the event that asks the panel to apply a layout dropped on a page side. */
export const DRAG_LAYOUT = 'application/x-layout-id';
export const DRAG_PAGE_TEMPLATE = 'application/x-page-template';
export const DRAG_TYPO = 'application/x-typo-id';
export const DRAG_ELEMENT = 'application/x-element-id';
export const DRAG_STUDIO_LOGO = 'application/x-studio-logo';
export const DROP_LAYOUT_EVENT = 'pagemora:drop-layout';

export const BASIC = '__basic';
export const NO_CATEGORY = 'khac';
export const FIRST_CELLS = 60;
export const MORE_CELLS = 80;
export const ROW_PX = 4;
export const GAP_PX = 6;

type Tr = (text: string, values?: Record<string, unknown>) => string;

const collator = new Intl.Collator();
const catOf = (c: string | null | undefined) => (c ? c : NO_CATEGORY);
const distinctSorted = (list: Iterable<string>) => [...new Set(list)].sort(collator.compare);

/** The thumbnail size as stored: 1 to 6, and 5 when missing, 0 or not a number. */
export function readThumbSize(stored: string | null): number {
  const n = stored === null ? NaN : Number(stored);
  if (!Number.isFinite(n) || n === 0) return 5;
  return Math.min(6, Math.max(1, Math.round(n)));
}

export const clampThumbSize = (n: number) => Math.min(6, Math.max(1, n));
export const gridColumns = (thumbSize: number) => 7 - thumbSize;

/** Grid rows a cell of that height spans, leaving a gap below it. */
export const rowSpan = (height: number) => Math.max(1, Math.ceil((height + GAP_PX) / ROW_PX));

const isSocialName = (c: string) => /^social($|[-_ ])/i.test(c.trim());
export const isCoverName = (c: string) => /^(cover|bia|bìa)/i.test(c.trim());

/** Locale order, with the reportage category just before the first social one (else last). */
export function albumCategoryOrder(list: readonly string[]): string[] {
  const sorted = distinctSorted(list);
  const psc = sorted.filter((c) => c.trim().toLowerCase() === 'psc');
  if (!psc.length) return sorted;
  const rest = sorted.filter((c) => !psc.includes(c));
  const at = rest.findIndex((c) => c.trim().toLowerCase() === 'social');
  if (at < 0) return [...rest, ...psc];
  return [...rest.slice(0, at), ...psc, ...rest.slice(at)];
}

/** The album tab's categories: those of the library layouts and store designs (no mockups), then the built-in ones. */
export function albumCategories(layouts: readonly { category: string }[], designs: readonly { category: string }[]): string[] {
  const cats = [...layouts, ...designs].map((x) => catOf(x.category)).filter((c) => !isMockupCategory(c));
  return [...albumCategoryOrder(cats), BASIC];
}

/**
 * Whether a preset is shown: while the layout library has social categories,
 * the older presets of the plain "social" category stay hidden.
 */
export function presetFilter(layouts: readonly { category: string }[]): (t: { category: string; added?: string | null }) => boolean {
  const social = layouts.some((l) => /^social/i.test(l.category));
  if (!social) return () => true;
  return (t) => t.category.toLowerCase() !== 'social' || (t.added ?? '') >= '2026-09-27';
}

export const typoCategories = (typos: readonly { category: string }[]) => distinctSorted(typos.map((t) => catOf(t.category)));
export const elementTabCategories = (els: readonly { category: string }[]) => distinctSorted(els.map((e) => catOf(e.category)));

/** Album templates of the design library, by their size group. */
export const albumDesigns = (designs: readonly DesignItem[]) => designs.filter((d) => !d.kind || d.kind === 'album');
export const sizeGroupOf = (d: DesignItem) => d.size || 'other';

export function designCategories(designs: readonly DesignItem[]): string[] {
  const groups = new Set(albumDesigns(designs).map(sizeGroupOf));
  const rest = [...groups].filter((g) => g !== '25x35' && g !== '30x30' && g !== 'other').sort(collator.compare);
  return ['25x35', '30x30', ...rest, ...(groups.has('other') ? ['other'] : [])];
}

/** The category to show: the requested one when listed, else the one that suits the album's size and page. */
export function shownCategory(requested: string, list: readonly string[], size: string | null, onCover: boolean): string {
  if (list.includes(requested)) return requested;
  if (size) {
    const ofSize = list.filter((c) => categorySize(c) === size);
    const pick =
      (onCover ? ofSize.find(isCoverName) : undefined) ??
      ofSize.find((c) => !isCoverName(c)) ??
      ofSize[0] ??
      (isSocialSize(size) ? list.find((c) => categorySize(c) === SOCIAL_ANY) : undefined);
    if (pick) return pick;
  }
  return list[0] ?? '';
}

const NAMED: Record<string, string> = { eng: 'English', korea: 'Korean', vn: 'Vietnamese', item: 'Ornaments', element: 'Ornaments' };

/** A category's button label. */
export function categoryLabel(cat: string, tab: LibraryTab, tr: Tr): string {
  if (tab === 'design') return cat === 'other' ? tr('Other sizes') : cat;
  if (cat === BASIC) return tr('Basic');
  if (cat === 'psc') return tr('Reportage');
  if (isSocialName(cat) && categorySize(cat) === SOCIAL_ANY) return tr('Social media');
  const sized = sizedLabel(cat, tr);
  if (sized) return sized;
  const named = NAMED[cat];
  return named ? tr(named) : wordsLabel(cat);
}

/** A category button's title, for the categories that have one. */
export function categoryTitle(cat: string, tr: Tr): string | undefined {
  if (cat === 'psc') return tr('Wedding reportage');
  if (isSocialName(cat)) return tr('Social media templates');
  return undefined;
}

/** The category buttons in rows: cover and layout categories first on the album and Mine tabs. */
export function categoryRows(list: readonly string[], tab: LibraryTab): string[][] {
  if (list.length <= 1) return [];
  const first = tab === 'album' ? /^(cover|layout|bia|bìa)/i : tab === 'mine' ? /^(layout-|cover-)/i : null;
  if (!first) return [[...list]];
  const a = list.filter((c) => first.test(c));
  const b = list.filter((c) => !first.test(c));
  return a.length && b.length ? [a, b] : [[...list]];
}

export interface PlaceSpread {
  typos?: ReadonlyArray<{ x: number }>;
  elements?: ReadonlyArray<{ x: number }>;
}

/**
 * Where a new preset or element goes: centred across, at mid-height, each
 * further one in the same column 4 % of the stage lower (kept on the page).
 */
export function placeNewItem(width: number, ratioWH: number, spread: PlaceSpread | undefined, stageAspect: number): { x: number; y: number } {
  const x = 0.5 - width / 2;
  if (!spread) return { x, y: 0.4 };
  const h = ratioWH > 0 ? (width * stageAspect) / ratioWH : 0.2;
  const k = [...(spread.typos ?? []), ...(spread.elements ?? [])].filter((l) => Math.abs(l.x - x) <= 0.005).length;
  const y = Math.min(Math.max(0.5 - h / 2 + k * 0.04, 0), Math.max(0, 1 - h));
  return { x, y };
}

/** The store ids to fetch ahead for a tab: up to 12 favourites of its kind, then the first 4 items shown. */
export function warmIdsFor(favourites: readonly string[], ofKind: (id: string) => boolean, shown: readonly string[]): string[] {
  return [...favourites.filter(ofKind).slice(0, 12), ...shown.slice(0, 4)];
}
