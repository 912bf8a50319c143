// @vitest-environment jsdom
import { act, Profiler } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import { clearHistory, initHistory, undo } from '../stores/album/history';
import type { ImageMeta, Spread } from '../model/document/types';
import { registerLibraryTemplate } from '../model/templates/model';
import { layout } from '../model/templates/testing';
import { Filmstrip } from './Filmstrip';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const spread = (id: string, over: Partial<Spread> = {}): Spread => ({ id, templateId: 'none', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], ...over });

let root: Root;
let host: HTMLElement;
let stopHistory: () => void;

beforeEach(async () => {
  useAlbum.getState().resetAlbum();
  useAlbum.setState({ selectedSlot: null, selectedText: null, selectedTypo: null, selectedElement: null, multiSel: [] });
  stopHistory = initHistory();
  clearHistory();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  stopHistory();
  vi.restoreAllMocks();
});

const show = async (spreads: Spread[]) => {
  await act(async () => useAlbum.setState({ size: '25x35', spreads, currentIndex: 0 }));
  clearHistory();
  await act(async () => root.render(<Filmstrip />));
};
const key = (key: string, ctrlKey = false) =>
  act(async () => void host.querySelector('.fs-track')!.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true })));
const ids = () => useAlbum.getState().spreads.map((s) => s.id);

describe('filmstrip', () => {
  it('numbers the cover and the spreads after it', async () => {
    await show([spread('c', { isCover: true }), spread('a'), spread('b')]);
    expect([...host.querySelectorAll('.fs-num')].map((n) => n.textContent)).toEqual([expect.any(String), '1', '2']);
    expect(host.querySelectorAll('.fs-card')[0]!.querySelector('.fs-del')).toBeNull();
  });

  it('Ctrl+A then Delete leaves only the cover, asks for spreads with photos, and one undo brings all back', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    await show([spread('c', { isCover: true }), spread('a', { imageIds: ['p'] }), spread('b'), spread('d')]);
    await key('a', true);
    await key('Delete');
    expect(ids()).toEqual(['c']);
    expect(confirm).toHaveBeenCalledTimes(1);
    await act(async () => void undo());
    expect(ids()).toEqual(['c', 'a', 'b', 'd']);
  });

  it('deletes nothing when every spread of an album without cover is selected', async () => {
    await show([spread('a'), spread('b')]);
    await key('a', true);
    await key('Delete');
    expect(ids()).toEqual(['a', 'b']);
  });

  it('deletes empty spreads without asking', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    await show([spread('a'), spread('b'), spread('d')]);
    await act(async () => host.querySelectorAll<HTMLButtonElement>('.fs-del')[1]!.click());
    expect(ids()).toEqual(['a', 'd']);
    expect(confirm).not.toHaveBeenCalled();
  });

  it('a photo arriving during an import redraws only the cards that show it', async () => {
    registerLibraryTemplate(layout('fs-two', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]]));
    const photo = (id: string): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width: 30, height: 20, ratio: 1.5, capturedAt: '', thumb: `data:image/jpeg;base64,${id}`, isBw: false, stamp: '' });
    await act(async () => useAlbum.setState({ size: '25x35', spreads: [spread('a', { templateId: 'fs-two', imageIds: ['p1', 'p2'] }), spread('b', { templateId: 'fs-two', imageIds: ['p3'] })], currentIndex: 0 }));
    let commits = 0;
    await act(async () => root.render(<Profiler id="strip" onRender={() => void commits++}><Filmstrip /></Profiler>));
    commits = 0;
    await act(async () => useAlbum.getState().addImages([photo('other')]));
    expect(commits).toBe(0);
    await act(async () => useAlbum.getState().addImages([photo('p3')]));
    expect(commits).toBeGreaterThan(0);
    const second = host.querySelectorAll('.fs-card')[1]!;
    expect([...second.querySelectorAll('img.fs-mock-slot')].map((i) => i.getAttribute('src'))).toEqual(['data:image/jpeg;base64,p3']);
  });
});
