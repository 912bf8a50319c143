// Moving a photo out of its frame with the pointer (normal mode): a press on
// a frame that holds a photo arms the move; past 6 px the photo follows the
// pointer as a thumbnail, and its release swaps it into the frame under the
// pointer, a filmstrip or peek cell, or moves it to another spread's card.
// The wheel pages through spreads meanwhile; Escape, a release before the
// drag, layout mode or another spread drop it.
import { create } from 'zustand';
import type { AlbumState } from '../../stores/album/albumStore';

const START_PX = 6;

export interface PhotoDragView {
  thumb: string | null;
  x: number;
  y: number;
  /** The frame under the pointer on the stage, if any. */
  target: number | null;
}

export const usePhotoDrag = create<PhotoDragView | null>()(() => null);

/** Where a release over the window sends the photo. */
export type PhotoDropTarget =
  | { to: 'strip' | 'peek'; spread: number; slot: number }
  | { to: 'card'; spread: number }
  | { to: 'stage'; frame: number }
  | null;

/** The drop target under an element: a filmstrip cell, a peek cell or a spread card, read from their data attributes. */
export function targetOfElement(el: Element | null, current: number): PhotoDropTarget {
  const strip = el?.closest('[data-strip-slot]');
  if (strip) {
    const spread = Number(strip.getAttribute('data-strip-spread') ?? current);
    return { to: 'strip', spread: Number.isFinite(spread) ? spread : current, slot: Number(strip.getAttribute('data-strip-slot')) };
  }
  const peek = el?.closest('[data-peek-slot]');
  if (peek) {
    const owner = peek.closest('[data-peek-spread]');
    return { to: 'peek', spread: Number(owner?.getAttribute('data-peek-spread') ?? current), slot: Number(peek.getAttribute('data-peek-slot')) };
  }
  const card = el?.closest('[data-fs-spread]');
  if (card) {
    const spread = Number(card.getAttribute('data-fs-spread'));
    if (Number.isFinite(spread) && spread !== current) return { to: 'card', spread };
  }
  return null;
}

/** The store call a release makes: the photo of frame `from` on spread `fromSpread` goes to the target. */
export function applyPhotoDrop(s: AlbumState, fromSpread: number, from: number, t: PhotoDropTarget): void {
  if (!t) return;
  if (t.to === 'card') return s.moveImageToSpread(fromSpread, from, t.spread);
  if (t.to === 'stage') {
    if (t.frame !== from || fromSpread !== s.currentIndex) s.swapSpreadPhoto(fromSpread, from, s.currentIndex, t.frame);
    return;
  }
  if (Number.isFinite(t.slot)) s.swapSpreadPhoto(fromSpread, from, t.spread, t.slot);
}

export interface PhotoMoveDeps {
  get(): AlbumState;
  subscribe(fn: (s: AlbumState, prev: AlbumState) => void): () => void;
  /** The frame under a client point on the stage (fractions resolved by the caller), or null off the stage. */
  frameAt(clientX: number, clientY: number): { frame: number | null; onStage: boolean };
  thumb: string | null;
  win: Window;
}

let active: (() => void) | null = null;

/** Arms a move of the photo in `frame` from a press at (x, y); answers the disarm function. */
export function armPhotoMove(frame: number, x: number, y: number, d: PhotoMoveDeps): () => void {
  active?.();
  const fromSpread = d.get().currentIndex;
  let dragging = false;
  let over: Element | null = null;

  const unmark = () => {
    over?.classList.remove('fs2-card--dropover');
    over = null;
  };
  const stop = () => {
    d.win.removeEventListener('mousemove', move, true);
    d.win.removeEventListener('mouseup', up, true);
    d.win.removeEventListener('keydown', key, true);
    d.win.removeEventListener('wheel', wheel, true);
    d.win.removeEventListener('blur', stop);
    unsub();
    unmark();
    if (dragging) {
      const s = d.get();
      s.setPhotoDragging(false);
      if (s.dragOverCell) s.setDragOverCell(null);
    }
    usePhotoDrag.setState(null, true);
    if (active === stop) active = null;
  };
  const move = (e: MouseEvent) => {
    if ((e.buttons & 1) === 0) return stop();
    if (!dragging) {
      if (Math.abs(e.clientX - x) <= START_PX && Math.abs(e.clientY - y) <= START_PX) return;
      const at = d.frameAt(e.clientX, e.clientY);
      if (!at.onStage) return stop();
      dragging = true;
      d.get().setPhotoDragging(true);
    }
    e.preventDefault();
    const s = d.get();
    const el = d.win.document.elementFromPoint(e.clientX, e.clientY);
    const t = targetOfElement(el, s.currentIndex);
    const card = t?.to === 'card' ? el?.closest('[data-fs-spread]') ?? null : null;
    if (card !== over) {
      unmark();
      if (card) {
        card.classList.add('fs2-card--dropover');
        over = card;
      }
    }
    // The album hears of the cell under the pointer when it changes, not on every move.
    const cell = t && (t.to === 'strip' || t.to === 'peek') ? { spread: t.spread, slot: t.slot } : null;
    const was = s.dragOverCell as { spread: number; slot: number } | null;
    if (cell?.spread !== was?.spread || cell?.slot !== was?.slot) s.setDragOverCell(cell);
    const at = d.frameAt(e.clientX, e.clientY);
    usePhotoDrag.setState({ thumb: d.thumb, x: e.clientX, y: e.clientY, target: at.frame }, true);
  };
  const up = (e: MouseEvent) => {
    if (e.button !== 0) return;
    if (!dragging) return stop();
    e.stopPropagation();
    const s = d.get();
    const el = d.win.document.elementFromPoint(e.clientX, e.clientY);
    let t = targetOfElement(el, s.currentIndex);
    if (!t) {
      const at = d.frameAt(e.clientX, e.clientY);
      if (at.onStage && at.frame !== null) t = { to: 'stage', frame: at.frame };
    }
    stop();
    // The click that follows a drag belongs to no frame.
    const swallow = (ev: Event) => ev.stopPropagation();
    d.win.addEventListener('click', swallow, true);
    d.win.setTimeout(() => d.win.removeEventListener('click', swallow, true), 0);
    applyPhotoDrop(d.get(), fromSpread, frame, t);
  };
  const key = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !dragging) return;
    e.preventDefault();
    e.stopPropagation();
    stop();
  };
  const wheel = (e: WheelEvent) => {
    if (!dragging) return;
    e.preventDefault();
    const s = d.get();
    const to = Math.max(0, Math.min(s.spreads.length - 1, s.currentIndex + (e.deltaY > 0 ? 1 : -1)));
    if (to !== s.currentIndex) s.setCurrent(to);
  };
  const unsub = d.subscribe((s, prev) => {
    if (s.spreadSelected && !prev.spreadSelected) stop();
    else if (s.currentIndex !== prev.currentIndex && !dragging) stop();
  });
  d.win.addEventListener('mousemove', move, true);
  d.win.addEventListener('mouseup', up, true);
  d.win.addEventListener('keydown', key, true);
  d.win.addEventListener('wheel', wheel, { capture: true, passive: false });
  d.win.addEventListener('blur', stop);
  active = stop;
  return stop;
}
