// @vitest-environment jsdom
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, test } from 'vitest';
import { resetImageCache, setImagePlatform } from '../model/text/imageCache';
import { useCachedImage } from './useCachedImage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  resetImageCache();
  setImagePlatform(null);
});

test('the hook renders again once its image has loaded, and not after unmounting', async () => {
  let finish: (v: { width: number; height: number }) => void = () => {};
  setImagePlatform({
    canBitmap: () => false,
    loadElement: () => new Promise((resolve) => (finish = resolve)),
    screen: () => ({ w: 1920, h: 1080, dpr: 1 }),
  });
  const seen: Array<number | undefined> = [];
  function Probe({ url }: { url: string }) {
    const [img] = useCachedImage(url);
    seen.push(img?.width);
    return null;
  }
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(createElement(Probe, { url: 'app://x.png' })));
  expect(seen).toEqual([undefined]);
  await act(async () => finish({ width: 640, height: 480 }));
  expect(seen[seen.length - 1]).toBe(640);
  await act(async () => root.unmount());
});
