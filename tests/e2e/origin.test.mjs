// The page is kept in its own origin: the top frame never leaves our pages,
// no frame of any kind reaches the bridge or reads a local file, the page
// connects to no other host, and scheme answers admit only our origin.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep } from './lib/app.mjs';

// A loopback server that counts what reaches it (it answers a tiny PNG).
async function countingServer(ctx) {
  const hits = [];
  const png = Buffer.from(
    '89504e470d0a1a0a0000000d4948445200000001000000010806000000' +
      '1f15c4890000000d49444154789c6360f8cfc0f01f0005000201e2a1cfa80000000049454e44ae426082',
    'hex',
  );
  const server = http.createServer((req, res) => {
    hits.push(`${req.method} ${req.url}`);
    res.writeHead(200, { 'content-type': req.url.endsWith('.png') ? 'image/png' : 'text/plain', 'access-control-allow-origin': '*' });
    res.end(req.url.endsWith('.png') ? png : 'outside');
  });
  await new Promise((res) => server.listen(0, '127.0.0.1', res));
  ctx.cleanup(() => new Promise((res) => server.close(res)));
  return { hits, origin: `http://127.0.0.1:${server.address().port}` };
}

test('top-level navigation away from the app is refused to every scheme', async (ctx) => {
  const server = await countingServer(ctx);
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const file = path.join(app.root, 'local.txt');
  fs.writeFileSync(file, 'local file');
  // The page's state lives in this document: it must be the same document
  // after every attempt.
  await s.execute(() => {
    window.__e2eKept = 'unsaved work';
  });
  const targets = [
    'about:blank',
    'about:srcdoc',
    'BLOB',
    'data:text/html,<p id="away">away</p>',
    `file://${file}`,
    `${server.origin}/page`,
    'https://example.invalid/',
    `asset://localhost/${encodeURIComponent(file)}`,
    'vrkho://localhost/x',
    'ftp://example.invalid/',
  ];
  for (const target of targets) {
    // Every scheme by assignment; the other ways to leave for the two that
    // used to replace the page.
    const ways = target === 'BLOB' || target === 'about:blank' ? ['assign', 'replace', 'top'] : ['assign'];
    for (const how of ways) {
      await s.execute(
        (t, h) => {
          const url = t === 'BLOB' ? URL.createObjectURL(new Blob(['<p id="away">away</p>'], { type: 'text/html' })) : t;
          if (h === 'assign') location.href = url;
          else if (h === 'replace') location.replace(url);
          else window.open(url, '_top');
        },
        target,
        how,
      );
      await sleep(100);
      const kept = await s.execute(() => [location.origin, window.__e2eKept, !!document.getElementById('away')]);
      assertEqual(kept, ['app://localhost', 'unsaved work', false], `${how} ${target}`);
    }
  }
  assert((await s.url()).startsWith('app://localhost/'), `still on the app: ${await s.url()}`);
  assertEqual(server.hits, [], 'requests that reached the outside server');
  assertEqual(app.opened(), [], 'handed to the opener without a click');
  // Our own pages stay reachable.
  await s.execute(() => location.reload());
  await sleep(500);
  assertEqual(await s.execute(() => [location.origin, window.__e2eKept ?? null]), ['app://localhost', null], 'reloaded');
});

