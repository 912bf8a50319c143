import { describe, expect, it } from 'vitest';
import { pageBlocks } from './prompts';
import { coverFraction, insetBox, luminance, nudgeClear, parseBox, parseFill, parseSample, parseSpace, readableColor, splitGroups } from './readers';
import { fillSchema, proofSchema, sampleSchema, spaceSchema } from './schemas';
import { textSlot } from './testing';
import type { SampleSpec, TextSlot } from './types';

const TODAY = new Date(2026, 11, 15);

const slot = (key: string, content: string, p: Partial<TextSlot> = {}) => textSlot(content, { key, ...p });

describe('schemas', () => {
  /** The schema keywords used at every level (property names themselves not counted). */
  const keysUsed = (v: unknown, out = new Set<string>()): Set<string> => {
    if (!v || typeof v !== 'object' || Array.isArray(v)) return out;
    for (const [k, x] of Object.entries(v)) {
      out.add(k);
      if (k === 'properties') for (const p of Object.values(x as object)) keysUsed(p, out);
      else keysUsed(x, out);
    }
    return out;
  };

  it('use only type, properties, items, enum and required', () => {
    const used = new Set([fillSchema, spaceSchema, sampleSchema, proofSchema].flatMap((s) => [...keysUsed(s)]));
    expect([...used].sort()).toEqual(['enum', 'items', 'properties', 'required', 'type']);
  });

  it('list every property as required except the optional ones, in order', () => {
    const block = (fillSchema as any).properties.phuong_an.items.properties.khoi.items;
    expect(Object.keys(block.properties)).toEqual(['id', 'noi_dung', 'nghia_vi', 'chu_xen', 'loai_font', 'net']);
    expect(block.required).toEqual(['id', 'noi_dung', 'chu_xen', 'loai_font', 'net']);
    expect((sampleSchema as any).properties.o_anh.items.required).toEqual(['box_2d', 'den_trang', 'mo_ta']);
    expect((spaceSchema as any).properties.vung_cam.items.properties.box_2d).toEqual({ type: 'array', items: { type: 'integer' } });
    expect(proofSchema).toEqual({ type: 'object', properties: { lines: { type: 'array', items: { type: 'string' } }, ok: { type: 'boolean' } }, required: ['lines', 'ok'] });
  });
});

describe('boxes and colours', () => {
  it.each([
    ['a box', [100, 200, 300, 600], { x: 0.2, y: 0.1, w: 0.4, h: 0.2 }],
    ['corners in any order, clamped', [1200, 600, -5, 200], { x: 0.2, y: 0, w: 0.4, h: 1 }],
    ['too thin', [100, 200, 104, 600], null],
    ['three numbers', [1, 2, 3], null],
    ['a text', ['1', 2, 3, 4], null],
    ['not finite', [0, 0, Infinity, 5], null],
  ])('parseBox: %s', (_name, v, want) => {
    const got = parseBox(v);
    if (!want) expect(got).toBeNull();
    else for (const k of ['x', 'y', 'w', 'h'] as const) expect(got![k]).toBeCloseTo(want[k], 12);
  });

  it('insetBox keeps the box inside the margin, shrinking one too large', () => {
    const b = insetBox({ x: 0.9, y: -0.1, w: 0.2, h: 0.1 });
    expect([b.x, b.y, b.w, b.h].map((v) => +v.toFixed(12))).toEqual([0.765, 0.035, 0.2, 0.1]);
    expect(insetBox({ x: 0, y: 0, w: 1, h: 1 }).w).toBeCloseTo(0.93, 12);
  });

  it('coverFraction is the share of the first box covered', () => {
    expect(coverFraction({ x: 0, y: 0, w: 0.2, h: 0.2 }, { x: 0.1, y: 0, w: 1, h: 1 })).toBeCloseTo(0.5, 12);
    expect(coverFraction({ x: 0, y: 0, w: 0.1, h: 0.1 }, { x: 0.5, y: 0.5, w: 0.1, h: 0.1 })).toBe(0);
  });

  it('nudgeClear moves in steps of 0.02: up first, then down, left, right, the diagonals', () => {
    const face = { x: 0.4, y: 0.45, w: 0.2, h: 0.2 };
    const title = { x: 0.4, y: 0.3, w: 0.2, h: 0.16 };
    const moved = nudgeClear(title, [face])!;
    expect(moved.x).toBeCloseTo(0.4, 12);
    expect(moved.y).toBeCloseTo(0.28, 12);
    const below = nudgeClear({ x: 0.4, y: 0.05, w: 0.2, h: 0.9 }, [{ x: 0, y: 0, w: 1, h: 0.035 }]);
    expect(below).toEqual({ x: 0.4, y: 0.05, w: 0.2, h: 0.9 });
    expect(nudgeClear({ x: 0.3, y: 0.3, w: 0.3, h: 0.3 }, [{ x: 0, y: 0, w: 1, h: 1 }])).toBeNull();
  });

  it('readableColor keeps a colour that reads, else dark brown or white', () => {
    expect(readableColor('#ffffff', 1)).toBe('#2a2522');
    expect(readableColor('#2a2522', 0)).toBe('#ffffff');
    expect(readableColor('#000000', 1)).toBe('#000000');
    expect(readableColor('navy', 0.9)).toBe('#2a2522');
    expect(luminance('#ffffff')).toBeCloseTo(1, 12);
    expect(luminance('#000000')).toBe(0);
  });
});

