// The desktop shell end to end: start-up, window, bridge, grants, schemes,
// navigation policy, error reporting, close protocol and watchdog.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { PAGE_CLIENT } from './lib/page-client.mjs';
import { decodePng, encodePng, nonBackgroundShare } from './lib/png.mjs';

const x = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();

// The test title: trimmed into the window title and tagging the start line
// when not blank; blanks change nothing.
const startCases = [
  { name: 'a test title', title: '[e2e start] Album', window: '[e2e start] Album', tag: true },
  { name: 'a title with blanks around it', title: '  [T1] Album \t', window: '[T1] Album', tag: true },
  { name: 'a blank title', title: '   ', window: 'Velmar Design Album', tag: false },
];
for (const c of startCases) {
  test(`start line, window title, size and minimum size: ${c.name}`, async (ctx) => {
    const app = newApp(ctx, ctx.binary, '', c.title);
    const child = app.startDirect();
    await app.waitLog('start', /^start /);
    assertEqual(app.log()[0], `start v0.169.56 args []${c.tag ? ' (bản thử)' : ''}`, 'start line');
    const id = await waitFor('the window', () => {
      try {
        return x('search', '--onlyvisible', '--pid', String(child.pid)).split('\n')[0];
      } catch {
        return '';
      }
    });
    assertEqual(x('getwindowname', id), c.window, 'window title');
    const geo = x('getwindowgeometry', id);
    assert(/Geometry: 1280x820/.test(geo), `size: ${geo}`);
    assert(/Position: -3200,0/.test(geo), `off-screen position: ${geo}`);
    // The size hints, where xprop is installed (it is not one of the test tools).
    let hints = null;
    try {
      hints = execFileSync('xprop', ['-id', id, 'WM_NORMAL_HINTS'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      hints = null;
    }
    if (hints !== null) {
      assert(/minimum size: 1024 by 680/.test(hints), `minimum size: ${hints}`);
      assert(!/maximum size/.test(hints), `no maximum size: ${hints}`);
    }
  });
}

test('command round trip with channel records in order', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const dir = await app.invoke('app_data_dir');
  assertEqual(dir, { ok: true, value: app.dataDir }, 'app_data_dir');
  const value = { text: 'Ảnh – “quoted” \u2028 \\ </script>', n: [1, 2.5, -3], nested: { ok: true, none: null } };
  assertEqual(await app.invoke('__test_echo', { value }), { ok: true, value }, 'echo');
  const r = await s.executeAsync(async () => {
    const ch = window.__E2E__.channel();
    const answer = await window.__E2E__.invoke('__test_channel', { count: 3000, onEvent: ch.arg });
    // Every record arrived before the answer.
    return { answer, n: ch.recs.length, inOrder: ch.recs.every((r, i) => r.i === i) };
  });
  assertEqual(r, { answer: 3000, n: 3000, inOrder: true }, 'channel');
  // Two channels at once keep their own records apart.
  const two = await s.executeAsync(async () => {
    const a = window.__E2E__.channel(), b = window.__E2E__.channel();
    await Promise.all([
      window.__E2E__.invoke('__test_channel', { count: 500, onEvent: a.arg }),
      window.__E2E__.invoke('__test_channel', { count: 700, onEvent: b.arg }),
    ]);
    return [a.recs.length, b.recs.every((r, i) => r.i === i) && a.recs.every((r, i) => r.i === i), b.recs.length];
  });
  assertEqual(two, [500, true, 700], 'two channels');
});

test('a reloaded page never receives the records or answers of the page before it', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await s.execute(() => {
    const ch = window.__E2E__.channel(); // the first ids of the page's client
    window.__E2E__.invoke('__test_channel', { count: 150, intervalMs: 20, onEvent: ch.arg });
    setTimeout(() => location.reload(), 20);
  });
  await waitFor('the reload', () =>
    s.execute(() => !window.__E2E__ && document.readyState === 'complete' && !!window.__VELMAR_RESOLVE__),
  );
  await s.execute(PAGE_CLIENT);
  const r = await s.executeAsync(async () => {
    const ch = window.__E2E__.channel(); // the same ids again
    const echo = await window.__E2E__.invoke('__test_echo', { value: 'new page' });
    await new Promise((res) => setTimeout(res, 1500));
    return { echo, stale: ch.recs.length };
  });
  assertEqual(r, { echo: 'new page', stale: 0 }, 'after the reload');
});

