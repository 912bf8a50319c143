import { describe, expect, test } from 'vitest';
import { faceKey, fontFileBase, lettersKey, normFont } from '../../model/fonts/names';
import { faceStyleRank, familyOfFont, fileFor, namesForLoadedFile, styleLabel, stylesOfFamily, substituteCandidates } from './resolve';
import { CATEGORY_FALLBACKS, guessCategory } from './tables';
import { entry } from './testing';

describe('name normalisations', () => {
  test.each([
    // name, font key, face key, letters key
    ['  Montserrat SemiBold ', 'montserratsemibold', 'montserrat semibold', 'montserratsemibold'],
    ['SVN-Gotham_Book', 'svngothambook', 'svn-gotham_book', 'svngothambook'],
    ['Be  Vietnam\tPro', 'bevietnampro', 'be  vietnam\tpro', 'bevietnampro'],
    ['Ẩm Thực.Pro', 'ẩmthực.pro', 'ẩm thực.pro', 'mthcpro'],
    ['-', '', '-', ''],
  ])('%j', (name, font, face, letters) => {
    expect([normFont(name), faceKey(name), lettersKey(name)]).toEqual([font, face, letters]);
  });

  test.each([
    ['Montserrat-Regular.ttf', 'Montserrat-Regular'],
    ['Lora.OTF', 'Lora'],
    ['Lora.woff2', 'Lora.woff2'],
    ['a.ttf.ttf', 'a.ttf'],
  ])('file base of %j', (file, want) => {
    expect(fontFileBase(file)).toBe(want);
  });
});

describe('which file serves a name', () => {
  test.each([
    ['Montserrat-Regular', 'Montserrat', 0],
    ['Montserrat-Bold', 'Montserrat', 1],
    ['Montserrat-BoldItalic', 'Montserrat', 2],
    ['Montserrat-SemiBoldCondensedItalic', 'Montserrat', 3],
    ['SourceSans3-It', 'Source Sans 3', 1],
    ['Lato-Hairline', 'Lato', 1],
    // A style word inside the family does not count.
    ['Roboto Light', 'Roboto Light', 0],
    ['Inter', 'Inter', 0],
  ])('rank of %s in %s is %i', (name, family, rank) => {
    expect(faceStyleRank(name, family)).toBe(rank);
  });

  const index = [
    entry('Montserrat', 'Montserrat-Bold'),
    entry('Montserrat', 'Montserrat-Regular'),
    entry('Montserrat', 'Montserrat-SemiBold'),
    entry('Lato', 'Lato-Italic'),
    entry('Lato', 'Lato-Bold'),
  ];
  test.each([
    ['a family goes to its plainest face', 'Montserrat', '/fonts/Montserrat-Regular.ttf'],
    ['a PostScript name exactly', 'Montserrat-Bold', '/fonts/Montserrat-Bold.ttf'],
    ['a styled name through the font key', 'Montserrat SemiBold', '/fonts/Montserrat-SemiBold.ttf'],
    ['a family in other case and spacing', 'mont serrat', '/fonts/Montserrat-Regular.ttf'],
    ['equal ranks: the first face', 'Lato', '/fonts/Lato-Italic.ttf'],
    ['nothing serves an unknown name', 'Ms Madi', null],
    ['nothing serves an empty name', '', null],
  ])('%s', (_, name, want) => {
    expect(fileFor(name, index)).toBe(want);
  });

  test.each([
    ['a regular file under its PostScript name, the asked names and its family', { family: 'Montserrat', postscript: 'Montserrat-Regular' }, ['Montserrat'], ['Montserrat-Regular', 'Montserrat']],
    ['a bold file never under the bare family', { family: 'Montserrat', postscript: 'Montserrat-Bold' }, ['Montserrat Bold'], ['Montserrat-Bold', 'Montserrat Bold']],
    ['unless a text asked for it', { family: 'Lato', postscript: 'Lato-Bold' }, ['Lato'], ['Lato-Bold', 'Lato']],
    ['a substitute also under the missing name', { family: 'Great Vibes', postscript: 'GreatVibes-Regular' }, ['SVN-Athena'], ['GreatVibes-Regular', 'SVN-Athena', 'Great Vibes']],
    ['no PostScript name: the family', { family: 'Foo', postscript: '' }, [], ['Foo']],
  ])('%s', (_, font, asked, want) => {
    expect(namesForLoadedFile(font, asked)).toEqual(want);
  });
});

describe('substitutes', () => {
  test.each([
    ['a known font: its own substitutes, then its category without repeats', 'SVN-Athena', ['Ms Madi', 'Allison', 'Great Vibes', 'Pinyon Script', 'Allura', 'Segoe Script', 'Gabriola', 'Monotype Corsiva', 'Snell Roundhand', 'Apple Chancery']],
    ['never the name itself', 'Great Vibes', ['Pinyon Script', 'Ms Madi', 'Allura', 'Segoe Script', 'Gabriola', 'Monotype Corsiva', 'Snell Roundhand', 'Apple Chancery']],
    ['a guessed category', 'Avenir Next Demo', [...CATEGORY_FALLBACKS.sans]],
    ['no letters: none', '-', []],
  ])('%s', (_, name, want) => {
    expect(substituteCandidates(name)).toEqual(want);
  });

  test.each([
    ['Wedding Script', 'script'],
    ['Druk Wide', 'condensed'],
    ['FZ Song', 'cjkSerif'],
    ['FZ Hei', 'cjkSans'],
    ['Nanum Pen', 'korean'],
    ['Gilroy', 'sans'],
    ['Bodoni Old', 'display'],
    ['Anything', 'serif'],
  ] as const)('%s looks %s', (name, category) => {
    expect(guessCategory(name)).toBe(category);
  });
});

describe('families and styles', () => {
  const index = [entry('Lato', 'Lato-BoldItalic'), entry('Lato', 'Lato-Regular'), entry('Source Sans 3', 'Source Sans 3 Semi Bold'), entry('Montserrat', 'Montserrat-SemiBold')];

  test('the faces of a family, Regular first', () => {
    expect(stylesOfFamily('lato', index)).toEqual([
      { name: 'Lato-Regular', label: 'Regular' },
      { name: 'Lato-BoldItalic', label: 'Bold Italic' },
    ]);
    expect(stylesOfFamily('Nothing', index)).toEqual([]);
  });

  test.each([
    ['Montserrat-SemiBold', 'Montserrat', 'Semi Bold'],
    ['Montserrat', 'Montserrat', 'Regular'],
    ['Source Sans 3 Semi Bold', 'Source Sans 3', 'Semi Bold'],
    ['Lato.Light', 'Lato', 'Light'],
  ])('style of %s in %s is %s', (name, family, label) => {
    expect(styleLabel(name, family)).toBe(label);
  });

  test.each([
    ['Montserrat SemiBold', 'Montserrat'],
    ['lato', 'Lato'],
    ['Unknown Font', 'Unknown Font'],
    ['', ''],
  ])('family of %j is %j', (name, family) => {
    expect(familyOfFont(name, index)).toBe(family);
  });
});
