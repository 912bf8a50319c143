// The page's half of closing the window. Every close request (the window
// manager, Ctrl+Q, the title bar's button) is held while the open albums
// are saved; when all are saved the window goes. When one stays unsaved (its
// save failed, or takes too long) the user is asked Save / Don't save /
// Cancel, and only Don't save gives the changes up.
//
// A stop signal (SIGTERM, SIGINT, SIGHUP) comes as a request with the reason
// "signal": the albums are saved within a bounded wait and the window goes
// without a question, also when one is on screen.
//
// The core destroys the window 4 s after a request unless the page says it
// is asking or was told to stay open (`setHeld`), and 5 s after a stop
// signal in any case, so a stuck page cannot keep it open.
import type { LeaveChoice, UnsavedAlbum } from '../document/leaving';

/** How long a close waits for the saves before it asks; under the core's 4 s. */
export const CLOSE_SAVE_WAIT_MS = 3000;
/** How long a stop signal waits for the saves; under the core's 5 s. */
export const STOP_SAVE_WAIT_MS = 4000;

export interface CloseRequest {
  preventDefault(): void;
  /** "signal" for a stop signal. */
  reason?: string;
}

export interface CloseDeps {
  /** Registers the close-request handler; answers the remover. */
  onCloseRequested(handler: (ev: CloseRequest) => void): () => void;
  /** Saves every open album; answers those still unsaved (a rejection: none could be saved). */
  saveAll(): Promise<UnsavedAlbum[]>;
  /** Save / Don't save / Cancel about these albums. */
  ask(albums: UnsavedAlbum[]): Promise<LeaveChoice>;
  /** Ends the window (no further close request). */
  destroyWindow(): unknown;
  /** Tells the core whether the page asks the user or was told to keep the window. */
  setHeld(held: boolean): void;
  /** Writes a line to the application log. */
  log(line: string): void;
}

export interface CloseWaits {
  close: number;
  stop: number;
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const described = (albums: UnsavedAlbum[]) => albums.map((a) => (a.reason ? `${a.name} (${a.reason})` : a.name)).join(', ');

export function installCloseProtocol(deps: CloseDeps, waits: CloseWaits = { close: CLOSE_SAVE_WAIT_MS, stop: STOP_SAVE_WAIT_MS }): () => void {
  let busy = false;
  let stopping = false;

  /** The saves, or 'timeout' when they take longer than `ms`. */
  const saveWithin = async (ms: number): Promise<UnsavedAlbum[] | 'timeout'> => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<'timeout'>((r) => (timer = setTimeout(() => r('timeout'), ms)));
    const save = deps.saveAll().catch((e: unknown): UnsavedAlbum[] => [{ name: '', reason: errText(e) }]);
    const outcome = await Promise.race([save, timeout]);
    clearTimeout(timer);
    return outcome;
  };
  const end = async () => {
    try {
      await deps.destroyWindow();
    } catch {
      // the core's watchdog closes the window anyway
    }
  };
  const stop = async () => {
    stopping = true;
    deps.setHeld(false);
    const outcome = await saveWithin(waits.stop);
    if (outcome === 'timeout') deps.log(`close: stop signal: saves not finished after ${waits.stop} ms`);
    else if (outcome.length > 0) deps.log(`close: stop signal: not saved: ${described(outcome)}`);
    await end();
  };

  return deps.onCloseRequested((ev) => {
    ev.preventDefault();
    const signal = ev.reason === 'signal';
    if (busy) {
      // A question may be on screen: a stop signal does not wait for it.
      if (signal && !stopping) void stop();
      return;
    }
    busy = true;
    void (async () => {
      if (signal) return stop();
      deps.setHeld(false);
      let outcome = await saveWithin(waits.close);
      while (!stopping) {
        const unsaved = outcome === 'timeout' ? [{ name: '', reason: null }] : outcome;
        if (unsaved.length === 0) return end();
        if (outcome === 'timeout') deps.log(`close: saves not finished after ${waits.close} ms`);
        else deps.log(`close: not saved: ${described(unsaved)}`);
        deps.setHeld(true);
        const choice = await deps.ask(unsaved);
        if (stopping) return;
        if (choice === 'cancel') {
          // Held stays set: the window was told to stay.
          deps.log('close: cancelled, the window stays open');
          busy = false;
          return;
        }
        deps.setHeld(false);
        if (choice === 'discard') {
          deps.log(`close: unsaved changes given up: ${described(unsaved)}`);
          return end();
        }
        outcome = await saveWithin(waits.close);
      }
    })();
  });
}
