import { describe, expect, test } from 'vitest';
import { caretAt, indexAtPoint, lineBounds, lineStep, selectionRects, wordAt } from './caret';
import { layoutText } from './layout';
import { fixedWidthMeasurer } from './testing';

const m = fixedWidthMeasurer();
// "hello " on the first line (soft wrap), "world" on the second; 5 px a character, lines 12 px high.
const wrapped = layoutText({ text: 'hello world', fs: 10, lineHeight: 1.2, wrap: true, width: 30 }, m);
const paras = layoutText({ text: 'ab\ncd', fs: 10, lineHeight: 1.2 }, m);
const centred = layoutText({ text: 'ab', fs: 10, lineHeight: 1.2, width: 100, align: 'center' }, m);

describe('caret', () => {
  test.each([
    ['the wrap point belongs to the next line', wrapped, 6, { x: 0, top: 12, line: 1 }],
    ['inside the first line', wrapped, 5, { x: 25, top: 0, line: 0 }],
    ['the text end', wrapped, 11, { x: 25, top: 12, line: 1 }],
    ['a paragraph end stays on its line', paras, 2, { x: 10, top: 0, line: 0 }],
    ['after a line break', paras, 3, { x: 0, top: 12, line: 1 }],
    ['an aligned line', centred, 1, { x: 50, top: 0, line: 0 }],
  ])('%s', (_, layout, index, want) => {
    expect(caretAt(layout, index)).toEqual({ ...want, height: 12 });
  });

  test('an empty line puts the caret at its alignment offset', () => {
    const l = layoutText({ text: 'ab\n', fs: 10, width: 100, align: 'center' }, m);
    expect(caretAt(l, 3)).toMatchObject({ x: 50, line: 1 });
  });

  test.each([
    ['nearest index on the line', 12, 5, 2],
    ['a soft-wrapped line offers no index after its trailing blank', 29, 5, 5],
    ['below the last line hits the last line', 100, 500, 11],
    ['the second line', 3, 15, 7],
  ])('indexAtPoint: %s', (_, x, y, want) => {
    expect(indexAtPoint(wrapped, x, y)).toBe(want);
  });

  test('line steps move to the nearest index above or below, none past the ends', () => {
    expect(lineStep(wrapped, 8, -1)).toBe(2);
    expect(lineStep(wrapped, 2, 1)).toBe(8);
    expect(lineStep(wrapped, 2, -1)).toBeNull();
    expect(lineStep(wrapped, 8, 1)).toBeNull();
    expect(lineStep(wrapped, 0, 1, 24)).toBe(11);
  });

  test('Home and End: End stops before the trailing blanks of a soft-wrapped line', () => {
    expect(lineBounds(wrapped, 2)).toEqual({ start: 0, end: 5 });
    expect(lineBounds(wrapped, 8)).toEqual({ start: 6, end: 11 });
    expect(lineBounds(paras, 1)).toEqual({ start: 0, end: 2 });
  });
});

describe('selection', () => {
  test('one rectangle per line; a range past a paragraph end shows the small extension', () => {
    expect(selectionRects(paras, 1, 4)).toEqual([
      { x: 5, y: 0, w: 7.5, h: 12 },
      { x: 0, y: 12, w: 5, h: 12 },
    ]);
  });

  test('a range across a soft wrap covers the trailing blank and no extension', () => {
    expect(selectionRects(wrapped, 4, 8)).toEqual([
      { x: 20, y: 0, w: 10, h: 12 },
      { x: 0, y: 12, w: 10, h: 12 },
    ]);
  });

  test('an empty paragraph inside a range shows as the extension alone; an empty range as nothing', () => {
    const l = layoutText({ text: 'a\n\nb', fs: 20, lineHeight: 1 }, m);
    expect(selectionRects(l, 0, 4)[1]).toEqual({ x: 0, y: 20, w: 5, h: 20 });
    expect(selectionRects(l, 2, 2)).toEqual([]);
  });
});

describe('words', () => {
  test.each([
    ['inside a word', 'hello world', 2, [0, 5]],
    ['right after a word steps back onto it', 'hello, world', 5, [0, 5]],
    ['a lone non-word character', 'hello, world', 6, [6, 7]],
    ['apostrophes belong to words', 'don’t stop', 1, [0, 5]],
    ['Vietnamese letters with marks', 'Ẩm thực Việt', 9, [8, 12]],
    ['the text end after a word', 'abc', 3, [0, 3]],
  ])('%s', (_, text, index, [start, end]) => {
    expect(wordAt(text, index)).toEqual({ start, end });
  });
});
