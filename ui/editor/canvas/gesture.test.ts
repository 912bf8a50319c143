import { describe, expect, it, vi } from 'vitest';
import { contextMenuSuppressed, dragGesture, type GestureEnd } from './gesture';

function fakeWindow() {
  const t = new EventTarget() as EventTarget & { setTimeout: typeof setTimeout };
  t.setTimeout = ((fn: () => void, ms?: number) => setTimeout(fn, ms)) as typeof setTimeout;
  return t;
}

const ev = (type: string, init: Record<string, unknown> = {}) => {
  const e = new Event(type, { cancelable: true });
  return Object.assign(e, { clientX: 0, clientY: 0, button: 0, buttons: 1, altKey: false, shiftKey: false, ...init });
};

function run(steps: Array<[string, Record<string, unknown>?]>) {
  const win = fakeWindow();
  const moves: number[][] = [];
  const ends: Array<[number, number, boolean, GestureEnd]> = [];
  const abort = dragGesture({ clientX: 10, clientY: 10 }, { move: (p) => moves.push([p.x, p.y]), end: (p, c, r) => ends.push([p.x, p.y, c, r]) }, win as unknown as Window);
  const events = steps.map(([type, init]) => {
    const e = ev(type, init);
    win.dispatchEvent(e);
    return e;
  });
  return { win, moves, ends, abort, events };
}

describe('dragGesture', () => {
  it.each([
    ['a release of the primary button ends it', [['mousemove', { clientX: 30, clientY: 12 }], ['mouseup', { clientX: 31, clientY: 12, buttons: 0 }]], [31, 12, false, 'mouseup']],
    ['Escape cancels it', [['mousemove', { clientX: 30, clientY: 12 }], ['keydown', { key: 'Escape' }]], [30, 12, true, 'esc']],
    ['a move without the primary button is a lost pointer', [['mousemove', { clientX: 30, clientY: 12, buttons: 0 }]], [10, 10, true, 'buttons']],
    ['a primary press during the gesture ends it', [['mousedown', { button: 0 }]], [10, 10, false, 'mousedown']],
    ['a cancelled pointer cancels it', [['pointercancel']], [10, 10, true, 'pointercancel']],
    ['focus loss cancels it', [['blur']], [10, 10, true, 'blur']],
  ] as const)('%s', (_w, steps, want) => {
    const r = run(steps as unknown as Array<[string, Record<string, unknown>?]>);
    expect(r.ends).toEqual([want]);
  });

  it('calls move for mouse moves only, ignores other pointers, and ends once', () => {
    const r = run([
      ['pointermove', { pointerType: 'pen', buttons: 0 }],
      ['pointermove', { pointerType: 'mouse', clientX: 50 }],
      ['mousemove', { clientX: 40, clientY: 20 }],
    ]);
    expect(r.moves).toEqual([[40, 20]]);
    r.abort();
    r.abort();
    expect(r.ends).toEqual([[40, 20, true, 'abort']]);
  });

  it('swallows the click after a moved release, and other presses during it', () => {
    const r = run([
      ['mousemove', { clientX: 40 }],
      ['mousedown', { button: 1 }],
      ['mouseup', { clientX: 40 }],
    ]);
    expect(r.events[1]!.defaultPrevented).toBe(true);
    const click = ev('click');
    r.win.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
  });

  it('keeps context menus shut for 1.5 s after the secondary button was used', () => {
    vi.useFakeTimers();
    try {
      const r = run([
        ['mousemove', { clientX: 40, buttons: 3 }],
        ['contextmenu'],
        ['mouseup', { button: 2 }],
        ['mouseup', { button: 0 }],
      ]);
      expect(r.events[1]!.defaultPrevented).toBe(true);
      expect(r.ends).toHaveLength(1);
      expect(contextMenuSuppressed()).toBe(true);
      expect(contextMenuSuppressed(Date.now() + 1600)).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('ends a pointer-up release on the next task', async () => {
    const r = run([['pointerup', { button: 0, clientX: 12, clientY: 11 }]]);
    expect(r.ends).toEqual([]);
    await new Promise((res) => setTimeout(res, 5));
    expect(r.ends).toEqual([[12, 11, false, 'pointerup']]);
  });
});
