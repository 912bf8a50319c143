import { describe, expect, it } from 'vitest';
import {
  commitDpi,
  defaultPrefix,
  exportFolderBase,
  exportPixelSize,
  filePrefix,
  formatCm,
  formatInt,
  jpegQualityOfLevel,
  megapixelVerdict,
  parseSpreadRange,
  prefixProblem,
  spreadFileNames,
  storedJpegLevel,
} from './settings';

describe('pixel sizes', () => {
  const page = { w: 30, h: 30 };
  it.each([
    ['30 × 30 cm, two pages, 300 DPI, 3 mm bleed', { pageCm: page, pages: 2, dpi: 300, bleedMm: 3, splitPages: false }, { wPx: 7157, hPx: 3613, wCm: 60.6, hCm: 30.6 }],
    ['the same split into pages', { pageCm: page, pages: 2, dpi: 300, bleedMm: 3, splitPages: true }, { wPx: 3578, hPx: 3613, wCm: 30.3, hCm: 30.6 }],
    ['no bleed', { pageCm: page, pages: 2, dpi: 300, bleedMm: 0, splitPages: false }, { wPx: 7087, hPx: 3543, wCm: 60, hCm: 30 }],
    ['a page not wider than high is never split', { pageCm: { w: 20, h: 30 }, pages: 1, dpi: 100, bleedMm: 0, splitPages: true }, { wPx: 787, hPx: 1181, wCm: 20, hCm: 30 }],
  ])('%s', (_name, input, want) => {
    const got = exportPixelSize(input);
    expect({ ...got, wCm: Math.round(got.wCm * 10) / 10, hCm: Math.round(got.hCm * 10) / 10 }).toEqual(want);
  });

  it.each([
    [100, 'ok'],
    [120, 'ok'],
    [120.1, 'warn'],
    [250, 'warn'],
    [250.1, 'block'],
  ])('%d MP is %s', (mp, verdict) => expect(megapixelVerdict(mp)).toBe(verdict));

  it('shows pixels with "." thousands and centimetres with one decimal comma', () => {
    expect([formatInt(14173), formatInt(7087), formatInt(985), formatInt(1234567)]).toEqual(['14.173', '7.087', '985', '1.234.567']);
    expect([formatCm(60.6), formatCm(30), formatCm(30.25)]).toEqual(['60,6', '30,0', '30,3']);
  });
});

describe('JPEG levels and DPI', () => {
  it.each([
    [12, 100],
    [8, 82],
    [13, 100],
    [-1, 45],
    [7.4, 78],
    [0, 45],
  ])('level %d gives quality %d', (level, q) => expect(jpegQualityOfLevel(level)).toBe(q));

  it.each([
    ['7', 7],
    ['0', 0],
    ['15', 12],
    ['abc', 12],
    ['3.5', 12],
    [null, 12],
  ])('a stored level %s starts at %d', (text, level) => expect(storedJpegLevel(text)).toBe(level));

  it.each([
    ['2000', 300, 1200],
    ['10', 300, 30],
    ['450', 300, 450],
    ['abc', 250, 250],
    ['', 250, 250],
  ])('typing %s over %d commits %d', (text, current, want) => expect(commitDpi(text, current)).toBe(want));
});

describe('names', () => {
  it.each([
    ['To_', 'To_'],
    ['', 'To_'],
    ['   ', 'To_'],
    [null, 'To_'],
    ['Lab-', 'Lab-'],
  ])('prefix from %j is %s', (stored, want) => expect(defaultPrefix(stored)).toBe(want));

  it('names a spread whole or as its two pages; characters no file name may hold become "_"', () => {
    expect(spreadFileNames('To_', 'Bia', 'jpg', false)).toEqual(['To_Bia.jpg']);
    expect(spreadFileNames('To_', '01', 'jpg', true)).toEqual(['To_01_1.jpg', 'To_01_2.jpg']);
    expect(spreadFileNames('a/b:', '02', 'png', false)).toEqual(['a_b_02.png']);
  });

  it.each([
    ['v2..final_', 'v2_final_Bia.jpg'],
    ['v2...final.', 'v2_final.Bia.jpg'],
    ['..', '_Bia.jpg'],
    ['a.b', 'a.bBia.jpg'],
    ['../up_', '__up_Bia.jpg'],
    ['tab\there_', 'tab_here_Bia.jpg'],
    ['Lab/', 'Lab_Bia.jpg'],
  ])('the prefix %j names the cover %s, a name the core accepts', (prefix, want) => {
    const [name] = spreadFileNames(prefix, 'Bia', 'jpg', false);
    expect(name).toBe(want);
    expect(name!.includes('..') || /[\\/\0]/.test(name!)).toBe(false);
    expect(filePrefix(prefix) + 'album.pdf').not.toContain('..');
  });

  it.each([
    ['To_', null],
    ['v2..final', null],
    ['a'.repeat(238), null],
    ['a'.repeat(239), 'This file name prefix is too long.'],
    ['ả'.repeat(79), null],
    ['ả'.repeat(80), 'This file name prefix is too long.'],
  ])('the prefix %s is refused for: %s', (prefix, want) => expect(prefixProblem(prefix)).toBe(want));

  it('names the folder of an export by the local date', () => {
    expect(exportFolderBase(new Date(2026, 2, 5, 23, 59))).toBe('Export_2026-03-05');
  });
});

describe('spread ranges', () => {
  it.each([
    ['1,2,5-7', [1, 2, 5, 6, 7]],
    ['3 - 4 , 1', [1, 3, 4]],
    ['8-20', [8, 9, 10]],
    ['2,2', [2]],
    [' 4 ,, 4', [4]],
    ['0-2', null],
    ['5-3', null],
    ['11', null],
    ['a', null],
    ['1,x', null],
    ['', null],
    [' , ', null],
  ])('%j with 10 spreads', (text, want) => expect(parseSpreadRange(text, 10)).toEqual(want));
});
