// The window's shortcut dispatcher: a key press first runs the action the
// keyboard map binds it to, then the fixed ⌘ (Ctrl) shortcuts. The album
// store, the dialogs and the menu commands are reached through a host, which
// the application root supplies.
import {
  type ActionId,
  type Keymap,
  actionFor,
  comboOf,
  isModalOpen,
  isTextField,
  keyConsumedBy,
} from './keymap';
import { browserStorage, readStored, STORAGE_KEYS, writeStored } from './webStorage';

export const UI_EVENT = 'pagemora:ui';
export const ZOOM100_EVENT = 'pagemora:zoom100';

/**
 * The selected layers, as keys of the album document. `several` is the
 * multi-selection; the other fields are the single selection by kind: a
 * frame, a layout text, an added text, a typography preset and an element.
 */
export interface LayerSelection {
  several: readonly string[];
  frame?: string | null;
  text?: string | null;
  added?: string | null;
  typo?: string | null;
  element?: string | null;
  /** The key of whatever is selected when only one thing is. */
  current?: string | null;
}

export type MergeMode = 'visible' | 'selected' | 'down';

export interface ShortcutHost {
  keymap(): Keymap;
  focused(): Element | null;
  modalOpen(): boolean;
  spreadCount(): number;
  hasSize(): boolean;
  importing(): boolean;
  selection(): LayerSelection;
  layoutDockOpen(): boolean;
  closeLayoutDock(): void;

  menuCommand(id: string): void;
  toggleSlideShow(): void;
  openFullView(): void;
  openGrid(): void;
  toggleStrip(): void;
  openExport(): void;
  openAutoDesign(): void;
  redesign(): void;
  /** Moves one layer one step up ("forward") or down the stack. */
  moveLayer(key: string, dir: 'forward' | 'backward'): void;
  toggleLibrary(): void;
  toggleProps(): void;
  addSpread(): void;
  /** Merges layers; answers a message to show, if any. Loaded on demand. */
  mergeLayers(mode: MergeMode, keys: string[]): Promise<string | void>;
  toggleClip(keys: string[]): void;
  copyLayerStyle(key: string): void;
  pasteLayerStyle(keys: string[]): void;
  copySelection(): void;
  pasteSelection(): void;
  selectAllLayers(): void;
  group(keys: string[]): void;
  ungroup(keys: string[]): void;
  toggleBleed(): void;
  toggleRulers(): void;
  zoom(): number;
  setZoom(z: number): void;
  alert(text: string): void;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  events: EventTarget | null;
}

const present = (keys: (string | null | undefined)[]): string[] =>
  keys.filter((k): k is string => typeof k === 'string' && k !== '');

/** Which layers a command works on: the multi-selection, else these kinds. */
export function layerKeys(
  sel: LayerSelection,
  purpose: 'style' | 'group' | 'ungroup' | 'merge' | 'clip' | 'order',
): string[] {
  if (sel.several.length > 0) return [...sel.several];
  switch (purpose) {
    case 'style':
      return present([sel.frame, sel.text, sel.element]);
    case 'group':
      return present([sel.frame, sel.text, sel.typo, sel.element]);
    case 'ungroup':
      return present([sel.current]);
    case 'merge':
      return present([sel.added, sel.typo, sel.element]);
    case 'clip':
      return present([sel.added, sel.typo, sel.element, sel.frame, sel.text]);
    case 'order':
      return present([sel.frame, sel.text, sel.added, sel.typo, sel.element]);
  }
}

export function zoomIn(z: number): number {
  return Math.min(4, z * 1.25);
}
export function zoomOut(z: number): number {
  return Math.max(1, z / 1.25);
}

function flipSwapSides(host: ShortcutHost): void {
  // storage unavailable: the panels stay where they are
  const now = readStored(STORAGE_KEYS.swapSides, host.storage) === '1';
  writeStored(STORAGE_KEYS.swapSides, now ? '0' : '1', host.storage);
  host.events?.dispatchEvent(new Event(UI_EVENT));
}

