// The X display under the tests, through xdotool: keys, pointer and windows
// as a user would work them (WebDriver's own input never reaches GTK).
import { execFileSync } from 'node:child_process';
import { sleep, waitFor } from './app.mjs';

export const xdo = (...args) =>
  execFileSync('xdotool', args.map(String), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();

/** The shown window whose title is exactly `title`. */
export function findWindow(title) {
  return waitFor(`the window ${title}`, () => {
    try {
      return xdo('search', '--onlyvisible', '--name', `^${title.replace(/[[\]().*+?^$|\\]/g, '\\$&')}$`).split('\n')[0];
    } catch {
      return '';
    }
  });
}

/** Answers the native box of that title with a key (Return: its default, Yes or Ok). */
export async function answerBox(title, key = 'Return') {
  const id = await findWindow(title);
  xdo('windowfocus', '--sync', id);
  await sleep(200);
  xdo('key', '--clearmodifiers', key);
}

/** Moves the app's window (started with VELMAR_TEST_OFFSCREEN=0) to the top-left corner. */
export async function placeWindow(app, x = 0, y = 0) {
  const wid = await findWindow(app.title);
  xdo('windowmove', '--sync', wid, x, y);
  await sleep(100);
  return wid;
}