test('unknown command, shell commands outside the grants and refused URLs are rejected', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  await app.startSession();
  const cases = [
    ['no_such_command', {}, { ok: false, value: 'command no_such_command not found' }],
    ['plugin:window|set_fullscreen', { value: true }, { ok: false, value: 'plugin:window|set_fullscreen not allowed' }],
    ['plugin:shell|execute', { program: 'sh' }, { ok: false, value: 'plugin:shell|execute not allowed' }],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, { ok: false, value: 'Not allowed to open url file:///etc/passwd' }],
    ['plugin:opener|open_url', { url: 'javascript:alert(1)' }, { ok: false, value: 'Not allowed to open url javascript:alert(1)' }],
    ['app_log', {}, { ok: false, value: 'invalid args `line` for command `app_log`: missing field `line`' }],
    ['plugin:app|version', {}, { ok: true, value: '0.169.56' }],
    ['plugin:window|is_maximized', {}, { ok: true, value: false }],
    ['plugin:path|resolve_directory', { directory: 'home' }, { ok: true, value: app.home }],
    ['plugin:path|resolve_directory', { directory: 'appLocalData' }, { ok: true, value: `${app.home}/.local/share/com.dovra.pagemora2` }],
  ];
  for (const [cmd, args, want] of cases) assertEqual(await app.invoke(cmd, args), want, cmd);
});

test('only the top frame of our own page reaches the bridge', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const r = await s.executeAsync(async () => {
    const direct = typeof window.webkit?.messageHandlers?.invoke;
    const post = (doc, line) =>
      doc.dispatchEvent(new CustomEvent('__velmar_invoke__', { detail: JSON.stringify({ id: 1, cmd: 'app_log', args: { line } }) }));
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-scripts');
    f.srcdoc = `<script>
      document.dispatchEvent(new CustomEvent('__velmar_invoke__', { detail: '{"id":7,"cmd":"app_log","args":{"line":"from-sandboxed-frame"}}' }));
      try { parent.document.dispatchEvent(new CustomEvent('__velmar_invoke__', { detail: '{"id":8,"cmd":"app_log","args":{"line":"from-frame-to-parent"}}' })); } catch (e) {}
    </script>`;
    document.body.appendChild(f);
    await new Promise((res) => setTimeout(res, 800));
    post(document, 'from-top-frame');
    return direct;
  });
  assertEqual(r, 'undefined', 'no message handler in the page world');
  await app.waitLog('from the top frame', 'js: from-top-frame');
  await sleep(300);
  const lines = app.log().join('\n');
  assert(!lines.includes('from-sandboxed-frame') && !lines.includes('from-frame-to-parent'), 'a frame reached the bridge');
});

test('page errors and unhandled rejections reach the log', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await s.execute(() => {
    setTimeout(() => {
      throw new Error('boom-e2e');
    });
    Promise.reject('nope-e2e');
    Promise.reject(new TypeError('typed-e2e'));
  });
  await app.waitLog('error', (l) => l.startsWith('js: error: ') && l.includes('boom-e2e'));
  await app.waitLog('rejection', 'js: unhandledrejection: nope-e2e');
  await app.waitLog('rejection with message', 'js: unhandledrejection: typed-e2e');
});

test('menu ids are routed to menu-cmd and zoom-cmd', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const ids = ['zoom_fit', 'file_save', 'recent:/home/u/a.album', 'app_undo', 'app_', 'zoomer', 'about', 'Zoom_in', 'File_save'];
  const events = await s.executeAsync(async (list) => {
    // Only the routing is looked at here: the page does not act on the ids.
    window.__E2E__.claim('menu-cmd');
    for (const id of list) await window.__E2E__.invoke('__test_menu', { id });
    await window.__E2E__.invoke('__test_echo', {});
    return window.__E2E__.events.filter(([n]) => n === 'menu-cmd' || n === 'zoom-cmd');
  }, ids);
  assertEqual(
    events,
    [
      ['zoom-cmd', 'zoom_fit'],
      ['menu-cmd', 'file_save'],
      ['menu-cmd', 'recent:/home/u/a.album'],
      ['menu-cmd', 'app_undo'],
      ['menu-cmd', 'app_'],
    ],
    'events',
  );
});

