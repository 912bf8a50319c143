// The photo tray's rules without the DOM: which photos show in which order,
// how clicks select, what a key does, and how import records move the
// counters. The component (PhotoTray.tsx) only wires these to the store.
import type { ImageMeta, PhotoMeta, Spread } from '../document/types';
import type { ImportEvent } from '../import/types';

export type TraySort = 'date' | 'name' | 'rating';
export type TrayFilter = 'all' | 'used' | 'unused' | 'starred' | 'rejected';

export const TRAY_FILTERS: { id: TrayFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'used', label: 'Used' },
  { id: 'unused', label: 'Unused' },
  { id: 'starred', label: '★' },
  { id: 'rejected', label: 'Rejected' },
];

export const LABEL_COLORS = ['#ef4444', '#f59e0b', '#10b981', '#3b82f6'] as const;
export const THUMB_MIN = 80;
export const THUMB_MAX = 200;
export const THUMB_DEFAULT = 110;
export const IMAGE_DRAG_TYPE = 'application/x-image-id';

/** How many photo frames of all spreads hold each photo (background photos are not counted). */
export function usageCounts(spreads: readonly Spread[]): Map<string, number> {
  const n = new Map<string, number>();
  for (const sp of spreads) for (const id of sp.imageIds) if (id) n.set(id, (n.get(id) ?? 0) + 1);
  return n;
}

/** Photos placed anywhere on a spread: in a frame or as its background. */
export function placedIds(spreads: readonly Spread[]): Set<string> {
  const s = new Set<string>();
  for (const sp of spreads) {
    for (const id of sp.imageIds) if (id) s.add(id);
    if (sp.bgImageId) s.add(sp.bgImageId);
  }
  return s;
}

const collator = new Intl.Collator(undefined, { numeric: true });
const plainCollator = new Intl.Collator();

export interface VisibleInput {
  images: readonly ImageMeta[];
  meta: Readonly<Record<string, PhotoMeta>>;
  usage: ReadonlyMap<string, number>;
  sort: TraySort;
  filter: TrayFilter;
  label: number | null;
  search: string;
}

/** The tray's photos in display order after the filter, the label and the search. */
export function visiblePhotos(i: VisibleInput): ImageMeta[] {
  const rating = (p: ImageMeta) => i.meta[p.id]?.rating ?? 0;
  const list = [...i.images];
  if (i.sort === 'name') list.sort((a, b) => collator.compare(a.name, b.name));
  else if (i.sort === 'rating') list.sort((a, b) => rating(b) - rating(a) || plainCollator.compare(a.capturedAt ?? '', b.capturedAt ?? ''));
  else list.sort((a, b) => plainCollator.compare(a.capturedAt ?? '', b.capturedAt ?? ''));
  const q = i.search.trim().toLowerCase();
  return list.filter((p) => {
    const m = i.meta[p.id];
    if (i.filter === 'rejected') {
      if (!m?.rejected) return false;
    } else {
      if (m?.rejected) return false;
      const used = i.usage.get(p.id) ?? 0;
      if (i.filter === 'used' && used === 0) return false;
      if (i.filter === 'unused' && used > 0) return false;
      if (i.filter === 'starred' && rating(p) === 0) return false;
    }
    if (i.label !== null && m?.label !== i.label) return false;
    return !q || p.name.toLowerCase().includes(q);
  });
}

export interface ClickMods {
  shift: boolean;
  toggle: boolean; // Ctrl or Cmd
}

/** The selection after a click on `id`; the clicked photo becomes the anchor. */
export function clickSelection(visible: readonly string[], selected: readonly string[], anchor: string | null, id: string, m: ClickMods): string[] {
  if (m.shift && anchor) {
    const a = visible.indexOf(anchor);
    const b = visible.indexOf(id);
    if (a >= 0 && b >= 0) return visible.slice(Math.min(a, b), Math.max(a, b) + 1);
  }
  if (m.toggle) return selected.includes(id) ? selected.filter((x) => x !== id) : [...selected, id];
  return [id];
}

