import { describe, expect, test } from 'vitest';
import { arcWarpPaths, isWarpActive } from './arcWarp';
import { notifyFontsChanged } from './canvasMetrics';
import { bakedTextFit, bakedTextOffset, layoutTextLineHeight, templateTextSize, textBoxGeometry } from './layoutFit';
import { cssFont } from './measure';
import { fixedWidthMeasurer } from './testing';

const m = fixedWidthMeasurer();
const W = 2000;
const H = 1000;
const text = (patch: Record<string, unknown> = {}) => ({ x: 0.1, y: 0.2, w: 0.2, h: 0.1, content: 'abcd', font: 'Lora', ...patch });

describe('layout-text size', () => {
  test('outside baked mode a plain one-line text takes the size whose advance fills its box', () => {
    const s = templateTextSize(text(), 'Lora', W, H, undefined, 0, false, m);
    expect(m.width('abcd', cssFont('Lora', s), 0)).toBeCloseTo(0.2 * W, 9);
  });

  test.each([
    ['in baked mode the layout size', text({ fontSizeFrac: 0.05 }), true, 50],
    ['with tracking the layout size', text({ fontSizeFrac: 0.05, tracking: 0.1 }), false, 50],
    ['without a layout size two lines share the box height', text({ content: 'ab\ncd' }), true, 43],
  ])('%s', (_, t, baked, want) => {
    const tracking = (t as { tracking?: number }).tracking ?? 0;
    expect(templateTextSize(t, 'Lora', W, H, undefined, tracking, baked, m)).toBeCloseTo(want, 9);
  });
});

describe('fitting to the baked picture', () => {
  const img = { x: 0.1, y: 0.2, w: 0.1, h: 0.05 };
  const t = text({ fontSizeFrac: 0.05, img });

  test('an unchanged or only moved text is fitted to the picture width', () => {
    // The ink of "abcd" at 100 px is 200 px; the picture is 200 px wide.
    expect(bakedTextFit(t, undefined, 'abcd', 'Lora', W, H, undefined, 0, true, null, m)).toEqual({ plainFs: 50, baseFs: 100, runsFit: 0 });
    expect(bakedTextFit(t, { dx: 0.1, color: '#fff', scaleX: 1.5 }, 'abcd', 'Lora', W, H, undefined, 0, true, null, m).baseFs).toBe(100);
  });

  test.each([
    ['content changed', { content: 'other' }, true],
    ['deleted', { deleted: true }, true],
    ['not in baked mode', undefined, false],
    ['a new font', { font: 'Arial' }, true],
  ])('%s: not fitted, baseFs is plainFs', (_, edit, baked) => {
    const r = bakedTextFit(t, edit, (edit as { content?: string })?.content ?? 'abcd', 'Lora', W, H, undefined, 0, baked, null, m);
    expect(r.baseFs).toBe(r.plainFs);
  });

  test('a rich text scales its runs', () => {
    const rich = text({ fontSizeFrac: 0.05, img, runs: [{ text: 'ab' }, { text: 'cd', bold: true }] });
    // At 50 px the ink is 100 px wide; the picture wants 200.
    expect(bakedTextFit(rich, undefined, 'abcd', 'Lora', W, H, undefined, 0, true, null, m)).toEqual({ plainFs: 50, baseFs: 100, runsFit: 2 });
  });

  test('a rotated fit of exactly 4 counts as none', () => {
    const rot = text({ fontSizeFrac: 0.05, rotDeg: 30, rotBox: { cx: 0.2, cy: 0.25, w: 0.2, h: 0.05 }, img });
    // Ink at 50 px: 100 px; rotated box 400 px wide: factor 4.
    expect(bakedTextFit(rot, undefined, 'abcd', 'Lora', W, H, undefined, 0, true, null, m).baseFs).toBe(50);
    const near = { ...rot, rotBox: { cx: 0.2, cy: 0.25, w: 0.15, h: 0.05 } };
    expect(bakedTextFit(near, undefined, 'abcd', 'Lora', W, H, undefined, 0, true, null, m).baseFs).toBeCloseTo(150, 9);
  });

  test('a measured baked box serves when the text has no image box of its own', () => {
    const r = bakedTextFit(text({ fontSizeFrac: 0.05 }), undefined, 'abcd', 'Lora', W, H, undefined, 0, true, { x: 0, y: 0, w: 0.025, h: 0.05 }, m);
    expect(r).toEqual({ plainFs: 50, baseFs: 25, runsFit: 0 });
  });
});

describe('layout-text line height', () => {
  test('the edit wins; a multi-line text with a picture is fitted to its height; others keep the layout value', () => {
    const two = text({ content: 'ab\ncd', img: { x: 0.1, y: 0.2, w: 0.1, h: 0.039 }, lineHeight: 1.3 });
    expect(layoutTextLineHeight(two, { lineHeight: 2 }, 10, 0, undefined, W, H, 1, m)).toBe(2);
    expect(layoutTextLineHeight(two, undefined, 10, 0, undefined, W, H, 1, m)).toBeCloseTo(3, 9);
    expect(layoutTextLineHeight({ ...two, rotDeg: 20 }, undefined, 10, 0, undefined, W, H, 1, m)).toBe(1.3);
    expect(layoutTextLineHeight(text(), undefined, 10, 0, undefined, W, H, 1, m)).toBe(1.12);
  });
});