describe('parseFill', () => {
  const slots = [
    slot('t0', 'OUR WEDDING', { upper: true, sizeFrac: 0.08 }),
    slot('t1', '[ 12.05.2024 ]', { sizeFrac: 0.02 }),
    slot('a1', 'Two hearts\none love', { sizeFrac: 0.03 }),
    slot('a2', '@velmar.photo', { sizeFrac: 0.01 }),
    slot('a3', '&', { sizeFrac: 0.02 }),
    slot('a4', 'A long paragraph that wraps on its own', { wrap: true }),
  ];
  const blocks = pageBlocks(slots);
  const answer = {
    phan_tich: ' Khoảng trống bên trái. ',
    concept: 'autumn',
    concept_vi: 'mùa thu',
    tieu_de_goi_y: ['a', ' ', 'b', 'c', 'd', 'e', 'f', 'g'],
    phuong_an: [
      {
        ten: ' ',
        khoi: [
          { id: 'b0', noi_dung: 'by Velmar forever', chu_xen: ['FOREVER', 'nope'], loai_font: 'serif', nghia_vi: ' mãi mãi ' },
          { id: 'b1', noi_dung: '15.06.2020' },
          { id: 'b2', noi_dung: 'Hai trái tim chung một nhịp đập' },
          { id: 'b5', noi_dung: 'A short\\nanswer' },
          { id: 'b0', noi_dung: 'late wins', loai_font: 'script', net: 'bold' },
        ],
      },
    ],
  };

  it('reads each block: kept, cleaned, fitted, warned', () => {
    const r = parseFill(answer, slots, blocks, 'Lotus Studio', '', TODAY);
    expect(r).toMatchObject({ analysis: 'Khoảng trống bên trái.', concept: 'autumn', conceptVi: 'mùa thu', titles: ['a', 'b', 'c', 'd', 'e'] });
    const [o] = r.options;
    expect(o!.name).toBe('Phương án 1');
    expect(o!.blocks.map((b) => [b.key, b.text])).toEqual([
      ['t0', 'LATE WINS'],
      ['t1', '15.12.2026'],
      ['a1', 'Hai trái tim chung\nmột nhịp đập'],
      ['a2', '@lotusstudio'],
      ['a3', '&'],
      ['a4', 'A short answer'],
    ]);
    expect(o!.blocks[0]).toMatchObject({ font: { kind: 'script', weight: 'bold' }, emphasis: [] });
    expect(o!.blocks[1]!.warn).toEqual(['mất [ ]', 'dài lệch 29 %']);
  });

  it('an omitted block keeps its text with a warning; no options without phuong_an', () => {
    const r = parseFill({ phuong_an: [{ ten: 'A', khoi: [] }] }, slots.slice(0, 1), blocks.slice(0, 1), 'x', '', TODAY);
    expect(r.options[0]!.blocks[0]).toEqual({ key: 't0', text: 'OUR WEDDING', emphasis: [], warn: ['AI bỏ trống — giữ chữ cũ'] });
    expect(parseFill(null, slots, blocks, 'x').options).toEqual([]);
  });

  it('three lines for a two-line block become two; the emphasis and the meaning come through cleaned', () => {
    const r = parseFill(
      { phuong_an: [{ khoi: [{ id: 'b2', noi_dung: 'Một\\nhai\\nba', chu_xen: ['HAI'], nghia_vi: ' by Velmar ' }] }] },
      [slots[2]!],
      [blocks[2]!],
      'Lotus Studio',
    );
    expect(r.options[0]!.blocks[0]).toMatchObject({ text: 'Một\nhai ba', emphasis: ['HAI'], vi: 'by Lotus Studio' });
  });
});

