import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCloseProtocol, type CloseDeps, type CloseRequest } from './closeProtocol';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function harness(saveNow: CloseDeps['saveNow']) {
  let handler: ((ev: CloseRequest) => void) | undefined;
  const log: string[] = [];
  const closes: number[] = [];
  const start = Date.now();
  const remove = installCloseProtocol({
    onCloseRequested: (h) => {
      handler = h;
      return () => (handler = undefined);
    },
    saveNow,
    closeWindow: () => {
      closes.push(Date.now() - start);
      request(); // the window asks again; this one must pass
    },
    log: (l) => void log.push(l),
  });
  const prevented: boolean[] = [];
  function request() {
    let p = false;
    handler?.({ preventDefault: () => (p = true) });
    prevented.push(p);
  }
  return { request, log, closes, prevented, remove };
}

describe('close protocol', () => {
  it('saves, then closes; the second request passes', async () => {
    const save = vi.fn(async () => true);
    const h = harness(save);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    expect(save).toHaveBeenCalledTimes(1);
    expect(h.closes).toEqual([0]);
    expect(h.prevented).toEqual([true, false]);
    expect(h.log).toEqual([]);
  });

  it('closes after 1.5 s when the save takes 10 s, and logs it', async () => {
    const h = harness(() => new Promise((r) => setTimeout(() => r(true), 10_000)));
    h.request();
    await vi.advanceTimersByTimeAsync(1_499);
    expect(h.closes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.closes).toEqual([1500]);
    expect(h.log).toEqual(['close: save not finished after 1500 ms']);
  });

  it.each([
    ['a rejected save', () => Promise.reject('No space left on device'), 'close: save failed: No space left on device'],
    ['a save that answers false', async () => false, 'close: save failed'],
  ])('logs %s and still closes', async (_n, save, line) => {
    const h = harness(save as CloseDeps['saveNow']);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.closes).toHaveLength(1);
    expect(h.log).toEqual([line]);
  });

  it('lets every later request through', async () => {
    const save = vi.fn(async () => true);
    const h = harness(save);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    h.request();
    expect(save).toHaveBeenCalledTimes(1);
    expect(h.prevented).toEqual([true, false, false]);
  });
});
