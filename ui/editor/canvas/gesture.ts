// One pointer gesture followed on the window from press to release (the
// group box's move and scale, the photo move): the position of every mouse
// move, and one end with its reason. A release of another button, a lost
// pointer, focus loss and Escape are all handled here once, so the gestures
// themselves only move and commit.

export interface GesturePos {
  x: number;
  y: number;
  alt: boolean;
  shift: boolean;
}

export type GestureEnd = 'mouseup' | 'pointerup' | 'mousedown' | 'buttons' | 'pointercancel' | 'blur' | 'esc' | 'abort';

export interface GestureHandlers {
  move(p: GesturePos): void;
  end(p: GesturePos, cancelled: boolean, reason: GestureEnd): void;
}

/** Ends that lose the pointer: nothing is committed. */
const CANCELLING: ReadonlySet<GestureEnd> = new Set(['buttons', 'pointercancel', 'blur', 'esc', 'abort']);

const MOVED_PX = 3;
const MENU_QUIET_MS = 1500;
const CLICK_QUIET_MS = 80;

let menusQuietUntil = 0;

/** Context menus stay shut for a while after a gesture that used the secondary button. */
export const contextMenuSuppressed = (now = Date.now()) => now < menusQuietUntil;

type Win = Pick<Window, 'addEventListener' | 'removeEventListener' | 'setTimeout'>;

/** Follows the pointer from `start` until the gesture ends; answers a function that aborts it. */
export function dragGesture(start: { clientX: number; clientY: number; altKey?: boolean; shiftKey?: boolean }, h: GestureHandlers, win: Win = window): () => void {
  let pos: GesturePos = { x: start.clientX, y: start.clientY, alt: !!start.altKey, shift: !!start.shiftKey };
  let moved = false;
  let secondary = false;
  let done = false;

  const stop = (e: Event) => {
    e.preventDefault();
    e.stopPropagation();
  };

  const finish = (reason: GestureEnd) => {
    if (done) return;
    done = true;
    for (const [type, fn, capture] of listeners) win.removeEventListener(type, fn as EventListener, capture);
    if (secondary) menusQuietUntil = Date.now() + MENU_QUIET_MS;
    const released = reason === 'mouseup' || reason === 'pointerup';
    if (moved && released) {
      const swallow = (e: Event) => stop(e);
      win.addEventListener('click', swallow, true);
      win.setTimeout(() => win.removeEventListener('click', swallow, true), CLICK_QUIET_MS);
    }
    h.end(pos, CANCELLING.has(reason), reason);
  };

  const move = (e: MouseEvent | PointerEvent) => {
    const pt = (e as PointerEvent).pointerType;
    if (e.type === 'pointermove' && pt && pt !== 'mouse') return;
    if ((e.buttons & 1) === 0) return finish('buttons');
    if (e.buttons & 2) secondary = true;
    if (e.type !== 'mousemove') return;
    pos = { x: e.clientX, y: e.clientY, alt: e.altKey, shift: e.shiftKey };
    if (Math.abs(pos.x - start.clientX) > MOVED_PX || Math.abs(pos.y - start.clientY) > MOVED_PX) moved = true;
    h.move(pos);
  };

  const up = (e: MouseEvent | PointerEvent) => {
    if (e.button !== 0) {
      secondary = secondary || e.button === 2;
      return;
    }
    if (moved) e.stopPropagation();
    pos = { ...pos, x: e.clientX, y: e.clientY };
    if (e.type === 'pointerup') win.setTimeout(() => finish('pointerup'), 0);
    else finish('mouseup');
  };

  const down = (e: MouseEvent) => {
    if (e.button === 0) return finish('mousedown');
    if (e.button === 2) secondary = true;
    stop(e);
  };

  const key = (e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    stop(e);
    finish('esc');
  };

  const listeners: Array<[string, (e: never) => void, boolean]> = [
    ['mousemove', move, false],
    ['pointermove', move, false],
    ['mouseup', up, false],
    ['pointerup', up, false],
    ['mousedown', down, true],
    ['contextmenu', stop, true],
    ['pointercancel', () => finish('pointercancel'), false],
    ['blur', () => finish('blur'), false],
    ['keydown', key, true],
  ];
  for (const [type, fn, capture] of listeners) win.addEventListener(type, fn as EventListener, capture);
  return () => finish('abort');
}
