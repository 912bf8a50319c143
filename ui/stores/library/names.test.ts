import { describe, expect, it } from 'vitest';
import { cleanName, highestNumber, joinFolder, mineSubLabel, nextNumberedName, numberedBase, slugOf, stemOf, uniqueName } from './names';

const tr = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k: string) => String(values?.[k] ?? ''));

describe('names typed by the user', () => {
  it.each([
    ['Cưới: Lan/Minh', 'mau', 'Cưới_ Lan_Minh'],
    ['  a/b?  ', 'mau', 'a_b_'],
    ['a\\b*c"d<e>f|g', 'mau', 'a_b_c_d_e_f_g'],
    ['   ', 'mau', 'mau'],
    ['', 'tai-nguyen', 'tai-nguyen'],
  ])('%j is stored as %j', (name, fallback, want) => {
    expect(cleanName(name, fallback)).toBe(want);
  });

  it.each([
    ['Cưới Lan & Minh', 'cuoi-lan-minh'],
    ['Đà Lạt — 2024', 'da-lat-2024'],
    ['  --Hello__World--  ', 'hello-world'],
    ['ảnh', 'anh'],
    ['!!!', 'mau'],
    ['a'.repeat(50), 'a'.repeat(40)],
  ])('the slug of %j is %j', (text, want) => {
    expect(slugOf(text)).toBe(want);
  });

  it('joins with the folder\'s own separator, dropping trailing ones', () => {
    expect(joinFolder('/home/u/Mine/', 'typo')).toBe('/home/u/Mine/typo');
    expect(joinFolder('C:\\Mine\\\\', 'typo')).toBe('C:\\Mine\\typo');
    expect(stemOf('a.thumb.jpg')).toBe('a.thumb');
    expect(stemOf('.hidden')).toBe('.hidden');
  });
});

describe('numbered names', () => {
  it('follows the highest number in use, whatever its letter case and a copy number after it', () => {
    const used = ['Layout 1', 'layout 7 (2)', 'Layout x', 'Layouts 9', 'Cover 12'];
    expect(highestNumber('Layout', used)).toBe(7);
    expect(nextNumberedName('Layout', used)).toBe('Layout 8');
    expect(nextNumberedName('  Layout ', [])).toBe('Layout 1');
  });

  it('pads to the width asked for', () => {
    expect(nextNumberedName('Wedding', [], 2)).toBe('Wedding 01');
    expect(nextNumberedName('Wedding', ['Wedding 01', 'Wedding 09'], 2)).toBe('Wedding 10');
    expect(nextNumberedName('Wedding', Array.from({ length: 120 }, (_, i) => `Wedding ${i + 1}`), 2)).toBe('Wedding 121');
  });

  it.each([
    ['Layout 3', 'Layout'],
    ['  Wedding  ', 'Wedding'],
    ['2024', '2024'],
    ['Trip 2024 05', 'Trip 2024'],
  ])('the base of %j is %j', (name, want) => {
    expect(numberedBase(name)).toBe(want);
  });

  it('numbers a taken name in parentheses, comparing in lower case', () => {
    expect(uniqueName('Leaf', new Set())).toBe('Leaf');
    expect(uniqueName('Leaf', new Set(['leaf']))).toBe('Leaf (2)');
    expect(uniqueName('A', new Set(['a', 'a (2)']))).toBe('A (3)');
  });
});

describe('Mine sub-folder labels', () => {
  it.each([
    ['psc', 'Reportage'],
    ['social', 'Social media'],
    ['layout-25x35', 'Album 25×35'],
    ['cover_30 x 30', 'Cover 30×30'],
    ['my-own_folder', 'My Own Folder'],
  ])('%s reads %s', (sub, want) => {
    expect(mineSubLabel(sub, tr)).toBe(want);
  });
});
