// The start marks reach the log once, as one line, only when all three are set.
import { expect, it } from 'vitest';
import { markStart, reportStartMarks } from './startMarks';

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
