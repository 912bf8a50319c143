// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { carriesFiles, installFileDrop } from './fileDrop';
import { dragStartedHere, installPageDragTracking, pageDragData } from './pageDrag';

function dragEvent(type: string, types: string[], data: Record<string, string> = {}) {
  const e = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(e, 'dataTransfer', { value: { types, files: [], getData: (t: string) => data[t] ?? '' } });
  return e;
}

let stops: Array<() => void> = [];
beforeEach(() => {
  stops = [installPageDragTracking(window)];
});
afterEach(() => {
  for (const s of stops) s();
});

describe('drops of files without file objects (this web view)', () => {
  it('a URI list from another program shows the overlay and is imported from the recorded paths', () => {
    const overlay: boolean[] = [];
    let fromPaths = 0;
    stops.push(installFileDrop({ setOverlay: (s) => void overlay.push(s), importDrop: () => {}, importDropPaths: () => void fromPaths++ }));
    const over = dragEvent('dragover', ['text/uri-list', 'text/html']);
    window.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    const drop = dragEvent('drop', ['text/uri-list', 'text/html']);
    window.dispatchEvent(drop);
    expect([drop.defaultPrevented, overlay, fromPaths]).toEqual([true, [true, false], 1]);
  });

  it('a drag that started in the page is no file drop', () => {
    let fromPaths = 0;
    const overlay: boolean[] = [];
    stops.push(installFileDrop({ setOverlay: (s) => void overlay.push(s), importDrop: () => {}, importDropPaths: () => void fromPaths++ }));
    document.body.dispatchEvent(new Event('dragstart', { bubbles: true }));
    expect(dragStartedHere()).toBe(true);
    const over = dragEvent('dragover', ['text/uri-list']);
    window.dispatchEvent(over);
    window.dispatchEvent(dragEvent('drop', ['text/uri-list']));
    document.body.dispatchEvent(new Event('dragend', { bubbles: true }));
    expect([over.defaultPrevented, overlay, fromPaths, dragStartedHere()]).toEqual([false, [], 0, false]);
    expect(carriesFiles(dragEvent('dragover', ['text/uri-list']))).toBe(true);
  });
});

describe('custom drag types', () => {
  it('are read only from a drag that started in this page', () => {
    const data = { 'application/x-page-template': '/etc/passwd' };
    expect(pageDragData(dragEvent('drop', Object.keys(data), data), 'application/x-page-template')).toBe('');
    document.body.dispatchEvent(new Event('dragstart', { bubbles: true }));
    const ours = { 'application/x-page-template': '/u/Pages/p1.json' };
    expect(pageDragData(dragEvent('drop', Object.keys(ours), ours), 'application/x-page-template')).toBe('/u/Pages/p1.json');
    document.body.dispatchEvent(new Event('dragend', { bubbles: true }));
    expect(pageDragData(dragEvent('drop', Object.keys(ours), ours), 'application/x-page-template')).toBe('');
  });
});
