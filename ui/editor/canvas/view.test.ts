import { describe, expect, it } from 'vitest';
import {
  actualSizeZoom,
  availableSize,
  bleedLines,
  guideKept,
  holdStep,
  loupeView,
  nextShape,
  nudgeStep,
  roomKeeper,
  rulerNumberStep,
  stageSize,
  stageUnits,
  wheelPage,
  wheelZoom,
  WHEEL_IDLE,
  type HoldState,
} from './view';

describe('stage size and units', () => {
  it('a 25 × 35 cm album in a 1,200 × 800 container fits the height: 704 px high, 1,005.7 px wide', () => {
    const room = availableSize(1200, 800);
    expect(room).toEqual({ w: 1144, h: 704 });
    const s = stageSize(room, 50 / 35, 1);
    expect(s.h).toBe(704);
    expect(s.w).toBeCloseTo(1005.714, 3);
    expect(stageSize(room, 50 / 35, 2).h).toBe(1408);
    expect(stageSize(room, 4, 1)).toEqual({ w: 1144, h: 286 });
  });

  it('tiny containers keep 10 px', () => {
    expect(availableSize(20, 30)).toEqual({ w: 10, h: 10 });
  });

  it('units from the page height; without a size styles take H / 992 per point', () => {
    const u = stageUnits(700, 35);
    expect(u.pxPerCm).toBe(20);
    expect(u.ppi).toBeCloseTo(50.8, 9);
    expect(u.ptPx).toBeCloseTo((20 * 2.54) / 72, 12);
    expect(stageUnits(992, null)).toEqual({ pxPerCm: 0, ppi: 0, ptPx: 1 });
  });

  it('actual size shows 96 px per inch, within 0.25 .. 6', () => {
    expect(actualSizeZoom(35, 704, 1)).toBeCloseTo((35 * 96) / 2.54 / 704, 9);
    expect(actualSizeZoom(35, 1408, 2)).toBeCloseTo((35 * 96) / 2.54 / 704, 9);
    expect(actualSizeZoom(500, 100, 1)).toBe(6);
  });
});

describe('zoom and paging', () => {
  it.each([
    [4, -1, 4],
    [1, 1, 1],
    [2, -1, 2.24],
    [2, 1, 2 / 1.12],
  ])('Ctrl+wheel at %s by %s', (z, d, want) => expect(wheelZoom(z, d)).toBeCloseTo(want, 9));

  it('the wheel pages once per 40 of delta, then rests 250 ms', () => {
    let s = WHEEL_IDLE;
    const steps: number[] = [];
    for (const [d, t] of [
      [15, 0],
      [15, 10],
      [15, 20],
      [100, 100],
      [100, 300],
      [-50, 400],
    ]) {
      const r = wheelPage(s, d, t);
      s = r.state;
      steps.push(r.step);
    }
    expect(steps).toEqual([0, 0, 1, 0, 1, 0]);
    expect(wheelPage(s, -50, 600).step).toBe(-1);
  });

  it('nudges: 1 px or 10 px as fractions of the inner area for frames and of the stage for layers', () => {
    expect(nudgeStep('ArrowRight', false, 1000, 500, 50)).toEqual({ slot: { dx: 1 / 900, dy: 0 }, stage: { dx: 0.001, dy: 0 } });
    expect(nudgeStep('ArrowUp', true, 0, 0, 0)).toEqual({ slot: { dx: 0, dy: -10 / 700 }, stage: { dx: 0, dy: -10 / 700 } });
    expect(nudgeStep('Enter', false, 1, 1, 0)).toBeNull();
  });

  it('Shift+U walks the shapes and wraps', () => {
    const shapes = ['rect', 'rounded', 'sparkle'];
    expect([nextShape('rect', shapes), nextShape('sparkle', shapes), nextShape('odd', shapes)]).toEqual(['rounded', 'rect', 'rect']);
  });
});

