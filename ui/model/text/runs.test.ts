import { describe, expect, test } from 'vitest';
import { carryRuns, mergeRuns, normalizeRuns, restyleRange, scaleRuns, splitRuns } from './runs';

describe('runs', () => {
  test('runs belong to a text only when they spell it', () => {
    expect(normalizeRuns([{ text: 'ab' }, { text: 'c\r\n', bold: true }], 'abc\n')).toEqual([{ text: 'ab' }, { text: 'c\n', bold: true }]);
    expect(normalizeRuns([{ text: 'x' }], 'abc')).toEqual([{ text: 'abc' }]);
    expect(mergeRuns([{ text: 'a', bold: true }, { text: '' }, { text: 'b', bold: true }])).toEqual([{ text: 'ab', bold: true }]);
  });

  test('lower-case runs belong to an all-caps content of equal length, re-cut over its characters', () => {
    expect(normalizeRuns([{ text: 'ab', bold: true }, { text: 'c' }], 'ABC', true)).toEqual([{ text: 'AB', bold: true }, { text: 'C' }]);
    expect(normalizeRuns([{ text: 'ab', bold: true }, { text: 'c' }], 'ABC')).toEqual([{ text: 'ABC' }]);
  });

  test('splitting puts a border at an index, never inside a surrogate pair', () => {
    expect(splitRuns([{ text: 'abcd', bold: true }], 2)).toEqual([{ text: 'ab', bold: true }, { text: 'cd', bold: true }]);
    expect(splitRuns([{ text: 'a😀b' }], 2)).toEqual([{ text: 'a' }, { text: '😀b' }]);
    expect(restyleRange([{ text: 'a😀b' }], 2, 4, { bold: true })).toEqual([{ text: 'a' }, { text: '😀b', bold: true }]);
  });

  test('restyling a range splits, overlays and merges', () => {
    const runs = [{ text: 'hello world' }];
    expect(restyleRange(runs, 6, 11, { bold: true })).toEqual([{ text: 'hello ' }, { text: 'world', bold: true }]);
    expect(restyleRange(restyleRange(runs, 11, 6, { bold: true }), 0, 6, { bold: true })).toEqual([{ text: 'hello world', bold: true }]);
  });

  test.each([
    ['typing at the end takes the style before', [{ text: 'ab', bold: true }, { text: 'cd' }], 'abcd', 'abcdX', [{ text: 'ab', bold: true }, { text: 'cdX' }]],
    ['inserting in the middle takes the style before', [{ text: 'ab', bold: true }, { text: 'cd' }], 'abcd', 'abXcd', [{ text: 'abX', bold: true }, { text: 'cd' }]],
    ['after a line break with text after it takes the style after', [{ text: 'a\n' }, { text: 'b', bold: true }], 'a\nb', 'a\nXb', [{ text: 'a\n' }, { text: 'Xb', bold: true }]],
    ['at the start takes the first style after', [{ text: 'a', bold: true }, { text: 'b' }], 'ab', 'Xab', [{ text: 'Xa', bold: true }, { text: 'b' }]],
  ])('%s', (_, runs, before, after, want) => {
    expect(carryRuns(runs, before, after)).toEqual(want);
  });

  test('scaling sizes and colours', () => {
    expect(scaleRuns([{ text: 'a', sizeFrac: 0.1, leading: 0.2 }], { sizeMul: 2, color: '#000' })).toEqual([{ text: 'a', sizeFrac: 0.2, leading: 0.4, color: '#000' }]);
    expect(scaleRuns([{ text: 'a', sizeFrac: 0.1 }], { sizeMul: 1 + 1e-7 })).toEqual([{ text: 'a', sizeFrac: 0.1 }]);
  });
});
