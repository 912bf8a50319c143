import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { INK_STORE_MAX, INK_WRITE_DELAY_MS, InkStore, type InkBackend, type InkEntry } from './inkStore';

function fakeBackend(initial: InkEntry[] = [], failing = false) {
  const data = new Map(initial);
  const log: string[] = [];
  const maybeFail = async () => {
    if (failing) throw new Error('quota');
  };
  const backend: InkBackend = {
    count: async () => (await maybeFail(), data.size),
    entries: async () => (await maybeFail(), [...data]),
    put: async (entries) => {
      await maybeFail();
      log.push(`put ${entries.length}`);
      for (const [k, v] of entries) data.set(k, v);
    },
    clear: async () => {
      log.push('clear');
      data.clear();
    },
  };
  return { backend, data, log };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('persistent ink store', () => {
  test('warming loads the stored entries without overwriting fresher ones and skips malformed values', async () => {
    const { backend } = fakeBackend([
      ['a', [1, 2, 3, 4]],
      ['b', [5, 6, 7, 8]],
      ['c', [1, 2]],
    ]);
    const into = new Map([['b', [0, 0, 0, 0]]]);
    expect(await new InkStore(() => backend).warm(into)).toBe(1);
    expect([...into]).toEqual([
      ['b', [0, 0, 0, 0]],
      ['a', [1, 2, 3, 4]],
    ]);
  });

  test('an oversized store is cleared at start-up instead of loaded', async () => {
    const many: InkEntry[] = Array.from({ length: INK_STORE_MAX + 1 }, (_, i) => [`k${i}`, [0, 0, 0, 0]]);
    const { backend, data, log } = fakeBackend(many);
    const into = new Map<string, number[]>();
    expect(await new InkStore(() => backend).warm(into)).toBe(0);
    expect(into.size).toBe(0);
    expect(data.size).toBe(0);
    expect(log).toEqual(['clear']);
  });

  test('entries queued within the delay go out in one write', async () => {
    const { backend, data, log } = fakeBackend();
    const store = new InkStore(() => backend);
    store.queue('a', [1, 1, 1, 1]);
    await vi.advanceTimersByTimeAsync(INK_WRITE_DELAY_MS - 1);
    store.queue('b', [2, 2, 2, 2]);
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await store.flush();
    expect(log).toEqual(['put 2']);
    expect([...data.keys()]).toEqual(['a', 'b']);
  });

  test('clearing drops what is queued and empties the store', async () => {
    const { backend, data, log } = fakeBackend([['old', [1, 1, 1, 1]]]);
    const store = new InkStore(() => backend);
    store.queue('a', [1, 1, 1, 1]);
    await store.clear();
    await vi.advanceTimersByTimeAsync(INK_WRITE_DELAY_MS * 2);
    expect(data.size).toBe(0);
    expect(log).toEqual(['clear']);
  });

  test('a failing or missing database leaves the engine working from memory', async () => {
    const { backend } = fakeBackend([], true);
    const failing = new InkStore(() => backend);
    expect(await failing.warm(new Map())).toBe(0);
    failing.queue('a', [1, 1, 1, 1]);
    await expect(failing.flush()).resolves.toBeUndefined();
    const none = new InkStore(() => null);
    none.queue('a', [1, 1, 1, 1]);
    expect(await none.warm(new Map())).toBe(0);
    await expect(none.clear()).resolves.toBeUndefined();
  });
});
