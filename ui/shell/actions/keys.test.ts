// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum, type AlbumState } from '../../stores/album/albumStore';
import { rootServices } from '../../stores/window/rootServices';
import { createActionRunner } from './runner';
import { defaultKeymap } from '../../stores/window/keymap';
import type { ActionHost } from '.';
import { canvasView, spaceReleased } from '../../editor/canvas/keys';

const A = () => useAlbum.getState();
const cur = () => A().spreads[A().currentIndex];

const host: ActionHost = {
  album: () => A() as AlbumState,
  selection: () => ({ several: [] }),
  keymap: defaultKeymap,
  focused: () => document.activeElement,
  modalOpen: () => false,
  now: () => 0,
  openDialog: () => {},
  toggleDialog: () => {},
  togglePanel: () => {},
  services: rootServices(),
  undo: () => {},
  redo: () => {},
  fieldHistory: () => {},
  mergeLayers: async () => {},
  alert: () => {},
  confirm: async () => false,
  storage: null,
  events: null,
};
const runner = createActionRunner(host);
const press = (key: string, mods: { shiftKey?: boolean; ctrlKey?: boolean; code?: string } = {}) => {
  let prevented = false;
  runner.onKey({ key, ...mods, preventDefault: () => (prevented = true) });
  return prevented;
};

beforeEach(() => {
  canvasView.mounted = true;
  canvasView.W = 1000;
  canvasView.H = 500;
  A().resetAlbum();
  A().createAlbum('30x30', 3);
  A().setCurrent(1);
  useAlbum.setState((s) => ({
    spreads: s.spreads.map((sp, i) =>
      i === 1
        ? {
            ...sp,
            imageIds: ['img_a', ''],
            elements: [{ id: 'e1', elementId: '', ratioWH: 1, x: 0.5, y: 0.5, w: 0.1 }],
            addedTexts: [{ id: 'a1', content: 'x', sizeFrac: 0.05, x: 0.2, y: 0.2 }],
          }
        : sp,
    ),
  }));
});

afterEach(() => {
  canvasView.mounted = false;
  document.body.innerHTML = '';
});

describe('canvas keys', () => {
  it.each([
    ['v', {}, 'select', undefined],
    ['z', {}, 'zoom', false],
    ['Z', { shiftKey: true }, 'zoom', true],
    ['p', {}, 'loupe', undefined],
    ['u', {}, 'drawShape', undefined],
  ])('%s picks a tool', (key, mods, tool, out) => {
    A().setTool('hand');
    expect(press(key, mods)).toBe(true);
    expect(A().tool).toBe(tool);
    if (out !== undefined) expect(A().zoomOut).toBe(out);
  });

  it('Shift+U moves to the next shape', () => {
    A().setShapeKind('sparkle');
    press('U', { shiftKey: true });
    expect([A().shapeKind, A().tool]).toEqual(['rect', 'drawShape']);
  });

  it('C toggles crop mode of a selected frame with a photo, and not of an empty one', () => {
    A().selectSlot(1);
    press('c');
    expect(A().cropSlot).toBeNull();
    A().selectSlot(0);
    press('c');
    expect(A().cropSlot).toBe(0);
    press('c');
    expect(A().cropSlot).toBeNull();
  });

  it('arrows page through spreads without a selection, within the album', () => {
    press('ArrowRight');
    press('ArrowRight');
    expect(A().currentIndex).toBe(3);
    press('ArrowRight');
    expect(A().currentIndex).toBe(3);
    press('PageUp');
    press(',');
    expect(A().currentIndex).toBe(1);
  });

  it('arrows nudge a selected text by 1 px, 10 px with Shift', () => {
    A().selectText({ kind: 'added', id: 'a1' });
    press('ArrowRight');
    press('ArrowDown', { shiftKey: true });
    const t = cur().addedTexts[0];
    expect(t.x).toBeCloseTo(0.201, 9);
    expect(t.y).toBeCloseTo(0.22, 9);
    expect(A().currentIndex).toBe(1);
  });

  it('Delete removes the selected element', () => {
    A().selectElement('e1');
    press('Delete');
    expect(cur().elements).toEqual([]);
  });

  it('Escape ends a swap, the selection and crop mode, and takes the select tool', () => {
    A().selectSlot(0);
    A().beginSwap(0);
    A().setTool('hand');
    press('Escape');
    expect([A().swapSource, A().selectedSlot, A().tool]).toEqual([null, null, 'select']);
  });

  it('Space in layout mode lends the hand tool until it is released, also when it repeats', () => {
    A().selectSpread();
    A().setTool('zoom');
    press(' ', { code: 'Space' });
    press(' ', { code: 'Space' });
    expect(A().tool).toBe('hand');
    spaceReleased(A());
    expect(A().tool).toBe('zoom');
  });

  it('keys typed into a text field are the field\'s', () => {
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    expect(press('v')).toBe(false);
    A().setTool('hand');
    press('v');
    expect(A().tool).toBe('hand');
  });

  it('with no canvas on screen the keys pass', () => {
    canvasView.mounted = false;
    expect(press('ArrowRight')).toBe(false);
    expect(A().currentIndex).toBe(1);
  });
});
