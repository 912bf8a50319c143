// The start marks reach the log once, as one line, only when all three are set.
import { expect, it } from 'vitest';
import { isStartBenchTitle, markStart, reportStartMarks } from './startMarks';

it('writes "page marks: script=… frame=… interactive=…" once, after the last mark', () => {
  const lines: string[] = [];
  markStart('script');
  reportStartMarks((l) => lines.push(l));
  markStart('interactive');
  expect(lines).toEqual([]);
  markStart('frame');
  markStart('frame');
  reportStartMarks((l) => lines.push(l));
  expect(lines).toHaveLength(2);
  expect(lines[0]).toMatch(/^page marks: script=\d+ frame=\d+ interactive=\d+$/);
  expect(lines[1]).toBe(lines[0]);
});

it.each([
  ['[bench first paint]', true],
  ['  [bench first paint] 2', true],
  ['[e2e 1-2]', false],
  ['Velmar Design Album', false],
])('the title %j is the start benchmark’s: %s', (title, want) => expect(isStartBenchTitle(title)).toBe(want));
