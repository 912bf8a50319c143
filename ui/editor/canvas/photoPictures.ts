// The pictures of photos on the canvas: the record's thumbnail at once, then
// the 1,600 px display image from the core when it arrives (again after the
// photo's file was re-read). Decoded pictures are kept in two small memos;
// photos never go through the layout image cache.
import { useEffect, useReducer } from 'react';
import { useAlbum } from '../../stores/album/albumStore';
import type { ImageMeta } from '../../model/document/types';
import { getDisplayImage, getDisplayImageSync } from '../../stores/import/importClient';
import type { ScenePicture } from '../../views/scene/SpreadScene';

const THUMBS_KEPT = 400;
const DISPLAYS_KEPT = 40;

class Decoded {
  private map = new Map<string, HTMLImageElement | null>();
  private waiting = new Map<string, Promise<void>>();
  constructor(private max: number) {}

  /** The decoded picture of a data URI, or nothing while it decodes (null when it failed). */
  peek(uri: string): HTMLImageElement | null | undefined {
    const hit = this.map.get(uri);
    if (hit !== undefined) {
      this.map.delete(uri);
      this.map.set(uri, hit);
    }
    return hit;
  }

  load(uri: string): Promise<void> {
    const w = this.waiting.get(uri);
    if (w) return w;
    const p = new Promise<void>((resolve) => {
      const img = new Image();
      img.onload = () => {
        void img.decode().catch(() => {}).then(() => {
          this.put(uri, img);
          resolve();
        });
      };
      img.onerror = () => {
        this.put(uri, null);
        resolve();
      };
      img.src = uri;
    }).finally(() => this.waiting.delete(uri));
    this.waiting.set(uri, p);
    return p;
  }

  private put(uri: string, img: HTMLImageElement | null): void {
    this.map.set(uri, img);
    while (this.map.size > this.max) this.map.delete(this.map.keys().next().value as string);
  }
}

const thumbs = new Decoded(THUMBS_KEPT);
const displays = new Decoded(DISPLAYS_KEPT);

/** The canvas's picture of a photo (none without one); renders again as better pictures arrive. */
export function usePhotoPicture(meta: ImageMeta | undefined): ScenePicture {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const path = meta?.path;
  const version = useAlbum((s) => (path === undefined ? 0 : (s.imageVersions[path] ?? 0)));
  const displayUri = path === undefined ? undefined : getDisplayImageSync(path);
  const display = displayUri ? displays.peek(displayUri) : undefined;
  const thumbUri = meta?.thumb;
  const thumb = thumbUri ? thumbs.peek(thumbUri) : undefined;
  useEffect(() => {
    if (path === undefined) return;
    let alive = true;
    const again = () => alive && bump();
    if (thumbUri && thumb === undefined) void thumbs.load(thumbUri).then(again);
    if (!displayUri)
      getDisplayImage(path).then(
        (uri) => displays.load(uri).then(again),
        () => {},
      );
    else if (display === undefined) void displays.load(displayUri).then(again);
    return () => {
      alive = false;
    };
  }, [path, thumbUri, displayUri, display, thumb, version]);
  if (path === undefined) return { display: false };
  if (display) return { image: display, display: true };
  return { image: thumb ?? undefined, display: false };
}
