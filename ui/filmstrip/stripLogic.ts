// The filmstrip's and the spread grid's rules without the DOM: card numbers
// and shapes, multi-selection, drop positions, wheel steps and which spreads
// a deletion takes.
import { pagesOf, spreadHasContent } from '../model/document/model';
import type { Spread } from '../model/document/types';
import { getTemplate } from '../model/templates/model';
import { parseSizeCm } from '../model/templates/sizes';

export const DRAG_THRESHOLD = 6;
export const EDGE_ZONE = 56;
export const STRIP_WHEEL_STEP = 60;
export const THUMB_PREVIEW_H = 62;

export const hasCover = (spreads: readonly Spread[]): boolean => !!spreads[0]?.isCover;

/** "Cover" for the cover, else the number counted from 1 after it. */
export function cardNumber(spreads: readonly Spread[], index: number): string | number {
  if (index === 0 && hasCover(spreads)) return 'Cover';
  return hasCover(spreads) ? index : index + 1;
}

/** Width ÷ height of a spread's card: the album's pages when the size is known, else the layout's, else 2. */
export function cardAspect(spread: Spread, size: string | null | undefined): number {
  const ratio = getTemplate(spread.templateId)?.ratioWH;
  const page = parseSizeCm(size);
  if (page && page.h > 0) return (page.w * pagesOf(spread, ratio, size)) / page.h;
  return ratio && ratio > 0 ? ratio : 2;
}

// The content rule is the album's own, shared with the canvas's spread menu.
export { spreadHasContent };

/** The question before deleting spreads, or nothing when they are all empty. */
export function deleteQuestion(spreads: readonly Spread[], indices: readonly number[]): { text: string; n?: number } | null {
  if (!indices.some((i) => spreads[i] && spreadHasContent(spreads[i]!))) return null;
  return indices.length === 1
    ? { text: 'Delete this spread? Its photos stay in the photo tray. (Ctrl+Z to undo)' }
    : { text: 'Delete {n} spreads? Their photos stay in the photo tray. (Ctrl+Z to undo)', n: indices.length };
}

/** The spreads a Delete of the multi-selection removes, highest first, or none when no spread would remain. */
export function deletionOrder(count: number, cover: boolean, picked: Iterable<number>): number[] {
  const list = [...new Set(picked)].filter((i) => i >= 0 && i < count && !(cover && i === 0)).sort((a, b) => b - a);
  return count - list.length >= 1 ? list : [];
}

export interface PickMods {
  shift: boolean;
  toggle: boolean;
}

/** The multi-selection after a click on card `index` (the cover is never in it). */
export function pickAfterClick(picked: ReadonlySet<number>, anchor: number | null, index: number, cover: boolean, m: PickMods): Set<number> {
  const first = cover ? 1 : 0;
  if (m.shift && anchor !== null) {
    const out = new Set<number>();
    for (let i = Math.min(anchor, index); i <= Math.max(anchor, index); i++) if (i >= first) out.add(i);
    return out;
  }
  if (m.toggle) {
    const out = new Set(picked);
    if (index >= first) {
      if (out.has(index)) out.delete(index);
      else out.add(index);
    }
    return out;
  }
  return new Set();
}

/** Every spread but the cover. */
export function pickAll(count: number, cover: boolean): Set<number> {
  const out = new Set<number>();
  for (let i = cover ? 1 : 0; i < count; i++) out.add(i);
  return out;
}

/** The drop index in a row of cards: the first card whose centre lies right of the pointer, never before the cover. */
export function stripDropIndex(centres: readonly number[], x: number, cover: boolean): number {
  const hit = centres.findIndex((c) => c > x);
  const at = hit < 0 ? centres.length : hit;
  return cover ? Math.max(1, at) : at;
}

/** The set a drag moves: the multi-selection when the dragged card is in it, else the card alone; in album order. */
export function movedSet(picked: ReadonlySet<number>, dragged: number, cover: boolean): number[] {
  const list = picked.has(dragged) ? [...picked] : [dragged];
  return list.filter((i) => !(cover && i === 0)).sort((a, b) => a - b);
}

/** The indices of the spreads with these ids, in album order. */
export function indicesOfIds(spreads: readonly Spread[], ids: readonly string[]): number[] {
  const want = new Set(ids);
  return spreads.flatMap((sp, i) => (want.has(sp.id) ? [i] : []));
}

/** Pixels per frame to scroll while the pointer is `depth` px into an edge zone. */
export const edgeScrollStep = (depth: number, zone: number, max: number): number => (depth <= 0 ? 0 : Math.ceil((Math.min(depth, zone) / zone) * max));

/** A wheel accumulator that steps once its magnitude reaches the threshold. */
export function wheelStepper(threshold: number) {
  let acc = 0;
  return (delta: number): -1 | 0 | 1 => {
    acc += delta;
    if (Math.abs(acc) < threshold) return 0;
    const dir = acc > 0 ? 1 : -1;
    acc = 0;
    return dir;
  };
}