/** Runs a mapped action; false when it does not apply here, so the press goes on. */
export function runAction(host: ShortcutHost, id: ActionId, inText: boolean): boolean {
  const modal = () => host.modalOpen();
  switch (id) {
    case 'slideShow':
    case 'fullView':
    case 'gridView':
      if (inText || host.spreadCount() === 0) return false;
      if (id === 'slideShow') host.toggleSlideShow();
      else if (id === 'fullView') host.openFullView();
      else host.openGrid();
      return true;
    case 'toggleStrip':
      if (inText) return false;
      host.toggleStrip();
      return true;
    case 'export':
      host.openExport();
      return true;
    case 'autoDesign':
      if (!host.importing()) host.openAutoDesign();
      return true;
    case 'redesign':
      host.redesign();
      return true;
    case 'bringForward':
    case 'sendBackward': {
      if (inText) return false;
      const keys = layerKeys(host.selection(), 'order');
      if (keys.length === 0) return false;
      // Raising in reverse order keeps the selected layers in their order.
      if (id === 'bringForward') for (const k of [...keys].reverse()) host.moveLayer(k, 'forward');
      else for (const k of keys) host.moveLayer(k, 'backward');
      return true;
    }
    case 'undo':
    case 'redo':
      if (inText) return false;
      host.menuCommand(id === 'undo' ? 'app_undo' : 'app_redo');
      return true;
    case 'save':
      host.menuCommand('file_save');
      return true;
    case 'saveAs':
      host.menuCommand('file_save_as');
      return true;
    case 'toggleLibrary':
      host.toggleLibrary();
      return true;
    case 'toggleProps':
      host.toggleProps();
      return true;
    case 'addSpread':
      if (inText || !host.hasSize()) return false;
      host.addSpread();
      return true;
    case 'mergeLayers':
    case 'mergeVisible': {
      if (inText || modal()) return false;
      const sel = host.selection();
      const mode: MergeMode =
        id === 'mergeVisible' ? 'visible' : sel.several.length > 1 ? 'selected' : 'down';
      const keys = layerKeys(sel, 'merge');
      host.mergeLayers(mode, keys).then(
        (msg) => {
          if (msg) host.alert(msg);
        },
        (err) => host.alert(err instanceof Error ? err.message : String(err)),
      );
      return true;
    }
    case 'clipMask': {
      if (inText || modal()) return false;
      const keys = layerKeys(host.selection(), 'clip');
      if (keys.length > 0) host.toggleClip(keys);
      return true;
    }
    case 'nextLayout':
    case 'prevLayout':
    case 'handTool':
      // the canvas and the layout dock listen for these themselves
      return false;
    case 'swapSides':
      flipSwapSides(host);
      return true;
  }
}

export interface KeyEventLike {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  preventDefault(): void;
}

/** Handles one key press of the window. */
export function dispatchShortcut(host: ShortcutHost, e: KeyEventLike): void {
  const f = host.focused();
  const t = isTextField(f);
  const cmd = !!(e.ctrlKey || e.metaKey);
  const a = actionFor(host.keymap(), comboOf(e));
  if (a) {
    const bare = !cmd && !e.altKey;
    const skip = bare && (t || keyConsumedBy(f, e.key) || host.modalOpen());
    if (!skip && runAction(host, a, t)) {
      e.preventDefault();
      return;
    }
  }

  if (e.key === 'Escape' && !t && host.layoutDockOpen()) {
    host.closeLayoutDock();
    return;
  }

  if (!cmd || host.modalOpen()) return;

  const k = e.key.toLowerCase();
  const code = e.code ?? '';
  const letter = (c: string) => k === c || code === `Key${c.toUpperCase()}`;
  const fixed = (run: () => void) => {
    e.preventDefault();
    run();
  };
  const sel = () => host.selection();

  if (k === 'y') {
    if (!t) fixed(() => host.menuCommand('app_redo'));
    return;
  }
  if (e.altKey && letter('c')) {
    return fixed(() => {
      const keys = layerKeys(sel(), 'style');
      if (keys.length > 0) host.copyLayerStyle(keys[0]!);
    });
  }
  if (e.altKey && letter('v')) {
    return fixed(() => {
      const keys = layerKeys(sel(), 'style');
      if (keys.length > 0) host.pasteLayerStyle(keys);
    });
  }
  if (e.altKey && letter('g')) return; // left to the map (clipping mask)
  if (k === 'c' && !t) return fixed(() => host.copySelection());
  if (k === 'v' && !t) return fixed(() => host.pasteSelection());
  if (k === 'a' && !t) return fixed(() => host.selectAllLayers());
  if (k === 'g' && e.shiftKey) return fixed(() => host.ungroup(layerKeys(sel(), 'ungroup')));
  if (k === 'g') return fixed(() => host.group(layerKeys(sel(), 'group')));
  if (k === 'h') return fixed(() => host.toggleBleed());
  if (k === 'r') return fixed(() => host.toggleRulers());
  if (k === 'p') return fixed(() => {});
  if (k === 'n') return fixed(() => host.menuCommand('file_new'));
  if (k === 'o') return fixed(() => host.menuCommand('file_open'));
  if (k === '=' || k === '+' || code === 'Equal' || code === 'NumpadAdd') {
    return fixed(() => host.setZoom(zoomIn(host.zoom())));
  }
  if (k === '-' || code === 'Minus' || code === 'NumpadSubtract') {
    return fixed(() => host.setZoom(zoomOut(host.zoom())));
  }
  if (k === '0' || code === 'Digit0' || code === 'Numpad0') return fixed(() => host.setZoom(1));
  if (k === '1' || code === 'Digit1' || code === 'Numpad1') {
    return fixed(() => host.events?.dispatchEvent(new Event(ZOOM100_EVENT)));
  }
}

/** Installs the dispatcher on the window's key presses; answers the remover. */
export function installShortcuts(host: ShortcutHost, target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => dispatchShortcut(host, e);
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}

/** The standard parts of a host that come from the page itself. */
export function pageDefaults(): Pick<ShortcutHost, 'focused' | 'modalOpen' | 'storage' | 'events'> {
  return {
    focused: () => (typeof document === 'undefined' ? null : document.activeElement),
    modalOpen: () => isModalOpen(),
    storage: browserStorage(),
    events: typeof window === 'undefined' ? null : window,
  };
}
