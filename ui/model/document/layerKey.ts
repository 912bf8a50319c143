// Layer keys: how the spread's per-layer maps and lists, the z-order and the
// selection name a layer. A key is a kind letter and an id: "s" + frame index
// (photo frame, also a drawn frame), "t" + text index (layout text), "a" + id
// (added text), "y" + id (typography-preset layer, whole or one part), "e" +
// id (element). A layout's own z-order uses "s", "t" and "e" with indexes.
//
// To add a kind: one row in LAYER_KINDS; code that treats a kind apart names
// it (`isKind(key, 'element')`), never its letter.
import type { IdPrefix } from './ids';
import type { AddedText, ElementLayer, SelectedText, Spread, TypoLayer } from './types';

export type LayerKind = 'frame' | 'layoutText' | 'addedText' | 'typo' | 'element';

/** The store's single-selection fields, one per selectable kind. */
export interface SelectionFields {
  selectedSlot: number | null;
  selectedText: SelectedText | null;
  selectedTypo: string | null;
  selectedElement: string | null;
}

/** The spread lists that hold layers as records with an id. */
export type LayerListField = 'addedTexts' | 'typos' | 'elements';
export type ListedLayer = AddedText | TypoLayer | ElementLayer;

export interface LayerKindRow {
  readonly kind: LayerKind;
  readonly prefix: string;
  /** The id is a number: a frame index or a layout text index. */
  readonly indexed: boolean;
  /** Where the spread keeps layers of this kind as records with an id. */
  readonly list?: LayerListField;
  /** The prefix of a new layer's id. */
  readonly idPrefix?: IdPrefix;
  /** Can be clipped to the layer below without the chain flag `clipAll`. */
  readonly clippable: boolean;
  /** Can carry layers clipped to it without `clipAll`. */
  readonly clipBase: boolean;
  /** What a copied layer style of this kind carries; none: its style is not copied. */
  readonly style?: 'photo' | 'text' | 'element';
  /** A text: takes fonts, colours, alignment and styled ranges. */
  readonly text: boolean;
  /** The key the single-selection fields select for this kind, if any. */
  selected(sel: SelectionFields): string | null;
  /** The single-selection fields that select this key's layer. */
  select(id: string): Partial<SelectionFields>;
}

export const LAYER_KINDS: readonly LayerKindRow[] = [
  {
    kind: 'frame',
    prefix: 's',
    indexed: true,
    clippable: false,
    clipBase: true,
    style: 'photo',
    text: false,
    selected: (s) => (s.selectedSlot !== null && s.selectedSlot !== undefined ? `s${s.selectedSlot}` : null),
    select: (id) => ({ selectedSlot: Number(id) }),
  },
  {
    kind: 'layoutText',
    prefix: 't',
    indexed: true,
    clippable: false,
    clipBase: false,
    style: 'text',
    text: true,
    selected: (s) => (s.selectedText?.kind === 'tpl' ? `t${s.selectedText.index}` : null),
    select: (id) => ({ selectedText: { kind: 'tpl', index: Number(id) } }),
  },
  {
    kind: 'addedText',
    prefix: 'a',
    indexed: false,
    list: 'addedTexts',
    idPrefix: 'tx',
    clippable: true,
    clipBase: true,
    style: 'text',
    text: true,
    selected: (s) => (s.selectedText?.kind === 'added' ? `a${s.selectedText.id}` : null),
    select: (id) => ({ selectedText: { kind: 'added', id } }),
  },
  {
    kind: 'typo',
    prefix: 'y',
    indexed: false,
    list: 'typos',
    idPrefix: 'ty',
    clippable: true,
    clipBase: true,
    text: false,
    selected: (s) => (s.selectedTypo ? `y${s.selectedTypo}` : null),
    select: (id) => ({ selectedTypo: id }),
  },
  {
    kind: 'element',
    prefix: 'e',
    indexed: false,
    list: 'elements',
    idPrefix: 'el',
    clippable: true,
    clipBase: true,
    style: 'element',
    text: false,
    selected: (s) => (s.selectedElement ? `e${s.selectedElement}` : null),
    select: (id) => ({ selectedElement: id }),
  },
];

