// Planning a shoot's photos into spreads, and the frame-linking rule. Pure
// functions over the template model; random choices come from an injectable
// uniform source.
import { availableSlotCounts, countOf, getTemplate, nearestIn, suggestionTemplates } from './model';
import type { Template } from './types';

export interface PlanPhoto {
  id: string;
  name: string;
  ratio: number;
  capturedAt: string;
  isBw?: boolean;
}

export interface SpreadPlan {
  templateId: string;
  imageIds: string[];
}

export type Ratings = Record<string, number> | Map<string, number>;
export type Random = () => number;

export const DENSITY_COUNTS: Record<string, number[]> = { thua: [1, 2], can: [3, 4], day: [5, 6, 7, 8] };
const DENSITY_MIDDLE: Record<string, number> = { thua: 2, can: 4, day: 7 };
export const REUSE_PENALTY: Record<string, number> = { low: 2, medium: 0.6, high: 0 };
const TIME_BLOCK_MS = 1_200_000;

const starsOf = (ratings: Ratings | undefined, id: string): number =>
  (ratings instanceof Map ? ratings.get(id) : ratings?.[id]) ?? 0;

// ---------------------------------------------------------------- ordering and classes

/** Compares names with digit runs taken as numbers. */
export function naturalCompare(a: string, b: string): number {
  const ra = a.match(/\d+|\D+/g) ?? [];
  const rb = b.match(/\d+|\D+/g) ?? [];
  for (let i = 0; i < Math.min(ra.length, rb.length); i++) {
    const x = ra[i];
    const y = rb[i];
    const dx = /^\d/.test(x);
    const dy = /^\d/.test(y);
    if (dx && dy) {
      const d = Number(x) - Number(y);
      if (d) return d;
      if (x.length !== y.length) return x.length - y.length;
    } else if (x !== y) return x < y ? -1 : 1;
  }
  return ra.length - rb.length;
}

export function sortPhotos<T extends PlanPhoto>(photos: T[], order: string = 'date'): T[] {
  const list = [...photos];
  if (order === 'name') return list.sort((a, b) => naturalCompare(a.name, b.name));
  return list.sort((a, b) => (a.capturedAt < b.capturedAt ? -1 : a.capturedAt > b.capturedAt ? 1 : 0));
}

export function captureTime(capturedAt: string): number {
  const t = Date.parse((capturedAt ?? '').replace(' ', 'T'));
  return Number.isFinite(t) ? t : 0;
}

export function ratioClass(r: number | undefined): 'L' | 'P' | 'S' {
  const v = r ?? 1;
  return v > 1.15 ? 'L' : v < 0.87 ? 'P' : 'S';
}

const classString = (ratios: Array<number | undefined>) => ratios.map(ratioClass).sort().join('');

/** Largest frame area over the mean frame area; 1 for a single frame. */
export function dominance(layout: Template): number {
  if (layout.slots.length <= 1) return 1;
  const areas = layout.slots.map((s) => s.w * s.h);
  const mean = areas.reduce((s, v) => s + v, 0) / areas.length;
  return mean > 0 ? Math.max(...areas) / mean : 1;
}

// ---------------------------------------------------------------- choosing and filling a layout

export interface PickOptions {
  usage?: Map<string, number>;
  penalty?: number;
  preferDominant?: boolean;
  random?: Random;
}

export function pickTemplateForPhotos(
  offered: Template[],
  photos: PlanPhoto[],
  o: PickOptions = {},
  count = photos.length,
): Template | undefined {
  const random = o.random ?? Math.random;
  let cands = offered.filter((t) => countOf(t) === count);
  if (o.preferDominant) {
    const dom = cands.filter((t) => dominance(t) >= 1.35);
    if (dom.length) cands = dom;
  }
  if (!cands.length) return undefined;
  const want = classString(photos.map((p) => p.ratio));
  let best: Template[] = [];
  let bestScore = -Infinity;
  for (const t of cands) {
    const have = classString(t.slots.map((s) => s.ratioWH));
    let score = 0;
    for (let i = 0; i < Math.min(want.length, have.length); i++) if (want[i] === have[i]) score++;
    if (o.usage) score -= (o.penalty ?? 0) * (o.usage.get(t.id) ?? 0);
    if (score > bestScore) {
      best = [t];
      bestScore = score;
    } else if (score === bestScore) best.push(t);
  }
  const chosen = best[Math.min(best.length - 1, Math.floor(random() * best.length))];
  if (o.usage) o.usage.set(chosen.id, (o.usage.get(chosen.id) ?? 0) + 1);
  return chosen;
}

