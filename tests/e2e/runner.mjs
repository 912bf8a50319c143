// Runs every tests/e2e/*.test.mjs against the built executable and writes
// {"passed","failed","failures"} to the output path.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { registry } from './lib/harness.mjs';

const [buildDir, outPath] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(buildDir, 'velmar-design-album');
const concurrency = Number(process.env.VELMAR_E2E_JOBS || 3);
const filter = process.env.VELMAR_E2E_FILTER ? new RegExp(process.env.VELMAR_E2E_FILTER) : null;

const results = { passed: 0, failed: 0, failures: [] };
const write = () => fs.writeFileSync(outPath, JSON.stringify(results, null, 2) + '\n');

async function runOne(t) {
  const cleanups = [];
  const ctx = { binary, cleanup: (fn) => cleanups.push(fn) };
  const started = Date.now();
  let error = null;
  let timer;
  try {
    await Promise.race([
      t.fn(ctx),
      new Promise((_, rej) => (timer = setTimeout(() => rej(new Error(`timed out after ${t.timeout} ms`)), t.timeout))),
    ]);
  } catch (e) {
    error = e instanceof Error ? e.stack || e.message : String(e);
  } finally {
    clearTimeout(timer);
    for (const c of cleanups.reverse()) {
      try {
        await c();
      } catch {
        // best effort
      }
    }
  }
  const secs = ((Date.now() - started) / 1000).toFixed(1);
  if (error) {
    results.failed += 1;
    results.failures.push(`${t.name}: ${error.split('\n')[0]}`);
    console.log(`FAIL ${t.name} (${secs} s)\n  ${error.split('\n').slice(0, 6).join('\n  ')}`);
  } else {
    results.passed += 1;
    console.log(`ok   ${t.name} (${secs} s)`);
  }
}

async function main() {
  if (!fs.existsSync(binary)) throw new Error(`no executable at ${binary}`);
  const files = fs.readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort();
  for (const f of files) await import(pathToFileURL(path.join(here, f)).href);
  const tests = registry.filter((t) => !filter || filter.test(t.name));
  const parallel = tests.filter((t) => !t.serial);
  const serial = tests.filter((t) => t.serial);
  let i = 0;
  const worker = async () => {
    while (i < parallel.length) await runOne(parallel[i++]);
  };
  await Promise.all(Array.from({ length: Math.max(1, concurrency) }, worker));
  for (const t of serial) await runOne(t);
}

main()
  .catch((e) => {
    results.failed += 1;
    results.failures.push(`e2e runner: ${e instanceof Error ? e.message : String(e)}`);
    console.log(`FAIL e2e runner: ${e instanceof Error ? e.message : e}`);
  })
  .finally(() => {
    write();
    console.log(`e2e: ${results.passed} passed, ${results.failed} failed`);
    process.exit(0);
  });
