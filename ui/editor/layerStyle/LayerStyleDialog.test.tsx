// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from '../../stores/album/albumStore';
import { translateUi } from '../../i18n';
import { FX_DEFAULTS } from '../../model/document/effects';
import { clampTyped, LayerStyleDialog, setParam, toggleKind, useLayerStyle } from './LayerStyleDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('style edits', () => {
  it('ticking a kind without an entry takes the defaults; with one it flips `on`', () => {
    expect(toggleKind({}, 'shadow')).toEqual({ shadow: FX_DEFAULTS.shadow });
    expect(toggleKind({ glow: { ...FX_DEFAULTS.glow } }, 'glow').glow!.on).toBe(false);
    expect(toggleKind({ glow: { ...FX_DEFAULTS.glow, on: false } }, 'glow').glow!.on).toBe(true);
  });

  it('changing a parameter switches its kind on', () => {
    expect(setParam({ stroke: { ...FX_DEFAULTS.stroke, on: false } }, 'stroke', 'size', 9).stroke).toMatchObject({ size: 9, on: true });
  });

  it.each([
    ['12.345', 0, 40, 12.35],
    ['99', 0.5, 40, 40],
    ['-3', 0, 100, 0],
    ['3,5', 0, 100, 3.5],
    ['x', 0, 100, null],
  ])('typed %s within %s..%s is %s', (text, lo, hi, want) => {
    expect(clampTyped(text, lo, hi)).toBe(want);
  });
});

describe('the dialog', () => {
  let root: Root;
  let host: HTMLElement;
  const frames: FrameRequestCallback[] = [];
  const flushFrames = () => {
    for (const f of frames.splice(0)) f(0);
  };

  beforeEach(async () => {
    globalThis.requestAnimationFrame = (cb) => (frames.push(cb), frames.length);
    globalThis.cancelAnimationFrame = () => {};
    const s = useAlbum.getState();
    s.resetAlbum();
    s.createAlbum('30x30', 1);
    useAlbum.setState((st) => ({
      spreads: st.spreads.map((sp, i) =>
        i === st.currentIndex
          ? {
              ...sp,
              elements: [
                { id: 'e1', elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1 },
                { id: 'e2', elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1 },
              ],
              fx: { ee1: { glow: { ...FX_DEFAULTS.glow } } },
            }
          : sp,
      ),
    }));
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<LayerStyleDialog />));
  });

  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    useLayerStyle.getState().close();
  });

  const fx = () => useAlbum.getState().spreads[useAlbum.getState().currentIndex].fx;
  const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === translateUi(text))!;

  it('opens only for styleable keys, on the first kind that is on', async () => {
    await act(async () => useLayerStyle.getState().show(['zz']));
    expect(host.querySelector('.ls-dialog')).toBeNull();
    await act(async () => useLayerStyle.getState().show(['ee1', 'ee2', 'zz']));
    expect(useLayerStyle.getState().keys).toEqual(['ee1', 'ee2']);
    expect(host.querySelector('.ls-kind.on')?.textContent).toBe(translateUi('Outer Glow'));
  });

  it('writes every change to all its layers, and Cancel restores exactly what was there', async () => {
    await act(async () => useLayerStyle.getState().show(['ee1', 'ee2']));
    const boxes = [...host.querySelectorAll<HTMLInputElement>('.ls-kind input[type="checkbox"]')];
    await act(async () => boxes[0].click());
    await act(async () => boxes[1].click());
    await act(async () => flushFrames());
    expect(Object.keys(fx()!)).toEqual(['ee1', 'ee2']);
    expect(fx()!.ee2).toMatchObject({ stroke: { on: true }, shadow: { on: true }, glow: { on: true } });
    await act(async () => button('Cancel').click());
    expect(fx()).toEqual({ ee1: { glow: FX_DEFAULTS.glow } });
    expect(useLayerStyle.getState().keys).toBeNull();
  });

  it('Clear effects and OK remove the style', async () => {
    await act(async () => useLayerStyle.getState().show(['ee1']));
    await act(async () => button('Clear effects').click());
    await act(async () => button('OK').click());
    expect(fx()).toBeUndefined();
  });
});
