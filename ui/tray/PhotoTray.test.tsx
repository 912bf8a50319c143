// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import type { ImageMeta, Spread } from '../model/document/types';
import { translateUi as t } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { PhotoTray } from './PhotoTray';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const photo = (id: string): ImageMeta => ({ id, path: `/shoot/${id}.jpg`, name: `${id}.jpg`, width: 3, height: 2, ratio: 1.5, capturedAt: `2024 ${id}`, thumb: '', isBw: false, stamp: '' });
const spread = (imageIds: string[], bgImageId?: string): Spread => ({ id: `s${imageIds.join()}`, templateId: 'none', imageIds, transforms: {}, textEdits: {}, addedTexts: [], bgImageId });

let root: Root;
let host: HTMLElement;
let asked: string[];
let answer: boolean;

beforeEach(async () => {
  asked = [];
  answer = true;
  setInvokeForTests(async (cmd, args) => {
    if (cmd === 'plugin:dialog|ask') {
      asked.push(String(args.message));
      return answer;
    }
    return null;
  });
  useAlbum.getState().resetAlbum();
  useAlbum.setState({ selectedSlot: null, selectedText: null, selectedTypo: null, selectedElement: null, multiSel: [], size: '25x35', images: ['a', 'b', 'c', 'd'].map(photo), spreads: [spread(['a']), spread([], 'b')], selectedPhotos: ['a', 'b', 'c'] });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<PhotoTray />));
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

const press = async (key: string, target: EventTarget = window) => {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });
};
const ids = () => useAlbum.getState().images.map((p) => p.id);

describe('photo tray keys', () => {
  it('rates, labels and rejects the selection from the window', async () => {
    await press('4');
    await press('8');
    expect(useAlbum.getState().photoMeta.a).toMatchObject({ rating: 4, label: 3 });
    await press('x');
    expect(useAlbum.getState().photoMeta.c?.rejected).toBe(true);
    expect(useAlbum.getState().selectedPhotos).toEqual([]);
  });

  it('typing digits into the search field does not rate the selected photos', async () => {
    const search = host.querySelector<HTMLInputElement>('input[type="search"]')!;
    search.focus();
    await press('3', search);
    expect(useAlbum.getState().photoMeta.a?.rating).toBeUndefined();
  });

  it('Delete with a text selected on the canvas does not remove photos', async () => {
    useAlbum.setState({ selectedText: { kind: 'added', id: 't1' } });
    await press('Delete');
    expect(ids()).toEqual(['a', 'b', 'c', 'd']);
    expect(asked).toEqual([]);
  });

  it('asks before removing photos placed on pages, counting frames and backgrounds', async () => {
    answer = false;
    await press('Delete');
    expect(asked).toEqual([t('Remove {n} photos from the album? {m} of them are placed on pages and will be taken out.', { n: 3, m: 2 })]);
    expect(ids()).toEqual(['a', 'b', 'c', 'd']);
    answer = true;
    await press('Backspace');
    expect(ids()).toEqual(['d']);
  });

  it('removes unplaced photos without asking', async () => {
    await act(async () => useAlbum.getState().setSelectedPhotos(['c', 'd']));
    await press('Delete');
    expect(asked).toEqual([]);
    expect(ids()).toEqual(['a', 'b']);
  });
});

describe('photo tray view', () => {
  it('filters, shows counts and hides rejected photos from all but Rejected', async () => {
    await act(async () => useAlbum.getState().toggleRejected(['d']));
    expect(host.querySelector('.ip-count')?.textContent).toBe(t('{shown}/{total} photos', { shown: 3, total: 4 }) + ' · ' + t('{n} selected', { n: 3 }));
    await act(async () => host.querySelector<HTMLButtonElement>('[data-filter="rejected"]')!.click());
    expect([...host.querySelectorAll('.ip-cell')].map((c) => c.getAttribute('data-photo'))).toEqual(['d']);
    await act(async () => host.querySelector<HTMLButtonElement>('[data-filter="used"]')!.click());
    expect([...host.querySelectorAll('.ip-cell')].map((c) => c.getAttribute('data-photo'))).toEqual(['a']);
  });

  it('selects a range with Shift from the last clicked photo', async () => {
    const cell = (id: string) => host.querySelector<HTMLElement>(`.ip-cell[data-photo="${id}"]`)!;
    await act(async () => cell('a').dispatchEvent(new MouseEvent('click', { bubbles: true })));
    await act(async () => cell('c').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true })));
    expect(useAlbum.getState().selectedPhotos).toEqual(['a', 'b', 'c']);
  });
});
