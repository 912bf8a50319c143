// Under WebDriver (navigator.webdriver) only: runs an action of the registry
// as its button does, so that an end-to-end test can open a screen whose
// button another part of the window draws.
import type { ActionRunner } from './runner';

declare global {
  interface Window {
    __VELMAR_ACTIONS__?: { perform(id: string): boolean };
  }
}

export function installActionProbe(win: Window, runner: Pick<ActionRunner, 'perform'>): () => void {
  if (win.navigator?.webdriver !== true) return () => {};
  win.__VELMAR_ACTIONS__ = { perform: (id) => runner.perform(id) };
  return () => {
    delete win.__VELMAR_ACTIONS__;
  };
}
