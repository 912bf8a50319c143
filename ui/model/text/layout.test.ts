import { describe, expect, test } from 'vitest';
import { fitLineHeight, fitRunsToWidth, fitSizeToWidth } from './fit';
import { inkBounds, layoutText, naturalWidth, rotatedInkBounds, verticalText, wrappedLineCount, type LayoutRequest } from './layout';
import { fixedWidthMeasurer } from './testing';

// Every character is half the size wide: at 10 px, 5 px a character.
const m = fixedWidthMeasurer();
const lay = (req: Partial<LayoutRequest> & { text: string }) => layoutText({ fs: 10, lineHeight: 1.2, ...req }, m);
const lineTexts = (req: Partial<LayoutRequest> & { text: string }) => {
  const l = lay(req);
  return l.lines.map((line) => l.text.slice(line.start, line.end));
};

describe('line breaking', () => {
  test.each([
    ['words fill a line greedily; the blank after a word may hang past the limit', 'aa bb cc', 30, ['aa bb ', 'cc']],
    ['a hyphenated word breaks after the hyphen', 'well-known', 30, ['well-', 'known']],
    ['two blanks between words stay with the first word', 'ab  cd', 20, ['ab  ', 'cd']],
    ['a word wider than the line is broken between characters', 'abcdefgh', 20, ['abcd', 'efgh']],
    ['a word that exactly fills the line stays whole', 'abcd ef', 20, ['abcd ', 'ef']],
    ['line breaks end paragraphs; an empty paragraph is an empty line', 'ab\n\ncd', 100, ['ab', '', 'cd']],
    ['CR LF and lone CR are line breaks', 'a\r\nb\rc', 100, ['a', 'b', 'c']],
    ['without wrap nothing breaks', 'aa bb cc', 0, ['aa bb cc']],
  ])('%s', (_, text, width, want) => {
    expect(lineTexts({ text, wrap: width > 0, width })).toEqual(want);
  });

  test('an empty text is one empty line as high as the base style', () => {
    const l = lay({ text: '', fs: 20 });
    expect(l.lines).toHaveLength(1);
    expect(l.lines[0]).toMatchObject({ start: 0, end: 0, height: 24, pieces: [], lastInPara: true, width: 0 });
    expect(l.height).toBe(24);
  });

  test('lines know their paragraph and whether they end it', () => {
    const l = lay({ text: 'aa bb\ncc', wrap: true, width: 15 });
    expect(l.lines.map((x) => [x.para, x.lastInPara])).toEqual([
      [0, false],
      [0, true],
      [1, true],
    ]);
  });
});

describe('justification and alignment', () => {
  test('the blanks before the last character share the slack; the last line stays left', () => {
    const l = lay({ text: 'aa bb cc dd', wrap: true, width: 50, align: 'justify' });
    const [first, last] = l.lines;
    expect(first.width).toBe(50);
    expect(first.pieces[0].xs).toEqual([0, 5, 10, 20, 25, 30, 40, 45, 50, 55]);
    expect(first.pieces[0].perWord).toBe(true);
    expect(last).toMatchObject({ x0: 0, width: 10 });
    expect(last.pieces[0].perWord).toBeUndefined();
  });

  test('a justified line without blanks is not stretched', () => {
    const l = lay({ text: 'ab-cdefgh', wrap: true, width: 30, align: 'justify' });
    expect(l.lines[0]).toMatchObject({ width: 15, x0: 0 });
  });

  test.each([
    ['left', 100, 0],
    ['center', 100, 45],
    ['right', 100, 90],
    ['justify', 100, 0],
    ['center', 0, -5],
    ['right', 0, -10],
  ])('%s in a box of %i px starts at %d', (align, width, x0) => {
    const line = lay({ text: 'ab', align, width }).lines[0];
    expect(line.x0).toBe(x0);
    expect(line.pieces[0].x).toBe(x0);
  });

  test('a paragraph alignment overrides the base one', () => {
    const l = lay({ text: 'ab\ncd', align: 'left', width: 100, paraAlign: [undefined, 'right'] });
    expect(l.lines.map((x) => x.x0)).toEqual([0, 90]);
  });

  test('the visible width stops at the last non-blank character', () => {
    expect(lay({ text: 'ab   ' }).lines[0].width).toBe(10);
    expect(naturalWidth({ text: 'ab cd\nabc', fs: 10, align: 'right', width: 300 }, m)).toBe(25);
  });
});

