// The update rule: every spread an action changes passes these steps before
// the state is stored, so that spreads stay consistent whichever action
// changed them (locks, linked frames, design layers, layout elements and
// layer references).
import { linkFrames } from '../../../model/templates/autolayout';
import { getTemplate } from '../../../model/templates/model';
import { enforceLocks, isDesignedOrStore } from '../../../model/document/geometry';
import { dropDesignLayers, stageAspectOf, syncTemplateElements, tidyLayerRefs, tplGeomOf } from '../../../model/document/model';
import type { Spread } from '../../../model/document/types';
import type { AlbumData, UpdateOptions } from './state';

function paddedAspect(spread: Spread, size: string | null): number {
  const a = stageAspectOf(spread, size);
  const p = spread.padding ?? 0;
  return 1 - 2 * p > 0 ? (a - 2 * p) / (1 - 2 * p) : a;
}

function linkSpreadFrames(prev: Spread, s: Spread, size: string | null): Spread {
  if (!s.templateId || prev.templateId !== s.templateId || prev.slotRects === s.slotRects) return s;
  const layout = getTemplate(s.templateId);
  if (!layout || isDesignedOrStore(layout)) return s;
  const placed = tplGeomOf(s, size);
  if (!placed || placed.slots.length < 2) return s;
  const rects = linkFrames(placed.slots, prev.slotRects, s.slotRects, paddedAspect(s, size), s.deletedSlots ?? []);
  return rects === s.slotRects ? s : { ...s, slotRects: rects as Spread['slotRects'] };
}

/** Passes every spread of a partial state through the consistency steps. */
export function applyUpdateRule(
  before: Pick<AlbumData, 'spreads' | 'size'>,
  partial: Partial<AlbumData>,
  opts: UpdateOptions = {},
): Partial<AlbumData> {
  if (!partial.spreads) return partial;
  const size = partial.size !== undefined ? partial.size : before.size;
  const previous = opts.replace ? undefined : new Map(before.spreads.map((s) => [s.id, s]));
  let changed = false;
  const spreads = partial.spreads.map((next) => {
    const prev = previous?.get(next.id);
    let s = next;
    if (prev && prev !== s) {
      if (s.locks) s = enforceLocks(prev, s);
      s = linkSpreadFrames(prev, s, size);
      if (!opts.keepDesign) s = dropDesignLayers(prev, s);
    }
    s = syncTemplateElements(s, size);
    if (s.clip || s.fx) s = tidyLayerRefs(prev ?? null, s);
    if (s !== next) changed = true;
    return s;
  });
  return changed ? { ...partial, spreads } : partial;
}
