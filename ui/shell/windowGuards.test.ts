// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  allowContextMenu,
  allowDragStart,
  clampMenu,
  installLostReleaseRecovery,
  installWindowGuards,
  isReloadKey,
} from './windowGuards';
import { installFileDrop, LIB_FILE_DROP } from '../platform/fileDrop';
import { dragWidth, readUiPrefs, writeUiPref, LIBRARY_WIDTH } from './uiPrefs';

function el(html: string): Element {
  const box = document.createElement('div');
  box.innerHTML = html;
  document.body.append(box);
  return box.firstElementChild!;
}
afterEach(() => {
  document.body.innerHTML = '';
});

describe('guards', () => {
  it.each([
    ['<input>', false, true],
    ['<textarea></textarea>', false, true],
    ['<div contenteditable="true">x</div>', false, true],
    ['<canvas></canvas>', false, false],
    ['<canvas></canvas>', true, true],
  ])('context menu on %s (shift %s) allowed: %s', (html, shiftKey, want) => {
    expect(allowContextMenu({ shiftKey, target: el(html) })).toBe(want);
  });

  it.each([
    [{ key: 'r', ctrlKey: true, metaKey: false }, true],
    [{ key: 'R', ctrlKey: false, metaKey: true }, true],
    [{ key: 'r', ctrlKey: false, metaKey: false }, false],
    [{ key: 't', ctrlKey: true, metaKey: false }, false],
  ])('%j is the reload key: %s', (e, want) => {
    expect(isReloadKey(e)).toBe(want);
  });

  it('lets drags start only from draggable things', () => {
    const d = el('<div draggable="true"><img></div>');
    expect(allowDragStart(d.querySelector('img'))).toBe(true);
    expect(allowDragStart(el('<img>'))).toBe(false);
  });

  it('suppresses the browser menu and the reload key on the window', () => {
    const remove = installWindowGuards(window);
    const canvas = el('<canvas></canvas>');
    const ctx = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    canvas.dispatchEvent(ctx);
    expect(ctx.defaultPrevented).toBe(true);
    const key = new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, bubbles: true, cancelable: true });
    window.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    remove();
  });
});

describe('lost-release recovery', () => {
  it('synthesises a release where the button was last seen down', () => {
    const remove = installLostReleaseRecovery(window);
    const ups: string[] = [];
    const onUp = (e: Event) => ups.push(`${e.type}@${(e as MouseEvent).clientX},${(e as MouseEvent).clientY}`);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('mouseup', onUp);
    window.dispatchEvent(new MouseEvent('mousedown', { button: 0, buttons: 1, clientX: 5, clientY: 5 }));
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: 40, clientY: 30 }));
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 0, clientX: 90, clientY: 90 }));
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 0, clientX: 95, clientY: 95 }));
    expect(ups).toEqual(['pointerup@40,30', 'mouseup@40,30']);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('mouseup', onUp);
    remove();
  });

  it('stays quiet after a real release', () => {
    const remove = installLostReleaseRecovery(window);
    const up = vi.fn();
    window.addEventListener('mousedown', () => {});
    window.dispatchEvent(new MouseEvent('mousedown', { button: 0, buttons: 1 }));
    window.dispatchEvent(new MouseEvent('mouseup', { button: 0, buttons: 0 }));
    window.addEventListener('pointerup', up);
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 0 }));
    expect(up).not.toHaveBeenCalled();
    window.removeEventListener('pointerup', up);
    remove();
  });
});

describe('clampMenu', () => {
  it.each([
    ['fits', { left: 100, top: 100, width: 200, height: 300, fullHeight: 300 }, { left: 100, top: 100, maxHeight: null }],
    ['off the right and bottom', { left: 900, top: 700, width: 200, height: 300, fullHeight: 300 }, { left: 792, top: 492, maxHeight: null }],
    ['off the top left', { left: -20, top: -5, width: 200, height: 100, fullHeight: 100 }, { left: 8, top: 8, maxHeight: null }],
    ['taller than the window', { left: 10, top: 300, width: 200, height: 1200, fullHeight: 1200 }, { left: 10, top: 8, maxHeight: 784 }],
  ])('%s', (_n, box, want) => {
    expect(clampMenu(box, 1000, 800)).toEqual(want);
  });
  it('keeps at least 40 px in a tiny window', () => {
    expect(clampMenu({ left: 0, top: 0, width: 10, height: 500, fullHeight: 500 }, 100, 30).maxHeight).toBe(40);
  });
});