/** The ids a drag of `id` carries: the selection when it holds this photo and more. */
export function dragIds(selected: readonly string[], id: string): string {
  return selected.includes(id) && selected.length > 1 ? selected.join(',') : id;
}

export type TrayKeyAction =
  | { kind: 'selectAll' }
  | { kind: 'view' }
  | { kind: 'compare' }
  | { kind: 'rate'; value: number }
  | { kind: 'label'; value: number }
  | { kind: 'reject' }
  | { kind: 'add' }
  | { kind: 'remove' };

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

/**
 * What a window key press does in the tray, or nothing. The caller has
 * already left out keys that belong to a focused field or a modal.
 */
export function trayKeyAction(e: KeyLike, selectedCount: number, visibleCount: number): TrayKeyAction | null {
  const k = e.key;
  if ((e.ctrlKey || e.metaKey) && !e.altKey && k.toLowerCase() === 'a') return visibleCount > 0 ? { kind: 'selectAll' } : null;
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (selectedCount === 0) return null;
  if (k === 'e' || k === 'E') return selectedCount >= 2 ? { kind: 'compare' } : { kind: 'view' };
  if (/^[0-5]$/.test(k)) return { kind: 'rate', value: Number(k) };
  if (/^[6-9]$/.test(k)) return { kind: 'label', value: Number(k) - 5 };
  if (k === 'x' || k === 'X') return { kind: 'reject' };
  if (k === 'Enter') return { kind: 'add' };
  if (k === 'Delete' || k === 'Backspace') return { kind: 'remove' };
  return null;
}

export interface Progress {
  done: number;
  total: number;
}

/** The progress text: done/total — percent %, or nothing before the count is known. */
export function progressText(p: Progress | null): string {
  if (!p) return '';
  const pct = p.total > 0 ? Math.round((p.done / p.total) * 100) : 0;
  return `${p.done}/${p.total} — ${pct}%`;
}

export const progressPercent = (p: Progress | null): number => (p && p.total > 0 ? Math.round((p.done / p.total) * 100) : 0);

export interface ImportSink {
  cancelled(): boolean;
  addImages(records: ImageMeta[]): void;
  setImporting(on: boolean): void;
  /** The store's import progress: set it, or bump its done count when it exists. */
  setStoreProgress(p: { phase: 'read'; done: number; total: number } | null): void;
  bumpStoreProgress(): void;
  setBusy(on: boolean): void;
  setProgress(fn: (p: Progress | null) => Progress | null): void;
  /** A finished import leaves the "used" filter so the new photos show. */
  leaveUsedFilter(): void;
  /** The files the finished import left out, with the core's reasons (only when there are any). */
  skipped?(files: { path: string; error: string }[]): void;
}

/** The handler of an import's records, given where they go. */
export function importHandler(sink: ImportSink): (record: ImportEvent) => void {
  const skipped: { path: string; error: string }[] = [];
  return (r) => {
    const kind = r.kind;
    const image = (): ImageMeta => {
      const { kind: _k, ...rest } = r as Extract<ImportEvent, { kind: 'image' }>;
      return rest;
    };
    if (r.kind === 'failed') skipped.push({ path: r.path, error: r.error });
    if (sink.cancelled() && kind !== 'done') {
      if (kind === 'image') sink.addImages([image()]);
      return;
    }
    if (kind === 'started') {
      const total = Number(r.total) || 0;
      sink.setProgress(() => ({ done: 0, total }));
      sink.setImporting(true);
      sink.setStoreProgress({ phase: 'read', done: 0, total });
    } else if (kind === 'image' || kind === 'failed') {
      if (kind === 'image') sink.addImages([image()]);
      sink.setProgress((p) => (p ? { ...p, done: p.done + 1 } : p));
      sink.bumpStoreProgress();
    } else if (kind === 'done') {
      sink.setBusy(false);
      sink.setImporting(false);
      sink.setStoreProgress(null);
      sink.leaveUsedFilter();
      if (skipped.length > 0) sink.skipped?.(skipped.splice(0));
    }
  };
}
