// The action registry: every command a user can give the window — by a key,
// a menu item or a button — is one record here with its id, its label, its
// keys, the menu id it answers, when it applies and what it does. The
// keyboard map, the key dispatcher, the menu commands and the buttons all
// read these records (runner.ts runs them).
//
// To add an action: one `register({...})` call in the actions file of its
// area (app.ts for the frame's own), that file imported once by index.ts.
import type { AlbumState } from '../album/albumStore';
import type { LayerKind } from '../../model/document/layerKey';
import type { RootServices } from './rootServices';
import type { StorageLike } from '../../platform/webStorage';

/** The keyboard map: action id → combination ("" = unbound). */
export type Keymap = Record<string, string>;

/** Where a request to run an action came from. */
export type ActionSource = 'key' | 'menu' | 'button';

/**
 * A fixed key (one the user cannot rebind): the key's value lower-cased or
 * the physical key code, and the modifiers that must or must not be held
 * (a modifier not given may be either). `ctrl` stands for Ctrl and ⌘ alike.
 */
export interface KeyPattern {
  key?: string | readonly string[];
  code?: string | readonly string[];
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

/** The window's dialogs and panels, which the application root holds. */
export type Dialog = 'export' | 'autoDesign' | 'settings' | 'slideShow' | 'fullView' | 'grid' | 'wizard' | 'hub';
export type Panel = 'stripShown' | 'leftOpen' | 'propsMin';

/** The selected layers: the multi-selection, the single selection by kind, and the one key of either. */
export type LayerSelection = { several: readonly string[]; current?: string | null } & { [K in LayerKind]?: string | null };

export type MergeMode = 'visible' | 'selected' | 'down';

/** What actions reach: the album store, the root's dialogs and panels, its services and the page. */
export interface ActionHost {
  album(): AlbumState;
  selection(): LayerSelection;
  keymap(): Keymap;
  focused(): Element | null;
  modalOpen(): boolean;
  now(): number;
  openDialog(d: Dialog): void;
  toggleDialog(d: Dialog): void;
  togglePanel(p: Panel): void;
  services: RootServices;
  undo(): void;
  redo(): void;
  /**
   * The window binds the native menu's accelerators (the desktop shell):
   * the combinations they take are then left to them.
   */
  nativeMenu?: boolean;
  /** The browser's own undo or redo of the focused field. */
  fieldHistory(kind: 'undo' | 'redo'): void;
  /** Merges layers; answers a message to show, if any. Loaded on demand. */
  mergeLayers(mode: MergeMode, keys: string[]): Promise<string | void>;
  alert(text: string): void;
  confirm(text: string): Promise<boolean>;
  storage: StorageLike | null;
  events: EventTarget | null;
}

export interface ActionContext {
  host: ActionHost;
  source: ActionSource;
  /** The focused element takes typing. */
  inText: boolean;
  /** A modal dialog is open. */
  modal: boolean;
  /** For a menu id ending in ":", what follows it ("recent:" + a path). */
  arg: string;
}

export interface Action {
  readonly id: string;
  /** The English dictionary text shown for it (menus, buttons, the keyboard settings). */
  readonly label?: string;
  /** Its default key combination ("ctrl+shift+z"): the user may rebind it, and the map stores it. */
  readonly key?: string;
  /** Keys that always run it, tried in registration order after the keyboard map. */
  readonly keys?: readonly KeyPattern[];
  /**
   * The menu id it answers ("file_save"; one ending in ":" answers every id
   * beginning with it). Menu ids other than zoom ones ("zoom_…") pass the
   * repeat filter, also when the action runs from a key.
   */
  readonly menu?: string;
  /**
   * Combinations the native menu's accelerators take before the page (bound
   * on the window): the page's keyboard leaves them alone, so a key never
   * acts twice.
   */
  readonly native?: readonly string[];
  /** A handled key press keeps the browser's default action. */
  readonly keepDefault?: boolean;
  /** Whether it applies now; when not, a key press goes on to the next rule and the browser. */
  guard?(c: ActionContext): boolean;
  perform(c: ActionContext): void;
}

/** An action with a rebindable default key (one row of the keyboard map). */
export type KeyAction = Action & { readonly key: string; readonly label: string };

export class ActionRegistry {
  private readonly list: Action[] = [];
  private readonly byId = new Map<string, Action>();
  /** The rebindable actions in registration order; the order decides a doubly bound key. */
  readonly keyed: KeyAction[] = [];

  register<A extends Action>(action: A): A {
    if (this.byId.has(action.id)) throw new Error(`action "${action.id}" is registered twice`);
    if (action.key !== undefined && action.label === undefined) throw new Error(`action "${action.id}" has a key but no label`);
    this.list.push(action);
    this.byId.set(action.id, action);
    if (action.key !== undefined) this.keyed.push(action as KeyAction);
    return action;
  }

  get(id: string): Action | undefined {
    return this.byId.get(id);
  }

  all(): readonly Action[] {
    return this.list;
  }

  /** The action answering a menu id, with what a prefix id leaves over. */
  forMenu(id: string): { action: Action; arg: string } | undefined {
    for (const action of this.list) {
      const m = action.menu;
      if (!m) continue;
      if (m === id) return { action, arg: '' };
      if (m.endsWith(':') && id.startsWith(m)) return { action, arg: id.slice(m.length) };
    }
    return undefined;
  }

  /** Every combination the native menu takes. */
  nativeCombos(): Set<string> {
    return new Set(this.list.flatMap((a) => a.native ?? []));
  }
}

/** The application's registry. */
export const actions = new ActionRegistry();

// What the window's actions raise on the window and the zoom steps they take;
// the areas that answer them or zoom the same way read them here.
export const UI_EVENT = 'pagemora:ui';
export const ZOOM100_EVENT = 'pagemora:zoom100';
export const zoomIn = (z: number) => Math.min(4, z * 1.25);
export const zoomOut = (z: number) => Math.max(1, z / 1.25);

export function register<A extends Action>(action: A): A {
  return actions.register(action);
}

/** The keyboard map's actions (id, label, default key), in their order. */
export const KEY_ACTIONS: readonly KeyAction[] = actions.keyed;

/** Keys that belong to no action here: `pass` leaves the press to the browser, `swallow` stops it. */
export function reserveKeys(id: string, keys: readonly KeyPattern[], how: 'pass' | 'swallow'): void {
  register({ id, keys, guard: () => how === 'swallow', perform: () => {} });
}

const asList = (v: string | readonly string[] | undefined): readonly string[] => (v === undefined ? [] : typeof v === 'string' ? [v] : v);

/** Whether a key press matches a fixed key. */
export function matchesKey(
  p: KeyPattern,
  e: { key: string; code?: string; ctrlKey?: boolean; metaKey?: boolean; altKey?: boolean; shiftKey?: boolean },
): boolean {
  const ctrl = !!(e.ctrlKey || e.metaKey);
  if (p.ctrl !== undefined && p.ctrl !== ctrl) return false;
  if (p.alt !== undefined && p.alt !== !!e.altKey) return false;
  if (p.shift !== undefined && p.shift !== !!e.shiftKey) return false;
  return asList(p.key).includes(e.key.toLowerCase()) || (!!e.code && asList(p.code).includes(e.code));
}
