// The layer rows of a spread, top first, as the layers panel and the
// canvas's "Select layer" menus list them; and the list rules the panel
// applies to them: the kind filter, groups, Shift ranges, the Alt-click
// solo, the reorder target and the new stacking order a drag writes.
import { isKind, layerId, layerIndex } from '../../model/document/layerKey';
import { currentOrderOf, frameRectOf, photosById, stageAspectOf } from '../../model/document/model';
import type { ImageMeta, LayerGroup, SlotTransform, Spread, Tone, VectorShape } from '../../model/document/types';
import { placedLayout } from '../../views/scene/plan';
import { getTemplate } from '../../model/templates/model';
import type { TemplateText } from '../../model/templates/types';
import type { ElementRecord, TypoRecord } from '../../stores/library/library';

export type RowType = 'photo' | 'text' | 'typo' | 'element';
export const ROW_TYPES: readonly RowType[] = ['photo', 'text', 'typo', 'element'];

export interface LayerRow {
  key: string;
  type: RowType;
  label: string;
  hidden: boolean;
  selected: boolean;
  /** The user's name of the layer, if any. */
  name?: string;
  color?: string;
  thumb?: string;
  /** A frame's aspect (width / height on the stage). */
  aspect?: number;
  transform?: SlotTransform;
  textColor?: string;
  missingFont?: boolean;
  vector?: VectorShape;
  tone?: Tone;
}

/** What the row builder looks up outside the spread. */
export interface RowLookups {
  images: readonly ImageMeta[];
  size: string | null;
  selected: ReadonlySet<string>;
  /** Whether a font the spread's texts use is missing from the font index. */
  fontMissing(font: string): boolean;
  typo(id: string): TypoRecord | undefined;
  element(id: string): ElementRecord | undefined;
  /** A translation of a row label. */
  t(text: string, values?: Record<string, unknown>): string;
}

const firstLine = (s: string | undefined) => (s ?? '').split(/\r\n|\r|\n/)[0]!.trim();

/** The rows for every key of the spread's stacking order, top first; hidden layers too, deleted layout texts not. */
export function layerRows(spread: Spread, look: RowLookups): LayerRow[] {
  const layout = getTemplate(spread.templateId);
  const aspect = stageAspectOf(spread, look.size);
  const texts: TemplateText[] = placedLayout(spread, layout, look.size, aspect).texts;
  const byId = photosById(look.images);
  const hidden = new Set(spread.hidden ?? []);
  const out: LayerRow[] = [];
  const order = currentOrderOf(spread);
  for (let z = order.length - 1; z >= 0; z--) {
    const key = order[z]!;
    const base = {
      key,
      hidden: hidden.has(key),
      selected: look.selected.has(key),
      ...(spread.layerNames?.[key] ? { name: spread.layerNames[key] } : {}),
      ...(spread.layerColors?.[key] ? { color: spread.layerColors[key] } : {}),
    };
    if (isKind(key, 'frame')) {
      const i = layerIndex(key);
      const img = byId.get(spread.imageIds[i] ?? '');
      const r = frameRectOf(spread, look.size, i);
      out.push({
        ...base,
        type: 'photo',
        label: img ? img.name : look.t('Empty frame {n}', { n: i + 1 }),
        ...(img ? { thumb: img.thumb } : {}),
        ...(r && r.w && r.h ? { aspect: (r.w * aspect) / r.h } : {}),
        transform: { zoom: 1, panX: 0, panY: 0, ...(spread.transforms[String(i)] ?? {}) },
      });
    } else if (isKind(key, 'layoutText')) {
      const i = layerIndex(key);
      const e = spread.textEdits[String(i)];
      if (e?.deleted) continue;
      const t = texts[i];
      const font = e?.font ?? t?.font ?? '';
      out.push({
        ...base,
        type: 'text',
        label: firstLine(e?.content ?? t?.content) || look.t('Text {n}', { n: i + 1 }),
        textColor: e?.color ?? t?.color ?? '#222222',
        ...(font && look.fontMissing(font) ? { missingFont: true } : {}),
      });
    } else if (isKind(key, 'addedText')) {
      const a = spread.addedTexts.find((x) => x.id === layerId(key));
      if (!a) continue;
      out.push({
        ...base,
        type: 'text',
        label: firstLine(a.content) || look.t('Added text'),
        textColor: a.color ?? '#222222',
        ...(a.font && look.fontMissing(a.font) ? { missingFont: true } : {}),
      });
    } else if (isKind(key, 'typo')) {
      const p = (spread.typos ?? []).find((x) => x.id === layerId(key));
      if (!p) continue;
      const rec = look.typo(p.typoId);
      const m = /^t(\d+)$/.exec(p.part ?? '');
      if (m) {
        const content = String(rec?.texts[Number(m[1])]?.content ?? '').replace(/\s+/g, ' ').trim();
        out.push({ ...base, type: 'text', label: content.slice(0, 40) || look.t('Typo'), textColor: p.color ?? undefined });
      } else if (p.part) {
        const img = rec?.partImgs?.[p.part];
        out.push({ ...base, type: 'element', label: look.t('Element'), ...(img ? { thumb: img } : {}) });
      } else {
        const thumb = rec?.preview;
        out.push({
          ...base,
          type: 'typo',
          label: look.t('Typo') + (rec?.category ? ` · ${rec.category}` : ''),
          ...(thumb ? { thumb } : {}),
        });
      }
    } else if (isKind(key, 'element')) {
      const el = (spread.elements ?? []).find((x) => x.id === layerId(key));
      if (!el) continue;
      const rec = el.vector ? undefined : look.element(el.elementId);
      const thumb = el.src ?? rec?.src;
      out.push({
        ...base,
        type: 'element',
        label: el.vector ? look.t('Shape') : rec?.name || look.t('Element'),
        ...(thumb ? { thumb } : {}),
        ...(el.vector ? { vector: el.vector } : {}),
        ...(el.tone ? { tone: el.tone } : {}),
      });
    }
  }
  return out;
}

