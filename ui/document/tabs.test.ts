// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlbum } from './albumStore';
import { useHealth } from './health';
import { setLeaveAsker, type LeaveChoice, type UnsavedAlbum } from './leaving';
import { useProject } from './projectStore';
import {
  activateTab,
  closeTab,
  openProjectInTab,
  parkActive,
  readyToQuit,
  resetTabsForTests,
  saveAllAlbums,
  tabLabel,
  useTabs,
} from './tabs';
import { albumJson, freshDocument, type FakeCore } from './testing';

let core: FakeCore;
// The Save / Don't save / Cancel question, answered from a queue.
let answers: LeaveChoice[] = [];
let asked: UnsavedAlbum[][] = [];
const DENIED = 'Lưu lỗi: Permission denied';

const albumText = (spreads: number) => albumJson(spreads);
const spreadsIn = (path: string) => JSON.parse(core.text(path)!).spreads.length;
const shown = () => ({ path: useProject.getState().path, spreads: useAlbum.getState().spreads.length });
const tabPaths = () => useTabs.getState().tabs.map((t) => t.path);
const activePath = () => useTabs.getState().tabs.find((t) => t.id === useTabs.getState().activeId)?.path ?? null;
const tabOf = (path: string) => useTabs.getState().tabs.find((t) => t.path === path)!;

beforeEach(() => {
  resetTabsForTests();
  core = freshDocument();
  useAlbum.setState({ importProgress: null, importing: false });
  for (const [name, n] of [['A', 1], ['B', 2], ['C', 3]] as const) core.putText(`/a/${name}.album`, albumText(n));
  answers = [];
  asked = [];
  setLeaveAsker(async (albums) => {
    asked.push(albums);
    return answers.shift() ?? 'cancel';
  });
});
afterEach(() => {
  setLeaveAsker(null);
  core.uninstall();
});

async function openThree() {
  for (const n of ['A', 'B', 'C']) expect(await openProjectInTab(`/a/${n}.album`)).toBe(true);
}

describe('tabs', () => {
  it('park the albums not shown and bring them back with their edits', async () => {
    await openThree();
    expect(tabPaths()).toEqual(['/a/A.album', '/a/B.album', '/a/C.album']);
    useAlbum.getState().addSpread(); // C: 4
    await activateTab(tabOf('/a/A.album').id);
    expect(shown()).toEqual({ path: '/a/A.album', spreads: 1 });
    expect(spreadsIn('/a/C.album')).toBe(4);
    useAlbum.getState().addSpread(); // A: 2, unsaved
    const reads = core.calls.filter((c) => c.cmd === 'open_project').length;
    await activateTab(tabOf('/a/C.album').id);
    expect(shown()).toEqual({ path: '/a/C.album', spreads: 4 });
    // A parked tab comes back from memory, and so does an album already open,
    // also when it is chosen in the open dialog.
    expect(await openProjectInTab('/a/A.album')).toBe(true);
    expect(shown()).toEqual({ path: '/a/A.album', spreads: 2 });
    core.openAnswers.push('/a/C.album');
    expect(await openProjectInTab()).toBe(true);
    expect(shown()).toEqual({ path: '/a/C.album', spreads: 4 });
    expect(core.calls.filter((c) => c.cmd === 'open_project').length).toBe(reads);
    expect(useTabs.getState().tabs.filter((t) => t.parked === null).map((t) => t.path)).toEqual(['/a/C.album']);
  });

  it('keep a parked album’s missing photos', async () => {
    await openProjectInTab('/a/A.album');
    useHealth.getState().setMissingPhotos(['/p/gone.jpg']);
    await openProjectInTab('/a/B.album');
    expect(useHealth.getState().missingPhotos).toEqual([]);
    await activateTab(tabOf('/a/A.album').id);
    expect(useHealth.getState().missingPhotos).toEqual(['/p/gone.jpg']);
  });

  it.each([
    ['the middle one', '/a/B.album', '/a/C.album'],
    ['the last one', '/a/C.album', '/a/B.album'],
  ])('closing %s activates its right neighbour, else the new last', async (_n, closing, next) => {
    await openThree();
    if (closing !== '/a/C.album') await activateTab(tabOf(closing).id);
    expect(await closeTab(tabOf(closing).id)).toBe('switched');
    expect(activePath()).toBe(next);
    expect(shown().path).toBe(next);
  });

  it('closing the only tab leaves no album open', async () => {
    await openProjectInTab('/a/A.album');
    expect(await closeTab(tabOf('/a/A.album').id)).toBe('closedAll');
    expect(useTabs.getState()).toMatchObject({ tabs: [], activeId: null });
    expect(shown()).toEqual({ path: null, spreads: 0 });
  });

  it('refuse to switch while photos are loading', async () => {
    await openThree();
    useAlbum.setState({ importProgress: { phase: 'read', done: 1, total: 9 } });
    await activateTab(tabOf('/a/A.album').id);
    expect(shown().path).toBe('/a/C.album');
    expect(core.messages).toEqual(['Ảnh đang được nạp — chờ nạp xong rồi hãy chuyển album.']);
  });

  it.each([
    ['a cancelled open dialog', undefined, false],
    ['a file that cannot be read', '/a/missing.album', true],
  ])('after %s the album on screen is its tab’s again', async (_n, path, rejects) => {
    await openProjectInTab('/a/A.album');
    const open = openProjectInTab(path);
    if (rejects) await expect(open).rejects.toMatch('Mở lỗi');
    else expect(await open).toBe(false);
    expect(tabOf('/a/A.album').parked).toBeNull();
    expect(activePath()).toBe('/a/A.album');
    expect(shown().path).toBe('/a/A.album');
  });
});

