import { describe, expect, it } from 'vitest';
import { hexToHsv, hsvToHex, pagePalette, parseHex, popoverPlace, swatchAnchor, swatchColours } from './colour';

describe('hex field', () => {
  it.each([
    ['A1B2C3', '#a1b2c3'],
    ['#A1B2C3', '#a1b2c3'],
    ['  a1b2c3 ', '#a1b2c3'],
    ['A1B2C', null],
    ['#a1b2c3d', null],
    ['zzzzzz', null],
  ])('%s → %s', (text, want) => expect(parseHex(text)).toBe(want));
});

describe('HSV', () => {
  it.each(['#000000', '#ffffff', '#ff0000', '#00ff00', '#0000ff', '#a1b2c3', '#123456', '#fe7f01'])('%s survives the round trip', (hex) => {
    expect(hsvToHex(hexToHsv(hex))).toBe(hex);
  });

  it('counts an unparsable colour as white', () => expect(hsvToHex(hexToHsv('nope'))).toBe('#ffffff'));

  it('keeps the hue when the value goes to 0 and back', () => {
    const h = { ...hexToHsv('#3366cc') };
    const dark = { ...h, v: 0 };
    expect(hsvToHex(dark)).toBe('#000000');
    expect(hsvToHex({ ...dark, v: h.v })).toBe('#3366cc');
  });
});

describe('swatches', () => {
  it('keeps one white for white and #fefefe (closer than 18)', () => expect(swatchColours(['#ffffff', '#FEFEFE', '#000000'])).toEqual(['#ffffff', '#000000']));
  it('drops invalid colours and stops at 14', () => {
    const hx = (n: number) => n.toString(16).padStart(2, '0');
    const many = Array.from({ length: 25 }, (_, i) => `#${hx((i % 5) * 60)}${hx(Math.floor(i / 5) * 60)}00`);
    expect(swatchColours(['red', '', ...many])).toHaveLength(14);
  });
});

describe('page palette', () => {
  const page = (px: number[][]) => new Uint8ClampedArray(px.flat());
  it('gives one colour for a page of one colour', () => expect(pagePalette(page(Array(50).fill([10, 200, 30, 255])))).toEqual(['#0ac81e']));
  it('skips transparent pixels and orders by share', () => {
    const px = [...Array(5).fill([0, 0, 255, 255]), ...Array(9).fill([255, 0, 0, 255]), ...Array(20).fill([0, 255, 0, 10])];
    expect(pagePalette(page(px))).toEqual(['#ff0000', '#0000ff']);
  });
  it('merges groups closer than 48', () => expect(pagePalette(page([...Array(4).fill([100, 100, 100, 255]), [120, 100, 100, 255]]))).toEqual(['#646464']));
});

describe('placement', () => {
  it('a popover opened at the right edge of a 1000 px window sits at left 748', () => expect(popoverPlace({ x: 990, y: 20 }, 1000, 800)).toEqual({ left: 748, top: 20 }));
  it('is kept 8 px inside the top and bottom', () => expect(popoverPlace({ x: 0, y: 790 }, 1000, 800)).toEqual({ left: 8, top: 474 }));
  it('opens below the button, or above it when it would pass the window', () => {
    expect(swatchAnchor({ left: 40, top: 100, bottom: 120 }, 800)).toEqual({ x: 40, y: 126 });
    expect(swatchAnchor({ left: 40, top: 600, bottom: 620 }, 800)).toEqual({ x: 40, y: 276 });
  });
});
