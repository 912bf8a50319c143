// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { setInvokeForTests } from '../../platform/bridge';
import { STORAGE_KEYS } from '../../platform/webStorage';
import { addRecent, albumNameOf, loadRecents, pushRecentMenu, recentMenuEntries, removeRecent } from './recents';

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

test('the list holds each path once, newest first, at most 12, and tells the menu each time', async () => {
  const sent: number[] = [];
  setInvokeForTests(async (_cmd, args) => void sent.push((args.recents as unknown[]).length));
  for (let i = 1; i <= 13; i++) addRecent({ path: `/a/${i}.album`, name: `${i}`, size: null }, i);
  addRecent({ path: '/a/5.album', name: 'five', size: '30x30' }, 99);
  const list = loadRecents();
  expect(list.map((r) => r.path)).toEqual(['/a/5.album', ...[13, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2].map((i) => `/a/${i}.album`)]);
  expect(list[0]).toEqual({ path: '/a/5.album', name: 'five', size: '30x30', openedAt: 99 });
  // Paths are compared exactly.
  addRecent({ path: '/a/5.ALBUM', name: 'five', size: null }, 100);
  expect(loadRecents().filter((r) => r.name === 'five')).toHaveLength(2);
  removeRecent('/a/5.album');
  expect(loadRecents().map((r) => r.path)).not.toContain('/a/5.album');
  await new Promise((r) => setTimeout(r, 0));
  expect(sent).toHaveLength(16);
});

test.each([
  ['Trip', '/x/Trip.album', 'Trip'],
  ['a/b', '/home/u/Cưới/', 'Cưới'],
  ['', '/x/y.album', 'y.album'],
])('Open Recent shows the stored name %j of %s as %s', (name, path, label) => {
  localStorage.setItem(RECENTS_KEY, JSON.stringify([{ path, name, size: null, openedAt: 1 }]));
  expect(recentMenuEntries()[0]!.label).toBe(label);
});
