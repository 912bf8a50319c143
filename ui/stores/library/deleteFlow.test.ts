// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translateUi } from '../../i18n';
import { setInvokeForTests } from '../../platform/bridge';
import { STORAGE_KEYS } from '../../platform/webStorage';
import { deleteElementItem, deleteLayoutItem, deleteTypoItem, trashRootFor } from './deleteFlow';
import { toElementRecord, toTypoRecord, useElements, useLibrary, useTypos } from './library';
import { elementRow, fakeCore, layoutRow, typoRow } from './testing';
import {
  clearLayoutLibrary,
  fileUrl,
  isKhoPath,
  saveLayoutLibrary,
  savedLayoutLibrary,
  trashRootOf,
} from './wrappers';

const NOTHING_DELETED = translateUi("Couldn't move this item's files to the _CHO-XOA folder — nothing was deleted.");

/** A core whose confirmation answers `yes` and whose deletion moves `moved` files (or fails). */
function deletingCore(yes: boolean, moved: number | string) {
  return fakeCore({
    'plugin:dialog|ask': () => yes,
    'plugin:dialog|message': () => null,
    delete_pack_item: () => {
      if (typeof moved === 'string') throw moved;
      return moved;
    },
  });
}

beforeEach(() => {
  localStorage.clear();
  useLibrary.setState({ packLayouts: [], userLayouts: [], layouts: [], typos: [] });
  useTypos.setState({ typos: [] });
  useElements.setState({ elements: [], userElements: [] });
});
afterEach(() => setInvokeForTests(null));

describe('paths', () => {
  it.each([
    ['/Users/a/Packs/Layout/', '/Users/a/Packs'],
    ['/Users/a/Packs/Layout', '/Users/a/Packs'],
    ['C:\\Packs\\Layout\\', 'C:\\Packs'],
    ['Layout', null],
    ['/', null],
    ['/Layout', null],
    ['', null],
    [null, null],
  ])('the pending-deletion root of %s is %s', (root, want) => {
    expect(trashRootOf(root)).toBe(want);
  });

  it('Mine items go to the Mine folder, others beside their library', () => {
    localStorage.setItem(STORAGE_KEYS.userLibrary, '/home/u/Mine');
    expect(trashRootFor('me/typo/x', '/lib/Layout')).toBe('/home/u/Mine');
    expect(trashRootFor('Wedding/x', '/lib/Layout')).toBe('/lib');
  });

  it.each([
    ['/data/kho3/layout/idx/Wedding/a.thumb.jpg', true],
    ['C:\\data\\KHO3\\Design\\IDX\\a.jpg', true],
    ['/data/kho3/font/idx/a.ttf', false],
    ['/data/kho3/layout/pkg/a.jpg', false],
  ])('%s is a store index file: %s', (path, want) => {
    expect(isKhoPath(path)).toBe(want);
    expect(fileUrl(path).startsWith(want ? 'vrkho://localhost/' : 'asset://localhost/')).toBe(true);
  });

  it('forgets a library folder with its old release address', () => {
    saveLayoutLibrary('/lib/Layout');
    localStorage.setItem(STORAGE_KEYS.layoutReleaseUrl, 'https://example.invalid/x');
    expect(savedLayoutLibrary()).toBe('/lib/Layout');
    clearLayoutLibrary();
    expect(savedLayoutLibrary()).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.layoutReleaseUrl)).toBeNull();
  });
});

