// Putting an album's photos into the frames of a saved design: in the given
// order with the best-rated photos as heroes (`applyDesign`), or by capture
// time keeping each moment on one page (`applyDesignByTime`). Loaded only
// when a design is first applied.
import { layerKey } from '../document/layerKey';
import type { ImageMeta, Spread } from '../document/types';
import { naturalCompare, splitIntoGroups, type Grouping, type Ratings } from './autolayout';

export const TEMPLATE_GROUPING: Grouping = { timeBlocks: true, blackWhite: true, metadata: true };

/** Frame count of a layout id (0 when unknown). */
export type FrameCount = (layoutId: string) => number;

export interface DesignOptions {
  ratings?: Ratings;
  /** w × h of a frame of a spread. */
  slotAreaOf?: (spread: Spread, index: number) => number;
}

const starsOf = (ratings: Ratings | undefined, id: string): number =>
  (ratings instanceof Map ? ratings.get(id) : ratings?.[id]) ?? 0;

/** The frames that can take a photo: the layout's, then the drawn ones, never deleted or hidden ones. */
export function slotIndicesOf(spread: Spread, frameCount: number): number[] {
  const deleted = new Set(spread.deletedSlots ?? []);
  const hidden = new Set(spread.hidden ?? []);
  const usable = (i: number) => !deleted.has(i) && !hidden.has(layerKey('frame', i));
  const own = Array.from({ length: Math.max(0, frameCount) }, (_, i) => i).filter(usable);
  const drawn = Object.keys(spread.slotRects ?? {})
    .map(Number)
    .filter((i) => Number.isInteger(i) && i >= frameCount && usable(i))
    .sort((a, b) => a - b);
  return [...own, ...drawn];
}

/** The distinct photos of the spreads in order (background first), then the extra ids not yet listed. */
export function photoOrder(spreads: Spread[], extra: string[] = []): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  const add = (id: string | null | undefined) => {
    if (id && !seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  };
  for (const s of spreads) {
    add(s.bgImageId);
    s.imageIds.forEach(add);
  }
  extra.forEach(add);
  return out;
}

type TimedPhoto = Pick<ImageMeta, 'id' | 'name' | 'capturedAt' | 'ratio'> & { isBw?: boolean };

/** By capture time (none first), then by name in natural order. */
export function byCaptureTime<T extends TimedPhoto>(photos: T[]): T[] {
  return [...photos].sort((a, b) => {
    const x = a.capturedAt ?? '';
    const y = b.capturedAt ?? '';
    if (x !== y) return x < y ? -1 : 1;
    return naturalCompare(a.name ?? '', b.name ?? '');
  });
}

/** The usable frame of largest area (the first of equal areas). */
function largest(spread: Spread, frames: number[], areaOf: DesignOptions['slotAreaOf']): number {
  let best = frames[0]!;
  let bestA = -Infinity;
  for (const i of frames) {
    const a = areaOf ? areaOf(spread, i) : 0;
    if (a > bestA) {
      best = i;
      bestA = a;
    }
  }
  return best;
}

/** The design spread emptied for new photos: a new id, no placements, no background photo. */
function fresh(spread: Spread, frames: number[], newId: () => string): Spread {
  const top = frames.length ? frames[frames.length - 1]! : -1;
  const { bgImageId: _b, bgTransform: _t, ...rest } = spread;
  return { ...rest, id: newId(), imageIds: Array.from({ length: top + 1 }, () => ''), transforms: {} };
}

export interface DesignResult {
  spreads: Spread[];
  placed: number;
  leftover: number;
}

/**
 * The photos in their order into the design's frames; the 5-star and then
 * the 4-star photos (one per spread with frames) each open a spread in its
 * largest frame.
 */
export function applyDesign(design: Spread[], photoIds: string[], frameCount: FrameCount, newId: () => string, o: DesignOptions = {}): DesignResult {
  const usable = design.map((s) => slotIndicesOf(s, frameCount(s.templateId)));
  const withFrames = usable.filter((f) => f.length > 0).length;
  const five = photoIds.filter((id) => starsOf(o.ratings, id) >= 5);
  const four = photoIds.filter((id) => starsOf(o.ratings, id) === 4);
  const heroes = [...five, ...four].slice(0, withFrames);
  const heroSet = new Set(heroes);
  const others = photoIds.filter((id) => !heroSet.has(id));
  let h = 0;
  let k = 0;
  let placed = 0;
  const spreads = design.map((s, i) => {
    const frames = usable[i]!;
    const out = fresh(s, frames, newId);
    if (frames.length && h < heroes.length) {
      out.imageIds[largest(s, frames, o.slotAreaOf)] = heroes[h++]!;
      placed++;
    }
    for (const f of frames)
      if (!out.imageIds[f] && k < others.length) {
        out.imageIds[f] = others[k++]!;
        placed++;
      }
    return out;
  });
  return { spreads, placed, leftover: photoIds.length - placed };
}

