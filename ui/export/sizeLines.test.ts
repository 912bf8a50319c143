import { describe, expect, it } from 'vitest';
import type { Spread } from '../model/document/types';
import { selectionOf, sizeSummary } from './sizeLines';

const spread = (id: string, over: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], pages: 2, ...over }) as unknown as Spread;
const album = [spread('cover', { isCover: true }), spread('a'), spread('b'), spread('c')];

describe('selection', () => {
  it.each([
    ['all with the cover', [1, 2, 3], true, ['Bia', '01', '02', '03']],
    ['a range without the cover', [2, 3], false, ['02', '03']],
    ['an invalid range', null, true, null],
  ])('%s', (_name, numbers, includeCover, want) => {
    expect(selectionOf({ spreads: album, numbers, includeCover })?.map((s) => s.name) ?? null).toEqual(want);
  });
});

describe('size lines and the largest file', () => {
  const one = selectionOf({ spreads: album, numbers: [1], includeCover: false })!;
  it.each([
    ['30 × 30 at 600 DPI: about 100 MP', '30x30', 600, 'ok', '60,0 × 30,0 cm · 14.173 × 7.087 px · 600 DPI'],
    ['30 × 30 at 800 DPI: slow', '30x30', 800, 'warn', '60,0 × 30,0 cm · 18.898 × 9.449 px · 800 DPI'],
    ['30 × 45 at 800 DPI: too large', '30x45', 800, 'block', '60,0 × 45,0 cm · 18.898 × 14.173 px · 800 DPI'],
  ])('%s', (_name, size, dpi, verdict, text) => {
    const got = sizeSummary({ selection: one, size, dpi, bleedMm: 0, splitPages: false })!;
    expect([got.verdict, got.lines]).toEqual([verdict, [{ label: 'Tờ', text }]]);
  });

  it('shows bleed and split pages, each distinct label and text once, in first-seen order', () => {
    const all = selectionOf({ spreads: album, numbers: [1, 2, 3], includeCover: true })!;
    const got = sizeSummary({ selection: all, size: '30x30', dpi: 300, bleedMm: 3, splitPages: true })!;
    const text = '30,0 × 30,0 cm + 3 mm chừa xén = 30,3 × 30,6 cm · 3.578 × 3.613 px · 300 DPI';
    expect(got.lines).toEqual([
      { label: 'Bìa', text },
      { label: 'Trang', text },
    ]);
  });
});