test('schemes answer with Content-Type and Access-Control-Allow-Origin headers', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  // Blanks, "#", "%" and non-ASCII letters in the path are decoded exactly once.
  const file = path.join(app.root, 'dir with space', 'ảnh #1 100%41.txt');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, 'hello asset');
  const png = path.join(app.root, 'dir with space', 'red.png');
  const px = Buffer.alloc(4 * 4 * 4);
  for (let i = 0; i < 16; i++) px.writeUInt32BE(0xff0000ff, i * 4);
  fs.writeFileSync(png, encodePng(4, 4, px));
  const r = await s.executeAsync(async (p, img) => {
    // A cross-origin read succeeds only when the answer allows our origin.
    const get = async (url) => {
      try {
        const res = await fetch(url);
        return {
          status: res.status,
          type: res.headers.get('content-type'),
          acao: res.headers.get('access-control-allow-origin'),
          body: (await res.text()).slice(0, 40),
        };
      } catch (e) {
        return { failed: String(e) };
      }
    };
    // A canvas that drew an image of another scheme stays readable.
    const canvas = await new Promise((res) => {
      const im = new Image();
      im.crossOrigin = 'anonymous';
      im.onload = () => {
        const c = document.createElement('canvas');
        c.width = c.height = 4;
        const g = c.getContext('2d');
        g.drawImage(im, 0, 0);
        try {
          res([...g.getImageData(1, 1, 1, 1).data]);
        } catch (e) {
          res(String(e));
        }
      };
      im.onerror = () => res('image failed');
      im.src = 'asset://localhost/' + encodeURIComponent(img);
    });
    return {
      asset: await get('asset://localhost/' + encodeURIComponent(p)),
      missing: (await get('asset://localhost/' + encodeURIComponent(p + '.none'))).status,
      relative: (await get('asset://localhost/' + encodeURIComponent('etc/passwd'))).status,
      vrkho: await get('vrkho://localhost/' + encodeURIComponent('/kho3/index/layout.json')),
      page: await get('app://localhost/index.html'),
      post: (await fetch('app://localhost/__invoke__/guess', { method: 'POST', body: '{}' })).status,
      canvas,
    };
  }, file, png);
  assertEqual(r.asset, { status: 200, type: 'text/plain', acao: null, body: 'hello asset' }, 'asset');
  assertEqual(r.missing, 404, 'missing file');
  assertEqual(r.relative, 403, 'relative path');
  assertEqual(r.vrkho, { status: 404, type: null, acao: null, body: '' }, 'vrkho');
  assertEqual([r.page.status, r.page.type, r.page.acao], [200, 'text/html', 'app://localhost'], 'page');
  assertEqual(r.post, 403, 'internal path without the secret');
  assertEqual(r.canvas, [255, 0, 0, 255], 'canvas pixel');
});

test('large arguments and answers cross the bridge intact', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const r = await s.executeAsync(async () => {
    const big = 'ă'.repeat(3 * 1024 * 1024) + 'end'; // 6 MiB of UTF-8: goes as a POST body
    const len = await window.__E2E__.invoke('__test_arg_len', { text: big });
    const text = await window.__E2E__.invoke('__test_text', { size: 8 * 1024 * 1024 });
    // A large answer that is not a plain text travels as JSON text; both
    // kinds travel in parts, which must not cut a character in two.
    const value = { data: '"quoted" \\ ' + 'ả'.repeat(1000000), list: [1, null, { x: true }] };
    const echo = await window.__E2E__.invoke('__test_echo', { value });
    const wide = 'x' + 'ă'.repeat(2500000) + 'end';
    const wideEcho = await window.__E2E__.invoke('__test_echo', { value: wide });
    // Arguments of more than one part: a part boundary falls inside a run of
    // surrogate pairs, at either parity.
    const pairs = [];
    for (const lead of ['', 'x']) {
      const v = lead + '😀'.repeat(4600000) + 'end';
      pairs.push((await window.__E2E__.invoke('__test_echo', { value: v })) === v);
    }
    return {
      len,
      size: text.length,
      head: text.slice(0, 3),
      tail: text.slice(64, 65),
      same: JSON.stringify(echo) === JSON.stringify(value),
      wide: wideEcho === wide,
      pairs,
    };
  });
  assertEqual(
    r,
    { len: 6 * 1024 * 1024 + 3, size: 8 * 1024 * 1024, head: 'axx', tail: 'b', same: true, wide: true, pairs: [true, true] },
    'payloads',
  );
});

