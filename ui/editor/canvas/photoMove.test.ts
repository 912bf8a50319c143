// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { AlbumState } from '../../stores/album/albumStore';
import { applyPhotoDrop, armPhotoMove, targetOfElement } from './photoMove';

describe('where a moved photo lands', () => {
  document.body.innerHTML = `
    <div data-strip-spread="4"><span id="strip" data-strip-slot="2" data-strip-spread="4"><i id="inStrip"></i></span></div>
    <div data-peek-spread="5"><b id="peek" data-peek-slot="1"></b></div>
    <div id="card" data-fs-spread="7"></div>
    <div id="mine" data-fs-spread="0"></div>
    <p id="none"></p>`;
  const el = (id: string) => document.getElementById(id);
  it.each([
    ['a filmstrip cell (also through a child)', 'inStrip', { to: 'strip', spread: 4, slot: 2 }],
    ['a peek cell of its spread', 'peek', { to: 'peek', spread: 5, slot: 1 }],
    ['another spread’s card', 'card', { to: 'card', spread: 7 }],
    ['the current spread’s own card is no target', 'mine', null],
    ['anything else', 'none', null],
  ])('%s', (_w, id, want) => expect(targetOfElement(el(id), 0)).toEqual(want));

  const calls: string[] = [];
  const s = {
    currentIndex: 0,
    moveImageToSpread: (...a: number[]) => calls.push(`move ${a.join(' ')}`),
    swapSpreadPhoto: (...a: number[]) => calls.push(`swap ${a.join(' ')}`),
  } as unknown as AlbumState;
  it.each([
    ['a card moves the photo to that spread', { to: 'card', spread: 7 } as const, 'move 0 1 7'],
    ['a filmstrip cell swaps across spreads', { to: 'strip', spread: 4, slot: 2 } as const, 'swap 0 1 4 2'],
    ['another frame on the stage swaps', { to: 'stage', frame: 3 } as const, 'swap 0 1 0 3'],
    ['its own frame does nothing', { to: 'stage', frame: 1 } as const, undefined],
    ['nowhere does nothing', null, undefined],
  ])('%s', (_w, t, want) => {
    calls.length = 0;
    applyPhotoDrop(s, 0, 1, t);
    expect(calls[0]).toBe(want);
  });
});

describe('a photo moved out of its frame', () => {
  // The pointer crosses the stage, a filmstrip cell (twice over), the stage again, and is released on the stage.
  it('tells the album of the cell under it only when that cell changes, and of the drag only at its start and end', () => {
    document.body.innerHTML = `<div id="stage"></div><div data-strip-spread="0"><span id="cell" data-strip-slot="2" data-strip-spread="0"></span></div>`;
    const writes: string[] = [];
    const state = {
      currentIndex: 0,
      spreads: [{}],
      spreadSelected: false,
      dragOverCell: null as unknown,
      setPhotoDragging: (v: boolean) => writes.push(`dragging ${v}`),
      setDragOverCell: (v: unknown) => {
        state.dragOverCell = v;
        writes.push(`cell ${JSON.stringify(v)}`);
      },
      swapSpreadPhoto: (...a: number[]) => writes.push(`swap ${a.join(' ')}`),
      moveImageToSpread: () => writes.push('move'),
    };
    const over = new Map([
      [[10, 10].join(), 'stage'],
      [[20, 10].join(), 'stage'],
      [[300, 10].join(), 'cell'],
      [[301, 11].join(), 'cell'],
      [[30, 10].join(), 'stage'],
    ]);
    document.elementFromPoint = (x: number, y: number) => document.getElementById(over.get([x, y].join()) ?? 'none');
    armPhotoMove(1, 0, 0, {
      get: () => state as unknown as AlbumState,
      subscribe: () => () => {},
      frameAt: (x) => (x < 100 ? { frame: x < 25 ? 1 : 3, onStage: true } : { frame: null, onStage: false }),
      thumb: null,
      win: window,
    });
    const at = (type: string, x: number, y: number) => window.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, buttons: type === 'mouseup' ? 0 : 1, button: 0 }));
    for (const [x, y] of [[10, 10], [20, 10], [10, 10], [300, 10], [301, 11], [30, 10]]) at('mousemove', x!, y!);
    at('mouseup', 30, 10);
    expect(writes).toEqual(['dragging true', 'cell {"spread":0,"slot":2}', 'cell null', 'dragging false', 'swap 0 1 0 3']);
  });
});