const BY_KIND = new Map(LAYER_KINDS.map((r) => [r.kind, r]));
const BY_PREFIX = new Map(LAYER_KINDS.map((r) => [r.prefix, r]));

/** The table row of a kind. */
export function kindRow(kind: LayerKind): LayerKindRow {
  return BY_KIND.get(kind)!;
}

/** The table row of a key's kind; nothing for a key of no known kind. */
export function rowOf(key: string): LayerKindRow | undefined {
  return BY_PREFIX.get(key.charAt(0));
}

/** The key of a layer: "s3", "atx_1k". */
export function layerKey(kind: LayerKind, id: string | number): string {
  return kindRow(kind).prefix + String(id);
}

export function kindOf(key: string): LayerKind | undefined {
  return rowOf(key)?.kind;
}

export function isKind(key: string, kind: LayerKind): boolean {
  return key.charAt(0) === kindRow(kind).prefix;
}

/** The id part of a key (a layer id, or a frame or text index as text). */
export function layerId(key: string): string {
  return key.slice(1);
}

/** The index of a frame or layout text key (NaN when the id is no number). */
export function layerIndex(key: string): number {
  return Number(key.slice(1));
}

export function parseLayerKey(key: string): { kind: LayerKind; id: string } | undefined {
  const row = rowOf(key);
  return row ? { kind: row.kind, id: layerId(key) } : undefined;
}

// ---------------------------------------------------------------- selection

/** The key of the single selection, trying the kinds in the given order. */
export function selectedKeyIn(sel: SelectionFields, order: readonly LayerKind[]): string | null {
  for (const kind of order) {
    const key = kindRow(kind).selected(sel);
    if (key !== null) return key;
  }
  return null;
}

/** The keys of every single-selection field that is set, in the given order. */
export function selectedKeysIn(sel: SelectionFields, order: readonly LayerKind[]): string[] {
  const out: string[] = [];
  for (const kind of order) {
    const key = kindRow(kind).selected(sel);
    if (key !== null) out.push(key);
  }
  return out;
}

/** The single-selection fields that select a key's layer (none for an unknown kind). */
export function selectionOf(key: string): Partial<SelectionFields> {
  return rowOf(key)?.select(layerId(key)) ?? {};
}

// ---------------------------------------------------------------- layers kept as records

/** The kinds whose layers the spread keeps in lists of records. */
export const LISTED_KINDS: readonly LayerKind[] = LAYER_KINDS.filter((r) => r.list).map((r) => r.kind);

/** The spread's list of layers of a listed kind. */
export function layersOf(spread: Spread, kind: LayerKind): readonly ListedLayer[] {
  const list = kindRow(kind).list;
  return (list && spread[list]) || [];
}

/** The record of a listed layer's key, if the spread has it. */
export function findLayer(spread: Spread, key: string): ListedLayer | undefined {
  const row = rowOf(key);
  if (!row?.list) return undefined;
  const id = layerId(key);
  return (spread[row.list] as ListedLayer[] | undefined)?.find((l) => l.id === id);
}

/** The keys of every layer the spread keeps as a record. */
export function listedKeysOf(spread: Spread): Set<string> {
  const out = new Set<string>();
  for (const kind of LISTED_KINDS) for (const l of layersOf(spread, kind)) out.add(layerKey(kind, l.id));
  return out;
}

/**
 * The spread with the listed layer of `key` replaced by `fn` of it; a key of
 * another kind gives the spread itself. The list is set anew even when no
 * layer has the id, as a changed spread.
 */
export function withLayer(spread: Spread, key: string, fn: (l: ListedLayer) => ListedLayer): Spread {
  const row = rowOf(key);
  if (!row?.list) return spread;
  const id = layerId(key);
  const list = spread[row.list] as ListedLayer[] | undefined;
  let next = list;
  const i = list ? list.findIndex((l) => l.id === id) : -1;
  if (list && i >= 0) {
    next = [...list];
    next[i] = fn(list[i]!);
  }
  return { ...spread, [row.list]: next };
}
