// @vitest-environment jsdom
import { act, Profiler } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it, vi } from 'vitest';
import { useAlbum } from '../document/albumStore';
import type { ImageMeta, Spread } from '../document/types';

vi.mock('./render', () => ({
  TEMPLATE: { id: '', ratioWH: 2, slots: [], texts: [] },
  blobToDataUrl: () => Promise.resolve(''),
  drawSpread: () => Promise.reject(new Error('not in these tests')),
  encodeCanvas: () => Promise.resolve(''),
  ensureSpreadFonts: () => Promise.resolve(),
  releaseCanvas: () => {},
}));
const { useSpreadThumb } = await import('./thumbs');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const photo = (id: string): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width: 30, height: 20, ratio: 1.5, capturedAt: '', thumb: `data:image/jpeg;base64,${id}`, isBw: false, stamp: '' });

it('a spread thumbnail waits on its own photos only: another photo arriving does not draw the card again', async () => {
  const spread: Spread = { id: 'a', templateId: '', imageIds: ['p1'], transforms: {}, textEdits: {}, addedTexts: [] };
  useAlbum.setState({ spreads: [spread], currentIndex: 0, images: [], importing: true });
  function Card() {
    useSpreadThumb(spread);
    return null;
  }
  let commits = 0;
  const root = createRoot(document.createElement('div'));
  await act(async () => root.render(<Profiler id="card" onRender={() => void commits++}><Card /></Profiler>));
  commits = 0;
  await act(async () => useAlbum.getState().addImages([photo('other')]));
  expect(commits).toBe(0);
  await act(async () => useAlbum.getState().addImages([photo('p1')]));
  expect(commits).toBeGreaterThan(0);
  await act(async () => root.unmount());
});
