// Bridge payload figures on the real executable (run by hand):
//   xvfb-run -a node bench/bridge_payload.mjs [build-dir]
// Text answers of 1, 20 and 100 MB (core -> page), arguments of 20 and
// 100 MB (page -> core, as POST bodies) and a 10,000-record channel; each
// the median of 5 runs after one warm-up, timed inside the page.
import { runWithApp } from './lib/app.mjs';

const MB = 1024 * 1024;

async function main(app) {
  const s = await app.startSession();
  const measure = (kind, n) =>
    s.executeAsync(
      async (kind, n) => {
        const e2e = window.__E2E__;
        const once = async () => {
          if (kind === 'answer') {
            const t = performance.now();
            const v = await e2e.invoke('__test_text', { size: n });
            const ms = performance.now() - t;
            if (v.length !== n) throw new Error('short answer');
            return ms;
          }
          if (kind === 'argument') {
            const text = 'x'.repeat(n);
            const t = performance.now();
            const len = await e2e.invoke('__test_arg_len', { text });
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
    );
  const rows = [];
  for (const [kind, n] of [
    ['answer', 1 * MB],
    ['answer', 20 * MB],
    ['answer', 100 * MB],
    ['argument', 20 * MB],
    ['argument', 100 * MB],
    ['channel', 10000],
  ]) {
    const runs = await measure(kind, n);
    const med = runs[2];
    const rate = kind === 'channel' ? `${Math.round(n / (med / 1000)).toLocaleString('en')} records/s` : `${Math.round(n / MB / (med / 1000))} MB/s`;
    const label = kind === 'channel' ? `${n} records of ~200 B` : `${n / MB} MB ${kind}`;
    rows.push(`${label.padEnd(22)} median ${med.toFixed(0).padStart(6)} ms  ${rate}  (runs ${runs.map((r) => r.toFixed(0)).join(', ')} ms)`);
    console.log(rows[rows.length - 1]);
  }
}

runWithApp(main);
