// Presses and commands that come before the main window wait for its runner:
// each reaches it once, in the order it came, and nothing after the
// hand-over is kept back.
import { describe, expect, it } from 'vitest';
import { installStartQueue, type StartInput } from './startQueue';

type Handler = (payload: unknown) => void;

function harness() {
  const keys = new Set<(e: KeyboardEvent) => void>();
  const events = new Map<string, Set<Handler>>();
  const win = {
    addEventListener: (type: string, fn: (e: KeyboardEvent) => void) => type === 'keydown' && keys.add(fn),
    removeEventListener: (type: string, fn: (e: KeyboardEvent) => void) => type === 'keydown' && keys.delete(fn),
  } as unknown as Window;
  const listen = async (event: string, handler: Handler) => {
    const set = events.get(event) ?? new Set<Handler>();
    events.set(event, set);
    set.add(handler);
    return () => void set.delete(handler);
  };
  const press = (init: Partial<KeyboardEvent>) => {
    for (const fn of [...keys]) fn({ isComposing: false, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, code: '', ...init } as KeyboardEvent);
  };
  const emit = (event: string, payload: unknown) => {
    for (const fn of [...(events.get(event) ?? [])]) fn(payload);
  };
  const runs: string[] = [];
  const runner = {
    onKey: (e: { key: string; ctrlKey?: boolean; shiftKey?: boolean; preventDefault(): void }) =>
      runs.push(`key ${e.ctrlKey ? 'ctrl+' : ''}${e.shiftKey ? 'shift+' : ''}${e.key}`),
    onMenuCommand: (id: string) => runs.push(`menu ${id}`),
    onZoomCommand: (id: string) => runs.push(`zoom ${id}`),
  };
  return { queue: installStartQueue({ win, listen }), press, emit, runs, runner, listeners: () => keys.size + [...events.values()].reduce((n, s) => n + s.size, 0) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the start queue', () => {
  it.each<[string, (h: ReturnType<typeof harness>) => void, string[]]>([
    ['a shortcut', (h) => h.press({ key: 'o', ctrlKey: true }), ['key ctrl+o']],
    ['a bare key, for the runner to judge against what is on screen then', (h) => h.press({ key: 't' }), ['key t']],
    ['a native menu command', (h) => h.emit('menu-cmd', 'file_open'), ['menu file_open']],
    ['a zoom command', (h) => h.emit('zoom-cmd', 'zoom_in'), ['zoom zoom_in']],
    [
      'several, in the order they came',
      (h) => {
        h.emit('menu-cmd', 'file_new');
        h.press({ key: 'S', ctrlKey: true, shiftKey: true });
        h.emit('zoom-cmd', 'zoom_fit');
      },
      ['menu file_new', 'key ctrl+shift+S', 'zoom zoom_fit'],
    ],
    ['a modifier pressed alone', (h) => h.press({ key: 'Control', ctrlKey: true }), []],
    ['a key of an input method still composing', (h) => h.press({ key: 'a', isComposing: true }), []],
    ['an id that is not text', (h) => h.emit('menu-cmd', 7), []],
  ])('hands over %s', async (_, act, want) => {
    const h = harness();
    await settle();
    act(h);
    expect(h.runs).toEqual([]);
    h.queue.handOver(h.runner);
    expect(h.runs).toEqual(want);
  });

  it('keeps nothing after the hand-over and stops listening', async () => {
    const h = harness();
    await settle();
    h.press({ key: 'z', ctrlKey: true });
    h.queue.handOver(h.runner);
    h.press({ key: 'y', ctrlKey: true });
    h.emit('menu-cmd', 'file_save');
    h.queue.handOver(h.runner);
    expect(h.runs).toEqual(['key ctrl+z']);
    expect(h.queue.pending()).toEqual([] satisfies StartInput[]);
    expect(h.listeners()).toBe(0);
  });

  it('a listener registered after the hand-over is removed at once', async () => {
    const h = harness();
    h.queue.handOver(h.runner);
    await settle();
    h.emit('menu-cmd', 'file_open');
    expect(h.runs).toEqual([]);
    expect(h.listeners()).toBe(0);
  });
});
