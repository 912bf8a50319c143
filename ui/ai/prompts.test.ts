import { describe, expect, it } from 'vitest';
import { fillPrompt, guessRole, keepsTemplateText, letteringPrompt, pageBlocks, proofPrompt, sampleBlocks, spacePrompt } from './prompts';
import { sampleText, textSlot } from './testing';

const TODAY = new Date(2026, 11, 15);

const slot = textSlot;

describe('guessRole', () => {
  it.each([
    ['a handle', slot('@lotus.studio'), 'chu_ky'],
    ['two handles', slot('@a @b'), 'chu_ky'],
    ['hashtags', slot('#love #forever #us'), 'hashtag'],
    ['a date with points', slot('12.05.2024'), 'ngay_thang'],
    ['tháng in capitals with a month and a year', slot('THÁNG 5 2024'), 'ngay_thang'],
    ['a month name', slot('June the 5th'), 'ngay_thang'],
    ['a year as a word', slot('Since 2019'), 'ngay_thang'],
    ['a title turned by 90 degrees', slot('Our Story', { rotDeg: 90 }), 'nhan_doc'],
    ['turned by -90 degrees', slot('Our Story', { rotDeg: -90 }), 'nhan_doc'],
    ['a wrapping text', slot('Short', { wrap: true }), 'doan_van'],
    ['a header bar at the top', slot('WEDDING | PHOTO | BOOK', { cy: 0.05 }), 'thanh_dau_trang'],
    ['a bar in the middle is no header', slot('WEDDING | PHOTO | BOOK', { sizeFrac: 0.01 }), 'nhan_nho'],
    ['a quotation', slot('“Love is patient”'), 'cau_trich'],
    ['the largest text', slot('Forever', { sizeFrac: 0.09 }), 'tieu_de'],
    ['half the largest', slot('Anna & Minh', { sizeFrac: 0.05 }), 'tieu_de_phu'],
    ['a small text', slot('with love', { sizeFrac: 0.02 }), 'nhan_nho'],
  ])('%s', (_name, s, want) => {
    expect(guessRole(s, 0.1)).toBe(want);
  });
});

describe('blocks', () => {
  it('describe each slot with counts in code points, line breaks counted as blanks', () => {
    const [b] = pageBlocks([slot('Tình yêu\nmãi mãi', { upper: false, mixed: true, sizeFrac: 0.05 })]);
    expect(b).toEqual({
      id: 'b0',
      vai_tro: 'tieu_de',
      mau_goc: 'Tình yêu\nmãi mãi',
      so_dong: 2,
      ky_tu_moi_dong: [8, 7],
      tong_ky_tu: 16,
      in_hoa: false,
      tu_xuong_dong: false,
      ngon_ngu: 'vi',
      co_chu_xen: true,
    });
    expect(Object.keys(b!)).toEqual(['id', 'vai_tro', 'mau_goc', 'so_dong', 'ky_tu_moi_dong', 'tong_ky_tu', 'in_hoa', 'tu_xuong_dong', 'ngon_ngu', 'co_chu_xen']);
  });

  it('a sample group owning an initial letter gives its blocks the group', () => {
    const t = (id: string, role: string, text: string, group = '') => sampleText(id, { box: { x: 0, y: 0, w: 0.1, h: 0.1 }, role, text, group });
    const blocks = sampleBlocks({ style: '', bgs: [], photos: [], decor: [], texts: [t('k0', 'chu_cai', 'C', 'g1'), t('k1', 'tieu_de', 'hristmas', 'g1'), t('k2', 'tieu_de', 'Noel', 'g2')] });
    expect(blocks.map((b) => b.nhom)).toEqual(['g1', 'g1', undefined]);
  });

  it.each([
    ['a signature', 'chu_ky', '@me', true],
    ['an ampersand', 'nhan_nho', '&', true],
    ['a connector word', 'nhan_nho', 'Và', true],
    ['a short word', 'nhan_nho', 'Yes', false],
    ['an initial letter', 'chu_cai', 'C', false],
    ['a number', 'nhan_nho', '01', true],
  ])('keepsTemplateText: %s', (_name, role, text, want) => {
    const [b] = pageBlocks([slot(text)]);
    expect(keepsTemplateText({ ...b!, vai_tro: role })).toBe(want);
  });
});

