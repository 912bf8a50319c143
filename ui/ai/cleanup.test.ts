import { describe, expect, it } from 'vitest';
import { emphasisRuns, fitLines, fixHandles, fontDisplayName, rankCatalogFonts, refreshDates, refreshYears } from './cleanup';
import { fontEntry } from './testing';
import type { AiFontEntry } from './types';

const TODAY = new Date(2026, 11, 15);

describe('refreshDates', () => {
  it.each([
    ['year first', '2024-05-10', '2026-12-15'],
    ['day first, short', '5/6/2023', '15/12/2026'],
    ['day first, two-digit year', '05.06.24', '15.12.26'],
    ['English, ordinal', 'June 5th, 2024', 'December 15th, 2026'],
    ['English, capitals', '5 JUN 2024', '15 DEC 2026'],
    ['English, month and year', 'Sept. 2023', 'Dec. 2026'],
    ['Vietnamese day and month', 'ngày 5 tháng 6', 'ngày 15 tháng 12'],
    ['Vietnamese month and year', 'tháng 06 năm 2024', 'tháng 12 năm 2026'],
    ['Vietnamese in capitals', 'NGÀY 05 THÁNG 06', 'NGÀY 15 THÁNG 12'],
    ['a month above 12', '13.13.2024', '13.13.2024'],
    ['a month word alone', 'June', 'June'],
    ['a day above 31', '32/01/2024', '32/01/2024'],
    ['inside a sentence', 'Save the date · 12.10.2025 · Hà Nội', 'Save the date · 15.12.2026 · Hà Nội'],
  ])('%s: %s → %s', (_name, text, want) => {
    expect(refreshDates(text, '', TODAY)).toBe(want);
  });

  it('ordinal suffixes follow the day', () => {
    expect(refreshDates('May 1st 2020', '', new Date(2026, 0, 11))).toBe('January 11th 2026');
    expect(refreshDates('may 3rd 2020', '', new Date(2026, 1, 22))).toBe('february 22nd 2026');
  });

  it('leaves a date the customer typed, and its year', () => {
    const keep = 'Cưới ngày 10.10.2020 nhé';
    expect(refreshYears(refreshDates('Wedding 10.10.2020', keep, TODAY), keep, TODAY)).toBe('Wedding 10.10.2020');
  });
});

describe('refreshYears', () => {
  it.each([
    ['2019', '2026'],
    ['2031', '2031'],
    ['1998', '1998'],
    ['2026', '2026'],
    ['#love2019', '#love2026'],
    ['120190', '120190'],
  ])('%s → %s', (text, want) => expect(refreshYears(text, '', TODAY)).toBe(want));
});

describe('fixHandles', () => {
  it.each([
    ['@STUDIOX', 'Lumière Studio', '@LUMIÈRESTUDIO'],
    ['@studiox', 'Lumière Studio', '@lumièrestudio'],
    ['@StudioX', 'Lumière Studio', '@LumièreStudio'],
    ['by @a.b_c and @d', ' @mine ', 'by @mine and @mine'],
    ['@StudioX', '  ', '@StudioX'],
  ])('%s with %s', (text, brand, want) => expect(fixHandles(text, brand)).toBe(want));
});

describe('fitLines', () => {
  it.each([
    ['joins the last lines', 'a\nb\nc', 2, undefined, 'a\nb c'],
    ['breaks by the per-line targets', 'A B C', 2, [1, 3], 'A\nB C'],
    ['breaks the longest line near its share', 'ANNA VÀ MINH', 2, [4, 7], 'ANNA\nVÀ MINH'],
    ['a single word stays one line', 'Forever', 2, [3, 4], 'Forever'],
    ['drops empty lines and carriage returns', ' x \r\n\n y ', 2, undefined, 'x\ny'],
    ['one empty line stays one', '', 1, undefined, ''],
    ['no wanted count keeps the text', ' a \n\n b ', 0, undefined, ' a \n\n b '],
  ])('%s', (_name, text, n, per, want) => expect(fitLines(text, n, per)).toBe(want));
});

