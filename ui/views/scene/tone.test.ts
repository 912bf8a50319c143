import { describe, expect, it } from 'vitest';
import { toneColor, tonePixels } from './tone';
import type { PixelData } from './filters';

const round = (c: number[]) => c.map((v) => Math.round(v));

describe('element tones', () => {
  it.each([
    ['hue 180 turns red cyan', [255, 0, 0], { hue: 180 }, [0, 255, 255]],
    ['colorize keeps dark pixels dark and light ones light', [0, 0, 0], { colorize: '#ff0000' }, [0, 0, 0]],
    ['colorize of mid grey gives the colour', [128, 128, 128], { colorize: '#3366cc' }, [51, 102, 204]],
    ['colorize of white stays white', [255, 255, 255], { colorize: '#3366cc' }, [255, 255, 255]],
    ['saturation −100 makes grey', [200, 100, 0], { sat: -100 }, [100, 100, 100]],
    ['saturation leaves grey pixels grey', [90, 90, 90], { sat: 80 }, [90, 90, 90]],
    ['lightness 100 gives white', [10, 60, 200], { light: 100 }, [255, 255, 255]],
    ['lightness −50 halves the lightness', [255, 255, 255], { light: -50 }, [128, 128, 128]],
  ])('%s', (_, [r, g, b], tone, want) => {
    const got = round(toneColor(r, g, b, tone));
    got.forEach((v, i) => expect(Math.abs(v - want[i])).toBeLessThanOrEqual(1));
  });

  it('fully transparent pixels stay as they are', () => {
    const img: PixelData = { width: 2, height: 1, data: new Uint8ClampedArray([255, 0, 0, 0, 255, 0, 0, 255]) };
    tonePixels(img, { hue: 180 });
    expect(Array.from(img.data)).toEqual([255, 0, 0, 0, 0, 255, 255, 255]);
  });
});
