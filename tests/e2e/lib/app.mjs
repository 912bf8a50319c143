// Starts the real executable for a test: directly, or through
// WebKitWebDriver (--automation), each time with a fresh data folder, an
// off-screen window and a private home whose default URL handler only
// records what it was asked to open.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Session } from './webdriver.mjs';
import { PAGE_CLIENT } from './page-client.mjs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, timeoutMs = 15000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ''}`);
    await sleep(stepMs);
  }
}

/**
 * Reloads the page and waits for the new page's main window. Until the new
 * page replaces it the old one still answers, with its root and probe, so
 * the old page is marked first and the wait is for a page without the mark.
 */
export async function reloadPage(s) {
  await s.execute(() => {
    window.__e2eOldPage = true;
    location.reload();
  });
  await waitFor('the reloaded page', () =>
    s.execute(() => !window.__e2eOldPage && document.readyState === 'complete' && !!window.__VELMAR_PROBE__ && !!document.querySelector('.app')),
  20000);
}

/** Clicks the element `css` finds once it is there. */
export async function clickWhenThere(s, css) {
  await waitFor(css, () => s.find(css));
  await s.clickOn(css);
}

/** The recent albums the File menu lists (the page reads them each time the menu opens). */
export const seedRecents = (s, files) =>
  s.execute((list) => {
    const now = Date.now();
    localStorage.setItem('pagemora2.recents', JSON.stringify(list.map((p, i) => ({ path: p, name: p.split('/').pop().replace(/\.album$/, ''), size: '30x30', openedAt: now - i }))));
  }, files);

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/** A private environment: temp home, data folder and a recording URL handler. */
export function makeEnv(root, title) {
  const home = path.join(root, 'home');
  const dataDir = path.join(root, 'data');
  const apps = path.join(home, '.local/share/applications');
  const config = path.join(home, '.config');
  fs.mkdirSync(apps, { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  fs.mkdirSync(dataDir, { recursive: true });
  const opened = path.join(root, 'opened.txt');
  const stub = path.join(root, 'open-stub.sh');
  fs.writeFileSync(stub, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(apps, 'velmar-e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=E2E opener\nExec=${stub} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;inode/directory;\n',
  );
  const kinds = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel', 'inode/directory'];
  fs.writeFileSync(
    path.join(config, 'mimeapps.list'),
    '[Default Applications]\n' + kinds.map((k) => `${k}=velmar-e2e-opener.desktop`).join('\n') + '\n',
  );
  const env = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY ?? '',
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: config,
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: root,
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    VELMAR_TEST_TITLE: title,
    VELMAR_TEST_DATA_DIR: dataDir,
    VELMAR_TEST_OFFSCREEN: '1',
  };
  // For measurements by hand: VELMAR_APP_ENV='NAME=value …' adds to the application's environment.
  for (const kv of (process.env.VELMAR_APP_ENV ?? '').split(/\s+/).filter(Boolean)) {
    const at = kv.indexOf('=');
    if (at > 0) env[kv.slice(0, at)] = kv.slice(at + 1);
  }
  return { env, dataDir, openedFile: opened, home };
}

export class App {
  constructor(ctx, { binary, root, title }) {
    this.ctx = ctx;
    this.binary = binary;
    this.root = root;
    this.title = title;
    Object.assign(this, makeEnv(root, title));
    // Outside test mode the data folder is the platform's one (in the private home).
    const testMode = /^\s*\[/.test(title);
    const data = testMode ? this.dataDir : path.join(this.env.XDG_DATA_HOME, 'com.dovra.pagemora2');
    this.logFile = path.join(data, 'logs', 'app.log');
  }

  /** The log's messages (time and pid stripped). */
  log() {
    if (!fs.existsSync(this.logFile)) return [];
    return fs
      .readFileSync(this.logFile, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((l) => l.replace(/^\S+ \S+ \[\d+\] /, ''));
  }

  waitLog(what, pred, timeoutMs = 15000) {
    const test = typeof pred === 'string' ? (l) => l === pred : pred instanceof RegExp ? (l) => pred.test(l) : pred;
    return waitFor(`log line ${what}`, () => this.log().find(test), timeoutMs);
  }

  opened() {
    return fs.existsSync(this.openedFile) ? fs.readFileSync(this.openedFile, 'utf8').split('\n').filter(Boolean) : [];
  }

  /** Starts the executable itself, without automation. */
  startDirect(args = []) {
    const child = spawn(this.binary, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.resume();
    this.stderr = '';
    child.stderr.on('data', (d) => (this.stderr += d));
    this.ctx.cleanup(() => child.exitCode === null && child.kill('SIGKILL'));
    this.child = child;
    return child;
  }

  /** Starts WebKitWebDriver and a session running the executable (with `args` after --automation); waits for the page. */
  async startSession({ args = [] } = {}) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    driver.stdout.resume();
    // The executable the driver starts writes its error output here too.
    this.stderr = '';
    driver.stderr.on('data', (d) => (this.stderr += d));
    this.driver = driver;
    this.ctx.cleanup(() => driver.exitCode === null && driver.kill('SIGKILL'));
    const base = `http://127.0.0.1:${port}`;
    await waitFor('the driver', async () => (await fetch(`${base}/status`)).ok, 10000, 50);
    const session = await Session.create(base, {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: this.binary, args: ['--automation', ...args] },
      },
    });
    this.session = session;
    this.ctx.cleanup(() => session.delete());
    await session.setTimeouts(60000);
    await waitFor('the page', () =>
      session.execute(() => document.readyState === 'complete' && window.__VELMAR_SHELL__ === true && !!window.__VELMAR_RESOLVE__),
    );
    await session.execute(PAGE_CLIENT);
    return session;
  }

  /**
   * Waits until the application root has drawn its frame and run its
   * start-up (its listeners are registered in the frame after it drew).
   */
  async waitRoot(session = this.session) {
    await waitFor('the application root', () => session.execute(() => !!document.querySelector('.app')));
    await session.executeAsync(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
  }

  /**
   * Closes the hub, which opens at start, with its Close button, as a user
   * would before working in the window.
   */
  async closeHub(session = this.session) {
    await waitFor('the hub', () => session.execute(() => !!document.querySelector('.hub-foot .btn')));
    await session.clickOn('.hub-foot .btn');
    await waitFor('the hub closed', () => session.execute(() => !document.querySelector('.hub')));
    // Screenshots follow the page a frame or two behind.
    await session.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100)))));
  }

  /** Calls a command through the real bridge; resolves {ok, value}. */
  invoke(cmd, args = {}) {
    return this.session.executeAsync(
      (c, a) => window.__E2E__.invoke(c, a).then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, value: e })),
      cmd,
      args,
    );
  }
}

let counter = 0;
/** A fresh environment; `exactTitle` replaces the generated test title. */
export function newApp(ctx, binary, titleSuffix = '', exactTitle = undefined) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmar-e2e-'));
  // The application may still be writing into its folders for a moment after its session ends.
  ctx.cleanup(() => fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }));
  counter += 1;
  return new App(ctx, { binary, root, title: exactTitle ?? `[e2e ${process.pid}-${counter}]${titleSuffix}` });
}