describe('emphasisRuns', () => {
  it('marks whole words in any case, every occurrence, and cuts the text into runs', () => {
    expect(emphasisRuns('Love story, our love', ['love'], { font: 'Script' })).toEqual([
      { text: 'Love', font: 'Script' },
      { text: ' story, our ' },
      { text: 'love', font: 'Script' },
    ]);
  });

  it.each([
    ['part of a word', 'Love story', ['lo'], { font: 'S' }],
    ['no words', 'Love story', [], { font: 'S' }],
    ['no style', 'Love story', ['love'], {}],
    ['a letter with a mark follows', 'Lovè', ['lov'], { italic: true }],
  ])('gives nothing for %s', (_name, text, words, style) => {
    expect(emphasisRuns(text, words, style)).toBeUndefined();
  });

  it('carries italic alone', () => {
    expect(emphasisRuns('the day', ['day'], { italic: true })).toEqual([{ text: 'the ' }, { text: 'day', italic: true }]);
  });
});

describe('rankCatalogFonts', () => {
  const entry = fontEntry;
  const catalogOf = (entries: AiFontEntry[]) => Object.fromEntries(entries.map((e, i) => [String(i), e]));
  const name = (file: string) => (file.startsWith('none') ? null : file.replace(/\.(ttf|otf)$/, ''));

  it('prefers the category, then the weight; uses count adds at most 1', () => {
    const cat = catalogOf([
      entry({ file: 'BoldSerif.ttf', net: 'bold', dung: 335 }),
      entry({ file: 'RegSerif.ttf', net: 'regular', dung: 1 }),
      entry({ file: 'RegDidone.ttf', loai: 'didone', net: 'regular', dung: 335 }),
    ]);
    expect(rankCatalogFonts(cat, { kind: 'serif', weight: 'regular', text: 'Love', upper: false }, name)).toEqual(['RegSerif', 'BoldSerif', 'RegDidone']);
  });

  it('never gives broken, unusable, East-Asian, capitals-only (for lower case) or non-Vietnamese (for Vietnamese) fonts', () => {
    const cat = catalogOf([
      entry({ file: 'Broken.ttf', loai: 'broken' }),
      entry({ file: 'Nice-PersonalUse.otf' }),
      entry({ file: 'Thing-Demo_use.otf' }),
      entry({ file: 'x.ttf', family: 'Microsoft JhengHei' }),
      entry({ file: 'Caps.ttf', chi_hoa: true }),
      entry({ file: 'NoViet.ttf', viet: false }),
      entry({ file: 'none.ttf' }),
      entry({ file: 'Good.ttf' }),
    ]);
    expect(rankCatalogFonts(cat, { kind: 'serif', text: 'Tình yêu', upper: false }, name, 10)).toEqual(['Good']);
    expect(rankCatalogFonts(cat, { kind: 'serif', text: 'LOVE', upper: true }, name, 10).sort()).toEqual(['Caps', 'Good', 'NoViet']);
  });

  it('related categories are accepted; a name taken by an earlier entry is skipped; equal scores go by name', () => {
    const cat = catalogOf([entry({ file: 'b.ttf', loai: 'handwritten' }), entry({ file: 'a.ttf', loai: 'handwritten' }), entry({ file: 'b.otf', loai: 'script', dung: 1 })]);
    expect(rankCatalogFonts(cat, { kind: 'script', text: 'x', upper: false }, name)).toEqual(['a', 'b']);
  });

  it('records the family as the display name of a font it gave; others are spelt out', () => {
    rankCatalogFonts(catalogOf([entry({ file: 'GilroyReg.ttf', family: 'Gilroy Regular', loai: 'sans' })]), { kind: 'sans', text: 'a', upper: false }, name);
    expect(fontDisplayName('GilroyReg')).toBe('Gilroy Regular');
    expect(fontDisplayName('SVN-Riesling_Pro')).toBe('SVN Riesling Pro');
    expect(fontDisplayName('PlayfairDisplay')).toBe('Playfair Display');
  });
});
