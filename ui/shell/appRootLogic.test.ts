import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  clampMenu,
  clampWidth,
  contextMenuAllowed,
  countImageFiles,
  dragHasFiles,
  dragStartAllowed,
  isReloadKey,
  LEFT_LIMITS,
  makeCloseHandler,
  makeRepeatFilter,
  nextZoom,
  readPanels,
} from './appRootLogic';

describe('menu repeat filter', () => {
  it.each([
    ['file_save', [0, 200], [true, false]],
    ['file_save', [0, 350], [true, true]],
    ['app_undo', [0, 100], [true, true]],
    ['app_undo', [0, 50, 90], [true, false, true]], // ignored calls do not move the time
    ['app_redo', [0, 79], [true, false]],
  ])('%s at %j', (id, times, want) => {
    let t = 0;
    const accept = makeRepeatFilter(() => t);
    const got = times.map((at) => ((t = at), accept(id)));
    expect(got).toEqual(want);
  });

  it('keeps a separate time per id', () => {
    let t = 0;
    const accept = makeRepeatFilter(() => t);
    expect(accept('file_save')).toBe(true);
    t = 10;
    expect(accept('file_open')).toBe(true);
  });
});

describe('zoom commands', () => {
  it.each([
    ['zoom_out', 1, 1],
    ['zoom_in', 3.5, 4],
    ['zoom_in', 1, 1.25],
    ['zoom_out', 2.5, 2],
    ['zoom_fit', 3, 1],
    ['zoom_100', 2, 2],
  ])('%s from %d gives %d', (id, z, want) => {
    expect(nextZoom(id, z)).toBeCloseTo(want, 10);
  });
});

describe('stored panels', () => {
  afterEach(() => vi.unstubAllGlobals());
  const withStorage = (values: Record<string, string>) => {
    vi.stubGlobal('localStorage', { getItem: (k: string) => values[k] ?? null, setItem: () => {} });
  };

  it('reads defaults, stored values and unparsable widths', () => {
    withStorage({});
    expect(readPanels()).toEqual({
      strip: true,
      leftW: 300,
      propsW: 240,
      leftOpen: true,
      propsMin: false,
      swapSides: false,
      hubAtStart: true,
    });
    withStorage({
      'pagemora2.ui.leftW': '50',
      'pagemora2.ui.propsW': 'wide',
      'pagemora2.ui.strip': '0',
      'pagemora2.ui.propsMin': '1',
      'pagemora2.ui.swapSides': '1',
      'pagemora2.hub.showOnStartup': '0',
    });
    const p = readPanels();
    expect(p.leftW).toBe(50); // used unchanged until the first drag
    expect(p.propsW).toBe(240);
    expect([p.strip, p.propsMin, p.swapSides, p.hubAtStart]).toEqual([false, true, true, false]);
    expect(clampWidth(p.leftW, LEFT_LIMITS)).toBe(220);
  });

  it('falls back when storage throws', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('denied');
      },
    });
    expect(readPanels().leftW).toBe(300);
  });
});

describe('file drops', () => {
  it('recognises file drags and counts images', () => {
    expect(dragHasFiles({ types: ['text/uri-list', 'Files'] })).toBe(true);
    expect(dragHasFiles({ types: ['text/plain'] })).toBe(false);
    expect(dragHasFiles(null)).toBe(false);
    expect(countImageFiles([{ type: 'application/pdf' }])).toBe(0);
    expect(countImageFiles([{ type: 'image/jpeg' }, { type: 'image/jpeg' }, { type: 'text/plain' }])).toBe(2);
  });
});

describe('close protocol', () => {
  it('holds the first request, closes after the save, lets the second through', async () => {
    const close = vi.fn();
    let prevented = 0;
    const handler = makeCloseHandler({ save: () => Promise.resolve(), close });
    handler({ preventDefault: () => prevented++ });
    await new Promise((r) => setTimeout(r, 0));
    expect(close).toHaveBeenCalledTimes(1);
    handler({ preventDefault: () => prevented++ });
    expect(prevented).toBe(1);
  });

  it('does not wait for a slow save beyond the limit and reports it', async () => {
    vi.useFakeTimers();
    const close = vi.fn();
    const problems: string[] = [];
    const handler = makeCloseHandler({
      save: () => new Promise((r) => setTimeout(r, 10_000)),
      close,
      onSaveProblem: (w) => problems.push(w),
    });
    handler({ preventDefault: () => {} });
    await vi.advanceTimersByTimeAsync(1499);
    expect(close).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(close).toHaveBeenCalledTimes(1);
    expect(problems[0]).toMatch(/timed out/);
    vi.useRealTimers();
  });

  it('closes after a failed save and reports the failure', async () => {
    const close = vi.fn();
    const problems: string[] = [];
    makeCloseHandler({ save: () => Promise.reject('disk full'), close, onSaveProblem: (w) => problems.push(w) })({
      preventDefault: () => {},
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(close).toHaveBeenCalledTimes(1);
    expect(problems).toEqual(['save at close failed: disk full']);
  });
});

describe('window guards', () => {
  it.each([
    [{ shiftKey: false, target: { tagName: 'INPUT' } }, true],
    [{ shiftKey: false, target: { tagName: 'textarea' } }, true],
    [{ shiftKey: false, target: { tagName: 'DIV', isContentEditable: true } }, true],
    [{ shiftKey: true, target: { tagName: 'CANVAS' } }, true],
    [{ shiftKey: false, target: { tagName: 'CANVAS' } }, false],
  ])('context menu %j -> %s', (e, want) => {
    expect(contextMenuAllowed(e)).toBe(want);
  });

  it('blocks reload keys and stray drags', () => {
    expect(isReloadKey({ key: 'R', metaKey: false, ctrlKey: true })).toBe(true);
    expect(isReloadKey({ key: 'r', metaKey: true, ctrlKey: false })).toBe(true);
    expect(isReloadKey({ key: 'r', metaKey: false, ctrlKey: false })).toBe(false);
    const parent = { getAttribute: (n: string) => (n === 'draggable' ? 'true' : null), parentElement: null };
    expect(dragStartAllowed({ getAttribute: () => null, parentElement: parent })).toBe(true);
    expect(dragStartAllowed({ getAttribute: () => null, parentElement: null })).toBe(false);
  });
});

describe('context-menu clamping', () => {
  it('moves a menu back inside the window', () => {
    const p = clampMenu({ left: 1000, top: 700, width: 200, height: 300, clientHeight: 300, scrollHeight: 300 }, 1100, 800);
    expect(p).toEqual({ maxHeight: null, left: 892, top: 492 });
  });

  it('scrolls a menu taller than the window', () => {
    const p = clampMenu({ left: 4, top: 100, width: 200, height: 900, clientHeight: 898, scrollHeight: 1200 }, 1100, 600);
    expect(p.maxHeight).toBe(584);
    expect(p.left).toBe(8);
    expect(p.top).toBe(8);
  });

  it('keeps at least 40 px in a tiny window', () => {
    expect(clampMenu({ left: 0, top: 0, width: 10, height: 100, clientHeight: 100, scrollHeight: 100 }, 50, 30).maxHeight).toBe(40);
  });
});