test('the parts of large answers are released once the page has them', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const held = async () => (await app.invoke('__test_parts_held')).value;
  const delivered = () =>
    waitFor('the answer parts released', async () => (await held()) === 0).catch(async (e) => {
      throw new Error(`${e.message}: ${await held()} parts still held`);
    });
  const inUse = async () => (await app.invoke('__test_heap_in_use')).value;
  // Text answers and JSON answers, each of several parts; the first round
  // settles the allocator, the next ones must leave nothing behind.
  const round = () =>
    s.executeAsync(async () => {
      const out = [];
      for (let i = 0; i < 3; i++) {
        out.push((await window.__E2E__.invoke('__test_text', { size: 8 * 1024 * 1024 })).length);
        out.push((await window.__E2E__.invoke('__test_echo', { value: { data: 'y'.repeat(8 * 1024 * 1024) } })).data.length);
      }
      return out;
    });
  assertEqual(await round(), Array(6).fill(8 * 1024 * 1024), 'answers');
  await delivered();
  const before = await inUse();
  for (let k = 0; k < 2; k++) await round();
  await delivered();
  const grown = (await inUse()) - before;
  // 96 MiB went to the page; what stays behind is far less than one answer.
  assert(grown < 8 * 1024 * 1024, `the core keeps ${(grown / 1048576).toFixed(1)} MiB after the answers`);
});

test('long strings with escapes, NULs and surrogates cross the bridge both ways byte for byte', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const r = await s.executeAsync(async () => {
    // Every character JSON escapes, NULs, multi-byte text and surrogate
    // pairs, spread so that some land on part boundaries both ways (calls
    // go in parts of millions of characters, answers in parts of about two
    // megabytes); lone surrogates arrive as U+FFFD.
    const escapes = '"\\/\b\f\n\r\t\u0000\u0001\u001f\u007f\u2028\u2029';
    const cases = {
      'NUL at both ends': '\u0000' + 'x'.repeat(5000000) + '\u0000',
      'NUL in one answer part only': 'a'.repeat(3000000) + '\u0000' + 'b'.repeat(3000000),
      'every escape, spread': (escapes + 'é中😀'.repeat(50) + 'y'.repeat(200000)).repeat(30),
      'text of escapes only': escapes.repeat(400000),
      'pairs across parts': 'x'.repeat(2097151) + '😀'.repeat(3000000),
    };
    const out = {};
    for (const [name, v] of Object.entries(cases)) out[name] = (await window.__E2E__.invoke('__test_echo', { value: v })) === v;
    const lone = 'x'.repeat(5000000) + '\ud800' + 'y' + '\udc00';
    out['lone surrogates'] =
      (await window.__E2E__.invoke('__test_echo', { value: lone })) === 'x'.repeat(5000000) + '\ufffdy\ufffd';
    return out;
  });
  for (const [name, ok] of Object.entries(r)) assertEqual(ok, true, name);
});

test('long answers cut where a part ends on an ASCII byte, a NUL or inside a character arrive whole', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const r = await s.executeAsync(async () => {
    // Answers go in parts of 2 MiB of UTF-8 (these texts are ASCII but for
    // the characters named), cut between characters; the byte after a cut
    // may travel with the next part.
    const P = 2 * 1024 * 1024;
    const cases = {
      'letters after every cut': 'abc'.repeat(P + 7),
      'a NUL just after a cut': 'x'.repeat(P) + '\u0000' + 'y'.repeat(P),
      'a two-byte character across a cut': 'x'.repeat(P - 1) + 'é' + 'z'.repeat(1000),
      'a part holding a NUL, then letters': 'x'.repeat(P - 10) + '\u0000' + 'w'.repeat(P),
      'a part after a cut holding a NUL': 'y'.repeat(P) + 'q' + 'z'.repeat(100) + '\u0000' + 'w'.repeat(P),
      'a last part of one byte': 'x'.repeat(P + 1),
      'a last part of one NUL': 'x'.repeat(P) + '\u0000',
      'an answer of exactly two parts': 'x'.repeat(2 * P),
      'a last part of one character after a cut inside one': 'é'.repeat(P / 2) + 'é',
    };
    const out = {};
    for (const [name, v] of Object.entries(cases)) out[name] = (await window.__E2E__.invoke('__test_echo', { value: v })) === v;
    const value = { list: ['x'.repeat(P - 10), 'é'.repeat(P / 2), '\u0000'.repeat(P / 3)], n: 1 };
    out['a JSON answer over several parts'] =
      JSON.stringify(await window.__E2E__.invoke('__test_echo', { value })) === JSON.stringify(value);
    return out;
  });
  for (const [name, ok] of Object.entries(r)) assertEqual(ok, true, name);
});

