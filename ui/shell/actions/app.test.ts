import { describe, expect, it } from 'vitest';
import { goHome, type GoHomeDeps } from './app';

describe('goHome', () => {
  function deps(over: Partial<GoHomeDeps>) {
    const calls: string[] = [];
    const d: GoHomeDeps = {
      activeTab: () => null,
      closeTab: (id) => void calls.push(`closeTab:${id}`),
      saveNow: async () => true,
      confirm: async (t) => (calls.push(`confirm:${t}`), false),
      closeProject: () => void calls.push('closeProject'),
      resetAlbum: () => void calls.push('reset'),
      ...over,
    };
    return { d, calls };
  }
  it.each([
    ['closes the active tab', { activeTab: () => 't1' }, ['closeTab:t1']],
    ['saves and closes', {}, ['closeProject', 'reset']],
    [
      'keeps the album when the save failed and the user declines',
      { saveNow: async (): Promise<boolean> => false },
      ["confirm:Không lưu được album này. Vẫn đóng và bỏ phần chưa lưu?"],
    ],
    [
      'closes anyway when the user agrees',
      { saveNow: (): Promise<boolean> => Promise.reject('io'), confirm: async () => true },
      ['closeProject', 'reset'],
    ],
  ] as const)('%s', async (_n, over, want) => {
    const { d, calls } = deps(over as Partial<GoHomeDeps>);
    await goHome(d);
    expect(calls).toEqual(want);
  });
});

describe('keys the native menu takes', () => {
  it('are the accelerators of the core menu, each on the action of its menu id', async () => {
    const fs = await import('node:fs');
    const path = await import('node:path');
    const src = fs.readFileSync(path.resolve(__dirname, '../../../src/menu/menu.cpp'), 'utf8');
    // item("file_new", "New Project…", "CmdOrCtrl+N")
    const model = new Map<string, string>();
    for (const m of src.matchAll(/item\("([a-z_0-9]+)", "[^"]*", "([^"]+)"\)/g))
      model.set(m[1]!, m[2]!.replace('CmdOrCtrl', 'ctrl').toLowerCase());
    expect(model.size).toBe(10);
    const { actions } = await import('./index');
    const taken = new Map(actions.all().filter((a) => a.native).map((a) => [a.menu, a.native!.join(' ')]));
    expect(Object.fromEntries(taken)).toEqual(Object.fromEntries(model));
  });
});
