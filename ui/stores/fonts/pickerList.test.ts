import { describe, expect, test } from 'vitest';
import { FAVOURITE_SEED, filterRows, fontCategory, pickerRows, readFavourites, vietnameseFamilies, writeFavourites, type PickerRow } from './pickerList';
import { entry } from './testing';

function storage(init: Record<string, string> = {}) {
  const map = new Map(Object.entries(init));
  return { map, getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
}

describe('starred fonts', () => {
  test('a first start stars the whole seed list, once per installation', () => {
    const s = storage();
    const first = readFavourites(s);
    expect(first).toEqual(FAVOURITE_SEED);
    expect(JSON.parse(s.map.get('pagemora2.favFonts')!)).toHaveLength(FAVOURITE_SEED.length);
    expect(s.map.get('pagemora2.favFontsSeeded')).toBe('1');
    // A seed name removed later stays removed after a restart.
    writeFavourites(first.filter((n) => n !== 'Didot'), s);
    expect(readFavourites(s)).not.toContain('Didot');
    expect(readFavourites(s)).toHaveLength(FAVOURITE_SEED.length - 1);
  });

  test('names starred before the seeding come first, without repeats; non-texts are dropped', () => {
    const s = storage({ 'pagemora2.favFonts': JSON.stringify(['Lora', 3, 'Didot']) });
    const got = readFavourites(s);
    expect(got.slice(0, 2)).toEqual(['Lora', 'Didot']);
    expect(got.filter((n) => n === 'Didot')).toHaveLength(1);
    expect(got).toHaveLength(FAVOURITE_SEED.length + 1);
  });

  test('web storage that fails gives the seed list', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } };
    expect(readFavourites(broken)).toEqual(FAVOURITE_SEED);
    expect(readFavourites(null)).toEqual(FAVOURITE_SEED);
  });
});

describe('categories', () => {
  test.each([
    ['Thu Phap Viet', 'hand'],
    ['Great Vibes', 'hand'],
    ['Handlee', 'hand'],
    ['Montserrat', 'sans'],
    ['Inter', 'sans'],
    ['Interstate', 'other'],
    ['Noto Serif', 'serif'],
    ['Times New Roman', 'serif'],
    ['Lobster', 'other'],
  ] as const)('%s is %s', (name, cat) => {
    expect(fontCategory(name)).toBe(cat);
  });
});

describe('the rows', () => {
  const index = [entry('Lato', 'Lato-Bold'), entry('Lato', 'Lato-Regular'), entry('Abel', 'Abel-Regular', '/fonts', false), entry('Didot', 'Didot')];

  test('missing fonts, the missing value, loaded fonts and index families, each once; starred by seed place, then missing, then by name', () => {
    const rows = pickerRows({
      missing: ['Zapfino', 'SVN-Gotham'],
      value: 'Gone Font',
      valueMissing: true,
      fonts: [{ family: 'Lato', postscript: 'Lato-Regular', dataUri: '', hasVietnamese: true, file: 'Lato-Regular.ttf' }],
      index,
      favourites: ['SVN-Gotham', 'Didot', 'Abel'],
    });
    expect(rows.map((r) => [r.name, r.missing, r.loaded, r.path ?? null])).toEqual([
      ['Didot', false, false, '/fonts/Didot.ttf'],
      ['SVN-Gotham', true, false, null],
      ['Abel', false, false, '/fonts/Abel-Regular.ttf'],
      ['Gone Font', true, false, null],
      ['Zapfino', true, false, null],
      ['Lato', false, true, null],
    ]);
  });

  test('an index family is loaded from the file that serves it, not its first file', () => {
    const rows = pickerRows({ missing: [], value: '', valueMissing: false, fonts: [], index, favourites: [] });
    expect(rows.find((r) => r.name === 'Lato')?.path).toBe('/fonts/Lato-Regular.ttf');
  });

  const rows: PickerRow[] = ['Montserrat', 'Dancing Script', 'Mont Blanc', 'Lato', 'Abel'].map((name) => ({ name, loaded: false, missing: false }));
  const base = { favouritesOnly: false, favourites: ['Lato', 'Montserrat'], category: 'all' as const, search: '', vietnamese: vietnameseFamilies(index) };

  test.each([
    ['a search text keeps names containing it, any case', { search: ' MONT ' }, ['Montserrat', 'Mont Blanc']],
    ['starred only', { favouritesOnly: true }, ['Montserrat', 'Lato']],
    ['a category', { category: 'hand' as const }, ['Dancing Script']],
    ['the Vietnamese families', { category: 'vn' as const }, ['Lato']],
    ['switches and search together', { favouritesOnly: true, category: 'sans' as const, search: 'o' }, ['Montserrat']],
  ])('%s', (_, f, want) => {
    expect(filterRows(rows, { ...base, ...f }).map((r) => r.name)).toEqual(want);
  });
});