test('navigation away from the app is refused and links go to the system opener', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await s.execute(() => {
    const a = document.createElement('a');
    a.id = 'e2e-link';
    a.href = 'https://example.invalid/path?q=1';
    a.textContent = 'link';
    a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:40px;background:#fff';
    document.body.appendChild(a);
    const b = a.cloneNode(true);
    b.id = 'e2e-file';
    b.href = 'file:///etc/hostname';
    b.style.top = '80px';
    document.body.appendChild(b);
  });
  await s.clickOn('#e2e-link');
  await waitFor('the opener', () => app.opened().includes('https://example.invalid/path?q=1'));
  await s.clickOn('#e2e-file');
  // What the page navigates to by itself is refused and not handed on.
  await s.execute(() => {
    location.href = 'https://example.invalid/by-script';
  });
  await sleep(300);
  await s.execute(() => {
    location.href = 'data:text/html,<p id="away">away</p>';
  });
  await sleep(500);
  assertEqual(await s.execute(() => [location.origin, !!window.__VELMAR_SHELL__]), ['app://localhost', true], 'page kept');
  assert((await s.url()).startsWith('app://localhost/'), `still on the app: ${await s.url()}`);
  assertEqual(app.opened(), ['https://example.invalid/path?q=1'], 'opened');
});

test('the opener opens web, mail and telephone addresses and reveals files', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  await app.startSession();
  const file = path.join(app.root, 'photos', 'a 1.jpg');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, 'x');
  const urls = ['https://example.invalid/a?b=1', 'mailto:studio@example.invalid', 'tel:+84123456789', 'HTTP://example.invalid/'];
  for (const url of urls) assertEqual(await app.invoke('plugin:opener|open_url', { url }), { ok: true, value: null }, url);
  assertEqual(await app.invoke('plugin:opener|reveal_item_in_dir', { paths: [file] }), { ok: true, value: null }, 'reveal');
  assertEqual(
    await app.invoke('plugin:opener|reveal_item_in_dir', { paths: ['relative/x.jpg'] }),
    { ok: false, value: 'not an absolute path: relative/x.jpg' },
    'relative reveal',
  );
  // Without a file manager on the bus the parent folder is opened (the
  // handler gets a local folder as its path).
  await waitFor('the opener', () => app.opened().length === urls.length + 1);
  assertEqual(app.opened().sort(), [...urls, path.dirname(file)].sort(), 'opened');
});

test('web storage and IndexedDB persist under the data folder', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  let s = await app.startSession();
  await s.executeAsync(async () => {
    localStorage.setItem('pagemora2.e2e', 'kept');
    await new Promise((res, rej) => {
      const r = indexedDB.open('vr-e2e', 1);
      r.onupgradeneeded = () => r.result.createObjectStore('s');
      r.onsuccess = () => {
        const tx = r.result.transaction('s', 'readwrite');
        tx.objectStore('s').put('value', 'k');
        tx.oncomplete = () => res();
        tx.onerror = () => rej(tx.error);
      };
      r.onerror = () => rej(r.error);
    });
  });
  await sleep(500);
  await s.execute(() => {
    setTimeout(() => window.__E2E__.invoke('plugin:window|destroy'), 0);
  }).catch(() => {});
  await app.waitLog('exit', 'exit');
  await s.delete();
  app.driver.kill('SIGKILL');
  s = await app.startSession();
  const r = await s.executeAsync(async () => {
    const idb = await new Promise((res, rej) => {
      const r = indexedDB.open('vr-e2e', 1);
      r.onsuccess = () => {
        const g = r.result.transaction('s').objectStore('s').get('k');
        g.onsuccess = () => res(g.result);
        g.onerror = () => rej(g.error);
      };
      r.onerror = () => rej(r.error);
    });
    return [localStorage.getItem('pagemora2.e2e'), idb];
  });
  assertEqual(r, ['kept', 'value'], 'stored values');
  assert(fs.existsSync(path.join(app.dataDir, 'webview')), 'web data under the data folder');
  assertEqual((fs.statSync(path.join(app.dataDir, 'webview')).mode & 0o777).toString(8), '700', 'web data is private');
});