export interface TimeDesignResult extends DesignResult {
  mixedPages: number;
}

const COST_SHORT = 3;
const COST_MIXED = 40;

/**
 * How many photos each spread takes so that exactly `total` photos are used
 * at the least cost: an empty spread costs its frames, each empty frame 3,
 * each change of capture group inside a spread 40.
 */
export function planByTime(capacity: number[], groups: number[], total: number): number[] {
  const S = capacity.length;
  // changes[a][b]: group changes among photos a..b-1, from a prefix count.
  const changeAt = groups.map((g, i) => (i > 0 && g !== groups[i - 1] ? 1 : 0));
  const prefix = [0];
  for (const c of changeAt) prefix.push(prefix[prefix.length - 1]! + c);
  const changes = (from: number, n: number) => (n > 1 ? prefix[from + n]! - prefix[from + 1]! : 0);
  const cost = Array.from({ length: S + 1 }, () => new Float64Array(total + 1).fill(Infinity));
  const choice = Array.from({ length: S + 1 }, () => new Int32Array(total + 1).fill(-1));
  cost[0]![0] = 0;
  for (let i = 0; i < S; i++) {
    const c = capacity[i]!;
    for (let v = 0; v <= total; v++) {
      // Counting n upwards, the first least cost is kept.
      for (let n = 0; n <= c && n <= v; n++) {
        const base = cost[i]![v - n]!;
        if (base === Infinity) continue;
        const own = c === 0 ? 0 : n === 0 ? c : COST_SHORT * (c - n) + COST_MIXED * changes(v - n, n);
        if (base + own < cost[i + 1]![v]!) {
          cost[i + 1]![v] = base + own;
          choice[i + 1]![v] = n;
        }
      }
    }
  }
  const out = new Array<number>(S).fill(0);
  let u = total;
  for (let i = S; i >= 1; i--) {
    const n = Math.max(0, choice[i]![u]!);
    out[i - 1] = n;
    u -= n;
  }
  return out;
}

/** The photos by capture time into the design, each spread holding one moment where it can. */
export function applyDesignByTime(
  design: Spread[],
  photos: TimedPhoto[],
  frameCount: FrameCount,
  newId: () => string,
  o: DesignOptions = {},
  grouping: Grouping = TEMPLATE_GROUPING,
): TimeDesignResult {
  const sorted = byCaptureTime(photos);
  const groupOf = new Map<string, number>();
  splitIntoGroups(
    sorted.map((p) => ({ ...p, name: p.name ?? '', ratio: p.ratio ?? 1, capturedAt: p.capturedAt ?? '' })),
    grouping,
  ).forEach((g, gi) => g.forEach((p) => groupOf.set(p.id, gi)));
  const groups = sorted.map((p) => groupOf.get(p.id) ?? 0);
  const usable = design.map((s) => slotIndicesOf(s, frameCount(s.templateId)));
  const capacity = usable.map((f) => f.length);
  const total = Math.min(sorted.length, capacity.reduce((s, c) => s + c, 0));
  const counts = planByTime(capacity, groups, total);
  let at = 0;
  let placed = 0;
  let mixedPages = 0;
  const spreads = design.map((s, i) => {
    const frames = usable[i]!;
    const out = fresh(s, frames, newId);
    const n = counts[i]!;
    const mine = sorted.slice(at, at + n);
    const mineGroups = groups.slice(at, at + n);
    at += n;
    if (mineGroups.some((g, j) => j > 0 && g !== mineGroups[j - 1])) mixedPages++;
    let hero: TimedPhoto | undefined;
    let heroStars = 3;
    for (const p of mine) {
      const st = starsOf(o.ratings, p.id);
      if (st > heroStars) {
        hero = p;
        heroStars = st;
      }
    }
    const rest = [...frames];
    if (hero) {
      const big = largest(s, frames, o.slotAreaOf);
      out.imageIds[big] = hero.id;
      rest.splice(rest.indexOf(big), 1);
    }
    for (const p of mine) {
      if (p === hero) continue;
      const f = rest.shift();
      if (f !== undefined) out.imageIds[f] = p.id;
    }
    placed += mine.length;
    return out;
  });
  return { spreads, placed, leftover: photos.length - placed, mixedPages };
}