describe('deleting', () => {
  it('a layout moves into the pending-deletion folder beside its library and leaves the list', async () => {
    saveLayoutLibrary('/lib/Layout');
    useLibrary.getState().setLayouts([layoutRow('Wedding/a'), layoutRow('Wedding/b')]);
    const core = deletingCore(true, 4);
    expect(await deleteLayoutItem(useLibrary.getState().layouts[0]!)).toBe(true);
    expect(core.args('delete_pack_item')).toEqual([{ path: '/lib/Wedding/a.json', trashRoot: '/lib' }]);
    expect(core.args('plugin:dialog|ask')[0]!.message).toBe(
      translateUi('Delete {what}? Its files are moved to the _CHO-XOA folder of the library — copy them back to restore.', {
        what: 'layout “a” (Wedding)',
      }),
    );
    expect(useLibrary.getState().layouts.map((l) => l.id)).toEqual(['Wedding/b']);
  });

  it.each([
    ['no library folder is saved', null, 4],
    ['no file moved', '/lib/Layout', 0],
    ['the move failed', '/lib/Layout', 'Thư mục chờ xoá nằm trong thư mục mẫu'],
  ])('a layout stays listed, with a notice, when %s', async (_name, folder, moved) => {
    if (folder) saveLayoutLibrary(folder);
    useLibrary.getState().setLayouts([layoutRow('Wedding/a')]);
    const core = deletingCore(true, moved);
    expect(await deleteLayoutItem(useLibrary.getState().layouts[0]!)).toBe(false);
    expect(core.args('plugin:dialog|message').map((a) => a.message)).toEqual([NOTHING_DELETED]);
    expect(useLibrary.getState().layouts).toHaveLength(1);
  });

  it('nothing moves when the user says no', async () => {
    saveLayoutLibrary('/lib/Layout');
    useLibrary.getState().setLayouts([layoutRow('Wedding/a')]);
    const core = deletingCore(false, 4);
    expect(await deleteLayoutItem(useLibrary.getState().layouts[0]!)).toBe(false);
    expect(core.count('delete_pack_item')).toBe(0);
    expect(useLibrary.getState().layouts).toHaveLength(1);
  });

  it('a typo moves through its preview file and leaves both preset lists', async () => {
    localStorage.setItem(STORAGE_KEYS.typoLibrary, '/packs/Typo');
    const row = typoRow('vn/a');
    useLibrary.getState().setTypos([row]);
    useTypos.setState({ typos: [toTypoRecord(row)] });
    const core = deletingCore(true, 3);
    expect(await deleteTypoItem('vn/a')).toBe(true);
    expect(core.args('delete_pack_item')).toEqual([{ path: '/typo/vn/a.preview.png', trashRoot: '/packs' }]);
    expect(useLibrary.getState().typos).toEqual([]);
    expect(useTypos.getState().typos).toEqual([]);
  });

  it('a Mine element moves into the Mine folder', async () => {
    localStorage.setItem(STORAGE_KEYS.userLibrary, '/home/u/Mine');
    localStorage.setItem(STORAGE_KEYS.elementFolder, '/packs/Element');
    const row = toElementRecord(elementRow('me/element/star'));
    useElements.setState({ userElements: [row] });
    const core = deletingCore(true, 1);
    expect(await deleteElementItem(row.id, row.path, row.name)).toBe(true);
    expect(core.args('delete_pack_item')).toEqual([{ path: row.path, trashRoot: '/home/u/Mine' }]);
    expect(core.args('plugin:dialog|ask')[0]!.message).toContain(`${translateUi('element')} “star”`);
    expect(useElements.getState().userElements).toEqual([]);
  });
});

describe('favourites', () => {
  afterEach(() => vi.resetModules());

  async function freshFavorites(stored: string | null) {
    if (stored === null) localStorage.removeItem(STORAGE_KEYS.favorites);
    else localStorage.setItem(STORAGE_KEYS.favorites, stored);
    vi.resetModules();
    return (await import('./library')).useFavorites;
  }

  it('puts a new favourite first, removes a second mark, and keeps the list stored', async () => {
    const fav = await freshFavorites(null);
    fav.getState().toggle('a');
    fav.getState().toggle('b');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.favorites)!)).toEqual(['b', 'a']);
    fav.getState().toggle('a');
    expect(fav.getState().ids).toEqual(['b']);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.favorites)!)).toEqual(['b']);
  });

  it.each([
    ['not JSON', '{oops', []],
    ['not a list', '{"a":1}', []],
    ['a list with other values', '["a", 3, null, "b"]', ['a', 'b']],
  ])('a stored value that is %s reads as %j', async (_name, stored, want) => {
    expect((await freshFavorites(stored)).getState().ids).toEqual(want);
  });
});