describe('file drop', () => {
  function dragEvent(type: string, types: string[], files: File[] = [], flag = false) {
    const e = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(e, 'dataTransfer', { value: { types, files } });
    if (flag) (e as unknown as Record<string, unknown>)[LIB_FILE_DROP] = true;
    return e;
  }
  it('shows the overlay for files, not for the library’s own drops, and imports image drops', () => {
    const overlay: boolean[] = [];
    const drops: File[][] = [];
    let pathDrops = 0;
    const remove = installFileDrop({
      setOverlay: (s) => void overlay.push(s),
      importDrop: (f) => void drops.push(f),
      importDropPaths: () => void pathDrops++,
    });
    const jpg = new File(['x'], 'a.jpg', { type: 'image/jpeg' });
    const pdf = new File(['x'], 'a.pdf', { type: 'application/pdf' });
    const over = dragEvent('dragover', ['Files']);
    window.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    window.dispatchEvent(dragEvent('dragover', ['Files'], [], true));
    window.dispatchEvent(dragEvent('dragover', ['text/plain']));
    window.dispatchEvent(dragEvent('drop', ['Files'], [pdf]));
    window.dispatchEvent(dragEvent('drop', ['Files'], [jpg, pdf], true));
    window.dispatchEvent(dragEvent('drop', ['Files'], [jpg, pdf]));
    expect(overlay).toEqual([true, false, false, false, false]);
    expect(drops).toEqual([[jpg, pdf]]);
    expect(pathDrops).toBe(0);
    remove();
  });
});

describe('ui prefs', () => {
  const store = (m: Record<string, string>) => ({ getItem: (k: string) => m[k] ?? null, setItem: (k: string, v: string) => void (m[k] = v) });
  it.each([
    [{}, { stripShown: true, leftW: 300, propsW: 240, leftOpen: true, propsMin: false, swapSides: false }],
    [
      { 'pagemora2.ui.strip': '0', 'pagemora2.ui.leftW': '50', 'pagemora2.ui.propsW': 'wide', 'pagemora2.ui.leftOpen': '0', 'pagemora2.ui.propsMin': '1', 'pagemora2.ui.swapSides': '1' },
      { stripShown: false, leftW: 50, propsW: 240, leftOpen: false, propsMin: true, swapSides: true },
    ],
    [{ 'pagemora2.ui.leftW': '512px', 'pagemora2.ui.strip': 'x' }, { stripShown: true, leftW: 512, propsW: 240, leftOpen: true, propsMin: false, swapSides: false }],
  ])('%j', (m, want) => {
    expect(readUiPrefs(store(m))).toEqual(want);
  });
  it('reads defaults when storage throws and writes texts', () => {
    expect(readUiPrefs({ getItem: () => { throw new Error('x'); }, setItem: () => {} }).leftW).toBe(300);
    const m: Record<string, string> = {};
    writeUiPref(store(m), 'leftW', 333.4);
    writeUiPref(store(m), 'swapSides', true);
    expect(m).toEqual({ 'pagemora2.ui.leftW': '333', 'pagemora2.ui.swapSides': '1' });
  });
  it.each([
    [50, 10, 'right', false, 220],
    [800, 500, 'right', false, 900],
    [400, 100, 'right', true, 300],
    [240, 100, 'left', false, 220],
  ] as const)('library from %d dragged %d (%s, swapped %s) → %d', (start, dx, grows, swapped, want) => {
    expect(dragWidth(start, dx, LIBRARY_WIDTH, grows, swapped)).toBe(want);
  });
});
