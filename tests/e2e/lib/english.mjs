// A window whose texts are in English, for tests that find controls by their
// words (the language is read once when the page loads).
import { reloadPage } from './app.mjs';
import { PAGE_CLIENT } from './page-client.mjs';

/** Starts the session, switches the page to English, installs the test client and closes the hub. */
export async function startEnglish(app) {
  const s = await app.startSession();
  await app.waitRoot(s);
  await s.execute(() => localStorage.setItem('pagemora2.lang', 'en'));
  await reloadPage(s);
  await app.waitRoot(s);
  await s.execute(PAGE_CLIENT);
  await app.closeHub(s);
  return s;
}
