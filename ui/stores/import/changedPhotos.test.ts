// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../album/albumStore';
import type { ImageMeta } from '../../model/import/types';
import { setInvokeForTests } from '../../platform/bridge';
import {
  DONE_SHOWN_MS,
  FOCUS_CHECK_GAP_MS,
  PHOTOS_SETTLE_MS,
  ignoreChangedPhotos,
  installChangedPhotosDeps,
  installPhotoChangeWatch,
  resetChangedPhotosForTests,
  updateChangedPhotos,
  useChangedPhotos,
} from './changedPhotos';

const photo = (name: string, stamp: string): ImageMeta =>
  ({ id: `img_${name}`, path: `/p/${name}.jpg`, name: `${name}.jpg`, width: 30, height: 20, ratio: 1.5, capturedAt: '', thumb: '', isBw: false, stamp });

/** The files on "disk": their current stamps and sizes. */
function disk(stamps: Record<string, string>) {
  let stampCalls = 0;
  setInvokeForTests(async (cmd, args) => {
    if (cmd === 'file_stamps') {
      stampCalls++;
      return (args.paths as string[]).map((p) => stamps[p] ?? '');
    }
    if (cmd === 'reload_image') {
      const p = args.path as string;
      const name = p.slice(3, -4);
      return { ...photo(name, stamps[p]!), width: 300 };
    }
    throw `command ${cmd} not available`;
  });
  return { stamps, calls: () => stampCalls };
}

const S = () => useChangedPhotos.getState();

beforeEach(() => {
  vi.useFakeTimers();
  resetChangedPhotosForTests();
  useAlbum.setState({ ...initialAlbumData(), images: [photo('a', '1-1'), photo('b', '2-2'), { ...photo('c', ''), stamp: '' }] });
});
afterEach(() => {
  vi.useRealTimers();
  setInvokeForTests(null);
});

describe('changed photos', () => {
  test('found by stamp; a photo without a stamp never; "Later" keeps an edit until the next one', async () => {
    const d = disk({ '/p/a.jpg': '1-9', '/p/b.jpg': '2-2', '/p/c.jpg': '3-3' });
    const stop = installPhotoChangeWatch();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(S().paths).toEqual(['/p/a.jpg']);
    await ignoreChangedPhotos();
    vi.advanceTimersByTime(FOCUS_CHECK_GAP_MS);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(S().paths).toEqual([]);
    d.stamps['/p/a.jpg'] = '1-10';
    vi.advanceTimersByTime(FOCUS_CHECK_GAP_MS);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(S().paths).toEqual(['/p/a.jpg']);
    stop();
  });

  test('focusing twice within 2 s checks once; a change of the photo count checks 1.5 s after the last', async () => {
    const d = disk({});
    const stop = installPhotoChangeWatch();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(FOCUS_CHECK_GAP_MS - 100);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(d.calls()).toBe(1);
    useAlbum.getState().addImages([photo('d', '4-4')]);
    await vi.advanceTimersByTimeAsync(PHOTOS_SETTLE_MS - 500);
    useAlbum.getState().addImages([photo('e', '5-5')]);
    await vi.advanceTimersByTimeAsync(PHOTOS_SETTLE_MS - 1);
    expect(d.calls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(d.calls()).toBe(2);
    stop();
  });

  test('the update reloads the changed photos and says how many; with none it counts the dragged-in copies', async () => {
    disk({ '/p/a.jpg': '1-9', '/p/b.jpg': '2-2' });
    expect(await updateChangedPhotos()).toBe(1);
    expect(useAlbum.getState().images[0]!.width).toBe(300);
    expect([S().done, S().copies, S().busy]).toEqual([1, 0, false]);
    await vi.advanceTimersByTimeAsync(DONE_SHOWN_MS);
    expect(S().done).toBeNull();

    disk({ '/p/a.jpg': '1-9', '/p/b.jpg': '2-2' });
    installChangedPhotosDeps({ projectPhotoCopies: async () => 3 });
    expect(await updateChangedPhotos()).toBe(0);
    expect([S().done, S().copies]).toEqual([0, 3]);
    await vi.advanceTimersByTimeAsync(DONE_SHOWN_MS);
    expect(S().done).toBe(0); // the copies message stays until the user answers
  });
});