/** The rows a kind filter lets through (an empty filter lets every row through). */
export function filterRows(rows: readonly LayerRow[], filter: readonly RowType[]): LayerRow[] {
  return filter.length === 0 ? [...rows] : rows.filter((r) => filter.includes(r.type));
}

/** The panel's selection: the multi-selection, else the rows marked selected. */
export function panelSelection(multiSel: readonly string[], rows: readonly LayerRow[]): string[] {
  return multiSel.length > 0 ? [...multiSel] : rows.filter((r) => r.selected).map((r) => r.key);
}

/** The keys a Shift-click selects: every listed row from the last clicked to this one. */
export function shiftRange(listed: readonly string[], from: string, to: string): string[] {
  const a = listed.indexOf(from);
  const b = listed.indexOf(to);
  if (a < 0 || b < 0) return [to];
  return listed.slice(Math.min(a, b), Math.max(a, b) + 1);
}

/**
 * The hidden keys after an Alt-click on a row's eye: when every other layer
 * is hidden and this one shows, everything shows again; otherwise only this
 * one shows.
 */
export function soloHidden(allKeys: readonly string[], hidden: readonly string[], key: string): string[] {
  const h = new Set(hidden);
  const others = allKeys.filter((k) => k !== key);
  if (!h.has(key) && others.every((k) => h.has(k))) return [];
  return others;
}

/** One entry of the listed rows: a group header or a layer row (indented inside an open group). */
export type ListEntry =
  | { kind: 'group'; group: LayerGroup; hidden: boolean; count: number }
  | { kind: 'row'; row: LayerRow; indent: boolean };

/** The rows with their groups: a group's header before its first listed member; a collapsed group's members left out. */
export function groupedEntries(rows: readonly LayerRow[], groups: readonly LayerGroup[] | undefined, allRows: readonly LayerRow[] = rows): ListEntry[] {
  const groupOf = new Map<string, LayerGroup>();
  for (const g of groups ?? []) for (const k of g.keys) if (!groupOf.has(k)) groupOf.set(k, g);
  const hiddenOf = new Map(allRows.map((r) => [r.key, r.hidden]));
  const met = new Set<string>();
  const out: ListEntry[] = [];
  for (const row of rows) {
    const g = groupOf.get(row.key);
    if (!g) {
      out.push({ kind: 'row', row, indent: false });
      continue;
    }
    if (!met.has(g.id)) {
      met.add(g.id);
      const members = g.keys.filter((k) => hiddenOf.has(k));
      out.push({ kind: 'group', group: g, hidden: members.length > 0 && members.every((k) => hiddenOf.get(k)), count: members.length });
    }
    if (!g.collapsed) out.push({ kind: 'row', row, indent: true });
  }
  return out;
}

/** Where a dragged row lands: the number of other rows whose centres lie above its moved centre. */
export function reorderTarget(centres: readonly number[], from: number, movedCentre: number): number {
  let n = 0;
  centres.forEach((c, i) => {
    if (i !== from && c < movedCentre) n++;
  });
  return n;
}

/**
 * The stacking order (bottom first) after dropping `key` at `target` of the
 * listed keys (top first): in the full top-first list it goes before the
 * listed key now at the target, or after the last listed key past the end.
 * Null when nothing moves.
 */
export function reorderedZ(fullTopFirst: readonly string[], listed: readonly string[], key: string, target: number): string[] | null {
  const from = listed.indexOf(key);
  if (from < 0 || target === from) return null;
  const others = listed.filter((k) => k !== key);
  const rest = fullTopFirst.filter((k) => k !== key);
  let at: number;
  if (target < others.length) at = rest.indexOf(others[target]!);
  else at = rest.indexOf(others[others.length - 1]!) + 1;
  if (at < 0) return null;
  const next = [...rest.slice(0, at), key, ...rest.slice(at)];
  if (next.every((k, i) => k === fullTopFirst[i])) return null;
  return next.reverse();
}

/** The title of a row's lock mark: what is locked. */
export function lockWhat(lock: { position?: boolean; content?: boolean; all?: boolean } | undefined, t: (s: string) => string): string | null {
  if (!lock) return null;
  if (lock.all) return t('everything');
  const parts = [lock.position ? t('position') : '', lock.content ? t('content') : ''].filter(Boolean);
  return parts.length ? parts.join(' + ') : null;
}
