// What the user does while the start screen is up and the main window's
// script is still on its way: key presses and the shell's menu and zoom
// commands wait here and go, in the order they came, to the window's action
// runner once it is installed. Nothing is lost and nothing runs twice: from
// the hand-over on, the runner's own listeners take everything.
import type { KeyPress } from '../stores/window/keymap';
import type { ActionRunner } from './actions/runner';

export type StartInput = { kind: 'key'; press: KeyPress } | { kind: 'menu' | 'zoom'; id: string };

export interface StartQueueDeps {
  win: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

export interface StartQueue {
  /** What waits, in order. */
  pending(): readonly StartInput[];
  /** Gives what waited to `runner`, in order, and stops listening; later calls do nothing. */
  handOver(runner: Pick<ActionRunner, 'onKey' | 'onMenuCommand' | 'onZoomCommand'>): void;
}

const MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'Dead', 'Unidentified']);

/** Starts queueing the window's key presses and the shell's "menu-cmd" and "zoom-cmd" ids. */
export function installStartQueue(d: StartQueueDeps): StartQueue {
  const queue: StartInput[] = [];
  const stops: Array<() => void> = [];
  let open = true;

  const onKey = (e: KeyboardEvent) => {
    if (!open || e.isComposing || MODIFIERS.has(e.key)) return;
    const { key, code, ctrlKey, metaKey, altKey, shiftKey } = e;
    queue.push({ kind: 'key', press: { key, code, ctrlKey, metaKey, altKey, shiftKey } });
  };
  d.win.addEventListener('keydown', onKey as EventListener);
  stops.push(() => d.win.removeEventListener('keydown', onKey as EventListener));

  for (const [event, kind] of [
    ['menu-cmd', 'menu'],
    ['zoom-cmd', 'zoom'],
  ] as const) {
    let stop: (() => void) | null = null;
    d.listen(event, (id) => {
      if (open && typeof id === 'string') queue.push({ kind, id });
    }).then(
      (s) => (open ? (stop = s) : s()),
      () => {},
    );
    stops.push(() => stop?.());
  }

  return {
    pending: () => queue,
    handOver(runner) {
      if (!open) return;
      open = false;
      for (const s of stops) s();
      for (const input of queue.splice(0)) {
        if (input.kind === 'key') runner.onKey({ ...input.press, preventDefault() {} });
        else if (input.kind === 'menu') runner.onMenuCommand(input.id);
        else runner.onZoomCommand(input.id);
      }
    },
  };
}
