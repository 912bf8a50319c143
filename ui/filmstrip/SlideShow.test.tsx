// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import type { Spread } from '../model/document/types';
import { translateUi as t } from '../i18n';
import { installSpreadRenders, resetSpreadRendersForTests } from './renders';
import { SlideShow } from './SlideShow';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const spread = (id: string): Spread => ({ id, templateId: 'none', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [] });

let root: Root;
let host: HTMLElement;
let rendered: string[];
let running: number;
let most: number;
let failing: Set<string>;

beforeEach(() => {
  rendered = [];
  running = 0;
  most = 0;
  failing = new Set();
  installSpreadRenders({
    ensureSpreadFonts: async () => {},
    renderSpreadImage: async (sp, o) => {
      running++;
      most = Math.max(most, running);
      rendered.push(sp.id);
      await new Promise((r) => setTimeout(r, 1));
      running--;
      if (failing.has(sp.id)) throw new Error('bad layer');
      return { dataUrl: `data:image/jpeg;base64,${sp.id}${o.targetW}`, w: 200, h: 100 };
    },
  });
  useAlbum.getState().resetAlbum();
  useAlbum.setState({ size: '25x35', spreads: ['s0', 's1', 's2', 's3', 's4', 's5', 's6'].map(spread), currentIndex: 0 });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  resetSpreadRendersForTests();
});

const settle = async () => {
  for (let i = 0; i < 20; i++) await act(async () => new Promise((r) => setTimeout(r, 2)));
};
const press = (key: string) => act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true })));
const cardText = (i: number) => host.querySelector(`.ss-card[data-index="${i}"]`)?.textContent ?? null;

describe('slide show', () => {
  it('renders the shown spread and two around it, one at a time, then the next ones on a step', async () => {
    await act(async () => root.render(<SlideShow onClose={() => {}} />));
    await settle();
    expect(rendered).toEqual(['s0', 's1', 's2']);
    expect(most).toBe(1);
    for (let i = 0; i < 3; i++) await press('ArrowRight');
    await settle();
    expect(rendered).toEqual(['s0', 's1', 's2', 's3', 's4', 's5']);
    expect(host.querySelector('.ss-readout')?.textContent).toContain('4 / 7');
  });

  it('shows a failed render on its card while the others show their images', async () => {
    failing.add('s1');
    await act(async () => root.render(<SlideShow onClose={() => {}} />));
    await settle();
    expect(cardText(1)).toBe(t('Render error:') + ' bad layer');
    expect(host.querySelector('.ss-card[data-index="0"] img')?.getAttribute('src')).toBe('data:image/jpeg;base64,s01280');
  });

  it('renders a spread again when it changes during the show', async () => {
    await act(async () => root.render(<SlideShow onClose={() => {}} />));
    await settle();
    await act(async () => useAlbum.setState((s) => ({ spreads: s.spreads.map((sp, i) => (i === 1 ? { ...sp, imageIds: ['p'] } : sp)) })));
    await settle();
    expect(rendered).toEqual(['s0', 's1', 's2', 's1']);
  });

  it('the full-screen view shows only the shown spread but prepares its neighbours', async () => {
    useAlbum.setState({ currentIndex: 3 });
    await act(async () => root.render(<SlideShow flat onClose={() => {}} />));
    await settle();
    expect([...host.querySelectorAll('.ss-card')].map((c) => c.getAttribute('data-index'))).toEqual(['3']);
    expect(rendered).toEqual(['s3', 's2', 's4', 's1', 's5']);
  });

  it('closes on Escape and stops at the ends', async () => {
    let closed = 0;
    await act(async () => root.render(<SlideShow onClose={() => closed++} />));
    await press('ArrowLeft');
    expect(host.querySelector('.ss-readout')?.textContent).toContain('1 / 7');
    await press('Escape');
    expect(closed).toBe(1);
  });
});
