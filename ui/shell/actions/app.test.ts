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
