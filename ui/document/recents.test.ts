// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { setInvokeForTests } from '../shell/bridge';
import { STORAGE_KEYS } from '../shell/webStorage';
import { albumNameOf, loadRecents, pushRecentMenu } from './recents';

const RECENTS_KEY = STORAGE_KEYS.recents;

afterEach(() => {
  localStorage.clear();
  setInvokeForTests(null);
});

test.each([
  ['/a/Trip.album', 'Trip'],
  ['C:\\x\\Đà Lạt.ALBUM', 'Đà Lạt'],
  ['Trip', 'Trip'],
  ['/a/b.album.backup-2', 'b.album.backup-2'],
])('albumNameOf %s', (text, name) => expect(albumNameOf(text)).toBe(name));

test('Open Recent gets the stored list as [path, name] pairs, and nothing breaks on a bad list', async () => {
  const sent: unknown[] = [];
  setInvokeForTests(async (cmd, args) => {
    if (cmd !== 'update_recent_menu') throw 'unexpected';
    sent.push(args.recents);
    return null;
  });
  localStorage.setItem(
    RECENTS_KEY,
    JSON.stringify([
      { path: '/u/Ảnh cưới/An & Bình.album', name: 'An & Bình.album', size: '25x35', openedAt: 2 },
      { path: '/x/a.album', name: 'a', size: null, openedAt: 1 },
      { name: 'no path' },
    ]),
  );
  await pushRecentMenu();
  localStorage.setItem(RECENTS_KEY, '{not json');
  await pushRecentMenu();
  localStorage.setItem(RECENTS_KEY, '{"path":"/a"}');
  expect(loadRecents()).toEqual([]);
  expect(sent).toEqual([
    [
      ['/u/Ảnh cưới/An & Bình.album', 'An & Bình'],
      ['/x/a.album', 'a'],
    ],
    [],
  ]);
  // A failing menu is no failure of the page.
  setInvokeForTests(async () => Promise.reject('no menu'));
  await expect(pushRecentMenu()).resolves.toBeUndefined();
});
