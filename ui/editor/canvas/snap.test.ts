import { afterEach, describe, expect, it } from 'vitest';
import { gapBadges, installSnapToggle, setSnapOff, snapDrawnFrame, snapMove, snapOff, snapResize, type SnapField } from './snap';

// A 1000 × 500 stage; one still frame s1 at x 600..800, y 100..300; a text a1 at 100..200 × 380..420.
const field = (over: Partial<SnapField> = {}): SnapField => ({
  W: 1000,
  H: 500,
  guides: { v: [], h: [] },
  layers: [
    { key: 's0', bounds: { x: 0, y: 0, w: 10, h: 10 }, frame: true },
    { key: 's1', bounds: { x: 600, y: 100, w: 200, h: 200 }, frame: true },
    { key: 'aT', bounds: { x: 100, y: 380, w: 100, h: 40 }, frame: false },
  ],
  halfBorder: 0,
  gap: 20,
  ...over,
});

describe('snapMove', () => {
  it.each([
    // [what, box, keys, want x, want y, line kind]
    ['a frame 8 px short of the gap line before s1 snaps (gap lines reach 10 px)', { x: 472, y: 140, w: 100, h: 100 }, ['s0'], 480, 140, 'lo'],
    ['a text 8 px from the same place snaps to nothing (not a frame: no gap lines)', { x: 472, y: 140, w: 100, h: 100 }, ['aT'], 472, 140, null],
    ['a page line 8 px away does not snap', { x: 258, y: 140, w: 100, h: 100 }, ['s0'], 258, 140, null],
    ['a page line 6 px away snaps (inclusive)', { x: 256, y: 140, w: 100, h: 100 }, ['s0'], 250, 140, 'page'],
    ['the gap line after s1 takes the near edge', { x: 827, y: 140, w: 50, h: 50 }, ['s0'], 820, 140, 'hi'],
    ['a "lo" gap line never takes the near edge', { x: 575, y: 140, w: 100, h: 100 }, ['s0'], 575, 140, null],
  ] as const)('%s', (_w, box, keys, x, y, kind) => {
    const r = snapMove(field(), box, keys, false);
    expect([r.x, r.y]).toEqual([x, y]);
    const k = r.v ? (r.v.page ? 'page' : (r.v.side ?? 'layer')) : null;
    expect(k).toBe(kind);
  });

  it('lets a gap line 2 px away win over a centre line 2 px away (score −1 against 2)', () => {
    // s1 centre line x = 700; gap line "hi" at 820. Box left at 818 (gap −2), centre 2 px from a layer centre at 868.
    const f = field({ layers: [...field().layers, { key: 'e1', bounds: { x: 840, y: 400, w: 60, h: 20 }, frame: false }] });
    const r = snapMove(f, { x: 818, y: 140, w: 100, h: 50 }, ['s0'], false);
    expect(r.x).toBe(820);
    expect(r.v?.side).toBe('hi');
  });

  it('snaps to the user guides and to layer edges, one line per axis', () => {
    const f = field({ guides: { v: [0.333], h: [] } });
    const r = snapMove(f, { x: 330, y: 383, w: 40, h: 40 }, ['e9'], false);
    expect(r.x).toBeCloseTo(333);
    expect(r.y).toBe(380);
    expect(r.h).toEqual({ p: 380 });
  });

  it('keeps the box, with no lines, while snapping is off', () => {
    expect(snapMove(field(), { x: 256, y: 1, w: 10, h: 10 }, ['s0'], true)).toEqual({ x: 256, y: 1, v: null, h: null });
  });

  it('measures a moving frame inside half the border', () => {
    const r = snapMove(field({ halfBorder: 4 }), { x: 252, y: 140, w: 100, h: 100 }, ['s0'], false);
    expect(r.x).toBe(246);
  });
});

