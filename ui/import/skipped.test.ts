import { describe, expect, it } from 'vitest';
import { SKIPPED_SHOWN, skippedRows } from './skipped';

describe('skippedRows', () => {
  it.each([
    ['a path', [{ path: '/shoot/a/cut.jpg', error: 'x' }], [{ name: 'cut.jpg', path: '/shoot/a/cut.jpg', error: 'x' }], 0],
    ['a bare name', [{ path: 'fake.jpg', error: 'y' }], [{ name: 'fake.jpg', path: 'fake.jpg', error: 'y' }], 0],
  ])('names %s by its last part', (_w, files, rows, more) => expect(skippedRows(files)).toEqual({ rows, more }));

  it('lists the first rows and counts the rest', () => {
    const files = Array.from({ length: SKIPPED_SHOWN + 7 }, (_, i) => ({ path: `/s/${i}.jpg`, error: 'e' }));
    const got = skippedRows(files);
    expect([got.rows.length, got.more, got.rows[0]!.name]).toEqual([SKIPPED_SHOWN, 7, '0.jpg']);
  });
});
