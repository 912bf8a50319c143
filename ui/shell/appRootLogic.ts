// The application root's rules that do not need React: the repeat filter
// of menu commands, zoom steps, stored panel state, dropped-file counting,
// the close protocol, the window guards, lost-release recovery and the
// clamping of context menus to the window.

// ---------------------------------------------------------------- menu commands
/** Ignores the same command id arriving again within its window (80 ms for
 *  undo/redo, 350 ms for the rest); each id keeps its own time and ignored
 *  calls do not move it. */
export function makeRepeatFilter(now: () => number = () => performance.now()) {
  const last = new Map<string, number>();
  return (id: string): boolean => {
    const t = now();
    const windowMs = id === 'app_undo' || id === 'app_redo' ? 80 : 350;
    const prev = last.get(id);
    if (prev !== undefined && t - prev < windowMs) return false;
    last.set(id, t);
    return true;
  };
}

export type ZoomId = 'zoom_in' | 'zoom_out' | 'zoom_fit' | 'zoom_100';

/** The new view zoom (1 = spread fits, up to 4) for a zoom command. */
export function nextZoom(id: string, z: number): number {
  switch (id) {
    case 'zoom_in':
      return Math.min(4, z * 1.25);
    case 'zoom_out':
      return Math.max(1, z / 1.25);
    case 'zoom_fit':
      return 1;
    default:
      return z;
  }
}

// ---------------------------------------------------------------- stored UI state
export function readStored(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Web storage may be full or unavailable; the setting just isn't kept.
  }
}

/** A stored width in px: base-10 integer parse, the default when it does not parse. */
export function readWidth(key: string, fallback: number): number {
  const raw = readStored(key);
  if (raw === null) return fallback;
  const n = parseInt(raw, 10);
  return Number.isFinite(n) ? n : fallback;
}

export const UI_KEYS = {
  strip: 'pagemora2.ui.strip',
  leftW: 'pagemora2.ui.leftW',
  propsW: 'pagemora2.ui.propsW',
  leftOpen: 'pagemora2.ui.leftOpen',
  propsMin: 'pagemora2.ui.propsMin',
  swapSides: 'pagemora2.ui.swapSides',
  aiTab: 'pagemora2.aiTabV1',
  hubOnStartup: 'pagemora2.hub.showOnStartup',
} as const;

export interface StoredPanels {
  strip: boolean;
  leftW: number;
  propsW: number;
  leftOpen: boolean;
  propsMin: boolean;
  swapSides: boolean;
  hubAtStart: boolean;
}

export function readPanels(): StoredPanels {
  return {
    strip: readStored(UI_KEYS.strip) !== '0',
    leftW: readWidth(UI_KEYS.leftW, 300),
    propsW: readWidth(UI_KEYS.propsW, 240),
    leftOpen: readStored(UI_KEYS.leftOpen) !== '0',
    propsMin: readStored(UI_KEYS.propsMin) === '1',
    swapSides: readStored(UI_KEYS.swapSides) === '1',
    hubAtStart: readStored(UI_KEYS.hubOnStartup) !== '0',
  };
}

/** Limits applied while the user drags a panel edge. */
export const LEFT_LIMITS = { min: 220, max: 900 } as const;
export const PROPS_LIMITS = { min: 200, max: 460 } as const;
export function clampWidth(w: number, limits: { min: number; max: number }): number {
  return Math.max(limits.min, Math.min(limits.max, Math.round(w)));
}

// ---------------------------------------------------------------- file drops
export function dragHasFiles(dt: { types?: ArrayLike<string> | null } | null | undefined): boolean {
  if (!dt?.types) return false;
  return Array.from(dt.types).includes('Files');
}

export function countImageFiles(files: ArrayLike<{ type: string }>): number {
  let n = 0;
  for (const f of Array.from(files)) if (f.type.startsWith('image/')) n++;
  return n;
}

// ---------------------------------------------------------------- close protocol
/** Holds the first close request, saves (waiting at most `waitMs`), then
 *  asks the window to close again; later requests pass through. */
export function makeCloseHandler(opts: {
  save: () => Promise<unknown>;
  close: () => void;
  waitMs?: number;
  onSaveProblem?: (why: string) => void;
}) {
  let held = false;
  return (event: { preventDefault: () => void }): void => {
    if (held) return;
    event.preventDefault();
    held = true;
    const waitMs = opts.waitMs ?? 1500;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<'timeout'>((resolve) => {
      timer = setTimeout(() => resolve('timeout'), waitMs);
    });
    const saving = opts.save().then(
      () => 'saved' as const,
      (e: unknown) => {
        opts.onSaveProblem?.(`save at close failed: ${String(e)}`);
        return 'failed' as const;
      },
    );
    void Promise.race([saving, timeout]).then((how) => {
      clearTimeout(timer);
      if (how === 'timeout') opts.onSaveProblem?.(`save at close timed out after ${waitMs} ms`);
      opts.close();
    });
  };
}

// ---------------------------------------------------------------- window guards
interface TargetLike {
  tagName?: string;
  isContentEditable?: boolean;
  getAttribute?: (name: string) => string | null;
  parentElement?: TargetLike | null;
}

export function contextMenuAllowed(e: { shiftKey: boolean; target: unknown }): boolean {
  if (e.shiftKey) return true;
  const t = e.target as TargetLike | null;
  if (!t) return false;
  const tag = (t.tagName ?? '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || t.isContentEditable === true;
}

export function isReloadKey(e: { key: string; metaKey: boolean; ctrlKey: boolean }): boolean {
  return (e.metaKey || e.ctrlKey) && e.key.toLowerCase() === 'r';
}

export function dragStartAllowed(target: unknown): boolean {
  for (let t = target as TargetLike | null; t; t = t.parentElement ?? null) {
    if (t.getAttribute?.('draggable') === 'true') return true;
  }
  return false;
}

// ---------------------------------------------------------------- context-menu clamping
export interface MenuBox {
  left: number;
  top: number;
  width: number;
  height: number; // box height
  clientHeight: number;
  scrollHeight: number;
}

export interface MenuPlacement {
  maxHeight: number | null; // px, null clears it
  left: number;
  top: number;
}

/** Keeps a fixed context menu inside the window with an 8 px margin,
 *  scrolling it when it is taller than the window allows. */
export function clampMenu(box: MenuBox, winW: number, winH: number): MenuPlacement {
  const margin = 8;
  const full = box.scrollHeight + (box.height - box.clientHeight);
  const avail = Math.max(40, winH - 2 * margin);
  const maxHeight = full > avail ? Math.floor(avail) : null;
  const shown = maxHeight ?? full;
  return {
    maxHeight,
    left: Math.max(margin, Math.min(box.left, winW - margin - box.width)),
    top: Math.max(margin, Math.min(box.top, winH - margin - shown)),
  };
}
