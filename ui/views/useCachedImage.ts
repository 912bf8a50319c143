// The cached image of a URL for a component: at once when decoded, else
// after its load, which renders the component again.
import { useEffect, useReducer } from 'react';
import { loadCachedImage, peekCachedImage, type DecodedImage } from '../model/text/imageCache';

/** The cached image at once, or a load that renders the component again when it ends. */
export function useCachedImage(url: string | null | undefined): [DecodedImage | undefined] {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const img = peekCachedImage(url);
  useEffect(() => {
    if (!url || img) return;
    let alive = true;
    void loadCachedImage(url).then(() => {
      if (alive) rerender();
    });
    return () => {
      alive = false;
    };
  }, [url, img]);
  return [img];
}
