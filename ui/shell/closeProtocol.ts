// The page's half of closing the window: the first close request is held
// while the album is saved (at most 1.5 s), then the window is asked to close
// again and that request passes. The core destroys the window 4 s after a
// request in any case, so a stuck page cannot keep it open.

export const CLOSE_SAVE_WAIT_MS = 1500;

export interface CloseRequest {
  preventDefault(): void;
}

export interface CloseDeps {
  /** Registers the close-request handler; answers the remover. */
  onCloseRequested(handler: (ev: CloseRequest) => void): () => void;
  /** Saves now; false or a rejection means the album was not saved. */
  saveNow(): Promise<unknown>;
  closeWindow(): unknown;
  /** Writes a line to the application log. */
  log(line: string): void;
}

export function installCloseProtocol(deps: CloseDeps, waitMs = CLOSE_SAVE_WAIT_MS): () => void {
  let held = false;
  return deps.onCloseRequested((ev) => {
    if (held) return;
    ev.preventDefault();
    held = true;
    void (async () => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<'timeout'>((r) => (timer = setTimeout(() => r('timeout'), waitMs)));
      const save = deps.saveNow().then(
        (v) => (v === false ? 'failed' : 'saved'),
        (e: unknown) => `failed: ${e instanceof Error ? e.message : String(e)}`,
      );
      const outcome = await Promise.race([save, timeout]);
      clearTimeout(timer);
      // Unsaved work is lost at this point; the log is the only trace of why.
      if (outcome === 'timeout') deps.log(`close: save not finished after ${waitMs} ms`);
      else if (outcome === 'failed') deps.log('close: save failed');
      else if (outcome !== 'saved') deps.log(`close: save ${outcome}`);
      try {
        await deps.closeWindow();
      } catch {
        // the core's watchdog closes the window anyway
      }
    })();
  });
}
