// Sums the results of every test runner into one closing line and sets the
// exit status: gtest XML per core binary (a binary that died without
// writing its report counts as one failure), the web UI's import rules
// ({passed, failed}, one per rule), Vitest's JSON report, the end-to-end
// runner's {passed, failed} and ESLint's JSON report.
import fs from 'node:fs';
import path from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
const failures = [];

const gdir = path.join(dir, 'gtest');
const reported = new Set();
if (fs.existsSync(gdir)) {
  for (const f of fs.readdirSync(gdir)) {
    if (!f.endsWith('.xml')) continue;
    const xml = fs.readFileSync(path.join(gdir, f), 'utf8');
    reported.add(f.replace(/\.xml$/, ''));
    for (const m of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
      const attrs = m[1];
      if (/result="skipped"|status="notrun"/.test(attrs)) continue;
      if (m[3] && /<failure\b/.test(m[3])) {
        failed++;
        failures.push(`${f}: ${(attrs.match(/name="([^"]*)"/) || [])[1]}`);
      } else passed++;
    }
  }
}
// ctest's own report tells which binaries failed as a whole (crash, time-out).
const ctest = path.join(dir, 'ctest.xml');
if (fs.existsSync(ctest)) {
  const xml = fs.readFileSync(ctest, 'utf8');
  for (const m of xml.matchAll(/<testcase\b[^>]*name="([^"]*)"[^>]*status="([^"]*)"/g)) {
    const [, name, status] = m;
    if (status === 'fail' && !reported.has('test_' + name)) {
      failed++;
      failures.push(`core binary ${name} died without a report`);
    }
  }
}

const imports = path.join(dir, 'imports.json');
if (fs.existsSync(imports)) {
  const r = JSON.parse(fs.readFileSync(imports, 'utf8'));
  passed += r.passed ?? 0;
  failed += r.failed ?? 0;
  for (const f of r.failures ?? []) failures.push(`import rules: ${f}`);
} else {
  failed++;
  failures.push('import rules: no report');
}

const vjson = path.join(dir, 'vitest.json');
if (fs.existsSync(vjson)) {
  const v = JSON.parse(fs.readFileSync(vjson, 'utf8'));
  passed += v.numPassedTests ?? 0;
  failed += v.numFailedTests ?? 0;
  if (v.success === false && (v.numFailedTests ?? 0) === 0) {
    failed++;
    failures.push('vitest: a suite failed to run');
  }
  for (const r of v.testResults ?? [])
    for (const a of r.assertionResults ?? [])
      if (a.status === 'failed') failures.push(`${path.basename(r.name)}: ${a.fullName}`);
} else {
  failed++;
  failures.push('vitest: no report');
}

// The lint step: one check when the web UI is clean, else one failure per error.
const lint = path.join(dir, 'eslint.json');
if (fs.existsSync(lint)) {
  const errors = JSON.parse(fs.readFileSync(lint, 'utf8')).flatMap((f) =>
    f.messages.filter((m) => m.severity === 2).map((m) => `lint: ${path.relative(process.cwd(), f.filePath)}:${m.line} ${m.ruleId ?? ''} ${m.message}`),
  );
  if (errors.length) {
    failed += errors.length;
    failures.push(...errors);
  } else passed++;
} else {
  failed++;
  failures.push('lint: no report');
}

const e2e = path.join(dir, 'e2e.json');
if (fs.existsSync(e2e)) {
  const e = JSON.parse(fs.readFileSync(e2e, 'utf8'));
  passed += e.passed ?? 0;
  failed += e.failed ?? 0;
  for (const f of e.failures ?? []) failures.push(`e2e: ${f}`);
}

if (failures.length) {
  console.log('failures:');
  for (const f of failures.slice(0, 50)) console.log('  ' + f);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed === 0 ? 1 : 0);