describe('snapResize', () => {
  it.each([
    ['a far edge snaps to a page line and sets the width', { x: 100, y: 100, w: 146, h: 100 }, { x: 100, y: 100, w: 150, h: 100 }],
    ['a near edge snaps and keeps the far edge', { x: 254, y: 140, w: 100, h: 100 }, { x: 250, y: 140, w: 104, h: 100 }],
    ['a far edge takes the "lo" gap line before s1 from 8 px', { x: 300, y: 140, w: 272, h: 60 }, { x: 300, y: 140, w: 280, h: 60 }],
    ['a frame resized to 10 px wide stops at 24 px', { x: 300, y: 140, w: 10, h: 60 }, { x: 300, y: 140, w: 24, h: 60 }],
  ] as const)('%s', (_w, box, want) => {
    expect(snapResize(field(), box, 's0', false).box).toEqual(want);
  });

  it('reports the lines it matched on each axis', () => {
    const r = snapResize(field(), { x: 254, y: 97, w: 100, h: 100 }, 's0', false);
    expect(r.v).toEqual([{ p: 250, page: true }]);
    expect(r.h.map((l) => l.p)).toEqual([100, 200]);
  });
});

describe('snapDrawnFrame', () => {
  it.each([
    ['the near edge snaps under 7 px, then the far edge sets the width', { x: 495, y: 200, w: 252, h: 50 }, { x: 500, y: 200, w: 250, h: 50 }],
    ['a near edge 7 px off stays; the far edge snaps and the box follows it', { x: 257, y: 200, w: 99, h: 50 }, { x: 255, y: 200, w: 99, h: 50 }],
    ['a width of 24 px or less is not taken from the far edge', { x: 490, y: 200, w: 15, h: 50 }, { x: 485, y: 200, w: 15, h: 50 }],
  ] as const)('%s', (_w, box, want) => {
    const f = field({ layers: [], gap: 0, guides: { v: [0.354], h: [] } });
    expect(snapDrawnFrame(f, box)).toEqual(want);
  });

  it('applies even while Alt is held', () => {
    setSnapOff(true);
    const f = field({ layers: [], gap: 0 });
    expect(snapDrawnFrame(f, { x: 497, y: 3, w: 100, h: 100 }).x).toBe(500);
    setSnapOff(false);
  });
});

describe('Alt turns snapping off', () => {
  afterEach(() => setSnapOff(false));
  it('follows the key, every pointer move, and focus loss', () => {
    const win = new EventTarget() as unknown as Window;
    const stop = installSnapToggle(win);
    const fire = (type: string, init: Record<string, unknown>) => win.dispatchEvent(Object.assign(new Event(type), init));
    fire('keydown', { key: 'Alt' });
    expect(snapOff()).toBe(true);
    fire('pointermove', { altKey: false });
    expect(snapOff()).toBe(false);
    fire('mousemove', { altKey: true });
    expect(snapOff()).toBe(true);
    fire('blur', {});
    expect(snapOff()).toBe(false);
    stop();
  });
});

describe('gapBadges', () => {
  const cm = 10; // px per cm
  it('reads the gaps above and below in centimetres with a comma', () => {
    const box = { x: 100, y: 100, w: 50, h: 50 };
    const others = [
      { x: 120, y: 20, w: 50, h: 40 }, // above: gap 40
      { x: 90, y: 175, w: 100, h: 10 }, // below: gap 25
      { x: 400, y: 100, w: 10, h: 10 }, // beside: gap 250
    ];
    const b = gapBadges(box, others, 1000, 2, cm);
    expect(b.map((x) => x.text)).toEqual(['4,0 cm', '2,5 cm', '25,0 cm']);
    expect(b[0]).toEqual({ x: 135, y: 80, text: '4,0 cm', line: { x1: 135, y1: 60, x2: 135, y2: 100 } });
  });
  it('leaves out the other page, touching boxes, and everything without a physical size', () => {
    const box = { x: 100, y: 100, w: 50, h: 50 };
    expect(gapBadges(box, [{ x: 600, y: 100, w: 10, h: 10 }, { x: 100, y: 151, w: 10, h: 10 }], 1000, 2, cm)).toEqual([]);
    expect(gapBadges(box, [{ x: 100, y: 300, w: 10, h: 10 }], 1000, 2, 0)).toEqual([]);
  });
});