describe('an album whose save failed', () => {
  // A is left unsaved for B: the question was answered Don't save, and A
  // stays parked in its tab with its changes and the reason.
  async function parkedUnsaved() {
    await openProjectInTab('/a/A.album');
    useAlbum.getState().addSpread();
    core.failSaves.add('/a/A.album');
    answers.push('discard');
    expect(await openProjectInTab('/a/B.album')).toBe(true);
    expect(asked).toEqual([[{ name: 'A', reason: DENIED }]]);
    expect(tabOf('/a/A.album')).toMatchObject({ saveFailed: true, saveError: DENIED });
    asked = [];
  }

  it('is tried again by itself while it stays parked, later each time', async () => {
    vi.useFakeTimers();
    try {
      await parkedUnsaved();
      const attempts = () => core.calls.filter((c) => c.cmd === 'save_project' && c.args.path === '/a/A.album').length;
      const before = attempts();
      await vi.advanceTimersByTimeAsync(2000);
      expect(attempts()).toBe(before + 1);
      await vi.advanceTimersByTimeAsync(3999);
      expect(attempts()).toBe(before + 1);
      core.failSaves.clear();
      await vi.advanceTimersByTimeAsync(1);
      expect(attempts()).toBe(before + 2);
      expect(tabOf('/a/A.album')).toMatchObject({ saveFailed: false });
      expect(spreadsIn('/a/A.album')).toBe(2);
      await vi.advanceTimersByTimeAsync(120_000);
      expect(attempts()).toBe(before + 2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('is saved again when its inactive tab closes', async () => {
    await parkedUnsaved();
    core.failSaves.clear();
    expect(await closeTab(tabOf('/a/A.album').id)).toBe('removed');
    expect(spreadsIn('/a/A.album')).toBe(2);
    expect(asked).toEqual([]);
  });

  it.each([
    [['cancel'], 'kept', ['/a/A.album', '/a/B.album'], 1],
    [['discard'], 'removed', ['/a/B.album'], 1],
    [['save', 'cancel'], 'kept', ['/a/A.album', '/a/B.album'], 2],
  ] as const)('is given up only when the user says so (answers %j)', async (given, result, left, questions) => {
    await parkedUnsaved();
    answers.push(...given);
    expect(await closeTab(tabOf('/a/A.album').id)).toBe(result);
    expect(asked).toEqual(Array(questions).fill([{ name: 'A', reason: DENIED }]));
    expect(tabPaths()).toEqual(left);
  });

  it('is saved again before quitting, and quitting asks while it still fails', async () => {
    await parkedUnsaved();
    expect(await saveAllAlbums()).toEqual([{ name: 'A', reason: DENIED }]);
    answers.push('cancel');
    expect(await readyToQuit()).toBe(false);
    expect(asked[0]).toEqual([{ name: 'A', reason: DENIED }]);
    core.failSaves.clear();
    expect(await readyToQuit()).toBe(true);
    expect(spreadsIn('/a/A.album')).toBe(2);
    expect(tabOf('/a/A.album').saveFailed).toBe(false);
  });

  it.each([
    ['cancel', 'kept', '/a/A.album'],
    ['discard', 'closedAll', null],
  ] as const)('asks before the active tab closes (answer %s)', async (answer, result, left) => {
    await openProjectInTab('/a/A.album');
    useAlbum.getState().addSpread();
    core.failSaves.add('/a/A.album');
    answers.push(answer);
    expect(await closeTab(tabOf('/a/A.album').id)).toBe(result);
    expect(asked).toEqual([[{ name: 'A', reason: DENIED }]]);
    expect(shown().path).toBe(left);
  });

  it('asks before another album is opened over it; Cancel keeps it on screen', async () => {
    await openProjectInTab('/a/A.album');
    useAlbum.getState().addSpread();
    core.failSaves.add('/a/A.album');
    answers.push('cancel');
    expect(await openProjectInTab('/a/B.album')).toBe(false);
    expect(asked).toEqual([[{ name: 'A', reason: DENIED }]]);
    expect([shown(), tabPaths()]).toEqual([{ path: '/a/A.album', spreads: 2 }, ['/a/A.album']]);
  });
});

it('parkActive makes a tab for an album that has none', async () => {
  core.putText('/a/A.album', albumText(1));
  useAlbum.getState().createAlbum('30x30', 1);
  useProject.getState().openProject('/a/Z.album', 'Z');
  await parkActive();
  expect(useTabs.getState().tabs).toMatchObject([{ path: '/a/Z.album', name: 'Z', size: '30x30', saveFailed: false }]);
  expect(useTabs.getState().tabs[0]!.parked?.spreads).toBe(useAlbum.getState().spreads);
});

it.each([
  [{ name: 'Trip', path: '/a/x.album' }, 'Trip'],
  [{ name: 'a/b', path: '/a/Cưới.ALBUM' }, 'Cưới'],
  [{ name: '', path: '/a/.album' }, 'Album'],
])('a tab %j shows %s', (tab, want) => expect(tabLabel(tab)).toBe(want));