describe('parseSpace', () => {
  const face = [400, 400, 700, 600];
  const answer = (khoi: unknown[]) => ({ vung_cam: [{ box_2d: face }, { box_2d: [1, 2] }], phuong_an: [{ ten: 'One', khoi }] });

  it('reads boxes inside the page, moves blocks off faces and earlier blocks, ticks a title and one small block', () => {
    const r = parseSpace(
      answer([
        { vai_tro: 'tieu_de', box_2d: [300, 400, 450, 600], noi_dung: 'Forever\\nus', mau: '#FFFFFF', loai_font: 'script' },
        { vai_tro: 'unknown', box_2d: [0, 0, 100, 300], noi_dung: 'second title' },
        { vai_tro: 'hashtag', box_2d: [850, 50, 900, 400], noi_dung: '#love @other', mau: 'white', chu_xen: ['LOVE'] },
        { vai_tro: 'chu_ky', box_2d: [950, 800, 990, 990], noi_dung: '@x' },
        { vai_tro: 'doan_van', box_2d: [0, 0, 3, 3], noi_dung: 'too small' },
        { vai_tro: 'doan_van', box_2d: [500, 500, 600, 600], noi_dung: '  ' },
      ]),
      'Studio An',
      0.04,
      '',
      TODAY,
    );
    expect(r.forbidden).toHaveLength(1);
    const blocks = r.options[0]!.blocks;
    expect(blocks.map((b) => [b.role, b.text, b.on])).toEqual([
      ['tieu_de', 'Forever\nus', true],
      ['tieu_de', 'second title', false],
      ['hashtag', '#love @studioan', true],
      ['chu_ky', '@StudioAn', false],
    ]);
    expect(blocks[0]!.box.y).toBeLessThan(0.3);
    expect(coverFraction(blocks[0]!.box, r.forbidden[0]!)).toBeLessThanOrEqual(0.04);
    expect(blocks[1]!.box).toEqual({ x: 0.035, y: 0.035, w: 0.3, h: 0.1 });
    expect(blocks[0]).toMatchObject({ color: '#FFFFFF', font: { kind: 'script', weight: 'regular' } });
    expect(blocks[2]).toMatchObject({ color: '#222222', font: { kind: 'serif', weight: 'regular' }, emphasis: ['LOVE'] });
  });

  it('a block covering a face from every place keeps its box, is warned and not ticked; the subtitle is ticked instead of nothing', () => {
    const r = parseSpace(
      { vung_cam: [{ box_2d: [0, 0, 1000, 1000] }], phuong_an: [{ khoi: [{ vai_tro: 'tieu_de', box_2d: [300, 300, 500, 700], noi_dung: 'A' }, { vai_tro: 'tieu_de_phu', box_2d: [10, 10, 50, 50], noi_dung: 'B' }] }] },
      'x',
      0.04,
    );
    const [title, sub] = r.options[0]!.blocks;
    expect(title).toMatchObject({ warn: ['có thể đè người — kiểm lại vị trí'], on: false, box: { x: 0.3, y: 0.3 } });
    expect(sub!.on).toBe(false);
    const free = parseSpace({ phuong_an: [{ khoi: [{ vai_tro: 'tieu_de_phu', box_2d: [100, 100, 200, 400], noi_dung: 'B' }] }] }, 'x');
    expect(free.options[0]!.blocks[0]!.on).toBe(true);
  });

  it.each([
    ['Studio An', '@StudioAn'],
    [' @lotus ', '@lotus'],
    ['', '@VELMAR'],
  ])('a signature for the brand %j reads %s', (brand, want) => {
    const r = parseSpace({ phuong_an: [{ khoi: [{ vai_tro: 'chu_ky', box_2d: [900, 800, 950, 990], noi_dung: 'sig' }] }] }, brand);
    expect(r.options[0]!.blocks[0]!.text).toBe(want);
  });
});

