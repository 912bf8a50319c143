// Bridge payload figures on the real executable (run by hand):
//   xvfb-run -a node bench/bridge_payload.mjs [build-dir] [rounds=3]
// Text answers of 1, 20 and 100 MB (core -> page), arguments of 20 and
// 100 MB (page -> core, as POST bodies) and a 10,000-record channel; each
// the median of 5 runs after one warm-up, timed inside the page once the
// start-up is done and the start hub is closed. Answers and
// arguments are measured beside the asset scheme reading a file of the same
// bytes (fetch + text) in the same round, with the ratio of their speeds
// (above 1: the bridge is the faster; a body read from a custom scheme
// runs at about a third of the bridge's speed here); the whole set is
// repeated for `rounds` rounds, and the medians and ranges over the rounds
// close the output with the machine's load. Arguments are sent twice: by
// the tests' page client (whose call text is joined from pieces) and as the
// page's own bridge library sends them ("page text": one JSON.stringify of
// the whole call, the only text the application itself sends).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { runWithApp } from './lib/app.mjs';

const MB = 1024 * 1024;
const ROUNDS = Number(process.argv[3] ?? 3) || 3;

// The bytes __test_text answers: 'x', with a letter every 64 bytes.
function answerBytes(n) {
  const b = Buffer.alloc(n, 'x');
  for (let i = 0; i < n; i += 64) b[i] = 97 + ((i / 64) % 26);
  return b;
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

async function main(app) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'bridge-bench-'));
  const files = {};
  for (const n of [20 * MB, 100 * MB]) {
    files[n] = path.join(dir, `answer-${n}.txt`);
    writeFileSync(files[n], answerBytes(n));
  }
  try {
    const s = await app.startSession();
    // Measured on the window as a user works in it: the start-up done and
    // the hub that opens at start closed (while it is open a 20 MB answer
    // takes about 1.8 times as long).
    await app.waitRoot(s);
    await app.closeHub(s);
    const measure = (kind, n, file) =>
      s.executeAsync(
        async (kind, n, file) => {
          const e2e = window.__E2E__;
          // The call text as the page's bridge library makes it, answered
          // through the same receiver.
          const pageInvoke = (cmd, args) =>
            new Promise((resolve, reject) => {
              const own = (window.__BENCH_PENDING__ ??= new Map());
              if (!window.__BENCH_RESOLVE__) {
                const next = window.__VELMAR_RESOLVE__;
                window.__BENCH_RESOLVE__ = window.__VELMAR_RESOLVE__ = (id, ok, v) => {
                  const p = own.get(id);
                  if (!p) return next(id, ok, v);
                  own.delete(id);
                  ok ? p.resolve(v) : p.reject(v);
                };
              }
              const id = (window.__BENCH_ID__ = (window.__BENCH_ID__ ?? 4000000000) + 1);
              own.set(id, { resolve, reject });
              document.dispatchEvent(new CustomEvent('__velmar_invoke__', { detail: JSON.stringify({ id, cmd, args }) }));
            });
          const once = async () => {
            if (kind === 'answer') {
              const t = performance.now();
              const v = await e2e.invoke('__test_text', { size: n });
              const ms = performance.now() - t;
              if (v.length !== n || v.charCodeAt(n > 64 ? 64 : 0) !== (n > 64 ? 98 : 97)) throw new Error('short answer');
              return ms;
            }
            if (kind === 'asset') {
              const t = performance.now();
              const r = await fetch(`asset://localhost/${encodeURIComponent(file)}`);
              const v = await r.text();
              const ms = performance.now() - t;
              if (v.length !== n) throw new Error('short asset');
              return ms;
            }
            if (kind === 'argument' || kind === 'page text') {
              const text = 'x'.repeat(n);
              const t = performance.now();
              const len = await (kind === 'argument' ? e2e.invoke : pageInvoke)('__test_arg_len', { text });
              const ms = performance.now() - t;
              if (len !== n) throw new Error('short argument');
              return ms;
            }
            const ch = e2e.channel();
            const t = performance.now();
            await e2e.invoke('__test_channel', { count: n, pad: 180, onEvent: ch.arg });
            const ms = performance.now() - t;
            if (ch.recs.length !== n || !ch.recs.every((r, i) => r.i === i)) throw new Error('records lost or out of order');
            return ms;
          };
          await once();
          const runs = [];
          for (let i = 0; i < 5; i++) runs.push(await once());
          runs.sort((a, b) => a - b);
          return runs;
        },
        kind,
        n,
        file ?? '',
      );
    const rate = (n, ms) => n / MB / (ms / 1000);
    const summary = {};
    const note = (key, v) => (summary[key] ??= []).push(v);
    for (let round = 1; round <= ROUNDS; round++) {
      console.log(`round ${round} (load ${load()})`);
      for (const [kind, n] of [
        ['answer', 1 * MB],
        ['answer', 20 * MB],
        ['asset', 20 * MB],
        ['answer', 100 * MB],
        ['asset', 100 * MB],
        ['argument', 20 * MB],
        ['argument', 100 * MB],
        ['page text', 20 * MB],
        ['page text', 100 * MB],
        ['channel', 10000],
      ]) {
        const runs = await measure(kind, n, files[n]);
        const med = runs[2];
        const label = kind === 'channel' ? `${n} records of ~200 B` : `${n / MB} MB ${kind}`;
        const speed =
          kind === 'channel' ? `${Math.round(n / (med / 1000)).toLocaleString('en')} records/s` : `${Math.round(rate(n, med))} MB/s`;
        console.log(`  ${label.padEnd(22)} median ${med.toFixed(0).padStart(6)} ms  ${speed}  (runs ${runs.map((r) => r.toFixed(0)).join(', ')} ms)`);
        if (kind !== 'channel') note(`${n / MB} MB ${kind}`, rate(n, med));
      }
      for (const n of [20, 100]) {
        const asset = summary[`${n} MB asset`].at(-1);
        for (const kind of ['answer', 'argument', 'page text']) {
          const r = summary[`${n} MB ${kind}`].at(-1) / asset;
          note(`${n} MB ${kind} / asset`, r);
          console.log(`  ${`${n} MB ${kind} / asset`.padEnd(22)} ${r.toFixed(2)}x`);
        }
      }
    }
    const med = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
    console.log(`\nover ${ROUNDS} rounds (load ${load()}): median (range)`);
    for (const [k, v] of Object.entries(summary)) {
      const unit = k.includes('/') ? 'x' : ' MB/s';
      const f = (x) => (k.includes('/') ? x.toFixed(2) : Math.round(x));
      console.log(`  ${k.padEnd(24)} ${f(med(v))}${unit} (${f(Math.min(...v))}-${f(Math.max(...v))})`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

runWithApp(main);