// Close requests: the page holds the first one and closes itself; a page
// that never does is closed by the watchdog after 4 s.
const closeCases = [
  { name: 'the page closes within 4 s', behaviour: 'protocol', watchdog: false, requests: 2, maxMs: 3900 },
  // The watchdog's 4 s, the 1.5 s the page has to say it still holds the request, and a loaded machine's slack.
  { name: 'the page never closes', behaviour: 'hold', watchdog: true, requests: 1, maxMs: 10000 },
  { name: 'no page handler', behaviour: 'none', watchdog: false, requests: 1, maxMs: 3900 },
];
for (const c of closeCases) {
  test(`close request: ${c.name}`, async (ctx) => {
    const app = newApp(ctx, ctx.binary);
    const s = await app.startSession();
    await app.waitRoot();
    await s.executeAsync(async (behaviour) => {
      const e2e = window.__E2E__;
      // The test plays the page: the application root's own close handling
      // hears nothing, and without a page handler its registration goes too.
      e2e.claim('close-requested');
      if (behaviour === 'none') {
        await e2e.invoke('plugin:event|unlisten', { event: 'close-requested' });
        return;
      }
      let held = false;
      e2e.on('close-requested', () => {
        if (behaviour === 'hold') return;
        if (!held) {
          held = true;
          setTimeout(() => e2e.invoke('plugin:window|close'), 300); // "saving", then close again
        } else {
          e2e.invoke('plugin:window|destroy');
        }
      });
      await e2e.invoke('plugin:event|listen', { event: 'close-requested' });
    }, c.behaviour);
    const t0 = Date.now();
    // The window may be gone before the driver hears back.
    await s.execute(() => {
      setTimeout(() => window.__E2E__.invoke('plugin:window|close'), 0);
    }).catch(() => {});
    await app.waitLog('exit', 'exit', 10000);
    const ms = Date.now() - t0;
    const log = app.log();
    const count = (m) => log.filter((l) => l === m).length;
    assertEqual(count('close requested'), c.requests, 'close requests');
    assertEqual(count('close watchdog: JS did not close within 4 s — destroying window'), c.watchdog ? 1 : 0, 'watchdog lines');
    // Work the start set going (a store sync, say) may still log as the process ends.
    const runEvents = log.filter((l) => l === 'exit' || l.startsWith('exit requested'));
    assertEqual(runEvents.slice(-2), ['exit requested code=None', 'exit'], 'run events');
    assert(ms < c.maxMs, `closed after ${ms} ms`);
    if (c.watchdog) assert(ms >= 3900, `watchdog fired early (${ms} ms)`);
  });
}

test('a screenshot of the window is not blank', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  // The first frames may still be empty: wait for a drawn one.
  let img, stats;
  await waitFor('a drawn screenshot', async () => {
    img = decodePng(await s.screenshot());
    stats = nonBackgroundShare(img);
    return stats.colours >= 16 && stats.share > 0.0005;
  }, 15000, 300).catch((e) => {
    throw new Error(`${e.message}; last: ${stats?.colours} colours, ${((stats?.share ?? 0) * 100).toFixed(3)} % drawn`);
  });
  assert(img.width >= 1000 && img.height >= 600, `screenshot size ${img.width}x${img.height}`);
});

for (const [key, want] of [['Escape', false], ['Return', true]]) {
  test(`a Yes/No box answers ${want} for ${key}`, async (ctx) => {
    const app = newApp(ctx, ctx.binary);
    const s = await app.startSession();
    const title = `${app.title} ask`;
    await s.execute((t) => {
      window.__E2E__
        .invoke('plugin:dialog|ask', { message: 'Tiếp tục?', title: t, kind: 'warning' })
        .then((v) => (window.__askDone = { v }), (e) => (window.__askDone = { e }));
    }, title);
    const id = await waitFor('the dialog', () => {
      try {
        return x('search', '--name', `^${title.replace(/[[\]]/g, '\\$&')}$`).split('\n')[0];
      } catch {
        return '';
      }
    });
    x('windowfocus', '--sync', id);
    await sleep(200);
    x('key', '--clearmodifiers', key);
    const done = await waitFor('the answer', () => s.execute(() => window.__askDone));
    assertEqual(done, { v: want }, `${key} answers`);
  }, { serial: true });
}
