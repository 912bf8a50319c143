import { describe, expect, test } from 'vitest';
import { DEFAULT_SETTINGS } from '../model/document/settings';
import { spreadCountOf, wizardSettings } from './NewAlbumWizard';
import { albumSizeKind, checkCustomSize, checkPageEntry, convertUnit, customSizeLabel, listPlacement, pickerRows, sizeIcon, sizeNote, stepRow, switchPages, type CustomSize } from '../model/templates/customSize';

const cs = (width: string, height: string, pages: 1 | 2 = 2, unit: CustomSize['unit'] = 'cm'): CustomSize => ({ width, height, pages, unit });

describe('custom size', () => {
  test.each([
    ['a 60 × 30 cm spread is two 30 × 30 pages', cs('60', '30'), '30x30'],
    ['the same numbers as a single page keep their width', cs('60', '30', 1), '60x30cm'],
    ['3000 × 1500 px at 300 per inch is a 12.7 cm square page', cs('3000', '1500', 2, 'px'), '12.7x12.7'],
    ['inches convert at 2.54', cs('10', '10', 1, 'inch'), '25.4x25.4cm'],
    ['a side of 9.96 cm rounds to the minimum and passes', cs('9.96', '20', 1), '10x20cm'],
    ['the maximum is allowed', cs('600', '300'), '300x300'],
  ])('%s', (_, size, id) => {
    const r = checkCustomSize(size);
    expect(r.ok && r.id).toBe(id);
  });

  test.each([
    ['9.94 cm fails and the message shows the rounded value', cs('9.94', '20', 1), ['Page width 9.9 cm is below the minimum 10 cm.']],
    ['both sides are checked', cs('', '301'), ['Enter the page width in cm.', 'Page height 301 cm exceeds the maximum 300 cm.']],
    ['zero and words are not sizes', cs('0', 'abc'), ['Enter the page width in cm.', 'Enter the page height in cm.']],
    ['a spread is checked per page', cs('18', '20'), ['Page width 9 cm is below the minimum 10 cm.']],
  ])('%s', (_, size, errors) => {
    const r = checkCustomSize(size);
    expect(r.ok ? [] : r.errors).toEqual(errors);
  });

  test('changing the unit converts the numbers to 2 decimals and leaves what is not a number', () => {
    expect(convertUnit(cs('60', '30'), 'inch')).toEqual(cs('23.62', '11.81', 2, 'inch'));
    expect(convertUnit(cs('', 'x'), 'px')).toEqual(cs('', 'x', 2, 'px'));
  });

  test('switching between spread and page halves or doubles the width', () => {
    expect(switchPages(cs('60', '30'), 1)).toEqual(cs('30', '30', 1));
    expect(switchPages(cs('12.345', '30', 1), 2)).toEqual(cs('24.69', '30'));
  });

  test.each([
    ['1080x1350px', 'Single page · 1080 × 1350 px'],
    ['60x120cm', 'Single page · 60 × 120 cm'],
    ['25x35', '2-page spread · 50 × 35 cm'],
    ['12.7x12.7', '2-page spread · 25.4 × 12.7 cm'],
  ])('the note of %s', (id, note) => expect(sizeNote(id)).toBe(note));
});

