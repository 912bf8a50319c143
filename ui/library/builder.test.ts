// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import { setInvokeForTests } from '../platform/bridge';
import { STORAGE_KEYS } from '../platform/webStorage';
import { POLL_MS, WATCH_MS, layoutTarget, rebuildTarget, resetBuilderForTests, typoTarget, useBuilder, watchAndRebuild } from './builder';
import { fakeCore, layoutRow, typoRow } from '../stores/library/testing';

const REFUSAL = 'Bản này không mở tài nguyên trong Photoshop được.';
const PSD = '/src/a.psd';

/** A core whose PSD has the modification time `mtime.t`; the builder folder is usable when `builderOk`. */
function builderCore(builderOk: boolean) {
  const mtime = { t: 1000 };
  const core = fakeCore({
    open_in_editor: () => null,
    file_mtime_ms: () => mtime.t,
    resource_builder_ok: () => builderOk,
    rebuild_pack_item: () => {
      throw REFUSAL;
    },
    import_psd_layout: () => 2,
    scan_layout_library: () => [],
    scan_element_folder: () => [],
    scan_design_library: () => [],
  });
  return { core, mtime };
}

const step = async (ms: number) => {
  await vi.advanceTimersByTimeAsync(ms);
};

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  resetBuilderForTests();
  useAlbum.setState({ ...initialAlbumData() });
});
afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  setInvokeForTests(null);
});

describe('targets', () => {
  it('a pack layout rebuilds under the id after its category, a Mine one under its own name', () => {
    expect(layoutTarget(layoutRow('Wedding/sub/a'))).toBeNull();
    expect(layoutTarget(layoutRow('Wedding/sub/a', { sourcePath: PSD, jsonPath: '/lib/Wedding/sub/a.json' }))).toEqual({
      kind: 'layout',
      id: 'Wedding/sub/a',
      rawId: 'sub/a',
      source: PSD,
      outDir: '/lib/Wedding/sub',
    });
    expect(layoutTarget(layoutRow('me/cover-25x35/b', { sourcePath: PSD, jsonPath: '/Mine/cover-25x35/b.json' }))).toMatchObject({
      rawId: 'b',
      outDir: '/Mine/cover-25x35',
      user: true,
    });
    expect(typoTarget(typoRow('vn/t1', { sourcePath: PSD, previewPath: 'C:\\T\\vn\\t1.preview.png' }))).toMatchObject({
      kind: 'typo',
      rawId: 't1',
      outDir: 'C:\\T\\vn',
    });
  });
});

describe('watching a source PSD', () => {
  const mineTarget = layoutTarget(layoutRow('me/layout-25x35/b', { sourcePath: PSD, jsonPath: '/Mine/layout-25x35/b.json' }))!;

  it('rebuilds once after a save whose time holds still over two polls, and bumps the thumbnail counter', async () => {
    const { core, mtime } = builderCore(true);
    localStorage.setItem(STORAGE_KEYS.userLibrary, '/Mine');
    await watchAndRebuild(mineTarget);
    expect(useBuilder.getState().state[mineTarget.id]).toEqual({ s: 'watching' });
    mtime.t = 2000; // saved
    await step(POLL_MS);
    mtime.t = 2500; // saved again within two seconds
    await step(POLL_MS);
    expect(core.count('import_psd_layout')).toBe(0);
    await step(POLL_MS);
    expect(core.args('import_psd_layout')).toEqual([{ psd: PSD, outDir: '/Mine/layout-25x35', id: 'b' }]);
    expect(useBuilder.getState().state[mineTarget.id]).toEqual({ s: 'done' });
    expect(useBuilder.getState().ver[mineTarget.id]).toBe(1);
    await step(POLL_MS * 5);
    expect(core.count('import_psd_layout')).toBe(1);
  });

  it('a second click opens the PSD again without a second watch, and the watch ends after an hour', async () => {
    const { core, mtime } = builderCore(true);
    await watchAndRebuild(mineTarget);
    await watchAndRebuild(mineTarget);
    expect(core.count('open_in_editor')).toBe(2);
    await step(WATCH_MS + POLL_MS);
    const polls = core.count('file_mtime_ms');
    mtime.t = 5000;
    await step(POLL_MS * 3);
    expect(core.count('file_mtime_ms')).toBe(polls);
  });

  it('a pack layout without a usable builder folder is opened but not watched', async () => {
    const { core } = builderCore(false);
    const t = layoutTarget(layoutRow('Wedding/a', { sourcePath: PSD }))!;
    await watchAndRebuild(t);
    expect(core.count('open_in_editor')).toBe(1);
    expect(useBuilder.getState().state[t.id]).toBeUndefined();
  });

  it('a pack item\'s rebuild ends in the refusal', async () => {
    builderCore(true);
    const t = layoutTarget(layoutRow('Wedding/a', { sourcePath: PSD }))!;
    await rebuildTarget(t);
    expect(useBuilder.getState().state[t.id]).toEqual({ s: 'error', msg: REFUSAL });
    expect(useBuilder.getState().ver[t.id]).toBeUndefined();
  });
});
