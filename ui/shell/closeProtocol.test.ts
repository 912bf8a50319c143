import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LeaveChoice, UnsavedAlbum } from '../document/leaving';
import { installCloseProtocol, type CloseDeps, type CloseRequest } from './closeProtocol';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const WAITS = { close: 3000, stop: 4000 };
const full: UnsavedAlbum = { name: 'Cưới', reason: 'No space left on device' };

/** The protocol with saves answering `saves` in turn (the last one repeats) and questions answered `answers` in turn. */
function harness(saves: (() => Promise<UnsavedAlbum[]>)[], answers: LeaveChoice[] = []) {
  let handler: ((ev: CloseRequest) => void) | undefined;
  const log: string[] = [];
  const destroyed: number[] = [];
  const asked: UnsavedAlbum[][] = [];
  const held: boolean[] = [];
  const pending: ((c: LeaveChoice) => void)[] = [];
  const start = Date.now();
  let n = 0;
  const saveAll = vi.fn(() => saves[Math.min(n++, saves.length - 1)]!());
  const deps: CloseDeps = {
    onCloseRequested: (h) => {
      handler = h;
      return () => (handler = undefined);
    },
    saveAll,
    ask: (albums) => {
      asked.push(albums);
      const a = answers.shift();
      return a ? Promise.resolve(a) : new Promise((r) => pending.push(r));
    },
    destroyWindow: () => void destroyed.push(Date.now() - start),
    setHeld: (h) => void held.push(h),
    log: (l) => void log.push(l),
  };
  installCloseProtocol(deps, WAITS);
  const prevented: boolean[] = [];
  const request = (reason?: string) => {
    let p = false;
    handler?.({ preventDefault: () => (p = true), reason });
    prevented.push(p);
  };
  return { request, log, destroyed, asked, held, pending, saveAll, prevented };
}

const saved = async () => [];
const failing = async () => [full];
const slow = () => new Promise<UnsavedAlbum[]>((r) => setTimeout(() => r([]), 10_000));

describe('close protocol', () => {
  it('saves, then ends the window without a question', async () => {
    const h = harness([saved]);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    expect([h.saveAll.mock.calls.length, h.destroyed, h.asked, h.log, h.prevented]).toEqual([1, [0], [], [], [true]]);
  });

  it.each([
    ['Cancel keeps the window and tells the core so', [failing], ['cancel'], [], 1, ['close: not saved: Cưới (No space left on device)', 'close: cancelled, the window stays open']],
    ["Don't save ends it", [failing], ['discard'], [0], 1, ['close: not saved: Cưới (No space left on device)', 'close: unsaved changes given up: Cưới (No space left on device)']],
    ['Save saves again and ends it once saved', [failing, saved], ['save'], [0], 2, ['close: not saved: Cưới (No space left on device)']],
    ['Save that fails again asks again', [failing], ['save', 'cancel'], [], 2, ['close: not saved: Cưới (No space left on device)', 'close: not saved: Cưới (No space left on device)', 'close: cancelled, the window stays open']],
  ] as const)('a failed save asks first: %s', async (_n, saves, answers, destroyed, saveCount, log) => {
    const h = harness([...saves], [...answers]);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.asked[0]).toEqual([full]);
    expect(h.destroyed).toEqual(destroyed);
    expect(h.saveAll).toHaveBeenCalledTimes(saveCount);
    expect(h.log).toEqual(log);
    if (answers.at(-1) === 'cancel') expect(h.held.at(-1)).toBe(true);
  });

  it('asks when the saves take longer than the wait, and holds the requests meanwhile', async () => {
    const h = harness([slow]);
    h.request();
    await vi.advanceTimersByTimeAsync(2_999);
    h.request();
    expect(h.asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.asked).toEqual([[{ name: '', reason: null }]]);
    expect(h.held.at(-1)).toBe(true);
    expect(h.log).toEqual(['close: saves not finished after 3000 ms']);
    expect([h.destroyed, h.prevented, h.saveAll.mock.calls.length]).toEqual([[], [true, true], 1]);
  });

  it('after Cancel a new request starts over', async () => {
    const h = harness([failing, saved], ['cancel']);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    expect([h.saveAll.mock.calls.length, h.destroyed]).toEqual([2, [0]]);
  });

  it.each([
    ['saved', [saved], [], []],
    ['failing: no question, the window goes', [failing], [], ['close: stop signal: not saved: Cưới (No space left on device)']],
  ] as const)('a stop signal saves and ends the window: %s', async (_n, saves, _a, log) => {
    const h = harness([...saves]);
    h.request('signal');
    await vi.advanceTimersByTimeAsync(0);
    expect([h.destroyed, h.asked, h.log]).toEqual([[0], [], log]);
  });

  it('a stop signal waits at most 4 s for slow saves', async () => {
    const h = harness([slow]);
    h.request('signal');
    await vi.advanceTimersByTimeAsync(3_999);
    expect(h.destroyed).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.destroyed).toEqual([4000]);
    expect(h.log).toEqual(['close: stop signal: saves not finished after 4000 ms']);
  });

  it('a stop signal during the question saves and ends the window without its answer', async () => {
    const h = harness([failing, saved]);
    h.request();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.asked).toHaveLength(1);
    h.request('signal');
    await vi.advanceTimersByTimeAsync(0);
    expect([h.destroyed, h.saveAll.mock.calls.length]).toEqual([[0], 2]);
    h.pending[0]!('discard');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.destroyed).toEqual([0]);
  });
});
