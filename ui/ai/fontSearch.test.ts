import { describe, expect, it } from 'vitest';
import { cleanFontName, fontWebSearchUrl, hasVietnamese, orderResults, previewWeight, readFontNameAnswer, type FontSearchResult } from './fontSearch';

describe('cleanFontName', () => {
  it.each([
    ['SVN-Riesling', 'Riesling'],
    ['UTM Avo', 'Avo'],
    ['vnf_Bodoni-Bold', 'Bodoni'],
    ['iCiel-BCCubano', 'BCCubano'],
    ['iCielBCCubano', 'i Ciel BCCubano'],
    ['GreatVibes-Regular', 'Great Vibes'],
    ['Playfair_Display  SemiBold', 'Playfair Display'],
    ['1FTV-Hipsteria', 'Hipsteria'],
    ['Roboto', 'Roboto'],
    ['VNFRoman', 'VNF'],
  ])('%s → %s', (name, want) => expect(cleanFontName(name)).toBe(want));
});

describe('previewWeight', () => {
  it.each([
    [[], 400],
    [[100, 300, 500], 300],
    [[700, 900], 700],
    [[400, 700], 400],
  ])('%j → %i', (w, want) => expect(previewWeight(w)).toBe(want));
});

describe('readFontNameAnswer', () => {
  it('keeps the suggestions in order without repeats by lower-case name and skips blanks', () => {
    const a = readFontNameAnswer({
      mo_ta: ' Chữ viết tay. ',
      goc: ['Riesling', '', 3],
      goi_y: [{ family: 'Great Vibes', ly_do: 'nét mềm' }, { family: 'great vibes', ly_do: 'x' }, { family: ' ' }, 'junk', { family: 'Allura' }],
    });
    expect(a).toEqual({
      note: 'Chữ viết tay.',
      origins: ['Riesling'],
      suggestions: [
        { family: 'Great Vibes', why: 'nét mềm' },
        { family: 'Allura', why: '' },
      ],
    });
  });
  it('reads a malformed answer as empty', () => {
    expect(readFontNameAnswer(null)).toEqual({ note: '', origins: [], suggestions: [] });
  });
});

describe('orderResults', () => {
  const r = (family: string, exact: boolean, share: boolean): FontSearchResult => ({
    family,
    category: '',
    viet: true,
    weights: [400],
    italic: false,
    license: '',
    preview: family,
    weight: 400,
    exact,
    why: '',
    ...(share ? { share: { source: 'dafont', slug: family, site: 'DaFont', commercial: false, faces: 1 } } : {}),
  });
  it('puts exact ones first, then web fonts before font-site packs, keeping order within each', () => {
    const got = orderResults([r('a', false, true), r('b', false, false), r('c', true, true), r('d', false, false), r('e', true, false)]);
    expect(got.map((x) => x.family)).toEqual(['e', 'c', 'b', 'd', 'a']);
  });
});

describe('fontWebSearchUrl', () => {
  it.each([
    ['SVN-Riesling', null, 'https://www.google.com/search?q=SVN-Riesling%20font'],
    ['A&B #1?', null, 'https://www.google.com/search?q=A%26B%20%231%3F%20font'],
    ['Đẹp', 'https://duckduckgo.com/html', 'https://duckduckgo.com/search?q=%C4%90%E1%BA%B9p%20font'],
    ['x', 'javascript:alert(1)', 'https://www.google.com/search?q=x%20font'],
    ['x', 'not an address', 'https://www.google.com/search?q=x%20font'],
  ])('%s on %s', (font, site, want) => expect(fontWebSearchUrl(font, site)).toBe(want));
});

describe('hasVietnamese', () => {
  it.each([
    ['Hạnh phúc', true],
    ['ĐÀ LẠT', true],
    ['Café', true],
    ['Über façade', false],
    ['Forever', false],
  ])('%s → %s', (t, want) => expect(hasVietnamese(t)).toBe(want));
});