export function assignPhotosToSlots(layout: Template, photos: PlanPhoto[], ratings?: Ratings): string[] {
  const ids = layout.slots.map(() => '');
  let rest = [...photos];
  let free = layout.slots.map((s, i) => ({ s, i }));
  let hero: PlanPhoto | undefined;
  let heroStars = 0;
  for (const p of rest) {
    const st = starsOf(ratings, p.id);
    if (st > heroStars) {
      hero = p;
      heroStars = st;
    }
  }
  if (hero && heroStars >= 4 && layout.slots.length >= 2) {
    let big = free[0];
    for (const f of free) if (f.s.w * f.s.h > big.s.w * big.s.h) big = f;
    ids[big.i] = hero.id;
    free = free.filter((f) => f !== big);
    rest = rest.filter((p) => p !== hero);
  }
  const frames = [...free].sort((a, b) => (b.s.ratioWH ?? 1) - (a.s.ratioWH ?? 1));
  const pics = [...rest].sort((a, b) => b.ratio - a.ratio);
  frames.forEach((f, k) => {
    if (pics[k]) ids[f.i] = pics[k].id;
  });
  return ids;
}

// ---------------------------------------------------------------- by density

export interface DensityOptions {
  density?: string;
  order?: string;
  fullBleedPct?: number;
  ratings?: Ratings;
  starsHero?: boolean;
  random?: Random;
}

export function layoutByDensity(size: string, photos: PlanPhoto[], o: DensityOptions = {}): SpreadPlan[] {
  const random = o.random ?? Math.random;
  const density = o.density && DENSITY_COUNTS[o.density] ? o.density : 'can';
  const offered = suggestionTemplates(size);
  const counts = availableSlotCounts(size);
  const list = sortPhotos(photos, o.order);
  const plan: SpreadPlan[] = [];
  let c = 0;
  for (let round = 0; list.length && round < 1000; round++) {
    c += o.fullBleedPct ?? 0;
    if (c >= 100) {
      c -= 100;
      let single: Template | undefined;
      for (const t of offered)
        if (countOf(t) === 1 && (!single || t.slots[0].w * t.slots[0].h > single.slots[0].w * single.slots[0].h)) single = t;
      if (single) {
        let pick = 0;
        for (let k = 1; k < Math.min(6, list.length); k++)
          if (starsOf(o.ratings, list[k].id) > starsOf(o.ratings, list[pick].id)) pick = k;
        const [photo] = list.splice(pick, 1);
        plan.push({ templateId: single.id, imageIds: [photo.id] });
        continue;
      }
    }
    const fromClass = DENSITY_COUNTS[density].filter((n) => counts.includes(n));
    let p = fromClass.length
      ? fromClass[Math.min(fromClass.length - 1, Math.floor(random() * fromClass.length))]
      : nearestIn(counts, DENSITY_MIDDLE[density]);
    if (p > list.length) p = nearestIn(counts, list.length);
    if (o.starsHero) {
      const w = list.findIndex((ph, k) => k >= 1 && starsOf(o.ratings, ph.id) >= 5);
      if (w >= 1 && w < p) p = Math.max(1, ...counts.filter((n) => n <= w));
    }
    if (p <= 0) break;
    const group = list.splice(0, p);
    const hasHero = group.length > 1 && group.some((ph) => starsOf(o.ratings, ph.id) >= 5);
    const layout = pickTemplateForPhotos(offered, group, { preferDominant: !!o.starsHero && hasHero, random });
    if (layout) plan.push({ templateId: layout.id, imageIds: assignPhotosToSlots(layout, group, o.ratings) });
  }
  return plan;
}

// ---------------------------------------------------------------- by spread count

export interface Grouping {
  timeBlocks?: boolean;
  blackWhite?: boolean;
  metadata?: boolean;
}

