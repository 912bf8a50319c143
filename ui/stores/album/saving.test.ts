// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlbum } from './albumStore';
import { beginGesture, endGesture } from './history';
import { useProject } from './projectStore';
import {
  albumPathOfBackup,
  AUTOSAVE_MS,
  backupPathOf,
  resetSavingForTests,
  retryDelayMs,
  saveErrorText,
  saveNow,
  startAutosave,
  writeBackup,
} from './saving';
import { openProject } from './projectFiles';
import { albumJson, freshDocument, type FakeCore } from './testing';

let core: FakeCore;
const flush = () => new Promise((r) => setTimeout(r, 0));
const BACKUPS = '/a/Sao lưu Velmar';

beforeEach(() => {
  core = freshDocument();
});
afterEach(() => {
  vi.useRealTimers();
  core.uninstall();
});

function openTrip() {
  useAlbum.getState().createAlbum('30x30', 1);
  useProject.getState().openProject('/a/Trip.album', 'Trip');
}

describe('backup paths', () => {
  it.each([
    ['/a/Trip.album', 3, `${BACKUPS}/Trip.album.backup-3`],
    ['C:\\x\\Trip.album', 1, 'C:\\x\\Sao lưu Velmar\\Trip.album.backup-1'],
    ['Trip.album', 5, './Sao lưu Velmar/Trip.album.backup-5'],
  ])('%s slot %i is %s', (path, n, want) => expect(backupPathOf(path, n)).toBe(want));

  it.each([
    [`${BACKUPS}/Trip.album.backup-3`, '/a/Trip.album'],
    ['/a/Trip.album.backup-2', '/a/Trip.album'],
    ['/a/Trip.album', '/a/Trip.album'],
    ['/a/sao lưu velmar/Trip.album.backup-1', '/a/sao lưu velmar/Trip.album'],
  ])('the album of %s is %s', (path, want) => expect(albumPathOfBackup(path)).toBe(want));
});

describe('the save queue', () => {
  it('runs saves one after the other, each with the album as it is when it starts', async () => {
    openTrip();
    core.holdSaves = true;
    const results = [saveNow(), saveNow(), saveNow()];
    await flush();
    expect(core.saves()).toEqual(['/a/Trip.album']);
    expect(useProject.getState().saveState).toBe('saving');
    core.release();
    await flush();
    expect(core.saves()).toHaveLength(2);
    core.release();
    await flush();
    core.release();
    expect(await Promise.all(results)).toEqual([true, true, true]);
    expect(core.saves()).toHaveLength(3);
    expect(useProject.getState().saveState).toBe('saved');
  });

  it('records a failed save, keeps the queue going, and saves nothing without a project', async () => {
    expect(await saveNow()).toBe(true);
    expect(core.saves()).toEqual([]);
    openTrip();
    core.failSaves.add('/a/Trip.album');
    const [first, second] = [saveNow(), saveNow()];
    expect(await first).toBe(false);
    expect(useProject.getState().saveState).toBe('error');
    core.failSaves.clear();
    expect(await second).toBe(true);
    expect(useProject.getState().saveState).toBe('saved');
    expect(JSON.parse(core.text('/a/Trip.album')!).size).toBe('30x30');
  });

  it('keeps an album changed during its save unsaved', async () => {
    openTrip();
    const stop = startAutosave();
    core.holdSaves = true;
    const p = saveNow();
    await flush();
    useAlbum.getState().addSpread();
    core.release();
    await p;
    expect(useProject.getState().saveState).toBe('dirty');
    stop();
  });
});

describe('autosave', () => {
  it('saves 1.5 s after the last change, not during a gesture', async () => {
    vi.useFakeTimers();
    openTrip();
    const stop = startAutosave();
    useAlbum.getState().addSpread();
    expect(useProject.getState().saveState).toBe('dirty');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS - 100);
    useAlbum.getState().addSpread();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS - 1);
    expect(core.saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.saves()).toEqual(['/a/Trip.album']);
    expect(JSON.parse(core.text('/a/Trip.album')!).spreads).toHaveLength(4);

    beginGesture();
    useAlbum.getState().addSpread();
    expect(useProject.getState().saveState).toBe('saved');
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.saves()).toHaveLength(1);
    endGesture();
    expect(useProject.getState().saveState).toBe('dirty');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(core.saves()).toHaveLength(2);

    // The spread being edited and the selection go with the next save.
    useAlbum.getState().setCurrent(1);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS * 2);
    expect(core.saves()).toHaveLength(2);
    stop();
    useAlbum.getState().addSpread();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS * 2);
    expect(core.saves()).toHaveLength(2);
  });

  it('writes a backup every interval into the next slot, skipping a state already backed up', async () => {
    vi.useFakeTimers();
    openTrip();
    localStorage.setItem('pagemora2.backupIdx:/a/Trip.album', '4');
    const stop = startAutosave({ backupEveryMs: 1000 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.saves()).toEqual([`${BACKUPS}/Trip.album.backup-5`]);
    expect(localStorage.getItem('pagemora2.backupIdx:/a/Trip.album')).toBe('0');
    // Idle: nothing new to keep, so the older backups stay.
    await vi.advanceTimersByTimeAsync(3000);
    expect(core.saves()).toHaveLength(1);
    useAlbum.getState().setBgColor('#000000');
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.saves().filter((p) => p.startsWith(BACKUPS))).toEqual([
      `${BACKUPS}/Trip.album.backup-5`,
      `${BACKUPS}/Trip.album.backup-1`,
    ]);
    stop();
  });
});

