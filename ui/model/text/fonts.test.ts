import { afterEach, describe, expect, test } from 'vitest';
import { familyKey, fontFaceNames, registerFontSignature, resetFontSignatures, signaturePrefix, sourceSignature } from './fonts';
import { cssFont } from './measure';

afterEach(resetFontSignatures);

describe('font signatures', () => {
  test.each([
    // Length in base 36, then the two hashes over the sample and the last 512 characters.
    ['a short source is sampled whole', 'abc', '3.1vh1hh1.kzj2yp'],
    ['a long source is sampled every k-th character', 'x'.repeat(12001) + 'yz', '99f.10uj5qw.ywx538'],
  ])('%s', (_, source, want) => {
    expect(sourceSignature(source)).toBe(want);
  });

  test.each([
    ['  "Lora" ', 'lora'],
    ["'Be Vietnam Pro'", 'be vietnam pro'],
    ['DejaVu Sans', 'dejavu sans'],
  ])('family key of %j is %j', (family, key) => {
    expect(familyKey(family)).toBe(key);
  });

  test('a family keeps its distinct signatures sorted; replacing leaves only the new one', () => {
    const css = cssFont('Lora', 12);
    expect(signaturePrefix(css)).toBe('~');
    const b = registerFontSignature('Lora', 'bbb');
    const a = registerFontSignature('"lora"', 'a');
    registerFontSignature('Lora', 'bbb');
    expect(signaturePrefix(css)).toBe([a, b].sort().join('+'));
    const c = registerFontSignature('LORA', 'ccc', true);
    expect(signaturePrefix(cssFont('Lora', 48, true))).toBe(c);
    expect(signaturePrefix(cssFont('Other', 12))).toBe('~');
  });
});

describe('font face names', () => {
  test.each([
    ['a regular face under both names', { family: 'Lora', postscript: 'Lora-Regular' }, ['Lora', 'Lora-Regular']],
    ['a bold face only under its PostScript name', { family: 'Lora', postscript: 'Lora-Bold' }, ['Lora-Bold']],
    ['style words count only outside the family name', { family: 'Roboto Light', postscript: 'RobotoLight' }, ['Roboto Light', 'RobotoLight']],
    ['a condensed face', { family: 'Roboto', postscript: 'Roboto_Condensed-Regular' }, ['Roboto_Condensed-Regular']],
    ['equal names once', { family: 'Lora', postscript: 'Lora' }, ['Lora']],
    ['no PostScript name', { family: 'Lora', postscript: '' }, ['Lora']],
  ])('%s', (_, font, want) => {
    expect(fontFaceNames(font)).toEqual(want);
  });
});
