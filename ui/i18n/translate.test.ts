import { afterEach, describe, expect, it, vi } from 'vitest';
import keys from './keys.json';
import { DICTIONARY_ENTRIES, LISTED_ENTRIES } from './dictionary';
import { placeholdersOf, readLanguage, tableFor, translateWith } from './translate';

const sorted = (a: string[]) => [...new Set(a)].sort();

describe('dictionary', () => {
  it('holds exactly the listed keys, once each, in order, then its own once each', () => {
    const listed = LISTED_ENTRIES.map(([k]) => k);
    expect(listed.filter((k) => !keys.includes(k))).toEqual([]);
    expect(keys.filter((k) => !listed.includes(k))).toEqual([]);
    expect(listed).toEqual(keys);
    const seen = new Set<string>();
    const doubled = DICTIONARY_ENTRIES.map(([k]) => k).filter((k) => (seen.has(k) ? true : (seen.add(k), false)));
    expect(doubled).toEqual([]);
  });

  it('keeps every placeholder of each key and adds none', () => {
    const wrong = DICTIONARY_ENTRIES.filter(
      ([en, vi]) => sorted(placeholdersOf(en)).join() !== sorted(placeholdersOf(vi)).join(),
    );
    expect(wrong).toEqual([]);
  });

  it('has a non-blank Vietnamese text with no stray braces for every key', () => {
    const bad = DICTIONARY_ENTRIES.filter(([, vi]) => {
      const rest = vi.replace(/\{[A-Za-z0-9_]+\}/g, '');
      return vi.trim() === '' || /[{}]/.test(rest);
    });
    expect(bad).toEqual([]);
  });
});

describe('translateWith', () => {
  const vi_ = tableFor('vi');
  const en = tableFor('en');
  it.each([
    ['vi, filled', vi_, 'Spread {n}', { n: 3 }, 'Tờ 3'],
    ['en, filled', en, 'Spread {n}', { n: 3 }, 'Spread 3'],
    ['vi, no values leaves the placeholder', vi_, 'Spread {n}', undefined, 'Tờ {n}'],
    ['vi, one value of two', vi_, 'Relinked {n} of {total} photos.', { n: 2 }, 'Đã nối lại 2/{total} ảnh.'],
    ['vi, unknown text passes unchanged', vi_, 'IMG_0042.jpg', undefined, 'IMG_0042.jpg'],
    ['vi, unknown text still filled', vi_, 'x {a} {b}', { a: 'A' }, 'x A {b}'],
    ['vi, placeholders in another order', vi_, '{used}/{total} photos used', { used: 4, total: 9 }, 'đã dùng 4/9 ảnh'],
    ['vi, value with $ patterns is literal', vi_, 'Spread {n}', { n: '$& $1' }, 'Tờ $& $1'],
    ['vi, inherited names are not values', vi_, 'Spread {toString}', {}, 'Spread {toString}'],
    ['vi, a key that is not English text', vi_, 'Photos folder suffix', undefined, 'Ảnh'],
    ['en, that key is its own text', en, 'Photos folder suffix', undefined, 'Photos folder suffix'],
    ['vi, one of the system own texts', vi_, 'This file is not an album project.', undefined, 'File này không phải dự án album.'],
  ])('%s', (_name, table, text, values, want) => {
    expect(translateWith(table, text, values as Record<string, unknown> | undefined)).toBe(want);
  });
});

describe('readLanguage', () => {
  const store = (v: string | null) => ({ getItem: () => v });
  it.each([
    ['en', 'en'],
    ['vi', 'vi'],
    ['fr', 'vi'],
    ['EN', 'vi'],
    [null, 'vi'],
  ] as const)('stored %s means %s', (stored, want) => {
    expect(readLanguage(store(stored))).toBe(want);
  });
  it('falls back to Vietnamese when storage throws or is absent', () => {
    expect(readLanguage({ getItem: () => { throw new Error('denied'); } })).toBe('vi');
    expect(readLanguage(null)).toBe('vi');
  });
});

describe('language at load', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  async function load(stored: string | null) {
    let value = stored;
    const getItem = vi.fn((k: string) => (k === 'pagemora2.lang' ? value : null));
    vi.stubGlobal('localStorage', { getItem });
    vi.resetModules();
    const mod = await import('./translate');
    return { mod, getItem, set: (v: string) => (value = v) };
  }

  it('reads the stored language once and keeps it until reloaded', async () => {
    const { mod, getItem, set } = await load('en');
    expect(mod.LANGUAGE).toBe('en');
    expect(mod.translateUi('Spread {n}', { n: 1 })).toBe('Spread 1');
    set('vi');
    expect(mod.translateUi('Spread {n}', { n: 1 })).toBe('Spread 1');
    expect(mod.translateUi('Undo')).toBe('Undo');
    expect(getItem).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['vi', 'Hoàn tác'],
    ['fr', 'Hoàn tác'],
    [null, 'Hoàn tác'],
    ['en', 'Undo'],
  ])('stored %s shows %s', async (stored, want) => {
    const { mod } = await load(stored);
    expect(mod.translateUi('Undo')).toBe(want);
  });

  it('keeps the photo folder suffix Vietnamese in English', async () => {
    const { mod } = await load('en');
    expect(mod.PHOTOS_FOLDER_SUFFIX).toBe('Ảnh');
    expect(mod.translateUi('Photos folder suffix')).toBe('Photos folder suffix');
  });
});