describe('resizing an open album to a custom page', () => {
  test.each([
    ['a 20 × 30 cm page of a spread', { width: '20', height: '30', pages: 2 as const }, '20x30', '20×30 cm (custom)'],
    ['the same page alone', { width: '20', height: '30', pages: 1 as const }, '20x30cm', '20×30 cm, one page (custom)'],
    ['half steps round to one decimal', { width: '12.35', height: '40', pages: 2 as const }, '12.4x40', '12.4×40 cm (custom)'],
  ])('%s', (_, entry, id, label) => {
    const r = checkPageEntry(entry);
    expect(r.ok && r.id).toBe(id);
    expect(r.ok && customSizeLabel(r.pageCm, entry.pages)).toBe(label);
  });

  test.each([
    ['9.5 × 40 cm is below the minimum width, even on a spread', { width: '9.5', height: '40', pages: 2 as const }, ['Page width 9.5 cm is below the minimum 10 cm.']],
    ['an empty width and a page too high', { width: '', height: '300.5', pages: 1 as const }, ['Enter the page width in cm.', 'Page height 300.5 cm exceeds the maximum 300 cm.']],
  ])('%s', (_, entry, errors) => {
    const r = checkPageEntry(entry);
    expect(r.ok ? [] : r.errors).toEqual(errors);
  });

  test.each([
    ['25x35', 'preset'],
    ['1080x1350px', 'preset'],
    ['20x30', 'cm'],
    ['20.5x30cm', 'cm'],
    ['2000x1000px', 'px'],
    [null, 'none'],
    ['psc', 'none'],
  ])('the size %s is a %s size', (size, kind) => expect(albumSizeKind(size).kind).toBe(kind));

  test('a custom size gives back its page and page count', () => {
    expect(albumSizeKind('20.5x30cm')).toEqual({ kind: 'cm', entry: { width: '20.5', height: '30', pages: 1 } });
    expect(albumSizeKind('20x30')).toEqual({ kind: 'cm', entry: { width: '20', height: '30', pages: 2 } });
  });
});

describe('size picker', () => {
  test('rows are three headed groups of presets and one custom row; headings are stepped over', () => {
    const rows = pickerRows();
    expect(rows.filter((r) => r.kind === 'head').map((r) => r.kind === 'head' && r.label)).toEqual(['Print album', 'Social media (1 page)', 'Standee (1 page)']);
    expect(rows.filter((r) => r.kind === 'preset')).toHaveLength(15);
    expect(rows.at(-1)).toEqual({ kind: 'custom' });
    expect(stepRow(rows, 4, 1)).toBe(6); // past "Social media"
    expect(stepRow(rows, 1, -1)).toBe(1); // stops at the top
    expect(stepRow(rows, rows.length - 1, 1)).toBe(rows.length - 1);
  });

  test('the icon is the album shape, a spread two pages wide with a spine', () => {
    expect(sizeIcon('30x30')).toEqual({ w: 22, h: 11, spine: true });
    expect(sizeIcon('60x120cm')).toEqual({ w: 8, h: 16, spine: false });
    expect(sizeIcon('80x200cm')!.w).toBeGreaterThanOrEqual(3);
    expect(sizeIcon('nope')).toBeNull();
  });

  test.each([
    ['opens downwards with room below', { left: 100, top: 100, bottom: 130, width: 200 }, { width: 1000, height: 800 }, { left: 100, width: 380, top: 130, maxHeight: 520 }],
    ['opens upwards near the bottom of the window', { left: 100, top: 600, bottom: 630, width: 200 }, { width: 1000, height: 800 }, { left: 100, width: 380, bottom: 200, maxHeight: 520 }],
    ['stays inside a narrow window', { left: 300, top: 10, bottom: 40, width: 200 }, { width: 390, height: 300 }, { left: 8, width: 374, top: 40, maxHeight: 256 }],
    ['never shorter than 160 px', { left: 0, top: 40, bottom: 70, width: 400 }, { width: 1000, height: 150 }, { left: 8, width: 400, top: 70, maxHeight: 160 }],
  ])('%s', (_, button, win, place) => expect(listPlacement(button, win)).toEqual(place));
});

describe('wizard entries', () => {
  test.each([
    ['0', 1],
    ['abc', 1],
    ['80', 50],
    ['12', 12],
    ['7.9', 7],
  ])('initial spreads %s make %i', (text, n) => expect(spreadCountOf(text)).toBe(n));

  test('settings are clamped: millimetres to 0..30, points to 0..200, non-numbers to 0', () => {
    const s = wizardSettings({ ...DEFAULT_SETTINGS, trimMm: 45, safeMm: -2, borderPt: Number('x'), gapPt: 500 });
    expect([s.trimMm, s.safeMm, s.borderPt, s.gapPt, s.dpi]).toEqual([30, 0, 0, 200, 300]);
  });
});