export interface SpreadCountOptions {
  order?: string;
  spreads?: number;
  range?: [number, number];
  smart?: boolean;
  reuse?: string;
  grouping?: Grouping;
  ratings?: Ratings;
  starsHero?: boolean;
  random?: Random;
}

const anyGrouping = (g?: Grouping) => !!g && !!(g.timeBlocks || g.blackWhite || g.metadata);

export function splitIntoGroups<T extends PlanPhoto>(photos: T[], g: Grouping = {}): T[][] {
  const groups: T[][] = [];
  photos.forEach((p, i) => {
    const prev = photos[i - 1];
    const cut =
      !prev ||
      (g.metadata && (p.capturedAt ?? '').slice(0, 10) !== (prev.capturedAt ?? '').slice(0, 10)) ||
      (g.timeBlocks && Math.abs(captureTime(p.capturedAt) - captureTime(prev.capturedAt)) > TIME_BLOCK_MS) ||
      (g.blackWhite && !!p.isBw !== !!prev.isBw);
    if (cut) groups.push([p]);
    else groups[groups.length - 1].push(p);
  });
  return groups;
}

export function shareSpreads(sizes: number[], n: number): number[] | null {
  const total = sizes.reduce((s, v) => s + v, 0);
  if (!total || sizes.length >= n) return null;
  const share = sizes.map((s) => Math.min(s, Math.max(1, Math.round((n * s) / total))));
  const sum = () => share.reduce((s, v) => s + v, 0);
  for (let step = 0; sum() < n && step < 10_000; step++) {
    let best = -1;
    for (let i = 0; i < sizes.length; i++)
      if (share[i] < sizes[i] && (best < 0 || sizes[i] / share[i] > sizes[best] / share[best])) best = i;
    if (best < 0) break;
    share[best]++;
  }
  for (let step = 0; sum() > n && step < 10_000; step++) {
    let best = -1;
    for (let i = 0; i < sizes.length; i++)
      if (share[i] > 1 && (best < 0 || sizes[i] / share[i] < sizes[best] / share[best])) best = i;
    if (best < 0) break;
    share[best]--;
  }
  return sum() === n ? share : null;
}

interface Planner {
  offered: Template[];
  counts: number[];
  usage: Map<string, number>;
  penalty: number;
  random: Random;
  ratings?: Ratings;
}

function planSpread(pl: Planner, photos: PlanPhoto[], count: number): SpreadPlan {
  const layout =
    pickTemplateForPhotos(pl.offered, photos, { usage: pl.usage, penalty: pl.penalty, random: pl.random }, count) ??
    pl.offered.find((t) => countOf(t) === count) ??
    pl.offered[0];
  if (!layout) return { templateId: '', imageIds: photos.map((p) => p.id) };
  return { templateId: layout.id, imageIds: assignPhotosToSlots(layout, photos, pl.ratings) };
}

export function spreadSequence(pl: Planner, photos: PlanPhoto[], n: number, range?: [number, number]): SpreadPlan[] {
  const counts = pl.counts;
  const lo = counts[0] ?? 1;
  const hi = counts[counts.length - 1] ?? 1;
  const [rmin, rmax] = range ?? [lo, hi];
  const max = Math.min(Math.max(rmax, lo), hi);
  const min = Math.min(Math.max(rmin, lo), max);
  const E = Math.min(Math.max(n, 1), Math.max(1, photos.length));
  const plan: SpreadPlan[] = [];
  let at = 0;
  const left = () => photos.length - at;
  const emit = (count: number, take: number) => {
    plan.push(planSpread(pl, photos.slice(at, at + take), count));
    at += take;
  };
  for (let s = 0; s < E - 1 && left() > 0; s++) {
    const A = E - s;
    const R = Math.max(1, left() - (A - 1) * hi);
    const D = left() - (A - 1);
    const I = Math.min(Math.max(min, Math.round(left() / A)), max);
    let count: number | undefined;
    let bestD = Infinity;
    for (const k of counts)
      if (k >= R && k <= D && Math.abs(k - I) < bestD) {
        count = k;
        bestD = Math.abs(k - I);
      }
    if (count === undefined) {
      const below = counts.filter((k) => k <= D);
      count = below.length ? below[below.length - 1] : lo;
    }
    emit(count, Math.min(count, left()));
  }
  const firstAtLeast = (m: number) => counts.find((k) => k >= m) ?? hi;
  if (left() > 0 && left() <= hi) emit(firstAtLeast(left()), left());
  for (let k = 0; left() > 0 && k < 2000; k++) {
    const take = Math.min(hi, left());
    emit(firstAtLeast(take), take);
  }
  return plan;
}