describe('rewrite prompt', () => {
  const opts = { photos: 3, lang: 'vi', variants: 3, brand: 'Lotus Studio', today: TODAY };

  it('a page of only a signature and an ampersand sends an empty block list', () => {
    const text = fillPrompt(pageBlocks([slot('@lotus'), slot('&', { key: 't1' })]), opts);
    expect(text.endsWith('\nBlocks: []')).toBe(true);
  });

  it('carries the concept, the dates with the customer’s words, the studio name and its handle', () => {
    const text = fillPrompt(pageBlocks([slot('Forever')]), { ...opts, concept: ' Đà Lạt mùa thu ', own: 'Anna 10.10.2020' });
    expect(text.split('\n')[0]).toMatch(/^You are a seasoned Art Director/);
    expect(text).toContain(' The customer describes the concept as: "Đà Lạt mùa thu" — follow it.');
    expect(text).toContain('DATES: today is 2026-12-15.');
    expect(text).toContain('Never write a year before 2026.');
    expect(text).toContain(`Only dates inside the customer's own words stay exactly as typed: """Đà Lạt mùa thu\nAnna 10.10.2020""".`);
    expect(text).toContain('STUDIO NAME: the studio making this album is "Lotus Studio" (handle @LotusStudio)');
    expect(text).toContain('Do NOT write the studio signature (Lotus Studio)');
    expect(text).toContain('Give 3 CLEARLY DIFFERENT concepts');
    expect(text).toContain('natural, poetic VIETNAMESE with correct diacritics');
    expect(text).not.toContain('nghia_vi =');
  });

  it('a blank concept and brand leave their sections out; the signature rule names @VELMAR', () => {
    const text = fillPrompt(pageBlocks([slot('Forever')]), { ...opts, brand: ' ', concept: '  ' });
    expect(text).not.toContain('The customer describes the concept');
    expect(text).not.toContain('STUDIO NAME');
    expect(text).toContain('A date the customer typed stays exactly as typed.');
    expect(text).toContain('Do NOT write the studio signature (@VELMAR)');
  });

  it('in English the alternative-titles line is followed by the note asking for meanings', () => {
    const text = fillPrompt(pageBlocks([slot('Forever')]), { ...opts, lang: 'en' });
    expect(text).toContain('in the same language as the main title.\nnoi_dung stays in ENGLISH.');
    expect(text).toContain('natural, elegant ENGLISH');
  });

  it('a sample wording carries the customer content (first 600 characters) and the template paragraph', () => {
    const text = fillPrompt([], { ...opts, fromTemplate: true, content: ` ${'x'.repeat(700)} ` });
    expect(text).toContain(`CUSTOMER CONTENT — the customer typed: """${'x'.repeat(600)}""".`);
    expect(text).toContain('The LAST image is a design TEMPLATE made by another studio');
  });
});

describe('text-ideas prompt', () => {
  it('names the month and year, the signature, the page texts; English adds the note', () => {
    const text = spacePrompt({ photos: 2, lang: 'en', variants: 3, brand: '', existing: ['Forever'], today: TODAY });
    expect(text).toContain('The first 2 photos are one wedding / couple shoot.');
    expect(text).toContain('"WEDDING PHOTOGRAPHY · DECEMBER 2026"');
    expect(text).toContain('noi_dung exactly "@VELMAR"');
    expect(text).toContain('Also give 5 alternative main titles (tieu_de_goi_y).\nnoi_dung stays in ENGLISH.');
    expect(text.endsWith('Text already on the page (do not repeat it, do not cover it): ["Forever"]')).toBe(true);
  });

  it('without page texts ends with the titles line', () => {
    expect(spacePrompt({ photos: 1, lang: 'vi', variants: 2, brand: '@me', today: TODAY }).endsWith('Also give 5 alternative main titles (tieu_de_goi_y).')).toBe(true);
  });
});

describe('lettering prompts', () => {
  it('draws the lines in order, the first marked main; a second attempt adds the warning', () => {
    const first = letteringPrompt(['Tình yêu', 'mãi mãi'], true, '', 1);
    expect(first).toContain('IMAGE 1 is an empty pure black (#000000) canvas');
    expect(first).toContain('Style of IMAGE 2 in words: the same lettering style as IMAGE 2');
    expect(first).toContain('Write exactly this text, 2 line(s), in this order:\nLine 1 (main): "Tình yêu"\nLine 2: "mãi mãi"');
    expect(first).not.toContain('previous attempt');
    expect(letteringPrompt(['A'], false, 'bold script', 2)).toMatch(/pure white[\s\S]*bold script[\s\S]*The previous attempt misspelled/);
  });

  it('proofreading lists the expected lines at its end', () => {
    expect(proofPrompt(['A', 'B']).endsWith('\nEXPECTED:\nA\nB')).toBe(true);
  });
});
