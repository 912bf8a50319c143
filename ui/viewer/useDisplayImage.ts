// A photo's display preview for the viewers: the memo's copy at once when it
// has one, else the thumbnail until the preview arrives.
import { useEffect, useState } from 'react';
import type { ImageMeta } from '../model/document/types';
import { getDisplayImage, getDisplayImageSync } from '../stores/import/importClient';

export function useDisplayImage(photo: ImageMeta | undefined): string | undefined {
  const path = photo?.path;
  const [src, setSrc] = useState<{ path: string; uri: string } | null>(null);
  useEffect(() => {
    if (!path) return;
    const held = getDisplayImageSync(path);
    if (held) {
      setSrc({ path, uri: held });
      return;
    }
    let alive = true;
    getDisplayImage(path).then(
      (uri) => alive && setSrc({ path, uri }),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [path]);
  if (!photo) return undefined;
  return src && src.path === photo.path ? src.uri : photo.thumb;
}