/**
 * Whether r photos split into exactly o spreads whose photo counts are each
 * one of `ks` (ascending): memoised per (r, o).
 */
export function exactSplit(ks: readonly number[]): (r: number, o: number) => boolean {
  const small = ks[0] ?? 1;
  const large = ks[ks.length - 1] ?? 1;
  const memo = new Map<string, boolean>();
  const feasible = (r: number, o: number): boolean => {
    if (o === 0) return r === 0;
    if (r < o * small || r > o * large) return false;
    const key = `${r},${o}`;
    const hit = memo.get(key);
    if (hit !== undefined) return hit;
    const ok = ks.some((k) => k <= r && feasible(r - k, o - 1));
    memo.set(key, ok);
    return ok;
  };
  return feasible;
}

export function exactPartition(pl: Planner, photos: PlanPhoto[], n: number, range?: [number, number], grouping?: Grouping): SpreadPlan[] | null {
  const lo = pl.counts[0] ?? 1;
  const hi = pl.counts[pl.counts.length - 1] ?? 1;
  const [rmin, rmax] = range ?? [lo, hi];
  const ks = pl.counts.filter((k) => k >= rmin && k <= rmax);
  if (!ks.length) return null;
  const small = ks[0];
  const large = ks[ks.length - 1];
  const feasible = exactSplit(ks);
  const splittable = (size: number) => {
    for (let o = Math.ceil(size / large); o <= Math.floor(size / small); o++) if (feasible(size, o)) return true;
    return false;
  };
  let groups = anyGrouping(grouping) ? splitIntoGroups(photos, grouping) : [photos];
  const gapBefore = (i: number) =>
    captureTime(groups[i][0].capturedAt) - captureTime(groups[i - 1][groups[i - 1].length - 1].capturedAt);
  const mergeAt = (i: number) => {
    groups = [...groups.slice(0, i), [...groups[i], ...groups[i + 1]], ...groups.slice(i + 2)];
  };
  for (let step = 0; step < 10_000 && groups.length > 1; step++) {
    const i = groups.findIndex((g) => !splittable(g.length));
    if (i < 0) break;
    if (i === 0) mergeAt(0);
    else if (i === groups.length - 1) mergeAt(i - 1);
    else if (gapBefore(i) <= gapBefore(i + 1)) mergeAt(i - 1);
    else mergeAt(i);
  }
  const total = photos.length;
  let C = n;
  for (let d = 0; d <= total + n; d++) {
    const tries = d === 0 ? [n] : [n - d, n + d];
    const hit = tries.find((c) => c >= 1 && feasible(total, c));
    if (hit !== undefined) {
      C = hit;
      break;
    }
  }
  let shares: number[] | null = null;
  for (;;) {
    shares = shareExact(groups.map((g) => g.length), C, total, feasible);
    if (shares || groups.length <= 1) break;
    let best = 1;
    for (let i = 2; i < groups.length; i++) if (gapBefore(i) < gapBefore(best)) best = i;
    mergeAt(best - 1);
  }
  if (!shares) return null;
  const plan: SpreadPlan[] = [];
  groups.forEach((g, gi) => {
    let at = 0;
    for (let p = shares![gi]; p > 0; p--) {
      const r = g.length - at;
      let count = -1;
      for (const k of ks) {
        if (k > r || !feasible(r - k, p - 1)) continue;
        if (count < 0 || Math.abs(k - r / p) < Math.abs(count - r / p) || (Math.abs(k - r / p) === Math.abs(count - r / p) && k > count))
          count = k;
      }
      if (count < 0) count = r;
      plan.push(planSpread(pl, g.slice(at, at + count), count));
      at += count;
    }
  });
  return plan;
}

