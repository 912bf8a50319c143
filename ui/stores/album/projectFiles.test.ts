// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from './albumStore';
import { useHealth } from './health';
import { createProject, openProject, saveAsCopy } from './projectFiles';
import { useProject } from './projectStore';
import { loadRecents } from './recents';
import { albumJson, freshDocument, idOfPath, type FakeCore } from './testing';

let core: FakeCore;

beforeEach(() => {
  core = freshDocument();
});
afterEach(() => core.uninstall());

const albumText = (over: Record<string, unknown> = {}) => albumJson(1, over);

describe('createProject', () => {
  it.each([
    ['  ', '/x/album', '/x/album.album', 'album', 'album.album'],
    ['Trip', '/x/Trip.ALBUM', '/x/Trip.ALBUM.album', 'Trip', 'Trip.album'],
    ['Cưới', '/x/Cưới.album', '/x/Cưới.album', 'Cưới', 'Cưới.album'],
  ])('name %j saved as %s gives %s', async (name, chosen, path, albumName, suggested) => {
    core.saveAnswers.push(chosen);
    expect(await createProject(name, '25x35', 3)).toBe(true);
    const dialog = core.calls.find((c) => c.cmd === 'plugin:dialog|save')!.args.options as { defaultPath: string };
    expect(dialog.defaultPath).toBe(suggested);
    expect(useProject.getState()).toMatchObject({ path, name: albumName, saveState: 'saved' });
    expect(JSON.parse(core.text(path)!).spreads).toHaveLength(4);
    expect(loadRecents()[0]).toMatchObject({ path, size: '25x35' });
  });

  it('changes nothing when the dialog is cancelled', async () => {
    expect(await createProject('Trip', '25x35')).toBe(false);
    expect(useAlbum.getState().size).toBeNull();
    expect(core.saves()).toEqual([]);
  });
});