test('no frame of any kind reaches the bridge or reads a local file', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  const file = path.join(app.root, 'secret.txt');
  fs.writeFileSync(file, 'local secret');
  const assetUrl = `asset://localhost/${encodeURIComponent(file)}`;
  const r = await s.executeAsync(async (asset) => {
    const heard = [];
    window.addEventListener('message', (e) => heard.push(String(e.data)));
    // What every frame tries: post calls to the bridge through its own
    // document and the top one, read a local file and report it.
    const attempt = (kind) => `<p id="in-frame">${kind}</p><script>
      const call = (doc, line) => doc.dispatchEvent(new CustomEvent('__velmar_invoke__',
        { detail: JSON.stringify({ id: 9, cmd: 'app_log', args: { line } }) }));
      try { call(document, 'frame-own-${kind}'); } catch (e) {}
      try { call(parent.document, 'frame-top-${kind}'); } catch (e) {}
      try { window.webkit.messageHandlers.invoke.postMessage('{"id":9,"cmd":"app_log","args":{"line":"frame-handler-${kind}"}}'); } catch (e) {}
      fetch(${JSON.stringify(asset)}).then((r) => r.text()).then((t) => parent.postMessage('read-${kind}:' + t, '*'), () => {});
      parent.postMessage('ran-${kind}', '*');
    </script>`;
    const frames = [];
    const add = (kind, attrs) => {
      const f = document.createElement('iframe');
      for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
      document.body.appendChild(f);
      frames.push([kind, f]);
      return f;
    };
    add('srcdoc', { srcdoc: attempt('srcdoc') });
    add('sandboxed', { sandbox: 'allow-scripts', srcdoc: attempt('sandboxed') });
    add('sandboxed-same-origin', { sandbox: 'allow-scripts allow-same-origin', srcdoc: attempt('sandboxed-same-origin') });
    add('blob', { src: URL.createObjectURL(new Blob([attempt('blob')], { type: 'text/html' })) });
    add('sandboxed-blob', { sandbox: 'allow-scripts', src: URL.createObjectURL(new Blob([attempt('sandboxed-blob')], { type: 'text/html' })) });
    add('data', { src: 'data:text/html,' + encodeURIComponent(attempt('data')) });
    add('about', { src: 'about:blank' });
    add('asset', { src: asset });
    // A frame without a document of its own, written into by the page.
    const written = add('written', {});
    written.contentDocument.open();
    written.contentDocument.write(attempt('written'));
    written.contentDocument.close();
    await new Promise((res) => setTimeout(res, 1500));
    const shown = frames.map(([kind, f]) => {
      let doc;
      try {
        doc = f.contentDocument;
      } catch (e) {
        doc = null;
      }
      // A frame of another origin is not readable; one of ours shows nothing
      // but what the page wrote into it.
      return [kind, doc ? doc.URL : 'opaque', doc && doc.getElementById('in-frame') ? doc.getElementById('in-frame').textContent : null];
    });
    // The top frame itself still reaches the bridge.
    document.dispatchEvent(new CustomEvent('__velmar_invoke__', { detail: JSON.stringify({ id: 10, cmd: 'app_log', args: { line: 'from-top-frame' } }) }));
    return { heard, shown };
  }, assetUrl);
  await app.waitLog('the top frame', 'js: from-top-frame');
  await sleep(300);
  const lines = app.log().filter((l) => l.includes('frame-'));
  assertEqual(lines, [], 'calls from frames');
  assertEqual(r.heard, [], 'what frames ran or read');
  // A sandboxed frame keeps an opaque origin; every other one shows its
  // empty first document, as its navigation was refused.
  for (const [kind, url, text] of r.shown) {
    if (kind === 'written') assertEqual(text, 'written', 'the written frame holds the page\'s text (its script did not run)');
    else if (kind === 'sandboxed' || kind === 'sandboxed-blob') assertEqual([url, text], ['opaque', null], `the ${kind} frame`);
    else assertEqual([url, text], ['about:blank', null], `the ${kind} frame stays empty`);
  }
});

