// Checks the web UI's imports against the floors of .dependency-cruiser.cjs
// and writes {passed, failed, failures} for scripts/summarize-tests.mjs:
// each rule is one check, failed when any import breaks it. Usage:
//   node scripts/check-imports.mjs [out.json]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = process.argv[2];
const bin = path.join(root, 'node_modules', 'dependency-cruiser', 'bin', 'dependency-cruise.mjs');

// The report is read whatever the exit status, which may count the broken rules.
const run = spawnSync(process.execPath, [bin, 'ui', '--config', '.dependency-cruiser.cjs', '--output-type', 'json'], {
  cwd: root,
  encoding: 'utf8',
  maxBuffer: 256 * 1024 * 1024,
});
let report;
try {
  report = JSON.parse(run.stdout);
} catch {
  const why = (run.error?.message ?? run.stderr ?? '').trim().split('\n')[0] || `exit status ${run.status}`;
  const failures = [`the import check did not run: ${why}`];
  if (out) fs.writeFileSync(out, JSON.stringify({ passed: 0, failed: 1, failures }));
  console.log(failures[0]);
  process.exit(1);
}

// A known exception is its own rule under the same name; one name, one check.
const rules = [...new Set(report.summary.ruleSetUsed.forbidden.map((r) => r.name))];
const broken = new Map();
for (const v of report.summary.violations) {
  const via = v.cycle?.length ? ` (cycle: ${v.cycle.map((c) => c.name ?? c).join(' → ')})` : '';
  const line = `${v.from} → ${v.to}${via}`;
  broken.set(v.rule.name, [...(broken.get(v.rule.name) ?? []), line]);
}
const failures = [];
for (const rule of rules) {
  for (const line of broken.get(rule) ?? []) failures.push(`${rule}: ${line}`);
  console.log(`${broken.has(rule) ? 'FAIL' : 'ok  '} ${rule}`);
}
for (const f of failures.slice(0, 30)) console.log('  ' + f);
if (failures.length > 30) console.log(`  … and ${failures.length - 30} more`);
const result = { passed: rules.length - broken.size, failed: broken.size, failures };
if (out) fs.writeFileSync(out, JSON.stringify(result));
console.log(`${report.summary.totalCruised} modules, ${report.summary.totalDependenciesCruised} imports: ${result.passed} rules hold, ${result.failed} broken`);
process.exit(result.failed ? 1 : 0);
