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

describe('HSV state', () => {
  it('keeps the hue when the value goes to 0 and back', () => {
    const h = hexToHsv('#3366cc');
    const dark = { ...h, v: 0 };
    expect(hsvToHex(dark)).toBe('#000000');
    expect(hsvToHex({ ...dark, v: h.v })).toBe('#3366cc');
  });
});

describe('swatches', () => {
  it('keeps one white for a white and a #fefefe text colour (closer than 18)', () => expect(swatchColours(['#ffffff', '#FEFEFE'], ['#000000'])).toEqual(['#ffffff', '#000000']));
  it('a page of one colour gives one palette colour', () => expect(pagePalette(new Uint8ClampedArray(Array(50).fill([10, 200, 30, 255]).flat()))).toEqual(['#0ac81e']));
});

describe('placement', () => {
  it('a popover opened at the right edge of a 1000 px window sits at left 748', () => expect(popoverPlace({ x: 990, y: 20 }, 1000, 800)).toEqual({ left: 748, top: 20 }));
  it('is kept 8 px inside the top and bottom', () => expect(popoverPlace({ x: 0, y: 790 }, 1000, 800)).toEqual({ left: 8, top: 474 }));
  it('opens below the button, or above it when it would pass the window', () => {
    expect(swatchAnchor({ left: 40, top: 100, bottom: 120 }, 800)).toEqual({ x: 40, y: 126 });
    expect(swatchAnchor({ left: 40, top: 600, bottom: 620 }, 800)).toEqual({ x: 40, y: 276 });
  });
});