function shareExact(sizes: number[], C: number, total: number, feasible: (r: number, o: number) => boolean): number[] | null {
  // best[j][c]: least cost of giving the first j groups c spreads.
  const best: number[][] = [[0, ...Array(C).fill(Infinity)]];
  const pick: number[][] = [[]];
  sizes.forEach((size, j) => {
    const row = Array(C + 1).fill(Infinity);
    const choice = Array(C + 1).fill(-1);
    const ideal = (C * size) / total;
    for (let c = 0; c <= C; c++) {
      if (best[j][c] === Infinity) continue;
      for (let k = 1; k <= size && c + k <= C; k++) {
        if (!feasible(size, k)) continue;
        const cost = best[j][c] + (k - ideal) ** 2;
        if (cost < row[c + k]) {
          row[c + k] = cost;
          choice[c + k] = k;
        }
      }
    }
    best.push(row);
    pick.push(choice);
  });
  if (best[sizes.length][C] === Infinity) return null;
  const out = Array(sizes.length).fill(0);
  let c = C;
  for (let j = sizes.length; j >= 1; j--) {
    out[j - 1] = pick[j][c];
    c -= pick[j][c];
  }
  return out;
}

export function spreadHeroes(plan: SpreadPlan[], photos: PlanPhoto[], ratings?: Ratings): SpreadPlan[] {
  const byId = new Map(photos.map((p) => [p.id, p]));
  const isHero = (id: string) => !!id && starsOf(ratings, id) >= 5;
  const portrait = (id: string) => (byId.get(id)?.ratio ?? 1) < 1;
  const out = plan.map((s) => ({ ...s, imageIds: [...s.imageIds] }));
  const reassign = (i: number) => {
    const layout = getTemplate(out[i].templateId);
    const list = out[i].imageIds.filter(Boolean).map((id) => byId.get(id));
    if (!layout || list.some((p) => !p)) return;
    out[i].imageIds = assignPhotosToSlots(layout, list as PlanPhoto[], ratings);
  };
  for (let pass = 0; pass < 10_000; pass++) {
    let swapped = false;
    for (let si = 0; si < out.length && !swapped; si++) {
      const heroes = out[si].imageIds.filter(isHero);
      if (heroes.length <= 1) continue;
      for (const h of heroes.slice(1)) {
        let target = -1;
        for (let d = 1; d < out.length && target < 0; d++)
          for (const sj of [si + d, si - d])
            if (sj >= 0 && sj < out.length && !out[sj].imageIds.some(isHero)) {
              target = sj;
              break;
            }
        if (target < 0) continue;
        const other = out[target].imageIds.find((id) => id && starsOf(ratings, id) < 5 && portrait(id) === portrait(h));
        if (!other) continue;
        const a = out[si].imageIds.indexOf(h);
        const b = out[target].imageIds.indexOf(other);
        out[si].imageIds[a] = other;
        out[target].imageIds[b] = h;
        reassign(si);
        reassign(target);
        swapped = true;
        break;
      }
    }
    if (!swapped) break;
  }
  return out;
}

export function designBySpreadCount(size: string, photos: PlanPhoto[], o: SpreadCountOptions = {}): SpreadPlan[] {
  const sorted = sortPhotos(photos, o.order);
  if (!sorted.length) return [];
  const n = Math.min(Math.max(Math.round(o.spreads ?? 1), 1), sorted.length);
  const pl: Planner = {
    offered: suggestionTemplates(size),
    counts: availableSlotCounts(size),
    usage: new Map(),
    penalty: REUSE_PENALTY[o.reuse ?? 'medium'] ?? REUSE_PENALTY.medium,
    random: o.random ?? Math.random,
    ratings: o.ratings,
  };
  let plan: SpreadPlan[] | null = null;
  if (o.smart === false) plan = exactPartition(pl, sorted, n, o.range, o.grouping);
  if (!plan && anyGrouping(o.grouping)) {
    const groups = splitIntoGroups(sorted, o.grouping);
    const shares = shareSpreads(
      groups.map((g) => g.length),
      n,
    );
    if (shares) plan = groups.flatMap((g, i) => spreadSequence(pl, g, shares[i], o.range));
  }
  if (!plan) plan = spreadSequence(pl, sorted, n, o.range);
  return o.starsHero ? spreadHeroes(plan, sorted, o.ratings) : plan;
}

