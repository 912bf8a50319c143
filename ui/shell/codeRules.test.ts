// Where shared things live in the web UI, checked over its sources: each
// rule names the one module that may do the thing.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const UI = path.resolve(__dirname, '..');
const sources = fs
  .readdirSync(UI, { recursive: true, encoding: 'utf8' })
  .filter((f) => /\.(ts|tsx)$/.test(f) && !/\.(test|bench)\.tsx?$/.test(f))
  .map((f) => ({ file: f.split(path.sep).join('/'), text: fs.readFileSync(path.join(UI, f), 'utf8') }));

const offenders = (re: RegExp, allowed: readonly string[]) =>
  sources.filter((s) => !allowed.includes(s.file) && re.test(s.text)).map((s) => s.file);

describe('the UI sources', () => {
  it.each([
    ['call a core command by name only through the command wrappers', /\binvoke(<[^>]*>)?\(\s*['"`]/, ['platform/bridge.ts', 'commands/commands.ts']],
    ['name stored keys only in the web-storage helper', /['"`]pagemora2\./, ['platform/webStorage.ts']],
    ['read a layer key\'s kind only through the layer-kind module', /\b(key|k)(\[0\]|\.charAt\(0\))|\[0\]\s*[!=]==\s*'[staye]'/, ['model/document/layerKey.ts']],
  ])('%s', (_rule, re, allowed) => {
    expect(offenders(re, allowed)).toEqual([]);
  });

  it('import one another without a cycle', () => {
    const known = new Set(sources.map((s) => s.file));
    const resolve = (from: string, spec: string): string | undefined => {
      const base = path.posix.normalize(path.posix.join(path.posix.dirname(from), spec));
      return [`${base}.ts`, `${base}.tsx`, `${base}/index.ts`].find((c) => known.has(c));
    };
    const deps = new Map<string, string[]>();
    for (const s of sources) {
      const found = [...s.text.matchAll(/(?:^|\n)\s*(?:import|export)\b[^'";]*?(?:from\s*)?['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)/g)];
      deps.set(s.file, found.map((m) => resolve(s.file, m[1] ?? m[2]!)).filter((d): d is string => !!d));
    }
    // Depth-first search; a module met again while still on the path closes a cycle.
    const state = new Map<string, 'open' | 'done'>();
    const cycles: string[] = [];
    const visit = (f: string, trail: string[]) => {
      state.set(f, 'open');
      for (const d of deps.get(f) ?? []) {
        if (state.get(d) === 'open') cycles.push([...trail.slice(trail.indexOf(d)), d].join(' → '));
        else if (!state.has(d)) visit(d, [...trail, d]);
      }
      state.set(f, 'done');
    };
    for (const f of deps.keys()) if (!state.has(f)) visit(f, [f]);
    expect(cycles).toEqual([]);
  });
});
