// The text engine as the end-to-end tests and the layout benchmark reach it
// in the real web view: present only while the page is driven by WebDriver
// (navigator.webdriver), never in ordinary use.
import * as engine from './index';

declare global {
  interface Window {
    __VELMAR_TEXT__?: typeof engine & { warmed: Promise<number> };
  }
}

export function installTextProbe(win: Window, warmed: Promise<number>): void {
  if (win.navigator?.webdriver !== true) return;
  win.__VELMAR_TEXT__ = { ...engine, warmed };
}