describe('parseSample', () => {
  it('reads backgrounds, photos, texts and decorations with their defaults', () => {
    const spec = parseSample({
      ten_phong_cach: 'Minimal',
      nen: [{ box_2d: [0, 0, 1000, 1000], kieu: 'anh', mau: 'x' }, { box_2d: [0, 0, 0, 0] }],
      o_anh: [{ box_2d: [100, 100, 500, 400], den_trang: true, hinh: 'vom' }, { box_2d: [100, 500, 500, 900], hinh: 'chu_nhat' }],
      chu: [
        { box_2d: [50, 100, 150, 900], noi_dung: 'Our\\nday', vai_tro: 'tieu_de', xoay: 80, canh: 'left', in_hoa: true, mau: ' #AABBCC ', gian_chu: 'wide', dac_biet: ['chu_logo', 'bogus'], chu_xen: ['day', ''], nhom: ' g1 ' },
        { box_2d: [200, 100, 200, 900], noi_dung: 'zero height' },
        { box_2d: [600, 100, 700, 900], noi_dung: 'x', vai_tro: 'bogus', xoay: 'a', canh: 'funnel', gian_chu: 'huge' },
      ],
      trang_tri: [
        { box_2d: [500, 100, 500, 900], kieu: 'duong_ke', mau: '#000000' },
        { box_2d: [10, 10, 60, 60], kieu: 'sao_5_canh', mau: '#FF2020' },
        { box_2d: [10, 10, 60, 60], kieu: 'spaceship' },
      ],
    });
    expect(spec.style).toBe('Minimal');
    expect(spec.bgs).toEqual([{ box: { x: 0, y: 0, w: 1, h: 1 }, photo: true, color: '#ffffff' }]);
    expect(spec.photos.map((p) => [p.bw, p.form])).toEqual([
      [true, 'vom'],
      [false, undefined],
    ]);
    expect(spec.texts.map((t) => t.id)).toEqual(['k0', 'k2']);
    expect(spec.texts[0]).toMatchObject({ text: 'Our\nday', rot: 90, align: 'left', upper: true, color: '#AABBCC', tracking: 0.12, fx: ['chu_logo'], mixWords: ['day'], mixKind: 'script', group: 'g1' });
    expect(spec.texts[1]).toMatchObject({ role: 'nhan_nho', rot: 0, align: 'center', kind: 'serif', weight: 'regular', width: 'normal', tracking: 0, color: '#222222', style: '', group: '' });
    expect(spec.decor).toHaveLength(1);
    expect(spec.decor[0]).toMatchObject({ id: 'd0', kind: 'duong_ke', color: '#000000' });
    expect(spec.decor[0]!.box.h).toBeCloseTo(0.006, 12);
  });

  it('an empty answer is an empty spec', () => {
    expect(parseSample(undefined)).toEqual({ style: '', bgs: [], photos: [], texts: [], decor: [] });
  });
});

describe('splitGroups', () => {
  const spec = (rest: string): SampleSpec =>
    parseSample({
      chu: [
        { box_2d: [0, 0, 200, 200], vai_tro: 'chu_cai', noi_dung: 'C', nhom: 'g' },
        { box_2d: [0, 200, 200, 900], vai_tro: 'tieu_de', noi_dung: rest, nhom: 'g' },
        { box_2d: [500, 0, 600, 900], vai_tro: 'tieu_de', noi_dung: 'alone' },
      ],
    });

  it('puts the first letter in the initial and fits the rest to the template lines', () => {
    expect(splitGroups(spec('hristmas'), { k0: 'TRONG LÀNH', k2: 'x' })).toEqual({ k0: 'T', k1: 'RONG LÀNH', k2: 'x' });
    expect(splitGroups(spec('hrist\nmas'), { k0: 'trong  lành' })).toEqual({ k0: 't', k1: 'rong\nlành' });
  });

  it('cuts a rest without blanks by the template line lengths', () => {
    expect(splitGroups(spec('hris\ntmas'), { k0: 'FOREVER' })).toEqual({ k0: 'F', k1: 'ORE\nVER' });
  });

  it('leaves a word shorter than two letters alone', () => {
    expect(splitGroups(spec('hristmas'), { k0: ' A ' })).toEqual({ k0: ' A ' });
  });
});
