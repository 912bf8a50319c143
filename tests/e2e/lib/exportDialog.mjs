// The export dialog driven as a user drives it: opened with its shortcut,
// its choices clicked, the DPI typed, the export started and its folder read
// from the result (the end-to-end tests and the export benchmark).
import { assert } from './harness.mjs';
import { waitFor } from './app.mjs';

const CONTROL = '\uE009';
const SHIFT = '\uE008';
const ALT = '\uE00A';
const ENTER = '\uE007';

export async function openExport(s) {
  await s.pressKeys([[CONTROL, ALT, SHIFT, 'w']]);
  await waitFor('the export dialog', () => s.execute(() => !!document.querySelector('.ex-dialog')));
}

/** Clicks the choice of a row of the dialog by its text. */
export async function choose(s, field, label) {
  const at = await s.execute(
    (f, l) => [...document.querySelectorAll(`[data-field="${f}"] .ex-seg`)].findIndex((b) => b.textContent.trim() === l),
    field,
    label,
  );
  assert(at >= 0, `no choice ${label} in ${field}`);
  await s.clickOn(`[data-field="${field}"] .ex-seg:nth-child(${at + 1})`);
}

export async function typeDpi(s, dpi) {
  const field = await s.find('.ex-dpi');
  await s.click(field);
  await s.pressKeys([[CONTROL, 'a']]);
  await s.sendKeys(field, String(dpi));
  await s.pressKeys([ENTER]);
  await waitFor(`DPI ${dpi}`, () => s.execute((d) => document.querySelector('.ex-dpi').value === String(d), dpi));
}

/** Starts the export and waits for its folder (or fails with the dialog's error). */
export async function runExport(s, timeoutMs = 90000) {
  await s.clickOn('.ex-start');
  let out;
  await waitFor(
    'the export',
    async () => {
      out = await s.execute(() => ({
        folder: document.querySelector('.ex-result-folder')?.textContent ?? null,
        error: document.querySelector('.ex-error')?.textContent ?? null,
      }));
      return out.folder || out.error;
    },
    timeoutMs,
    200,
  );
  assert(!out.error, `the export failed: ${out.error}`);
  return out.folder;
}

