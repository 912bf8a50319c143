// Window-wide guards of the web view: no browser context menu or page reload
// by accident, no stray drags, recovery of mouse releases the web view missed,
// and context menus kept inside the window.

function isEditableTarget(t: EventTarget | null): boolean {
  const el = t as Element | null;
  if (!el || typeof el.closest !== 'function') return false;
  if (el.closest('input, textarea')) return true;
  const host = el.closest('[contenteditable]');
  if (!host) return false;
  const v = (host.getAttribute('contenteditable') ?? '').toLowerCase();
  return v === '' || v === 'true' || v === 'plaintext-only';
}

/** Whether the browser's own context menu may show for this event. */
export function allowContextMenu(e: Pick<MouseEvent, 'shiftKey' | 'target'>): boolean {
  return e.shiftKey || isEditableTarget(e.target);
}

export function isReloadKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return (e.ctrlKey || e.metaKey) && (e.key === 'r' || e.key === 'R');
}

/** A drag may start only from something marked draggable="true" (or inside it). */
export function allowDragStart(target: EventTarget | null): boolean {
  const el = target as Element | null;
  return !!el && typeof el.closest === 'function' && !!el.closest('[draggable="true"]');
}

export function installWindowGuards(win: Window = window): () => void {
  const onContext = (e: MouseEvent) => {
    if (!allowContextMenu(e)) e.preventDefault();
  };
  const onKey = (e: KeyboardEvent) => {
    if (isReloadKey(e)) e.preventDefault();
  };
  const onDragStart = (e: DragEvent) => {
    if (!allowDragStart(e.target)) e.preventDefault();
  };
  win.addEventListener('contextmenu', onContext);
  win.addEventListener('keydown', onKey);
  win.addEventListener('dragstart', onDragStart, true);
  return () => {
    win.removeEventListener('contextmenu', onContext);
    win.removeEventListener('keydown', onKey);
    win.removeEventListener('dragstart', onDragStart, true);
  };
}

/**
 * The web view does not always report a left button released outside the
 * window; a drag would then stick to the pointer. When a move shows the button
 * up while we still think it is down, a release is synthesised at the last
 * known position.
 */
export function installLostReleaseRecovery(win: Window = window): () => void {
  let tracking = false;
  let x = 0;
  let y = 0;
  const start = (e: MouseEvent) => {
    if (e.button !== 0) return;
    tracking = true;
    x = e.clientX;
    y = e.clientY;
  };
  const stop = (e: Event) => {
    if ((e.type === 'mouseup' || e.type === 'pointerup') && (e as MouseEvent).button !== 0) return;
    tracking = false;
  };
  const move = (e: MouseEvent | PointerEvent) => {
    if (!tracking) return;
    if ('pointerType' in e && e.pointerType && e.pointerType !== 'mouse') return;
    if (typeof e.buttons !== 'number') return;
    if (e.buttons & 1) {
      x = e.clientX;
      y = e.clientY;
      return;
    }
    tracking = false;
    const init = { bubbles: true, button: 0, buttons: 0, clientX: x, clientY: y };
    const PE = (win as Window & { PointerEvent?: typeof PointerEvent }).PointerEvent;
    win.dispatchEvent(
      PE
        ? new PE('pointerup', { ...init, pointerType: 'mouse', isPrimary: true, pointerId: 1 })
        : new (win as Window & typeof globalThis).MouseEvent('pointerup', init),
    );
    win.dispatchEvent(new (win as Window & typeof globalThis).MouseEvent('mouseup', init));
  };
  const opts = { capture: true } as const;
  win.addEventListener('mousedown', start, opts);
  win.addEventListener('mousemove', move, opts);
  win.addEventListener('pointermove', move, opts);
  win.addEventListener('mouseup', stop, opts);
  win.addEventListener('pointerup', stop, opts);
  win.addEventListener('dragend', stop, opts);
  win.addEventListener('drop', stop, opts);
  return () => {
    win.removeEventListener('mousedown', start, opts);
    win.removeEventListener('mousemove', move, opts);
    win.removeEventListener('pointermove', move, opts);
    win.removeEventListener('mouseup', stop, opts);
    win.removeEventListener('pointerup', stop, opts);
    win.removeEventListener('dragend', stop, opts);
    win.removeEventListener('drop', stop, opts);
  };
}

export interface MenuBox {
  left: number;
  top: number;
  width: number;
  /** The box height as shown. */
  height: number;
  /** The height the menu needs: scroll height plus borders and scroll bar. */
  fullHeight: number;
}

export interface MenuPlacement {
  left: number;
  top: number;
  /** A height limit (px, with vertical scrolling), or null for none. */
  maxHeight: number | null;
}

const MARGIN = 8;

/** Where a context menu goes so that it stays inside the window. */
export function clampMenu(box: MenuBox, winW: number, winH: number): MenuPlacement {
  const avail = Math.max(40, winH - 2 * MARGIN);
  const maxHeight = box.fullHeight > avail ? Math.floor(avail) : null;
  const shown = maxHeight ?? box.height;
  return {
    left: Math.max(MARGIN, Math.min(box.left, winW - MARGIN - box.width)),
    top: Math.max(MARGIN, Math.min(box.top, winH - MARGIN - shown)),
    maxHeight,
  };
}

function setStyle(el: HTMLElement, prop: 'maxHeight' | 'overflowY' | 'left' | 'top', value: string): void {
  if (el.style[prop] !== value) el.style[prop] = value;
}

/** Applies `clampMenu` to every fixed `ctx-menu` on the page. */
export function clampMenusNow(doc: Document = document, win: Window = window): void {
  for (const el of Array.from(doc.querySelectorAll<HTMLElement>('.ctx-menu'))) {
    if (win.getComputedStyle(el).position !== 'fixed') continue;
    const r = el.getBoundingClientRect();
    const chrome = r.height - el.clientHeight;
    const box: MenuBox = {
      left: r.left,
      top: r.top,
      width: r.width,
      height: r.height,
      fullHeight: el.scrollHeight + chrome,
    };
    const p = clampMenu(box, win.innerWidth, win.innerHeight);
    if (p.maxHeight !== null) {
      setStyle(el, 'maxHeight', `${p.maxHeight}px`);
      setStyle(el, 'overflowY', 'auto');
    } else {
      setStyle(el, 'maxHeight', '');
      setStyle(el, 'overflowY', '');
    }
    if (Math.abs(p.left - r.left) > 0.5) setStyle(el, 'left', `${Math.round(p.left)}px`);
    if (Math.abs(p.top - r.top) > 0.5) setStyle(el, 'top', `${Math.round(p.top)}px`);
  }
}

/** Keeps context menus inside the window as they appear, change or the window resizes. */
export function installMenuClamping(doc: Document = document, win: Window = window): () => void {
  let pending = false;
  const schedule = () => {
    if (pending || !doc.querySelector('.ctx-menu')) return;
    pending = true;
    win.requestAnimationFrame(() => {
      pending = false;
      clampMenusNow(doc, win);
    });
  };
  const MO = (win as Window & typeof globalThis).MutationObserver;
  const obs = new MO(schedule);
  obs.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
  win.addEventListener('resize', schedule);
  return () => {
    obs.disconnect();
    win.removeEventListener('resize', schedule);
  };
}
