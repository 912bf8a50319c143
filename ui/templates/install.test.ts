import { afterEach, expect, test } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import type { Spread } from '../model/document/types';
import { useLibrary } from '../stores/library/library';
import { fakeCore, layoutRow } from '../stores/library/testing';
import { setInvokeForTests } from '../platform/bridge';
import { watchAlbumLayouts } from './install';
import { resetLibraryLoadForTests } from './libraryLoad';
import { forgetLibraryTemplate, getTemplate } from '../model/templates/model';

const sp = (id: string, templateId: string): Spread => ({ id, templateId, imageIds: [], transforms: {}, textEdits: {}, addedTexts: [] });
const file = JSON.stringify({ canvas: { ratioWH: 2 }, photoSlots: [{ x: 0, y: 0, w: 0.5, h: 1 }], texts: [] });
const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  forgetLibraryTemplate('w/a');
  resetLibraryLoadForTests();
  useLibrary.setState({ layouts: [], packLayouts: [], userLayouts: [] });
  setInvokeForTests(null);
});

test('a library layout the album uses is loaded once it is listed; an unlisted one is left alone', async () => {
  const reads: string[] = [];
  fakeCore({ read_layout_json_full: ({ path }) => (reads.push(path as string), file) });
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [sp('a', 'w/a'), sp('b', 'w/gone')] });
  const stop = watchAlbumLayouts();
  await settle();
  expect(reads).toEqual([]);
  useLibrary.setState({ layouts: [layoutRow('w/a', { jsonPath: '/lib/w/a.json' })] });
  await settle();
  await settle();
  expect(reads).toEqual(['/lib/w/a.json']);
  expect(getTemplate('w/a')?.slotCount).toBe(1);
  // Another change of the album does not load it again.
  useAlbum.setState({ spreads: [sp('a', 'w/a')] });
  await settle();
  expect(reads).toHaveLength(1);
  stop();
});