describe('writeBackup', () => {
  it('starts at slot 1, rotates through five, and after a restart compares with the latest slot on disk', async () => {
    openTrip();
    const slots: string[] = [];
    for (let i = 0; i < 6; i++) {
      useAlbum.getState().addSpread();
      expect(await writeBackup()).toBe(true);
      slots.push(core.saves().pop()!.replace(`${BACKUPS}/Trip.album.`, ''));
    }
    expect(slots).toEqual(['backup-1', 'backup-2', 'backup-3', 'backup-4', 'backup-5', 'backup-1']);
    resetSavingForTests();
    expect(await writeBackup()).toBe(false);
    useAlbum.getState().addSpread();
    expect(await writeBackup()).toBe(true);
  });

  it.each([
    ['no project', () => useAlbum.getState().createAlbum('30x30', 1)],
    ['no album size', () => useProject.getState().openProject('/a/Trip.album', 'Trip')],
  ])('writes nothing with %s', async (_name, setup) => {
    setup();
    expect(await writeBackup()).toBe(false);
    expect(core.saves()).toEqual([]);
  });

  it('is silent when the backup cannot be written, and keeps the slot', async () => {
    openTrip();
    core.failSaves.add(`${BACKUPS}/Trip.album.backup-1`);
    expect(await writeBackup()).toBe(false);
    expect(localStorage.getItem('pagemora2.backupIdx:/a/Trip.album')).toBeNull();
    expect(useProject.getState().saveState).toBe('saved');
  });
});

describe('a failed save', () => {
  it.each([
    [0, 2000],
    [1, 2000],
    [2, 4000],
    [3, 8000],
    [5, 32000],
    [6, 60000],
    [40, 60000],
  ])('retry %i waits %i ms', (n, ms) => expect(retryDelayMs(n)).toBe(ms));

  it.each([
    ['CHANGED_ON_DISK', 'Một chương trình khác đã sửa file kể từ khi cửa sổ này đọc nó.'],
    ['ALBUM_IN_USE', 'Album đang mở ở một cửa sổ khác.'],
    ['Lưu lỗi: No space left on device', 'Lưu lỗi: No space left on device'],
  ])('the reason %s reads %s', (error, text) => expect(saveErrorText(error)).toBe(text));

  it('shows why it failed and is tried again by itself, later each time, until it is saved', async () => {
    vi.useFakeTimers();
    openTrip();
    const stop = startAutosave();
    const attempts = () => core.calls.filter((c) => c.cmd === 'save_project').length;
    const spreads = useAlbum.getState().spreads.length;
    core.failSaves.add('/a/Trip.album');
    useAlbum.getState().addSpread();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(useProject.getState()).toMatchObject({ saveState: 'error', saveError: 'Lưu lỗi: Permission denied' });
    expect(attempts()).toBe(1);
    for (const [wait, total] of [[2000, 2], [4000, 3], [8000, 4]] as const) {
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(attempts()).toBe(total - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(attempts()).toBe(total);
    }
    // A change meanwhile keeps the reason shown while the album is unsaved.
    useAlbum.getState().addSpread();
    expect(useProject.getState()).toMatchObject({ saveState: 'dirty', saveError: 'Lưu lỗi: Permission denied' });
    core.failSaves.clear();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(useProject.getState()).toMatchObject({ saveState: 'saved', saveError: null });
    expect(JSON.parse(core.text('/a/Trip.album')!).spreads).toHaveLength(spreads + 2);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(attempts()).toBe(5);
    stop();
  });

  it('is no longer retried once another album is on screen', async () => {
    vi.useFakeTimers();
    openTrip();
    const stop = startAutosave();
    core.failSaves.add('/a/Trip.album');
    expect(await saveNow()).toBe(false);
    useProject.getState().openProject('/a/Other.album', 'Other');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(core.saves()).toEqual(['/a/Trip.album']);
    expect(useProject.getState().saveError).toBeNull();
    stop();
  });
});

describe('an album opened and not changed', () => {
  it('shows no unsaved mark while its photos arrive, and is marked once it changes', async () => {
    core.putPhoto('/p/a.jpg');
    core.putPhoto('/p/b.jpg');
    core.putText('/a/P.album', albumJson(1, { imagePaths: ['/p/a.jpg', '/p/b.jpg'] }));
    const stop = startAutosave();
    const states: string[] = [];
    const off = useProject.subscribe((p) => void states.push(p.saveState));
    expect(await openProject('/a/P.album')).toBe(true);
    await flush();
    expect(useAlbum.getState().images).toHaveLength(2);
    expect(states).not.toContain('dirty');
    expect(useProject.getState().saveState).not.toBe('dirty');
    useAlbum.getState().addSpread();
    expect(useProject.getState().saveState).toBe('dirty');
    off();
    stop();
  });
});
