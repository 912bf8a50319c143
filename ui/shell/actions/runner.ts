// Runs the registered actions for the window: a key press, a menu or zoom
// command of the core (and of the in-window menu), a button.
//
// A key press: a combination the native menu takes is left to it (in the
// desktop shell, whose window binds the menu's accelerators); then the
// action the keyboard map binds the combination to runs when it applies (a
// key without ⌘, Ctrl or Alt is left to a text field, to a control that uses
// it and to an open modal); otherwise the first fixed key that matches
// decides (fixed ⌘ keys do nothing while a modal is open). A handled press
// prevents the browser's default.
//
// Menu ids: the native menu and a key may deliver the same command twice in
// quick succession, so a repeat of the same id within 80 ms (undo, redo) or
// 350 ms (any other) is dropped. Zoom ids ("zoom_…") are not filtered.
import { actionFor, comboOf, isTextField, keyConsumedBy, type KeyPress } from '../../stores/window/keymap';
import { actions as appActions, matchesKey, type Action, type ActionContext, type ActionHost, type ActionRegistry, type ActionSource } from './index';

export interface KeyEventLike extends KeyPress {
  preventDefault(): void;
}

export interface ActionRunner {
  onKey(e: KeyEventLike): void;
  /** A "menu-cmd" id: native menu, in-window menu. */
  onMenuCommand(id: string): void;
  /** A "zoom-cmd" id. */
  onZoomCommand(id: string): void;
  /** Runs an action by id (a button, by default); false when it does not apply now. */
  perform(id: string, source?: ActionSource): boolean;
  /** Whether an action applies now: a button for it is enabled. */
  enabled(id: string): boolean;
}

const isZoomId = (id: string) => id.startsWith('zoom_');
const repeatGap = (id: string) => (id === 'app_undo' || id === 'app_redo' ? 80 : 350);

export function createActionRunner(host: ActionHost, registry: ActionRegistry = appActions): ActionRunner {
  const lastAccepted = new Map<string, number>();
  const native = host.nativeMenu ? registry.nativeCombos() : new Set<string>();

  const context = (source: ActionSource, arg = ''): ActionContext => ({
    host,
    source,
    inText: isTextField(host.focused()),
    modal: host.modalOpen(),
    arg,
  });

  /** Each id has its own time; a dropped repeat does not move it. */
  const accepted = (menuId: string): boolean => {
    if (isZoomId(menuId)) return true;
    const now = host.now();
    const last = lastAccepted.get(menuId);
    if (last !== undefined && now - last < repeatGap(menuId)) return false;
    lastAccepted.set(menuId, now);
    return true;
  };

  /** Runs the action when it applies; true when it did (a dropped repeat counts). */
  const run = (action: Action, c: ActionContext, menuId = action.menu): boolean => {
    if (action.guard && !action.guard(c)) return false;
    if (menuId && c.source !== 'button' && !accepted(menuId)) return true;
    action.perform(c);
    return true;
  };

  const command = (id: string, zoom: boolean) => {
    if (isZoomId(id) !== zoom) return;
    const found = registry.forMenu(id);
    if (found) run(found.action, context('menu', found.arg), id);
  };

  return {
    onKey(e) {
      const combo = comboOf(e);
      if (native.has(combo)) return;
      const c = context('key');
      const f = host.focused();
      const cmd = !!(e.ctrlKey || e.metaKey);
      const mapped = actionFor(host.keymap(), combo);
      const a = mapped === undefined ? undefined : registry.get(mapped);
      if (a) {
        const bare = !cmd && !e.altKey;
        const skip = bare && (c.inText || keyConsumedBy(f, e.key) || c.modal);
        if (!skip && run(a, c)) {
          if (!a.keepDefault) e.preventDefault();
          return;
        }
      }
      for (const action of registry.all()) {
        for (const p of action.keys ?? []) {
          if (p.ctrl && c.modal) continue;
          if (!matchesKey(p, e)) continue;
          if (run(action, c) && !action.keepDefault) e.preventDefault();
          return;
        }
      }
    },
    onMenuCommand: (id) => command(id, false),
    onZoomCommand: (id) => command(id, true),
    perform(id, source = 'button') {
      const action = registry.get(id);
      return action ? run(action, context(source)) : false;
    },
    enabled(id) {
      const action = registry.get(id);
      return !!action && (!action.guard || action.guard(context('button')));
    },
  };
}

/** Installs the runner on the window's key presses; answers the remover. */
export function installActionKeys(runner: ActionRunner, target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => runner.onKey(e);
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