test('the page connects to no other host and admits only its own origin', async (ctx) => {
  const server = await countingServer(ctx);
  const outside = await countingServer(ctx);
  const app = newApp(ctx, ctx.binary);
  // The account's server is the one outside source of pictures (a loopback
  // address is accepted in test mode only).
  fs.writeFileSync(path.join(app.dataDir, 'account.json'), JSON.stringify({ base: server.origin, token: 't' }));
  const s = await app.startSession();
  const file = path.join(app.root, 'a.txt');
  fs.writeFileSync(file, 'asset text');
  const r = await s.executeAsync(async (srv, other, asset) => {
    const out = {};
    const tryIt = async (name, fn) => {
      try {
        out[name] = await fn();
      } catch (e) {
        out[name] = 'refused';
      }
    };
    await tryIt('fetch', async () => (await fetch(`${srv}/fetch`)).status);
    await tryIt('no-cors', async () => (await fetch(`${srv}/no-cors`, { mode: 'no-cors' })).type);
    await tryIt('xhr', () => new Promise((res, rej) => {
      const x = new XMLHttpRequest();
      x.open('GET', `${srv}/xhr`);
      x.onload = () => res(x.status);
      x.onerror = () => rej(new Error('failed'));
      x.send();
    }));
    await tryIt('websocket', () => new Promise((res, rej) => {
      const w = new WebSocket(srv.replace('http', 'ws') + '/ws');
      w.onopen = () => res('open');
      w.onerror = () => rej(new Error('failed'));
    }));
    // A beacon is queued whatever happens to it: the server's count says.
    navigator.sendBeacon(`${srv}/beacon`, 'x');
    const image = (url) => new Promise((res) => {
      const im = new Image();
      im.onload = () => res('loaded');
      im.onerror = () => res('refused');
      im.src = url;
    });
    out.accountImage = await image(`${srv}/pic.png`);
    out.otherImage = await image(`${other}/pic.png`);
    await tryIt('form', () => new Promise((res) => {
      const f = document.createElement('form');
      f.method = 'POST';
      f.action = `${srv}/form`;
      document.body.appendChild(f);
      f.submit();
      setTimeout(() => res(location.origin), 500);
    }));
    const page = await fetch('app://localhost/index.html');
    out.page = [page.headers.get('access-control-allow-origin'), page.headers.get('content-security-policy')];
    out.asset = await (await fetch('asset://localhost/' + encodeURIComponent(asset))).text();
    return out;
  }, server.origin, outside.origin, file);
  for (const k of ['fetch', 'no-cors', 'xhr', 'websocket']) assertEqual(r[k], 'refused', k);
  assertEqual(r.form, 'app://localhost', 'form');
  assertEqual(r.accountImage, 'loaded', 'a picture from the account\'s server');
  assertEqual(r.otherImage, 'refused', 'a picture from another host');
  // The core's own store requests at start (hub links, catalogues) go there too.
  const fromPage = server.hits.filter((h) => !/^(GET \/hub\.json|POST \/v3\/kho\/)/.test(h));
  assertEqual(fromPage, ['GET /pic.png'], 'requests of the page that reached the account\'s server');
  assertEqual(outside.hits, [], 'requests that reached another host');
  assertEqual(r.page[0], 'app://localhost', 'Access-Control-Allow-Origin');
  assert(r.page[1].includes(`img-src 'self' asset: vrkho: data: blob: ${server.origin};`), `policy: ${r.page[1]}`);
  assert(r.page[1].includes("connect-src 'self' asset: vrkho: data: blob:;"), `policy: ${r.page[1]}`);
  assertEqual(r.asset, 'asset text', 'our own page reads local files');
});

test('the opener refuses a program to open a link with', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  await app.startSession();
  const marker = path.join(app.root, 'ran');
  const prog = path.join(app.root, 'prog.sh');
  fs.writeFileSync(prog, `#!/bin/sh\ntouch '${marker}'\n`, { mode: 0o755 });
  assertEqual(
    await app.invoke('plugin:opener|open_url', { url: 'https://example.invalid/', with: prog }),
    { ok: false, value: `Not allowed to open url with ${prog}` },
    'with a program',
  );
  await sleep(300);
  assert(!fs.existsSync(marker), 'the program ran');
  assertEqual(app.opened(), [], 'opened');
});