// ---------------------------------------------------------------- linked frames

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}
type PartialRect = Partial<Rect>;

const pickRect = (r: Rect): Rect => ({ x: r.x, y: r.y, w: r.w, h: r.h });
const complete = (r: PartialRect | undefined) =>
  !!r && [r.x, r.y, r.w, r.h].every((v) => typeof v === 'number' && Number.isFinite(v));

function sameRect(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Closes small gaps between free frames and their neighbours. */
export function snapFrameGaps(frames: Rect[], fixed: boolean[], aspect: number, limit = 0.04, tol = 0.01): Rect[] {
  const notes = frames.map(() => ({ l: [] as number[], r: [] as number[], t: [] as number[], b: [] as number[] }));
  frames.forEach((f, fi) =>
    frames.forEach((g, gi) => {
      if (fi === gi) return;
      const hGap = (g.x - (f.x + f.w)) * aspect;
      if (hGap > 1e-6 && hGap <= limit) {
        const overlap = Math.min(f.y + f.h, g.y + g.h) - Math.max(f.y, g.y);
        const aligned = Math.abs(f.y - g.y) <= tol || Math.abs(f.y + f.h - (g.y + g.h)) <= tol;
        if (overlap >= 0.5 * Math.min(f.h, g.h) && (fixed[fi] || fixed[gi] || aligned)) {
          const edge = fixed[gi] ? g.x : fixed[fi] ? f.x + f.w : (f.x + f.w + g.x) / 2;
          notes[fi].r.push(edge);
          notes[gi].l.push(edge);
        }
      }
      const vGap = g.y - (f.y + f.h);
      if (vGap > 1e-6 && vGap <= limit) {
        const overlap = Math.min(f.x + f.w, g.x + g.w) - Math.max(f.x, g.x);
        const aligned = Math.abs(f.x - g.x) * aspect <= tol || Math.abs(f.x + f.w - (g.x + g.w)) * aspect <= tol;
        if (overlap >= 0.5 * Math.min(f.w, g.w) && (fixed[fi] || fixed[gi] || aligned)) {
          const edge = fixed[gi] ? g.y : fixed[fi] ? f.y + f.h : (f.y + f.h + g.y) / 2;
          notes[fi].b.push(edge);
          notes[gi].t.push(edge);
        }
      }
    }),
  );
  const mean = (v: number[], own: number) => (v.length ? v.reduce((s, x) => s + x, 0) / v.length : own);
  return frames.map((f, i) => {
    if (fixed[i]) return f;
    const n = notes[i];
    const left = mean(n.l, f.x);
    const right = mean(n.r, f.x + f.w);
    const top = mean(n.t, f.y);
    const bottom = mean(n.b, f.y + f.h);
    if (right - left <= 0 || bottom - top <= 0) return f;
    return { ...f, x: left, y: top, w: right - left, h: bottom - top };
  });
}

export function linkFrames<R extends object>(
  frames: Rect[],
  oldRects: Record<string, R> | undefined,
  newRects: Record<string, R> | undefined,
  aspect: number,
  deleted: number[] = [],
  disabled = false,
): Record<string, R> | undefined {
  if (disabled || !newRects || newRects === oldRects || frames.length < 2) return newRects;
  const changed = frames.some((_, i) => !sameRect(newRects[i], oldRects?.[i]));
  if (!changed) return newRects;
  const laid = frames.map((f, i) => {
    const old = oldRects?.[i];
    return old ? pickRect({ ...pickRect(f), ...(old as Partial<Rect>) }) : pickRect(f);
  });
  const fixed = frames.map((_, i) => !!oldRects?.[i]);
  const base = fixed.every(Boolean) ? laid : snapFrameGaps(laid, fixed, aspect);
  const gone = new Set(deleted);
  let out = newRects;
  frames.forEach((_, i) => {
    if (gone.has(i) || complete(newRects[i] as PartialRect | undefined)) return;
    if (out === newRects) out = { ...newRects };
    out[i] = { ...pickRect(base[i]), ...(newRects[i] ?? {}) } as R;
  });
  return out;
}