describe('offsets over the picture', () => {
  const loaded = () => true;
  const base = { font: 'Lora', size: 10, ls: 0, lineHeight: 1.2, W, H, fontLoaded: loaded, measurer: m };

  test.each([
    // Box at (200, 200) 400 wide; ink of "abcd" 20 wide, from 2 to 11 below the box top.
    ['left edges meet', 'left', { dx: 300 - 200, dy: 210 - 206.5 }],
    ['right edges meet', 'right', { dx: 500 - 600, dy: 3.5 }],
    ['centres meet', 'center', { dx: 400 - 400, dy: 3.5 }],
  ])('%s', (_, align, want) => {
    const t = text({ w: 0.2, img: { x: 0.15, y: 0.2, w: 0.1, h: 0.02 } });
    const r = bakedTextOffset(t, { ...base, align });
    expect(r.dx).toBeCloseTo(want.dx, 9);
    expect(r.dy).toBeCloseTo(want.dy, 9);
  });

  test('a wrapped text only moves vertically, to the picture top', () => {
    const t = text({ wrap: true, img: { x: 0.5, y: 0.21, w: 0.1, h: 0.02 } });
    const r = bakedTextOffset(t, { ...base, align: 'left' });
    expect(r.dx).toBe(0);
    expect(r.dy).toBeCloseTo(10 - 2, 9);
  });

  test('an offset larger than 1.5 times the largest of box and size is dropped', () => {
    const far = text({ w: 0.02, h: 0.01, img: { x: 0.9, y: 0.2, w: 0.01, h: 0.01 } });
    expect(bakedTextOffset(far, { ...base, align: 'left' })).toEqual({ dx: 0, dy: 0 });
  });

  test('no offset without a picture, for a blank text or while the font is not loaded (and that is not remembered)', () => {
    const t = text({ img: { x: 0.15, y: 0.2, w: 0.1, h: 0.02 } });
    expect(bakedTextOffset(text(), { ...base, align: 'left' })).toEqual({ dx: 0, dy: 0 });
    expect(bakedTextOffset({ ...t, content: '  ' }, { ...base, align: 'left' })).toEqual({ dx: 0, dy: 0 });
    expect(bakedTextOffset(t, { ...base, align: 'left', fontLoaded: () => false })).toEqual({ dx: 0, dy: 0 });
    expect(bakedTextOffset(t, { ...base, align: 'left' }).dx).toBeCloseTo(100, 9);
  });

  test('offsets are remembered until the fonts change', () => {
    const counting = fixedWidthMeasurer();
    const t = text({ img: { x: 0.15, y: 0.2, w: 0.1, h: 0.02 } });
    const opts = { ...base, align: 'left', measurer: counting };
    bakedTextOffset(t, opts);
    const after = counting.calls.ink;
    bakedTextOffset(t, opts);
    expect(counting.calls.ink).toBe(after);
    notifyFontsChanged();
    bakedTextOffset(t, opts);
    expect(counting.calls.ink).toBeGreaterThan(after);
  });
});

describe('text box geometry', () => {
  test.each([
    ['one tight line is centred inside its slack', 100, 200, 'left', 1, false, { tight: true, width: 102.4, innerAlign: 'center', nodeDX: -1.2, offsetX: 0 }],
    ['one tight line, centred', 100, 200, 'center', 1, false, { tight: true, width: 102.4, innerAlign: 'center', nodeDX: 48.8, offsetX: 0 }],
    ['tight lines aligned right', 100, 200, 'right', 2, false, { tight: true, width: 102.4, innerAlign: 'right', nodeDX: 97.6, offsetX: 0 }],
    ['a wrapped box keeps its width', 100, 200, 'right', 2, true, { tight: false, width: 200, innerAlign: 'right', nodeDX: 0, offsetX: 0 }],
    ['without a natural width the box grows around the text', 0, 10, 'center', 1, false, { tight: false, width: 20, innerAlign: 'center', nodeDX: 0, offsetX: 5 }],
  ])('%s', (_, natW, w, align, lines, wrap, want) => {
    const g = textBoxGeometry(natW, w, 20, align, lines, wrap);
    expect({ ...g, width: +g.width.toFixed(9), nodeDX: +g.nodeDX.toFixed(9) }).toEqual(want);
  });
});

describe('arc warp', () => {
  test.each([
    [{ style: 'arc', bend: 0.5 }, false],
    [{ style: 'arc', bend: -1 }, true],
    [{ style: 'wave', bend: 50 }, false],
    [null, false],
  ])('%j active: %s', (w, want) => {
    expect(isWarpActive(w)).toBe(want);
  });

  test('a line as long as half the circle bulging up', () => {
    // bend 100: radius = width / π = 100; the path runs 0.6 × size further.
    const r = arcWarpPaths([100 * Math.PI], 0, 10, 12, 100);
    expect(r.lines).toEqual([{ path: 'M 57.12 111.5 A 100 100 0 1 1 257.03 111.5', length: 100 * Math.PI + 6 }]);
    expect([+r.centerX.toFixed(2), +r.width.toFixed(2), +r.height.toFixed(2)]).toEqual([157.08, 314.16, 111.5]);
  });

  test('bending down sweeps the other way and stacks lines outwards', () => {
    const r = arcWarpPaths([100 * Math.PI, 100], 400, 10, 12, -100);
    expect(r.lines[0].path).toMatch(/^M [\d.]+ [\d.]+ A 100 100 0 1 0 /);
    expect(r.lines[1].path).toContain('A 112 112 0 0 0');
    expect(r.centerX).toBe(200);
    expect(r.width).toBe(400);
  });

  test('inner lines of an upward arc keep at least half the size as radius', () => {
    const r = arcWarpPaths([10, 10, 10], 0, 20, 100, 100);
    expect(r.lines[2].path).toContain('A 10 10 ');
  });
});