describe('loupe, rulers, guides and bleed', () => {
  const win = { w: 1000, h: 800 };
  it('sits above the pointer, below when it would leave the window, inside the window', () => {
    expect(loupeView(500, 500, 200, false, 100, 2, 1, win)).toMatchObject({ cx: 500, cy: 378, k: 2, region: 100 });
    expect(loupeView(500, 100, 200, false, 100, 2, 1, win).cy).toBe(222);
    expect(loupeView(990, 500, 200, true, 100, 2, 1, win)).toMatchObject({ cx: 900, cy: 500 });
    expect(loupeView(0, 0, 200, true, 1, 1, 4, win).k).toBe(0.05);
  });

  it.each([
    [30, 1],
    [26, 1],
    [20, 2],
    [13, 2],
    [12.9, 5],
  ])('ruler numbers at %s px per cm every %s cm', (p, want) => expect(rulerNumberStep(p)).toBe(want));

  it('a guide dragged onto the page edge disappears', () => {
    expect([guideKept(0.998), guideKept(0.004), guideKept(0.5)]).toEqual([false, false, true]);
  });

  it('trim and safe lines only when set; a gutter band on two pages', () => {
    expect(bleedLines(3, 0, 20, 2)).toEqual({ trim: 6, gutter: 24 });
    expect(bleedLines(0, 5, 20, 1)).toEqual({ safe: 10 });
    expect(bleedLines(3, 5, 0, 2)).toEqual({});
  });
});

describe('hold while a layout loads', () => {
  const a = { spreadId: 'sp', layoutId: 'A', spread: 'old' };
  const b = { spreadId: 'sp', layoutId: 'B', spread: 'new' };
  it('keeps the old picture for the same spread until the new layout is ready, at most 2,500 ms', () => {
    let s: HoldState = { shown: null, since: null };
    s = holdStep(s, a, true, 0).state;
    let r = holdStep(s, b, false, 1000);
    expect([r.draw, r.holding, r.faded]).toEqual(['old', true, false]);
    r = holdStep(r.state, b, false, 1200);
    expect([r.draw, r.faded]).toEqual(['old', true]);
    r = holdStep(r.state, b, false, 3600);
    expect([r.draw, r.holding]).toEqual(['new', false]);
    expect(holdStep(holdStep({ shown: null, since: null }, a, true, 0).state, b, true, 5).draw).toBe('new');
  });

  it('another spread is shown at once', () => {
    const s = holdStep({ shown: null, since: null }, a, true, 0).state;
    expect(holdStep(s, { spreadId: 'sp2', layoutId: 'B', spread: 'other' }, false, 10).draw).toBe('other');
  });
});

describe('the room kept while a layer is dragged', () => {
  const A = { w: 800, h: 500 };
  const B = { w: 782, h: 482 };
  const C = { w: 700, h: 480 };
  // Each step: a room offered or a release, whether a drag runs then, and the rooms taken so far.
  const cases: [string, Array<['offer', { w: number; h: number }, boolean] | ['release', boolean]>, Array<{ w: number; h: number }>][] = [
    ['the first room is taken even during a drag', [['offer', A, true]], [A]],
    ['rooms are taken at once when nothing is dragged', [['offer', A, false], ['offer', B, false]], [A, B]],
    ['a room offered during a drag waits for the release after it', [['offer', A, false], ['offer', B, true], ['release', false]], [A, B]],
    ['a release while the drag still runs takes nothing', [['offer', A, false], ['offer', B, true], ['release', true]], [A]],
    ['only the last room offered during the drag is taken, once', [['offer', A, false], ['offer', B, true], ['offer', C, true], ['release', false], ['release', false]], [A, C]],
    ['a release with nothing waiting takes nothing', [['offer', A, false], ['release', false]], [A]],
  ];
  it.each(cases)('%s', (_name, steps, taken) => {
    let dragging = false;
    const got: Array<{ w: number; h: number }> = [];
    const k = roomKeeper(() => dragging, (r) => got.push(r));
    for (const s of steps) {
      if (s[0] === 'offer') {
        dragging = s[2];
        k.offer(s[1]);
      } else {
        dragging = s[1];
        k.release();
      }
    }
    expect(got).toEqual(taken);
  });
});