describe('runs, styles and baselines', () => {
  test('runs that spell the text give one piece per style, sized from the page height', () => {
    const l = lay({ text: 'abcd', pageH: 1000, runs: [{ text: 'ab' }, { text: 'cd', sizeFrac: 0.02, color: '#f00' }] });
    const [a, b] = l.lines[0].pieces;
    expect([a.text, a.style.fs, b.text, b.style.fs, b.style.color]).toEqual(['ab', 10, 'cd', 20, '#f00']);
    expect(b.x).toBe(10);
    expect(b.xs).toEqual([0, 10, 20]);
    // Line height from the larger size; baseline from the larger font's half ascent minus descent.
    expect(l.lines[0].height).toBe(24);
    expect(l.lines[0].baseline).toBe(12 + 6);
    expect(b.css).toBe('20px "EB Garamond", Georgia, serif');
  });

  test('a run list whose text differs from the content is ignored', () => {
    const l = lay({ text: 'abcd', font: 'Lora', runs: [{ text: 'xy', bold: true }] });
    expect(l.lines[0].pieces.map((p) => [p.text, p.style.bold])).toEqual([['abcd', false]]);
  });

  test('lower-case runs still style an all-caps content of equal length', () => {
    const l = lay({ text: 'ABcd', caps: 'all', font: 'Lora', runs: [{ text: 'ab', bold: true }, { text: 'cd' }] });
    expect(l.lines[0].pieces.map((p) => [p.text, p.css])).toEqual([
      ['AB', 'bold 10px "Lora", "EB Garamond", Georgia, serif'],
      ['CD', '10px "Lora", "EB Garamond", Georgia, serif'],
    ]);
  });

  test('equal neighbours merge into one piece; a kern keeps its own piece and shifts its first glyph', () => {
    const merged = lay({ text: 'ab cd', runs: [{ text: 'ab ' }, { text: 'cd' }] });
    expect(merged.lines[0].pieces).toHaveLength(1);
    const kerned = lay({ text: 'abcd', runs: [{ text: 'ab' }, { text: 'cd', kern: 0.5 }] });
    const [, k] = kerned.lines[0].pieces;
    expect(k.xs).toEqual([5, 10, 15]);
    expect(k.x).toBe(10);
  });

  test.each([
    ['tracking per size', { runs: [{ text: 'ab', tracking: 0.1 }] }, [0, 6, 12]],
    ['base letter spacing', { ls: 1 }, [0, 6, 12]],
    ['horizontal glyph scale', { hScale: 2 }, [0, 10, 20]],
    ['run glyph scale over the base', { hScale: 2, runs: [{ text: 'ab', hScale: 0.5 }] }, [0, 2.5, 5]],
  ])('advance offsets follow %s', (_, extra, xs) => {
    expect(lay({ text: 'ab', ...extra }).lines[0].pieces[0].xs).toEqual(xs);
  });

  test('leading sets the line height; a baseline shift raises the piece', () => {
    const l = lay({ text: 'ab', pageH: 1000, runs: [{ text: 'ab', leading: 0.05, baselineShift: 0.004 }] });
    const line = l.lines[0];
    expect(line.height).toBe(50);
    expect(line.baseline).toBe(25 + 3);
    expect(line.pieces[0].y).toBe(28 - 4);
  });

  test('a surrogate pair repeats its advance offset', () => {
    expect(lay({ text: 'a😀b' }).lines[0].pieces[0].xs).toEqual([0, 5, 5, 10, 15]);
  });

  test('lines stack without gaps', () => {
    const l = lay({ text: 'a\nb\nc' });
    expect(l.lines.map((x) => x.top)).toEqual([0, 12, 24]);
    expect(l.height).toBe(36);
  });
});

describe('ink bounds', () => {
  test('ink covers the drawn characters of every non-blank piece', () => {
    // Baselines at 6 + (8 - 2) / 2 = 9 and 21; leading blanks are not ink, trailing ones neither.
    const l = lay({ text: '  ab\n   cd ', align: 'left' });
    expect(inkBounds(l)).toEqual({ left: 10, top: 9 - 7, right: 25, bottom: 21 + 2 });
  });

  test('a justified line reaches the limit in ink as well', () => {
    const l = lay({ text: 'aa bb cc dd', wrap: true, width: 50, align: 'justify' });
    expect(inkBounds(l)!.right).toBe(50);
  });

  test('a blank text has no ink; rotated ink is measured about the pivot', () => {
    expect(inkBounds(lay({ text: '   ' }))).toBeNull();
    const r = rotatedInkBounds(lay({ text: 'ab' }), 90, 0, 0)!;
    expect([r.left, r.top, r.right, r.bottom].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([-11, 0, -2, 10]);
  });
});

describe('fits', () => {
  test.each([
    ['plain', { text: 'abcd', fs: 10 }, 100, 50],
    ['tracked', { text: 'abcd', fs: 10, track: 0.1 }, 230, 100],
    ['blank', { text: '  ', fs: 10 }, 100, 0],
    ['no width', { text: 'abcd', fs: 10 }, 0, 0],
  ])('fitSizeToWidth: %s', (_, req, width, want) => {
    expect(fitSizeToWidth(req, width, m)).toBeCloseTo(want, 9);
  });

  test.each([
    [40, 2],
    [80, 0],
    [5, 0],
    [79.9, 3.995],
  ])('fitRunsToWidth to %d px gives %d (only strictly between 0.25 and 4)', (width, want) => {
    const req = { text: 'abcd', fs: 10, pageH: 1000, runs: [{ text: 'ab' }, { text: 'cd', bold: true }] };
    expect(fitRunsToWidth(req, width, m)).toBeCloseTo(want, 9);
  });

  test('fitLineHeight solves for the ink height of a text of two lines; a single line is not fitted', () => {
    expect(fitLineHeight({ text: 'ab\ncd', fs: 10 }, 39, m)).toBeCloseTo(3, 9);
    expect(fitLineHeight({ text: 'ab\ncd', fs: 10 }, 100, m)).toBe(0);
    expect(fitLineHeight({ text: 'abcd', fs: 10 }, 39, m)).toBe(0);
  });
});

describe('simple measures', () => {
  test('wrapped line count splits at single blanks, at least one line', () => {
    expect(wrappedLineCount('aa bb cc', 'X', 10, 25, {}, m)).toBe(2);
    expect(wrappedLineCount('', 'X', 10, 25, {}, m)).toBe(1);
  });

  test('vertical text puts each character on its own line and a line break becomes an empty line', () => {
    expect(verticalText('ab\ncd')).toBe('a\nb\n\nc\nd');
  });
});