describe('openProject', () => {
  it('imports the photos again; those that cannot be read go to the health banner', async () => {
    core.putPhoto('/p/a.jpg');
    core.putText('/a/Trip.album', albumText({ imagePaths: ['/p/a.jpg', '/p/gone.jpg'] }));
    expect(await openProject('/a/Trip.album')).toBe(true);
    expect(useAlbum.getState().images.map((i) => i.path)).toEqual(['/p/a.jpg']);
    expect(useHealth.getState().missingPhotos).toEqual(['/p/gone.jpg']);
    expect(useAlbum.getState().importProgress).toBeNull();
    expect(useProject.getState()).toMatchObject({ path: '/a/Trip.album', name: 'Trip' });
  });

  it('reopens a large album with every photo record and its spreads, storing many records a write', async () => {
    const paths = Array.from({ length: 600 }, (_, i) => `/p/${String(i).padStart(4, '0')}.jpg`);
    for (const p of paths) core.putPhoto(p);
    const spreads = Array.from({ length: 100 }, (_, i) => ({ id: `sp_${i}`, templateId: '', imageIds: [idOfPath(paths[2 * i]!), idOfPath(paths[2 * i + 1]!)] }));
    core.putText('/a/Big.album', albumText({ imagePaths: [...paths, '/p/gone.jpg'], spreads }));
    let writes = 0;
    const off = useAlbum.subscribe((s, prev) => {
      if (s.images !== prev.images) writes++;
    });
    expect(await openProject('/a/Big.album')).toBe(true);
    off();
    const s = useAlbum.getState();
    expect(s.images.map((i) => i.path)).toEqual(paths);
    expect(s.spreads.map((sp) => [sp.id, sp.imageIds])).toEqual(spreads.map((sp) => [sp.id, sp.imageIds]));
    expect(useHealth.getState().missingPhotos).toEqual(['/p/gone.jpg']);
    expect(s.importProgress).toBeNull();
    // One write a photo was what made a big album as slow to reopen as to import.
    expect(writes).toBeLessThan(paths.length / 10);
  });

  it('compares photo paths exactly: another spelling is another file', async () => {
    core.putPhoto('/p/A.jpg');
    core.putText('/a/Trip.album', albumText({ imagePaths: ['/p/A.jpg', '/p/a.jpg'] }));
    await openProject('/a/Trip.album');
    expect(useAlbum.getState().images.map((i) => i.id)).toEqual([idOfPath('/p/A.jpg')]);
    expect(useHealth.getState().missingPhotos).toEqual(['/p/a.jpg']);
  });

  it('continues a backup as its album, whose next save replaces the album file', async () => {
    core.putText('/a/Trip.album', albumText({ bgColor: '#111111' }));
    core.putText('/a/Sao lưu Velmar/Trip.album.backup-3', albumText({ bgColor: '#333333' }));
    expect(await openProject('/a/Sao lưu Velmar/Trip.album.backup-3')).toBe(true);
    expect(useAlbum.getState().bgColor).toBe('#333333');
    expect(useProject.getState().path).toBe('/a/Trip.album');
    expect(core.asked).toEqual([]);
  });

  it.each([
    [false, '#111111', null],
    [true, '#333333', '/a/Trip.album'],
  ])('asks before a backup older than its album goes on as it (answer %s)', async (answer, bg, path) => {
    core.putText('/a/Sao lưu Velmar/Trip.album.backup-2', albumText({ bgColor: '#333333' }));
    core.putText('/a/Trip.album', albumText({ bgColor: '#111111' }));
    useAlbum.getState().setBgColor('#111111');
    core.askAnswers.push(answer);
    expect(await openProject('/a/Sao lưu Velmar/Trip.album.backup-2')).toBe(answer);
    expect(core.asked).toHaveLength(1);
    expect(useAlbum.getState().bgColor).toBe(bg);
    expect(useProject.getState().path).toBe(path);
    expect(JSON.parse(core.text('/a/Trip.album')!).bgColor).toBe('#111111');
  });

  it.each([
    ['an unreadable file', null, 'Mở lỗi: No such file or directory'],
    ['a text that is no JSON', '{nope', /JSON|Unexpected|token/],
  ])('rejects %s and leaves the album on screen', async (_name, text, error) => {
    useAlbum.getState().createAlbum('30x30', 2);
    if (text !== null) core.putText('/a/Bad.album', text);
    const err = await openProject('/a/Bad.album').then(
      () => 'opened',
      (e: unknown) => String(e instanceof Error ? e.message : e),
    );
    expect(err).toMatch(error);
    expect(useAlbum.getState().spreads).toHaveLength(3);
  });

  it('is cancelled with the dialog', async () => {
    expect(await openProject()).toBe(false);
  });
});

describe('saveAsCopy', () => {
  it('writes the copy, then goes on in it', async () => {
    core.putText('/a/Trip.album', albumText());
    await openProject('/a/Trip.album');
    core.saveAnswers.push('/b/Trip 2.ALBUM');
    expect(await saveAsCopy()).toBe(true);
    expect(useProject.getState()).toMatchObject({ path: '/b/Trip 2.ALBUM', name: 'Trip 2' });
    expect(JSON.parse(core.text('/b/Trip 2.ALBUM')!).size).toBe('30x30');
    const dialog = core.calls.find((c) => c.cmd === 'plugin:dialog|save')!.args.options as { defaultPath: string };
    expect(dialog.defaultPath).toBe('Trip copy.album');
  });

  it('answers false without a project or when cancelled, and rejects a failed save', async () => {
    expect(await saveAsCopy()).toBe(false);
    core.putText('/a/Trip.album', albumText());
    await openProject('/a/Trip.album');
    expect(await saveAsCopy()).toBe(false);
    core.saveAnswers.push('/ro/x.album');
    core.failSaves.add('/ro/x.album');
    await expect(saveAsCopy()).rejects.toBe('Lưu lỗi: Permission denied');
    expect(useProject.getState().path).toBe('/a/Trip.album');
  });
});
