// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { inUseText } from './albumClaim';
import { useAlbum } from './albumStore';
import { checkFailedSave, resetDiskChangesForTests, watchDiskChanges } from './diskChange';
import { openProject } from './projectFiles';
import { useProject } from './projectStore';
import { saveNow } from './saving';
import { albumJson, freshDocument, type FakeCore } from './testing';

let core: FakeCore;
beforeEach(() => {
  core = freshDocument();
  resetDiskChangesForTests();
});
afterEach(() => core.uninstall());

const cmds = () => core.calls.map((c) => c.cmd).filter((c) => c.startsWith('album_') || c.endsWith('_project'));

describe('opening an album another window edits', () => {
  beforeEach(() => {
    core.putText('/a/Trip.album', albumJson(1));
    core.answers.set('album_claim', (a) => {
      if (a.path === '/a/Trip.album') throw 'ALBUM_IN_USE';
      return null;
    });
    core.answers.set('album_copy', () => {
      core.putText('/a/Trip copy.album', albumJson(1));
      return '/a/Trip copy.album';
    });
  });

  it('asks with the album named; declined, nothing opens', async () => {
    core.askAnswers.push(false);
    expect(await openProject('/a/Trip.album')).toBe(false);
    expect(core.asked).toEqual([inUseText('/a/Trip.album')]);
    expect(core.asked[0]).toContain('Trip.album');
    expect(useProject.getState().path).toBeNull();
    expect(cmds()).toEqual(['album_claim']);
  });

  it('opens a copy when the user asks for one', async () => {
    core.askAnswers.push(true);
    expect(await openProject('/a/Trip.album')).toBe(true);
    expect(useProject.getState().path).toBe('/a/Trip copy.album');
    expect(cmds()).toEqual(['album_claim', 'album_copy', 'album_claim', 'open_project']);
  });
});

describe('a save stopped by a change on disk', () => {
  beforeEach(async () => {
    core.putText('/a/Trip.album', albumJson(1));
    await openProject('/a/Trip.album');
    core.putText('/a/Trip.album', albumJson(3));  // another program's version
    core.answers.set('album_changed', () => true);
    core.calls.length = 0;
  });

  it.each([
    ['reload', ['album_changed', 'album_claim', 'open_project'], 3],
    ['mine', ['album_changed', 'album_keep_mine', 'save_project'], 1],
  ] as const)('%s does what it says', async (choice, calls, spreads) => {
    await checkFailedSave('/a/Trip.album', async (name) => {
      expect(name).toBe('Trip.album');
      return choice;
    });
    expect(cmds()).toEqual(calls);
    expect(useAlbum.getState().spreads).toHaveLength(spreads);
  });

  it('a copy is saved where the user chooses and the window goes on in it', async () => {
    core.saveAnswers.push('/b/Mine.album');
    await checkFailedSave('/a/Trip.album', async () => 'copy');
    expect(useProject.getState().path).toBe('/b/Mine.album');
    expect(JSON.parse(core.text('/b/Mine.album')!).spreads).toHaveLength(1);
    expect(JSON.parse(core.text('/a/Trip.album')!).spreads).toHaveLength(3);
  });

  it('asks nothing when the file did not change', async () => {
    core.answers.set('album_changed', () => false);
    let asked = false;
    await checkFailedSave('/a/Trip.album', async () => ((asked = true), 'mine'));
    expect(asked).toBe(false);
  });

  it('the watch asks once a save failed, and lets go of albums no longer open', async () => {
    const stop = watchDiskChanges(async () => 'mine');
    core.failSaves.add('/a/Trip.album');
    await saveNow();
    await new Promise((r) => setTimeout(r, 0));
    expect(cmds()).toContain('album_changed');
    useProject.getState().closeProject();
    expect(core.calls.filter((c) => c.cmd === 'album_release').map((c) => c.args.path)).toEqual(['/a/Trip.album']);
    stop();
    document.body.innerHTML = '';
  });
});
