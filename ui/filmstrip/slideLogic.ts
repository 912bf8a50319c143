// The slide show's rules without the DOM: which spreads to render next, when
// a held render is stale, where each card of the carousel sits, and how
// wheel events step.
import type { ImageMeta, Spread } from '../model/document/types';

export const RENDER_WIDTH = 1280;
export const RENDER_RADIUS = 2;
export const SLIDE_WHEEL_STEP = 40;
export const SLIDE_WHEEL_PAUSE_MS = 250;

/** The indices to render, nearest first: the shown one, then one before and one after per distance. */
export function renderOrder(shown: number, count: number, have: (i: number) => boolean, radius = RENDER_RADIUS): number[] {
  const out: number[] = [];
  const visit = (i: number) => {
    if (i >= 0 && i < count && !have(i) && !out.includes(i)) out.push(i);
  };
  visit(shown);
  for (let d = 1; d <= radius; d++) {
    visit(shown - d);
    visit(shown + d);
  }
  return out;
}

/** What a render was made from; a render whose inputs changed is dropped. */
export interface RenderInputs {
  spread: Spread;
  photos: readonly (ImageMeta | undefined)[];
  bgColor: string;
  size: string | null;
  borderPt: number;
  borderColor: string;
}

export function renderInputsOf(spread: Spread, byId: ReadonlyMap<string, ImageMeta>, o: Omit<RenderInputs, 'spread' | 'photos'>): RenderInputs {
  const ids = [...spread.imageIds, spread.bgImageId ?? ''];
  return { spread, photos: ids.map((id) => (id ? byId.get(id) : undefined)), ...o };
}

export function sameInputs(a: RenderInputs, b: RenderInputs): boolean {
  return (
    a.spread === b.spread &&
    a.bgColor === b.bgColor &&
    a.size === b.size &&
    a.borderPt === b.borderPt &&
    a.borderColor === b.borderColor &&
    a.photos.length === b.photos.length &&
    a.photos.every((p, i) => p === b.photos[i])
  );
}

export interface CardPlace {
  transform: string;
  opacity: number;
  filter: string;
  zIndex: number;
  visible: boolean;
}

/** Where a carousel card sits at offset d from the shown spread. */
export function cardPlace(d: number): CardPlace {
  if (d === 0) return { transform: 'none', opacity: 1, filter: 'none', zIndex: 100, visible: true };
  const a = Math.abs(d);
  const s = Math.sign(d);
  const scale = Math.max(0.6, 1 - 0.12 * a);
  return {
    transform: `translateX(${s * (52 + (a - 1) * 26)}%) translateZ(${-180 * a}px) rotateY(${-s * 34}deg) scale(${scale})`,
    opacity: a <= 2 ? 0.5 : 0,
    filter: a <= 2 ? 'brightness(0.6)' : 'none',
    zIndex: 100 - a,
    visible: a <= 2,
  };
}

/** Wheel steps with a pause after each: answers -1, 0 or 1 for a wheel event at time `now`. */
export function slideWheel(threshold = SLIDE_WHEEL_STEP, pauseMs = SLIDE_WHEEL_PAUSE_MS) {
  let acc = 0;
  let until = -Infinity;
  return (deltaY: number, now: number): -1 | 0 | 1 => {
    if (now < until) return 0;
    acc += deltaY;
    if (Math.abs(acc) < threshold) return 0;
    const dir = acc > 0 ? 1 : -1;
    acc = 0;
    until = now + pauseMs;
    return dir;
  };
}

export type SlideKey = 'next' | 'prev' | 'close' | null;

export function slideKey(key: string): SlideKey {
  if (key === 'Escape') return 'close';
  if (key === 'ArrowRight' || key === 'ArrowDown' || key === '.' || key === '>') return 'next';
  if (key === 'ArrowLeft' || key === 'ArrowUp' || key === ',' || key === '<') return 'prev';
  return null;
}
