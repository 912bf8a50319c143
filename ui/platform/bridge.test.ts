// @vitest-environment jsdom
// The page side of the bridge against a fake core speaking the wire protocol.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Call = { id: number; cmd: string; args: Record<string, any> };
type Bridge = typeof import('./bridge');

let calls: Call[] = [];
let texts: string[] = [];
let answer: (call: Call) => void = () => {};

function fakeCore(e: Event) {
  const text = (e as CustomEvent).detail as string;
  texts.push(text);
  const call = JSON.parse(text) as Call;
  calls.push(call);
  // The core answers on a later turn, as the real one does.
  setTimeout(() => answer(call), 0);
}

async function loadBridge(inShell: boolean): Promise<Bridge> {
  vi.resetModules();
  (window as any).__VELMAR_SHELL__ = inShell ? true : undefined;
  return import('./bridge');
}

beforeEach(() => {
  calls = [];
  texts = [];
  answer = (c) => window.__VELMAR_RESOLVE__!(c.id, true, null);
  document.addEventListener('__velmar_invoke__', fakeCore);
});
afterEach(() => {
  document.removeEventListener('__velmar_invoke__', fakeCore);
});

describe('invoke', () => {
  it('resolves with the answer and rejects with the plain error text', async () => {
    const b = await loadBridge(true);
    answer = (c) =>
      c.cmd === 'good'
        ? window.__VELMAR_RESOLVE__!(c.id, true, { echo: c.args })
        : window.__VELMAR_RESOLVE__!(c.id, false, 'command bad not found');
    await expect(b.invoke('good', { a: 1, s: 'Ảnh' })).resolves.toEqual({ echo: { a: 1, s: 'Ảnh' } });
    await expect(b.invoke('bad')).rejects.toBe('command bad not found');
    // The id leads the text so the shell can read it without parsing.
    expect(texts[0]).toMatch(/^\{"id":\d+,"cmd":"good","args":/);
    expect(new Set(calls.map((c) => c.id)).size).toBe(2);
  });

  it('rejects a call whose large-argument upload failed', async () => {
    const b = await loadBridge(true);
    answer = (c) =>
      document.dispatchEvent(
        new CustomEvent('__velmar_invoke_failed__', { detail: JSON.stringify({ id: c.id, error: 'Load failed' }) }),
      );
    await expect(b.invoke('big', { text: 'x' })).rejects.toBe('Load failed');
  });

  it('fails at once outside the shell', async () => {
    const b = await loadBridge(false);
    await expect(b.invoke('app_log', { line: 'x' })).rejects.toBe('command app_log not available');
    expect(calls).toEqual([]);
  });

  it('uses the fake set for tests instead of the shell', async () => {
    const b = await loadBridge(true);
    const fake = vi.fn(async () => 42);
    b.setInvokeForTests(fake);
    await expect(b.invoke('x', { y: 1 })).resolves.toBe(42);
    expect(fake).toHaveBeenCalledWith('x', { y: 1 });
    expect(calls).toEqual([]);
    b.setInvokeForTests(null);
  });
});

describe('invokeBytes', () => {
  it('sends the bytes beside the call text, never inside it, and settles by the call id', async () => {
    const b = await loadBridge(true);
    const sent: Array<{ text: string; body: unknown }> = [];
    const core = (e: Event) => {
      const d = (e as CustomEvent).detail as { text: string; body: unknown };
      sent.push(d);
      const call = JSON.parse(d.text) as Call;
      setTimeout(() => window.__VELMAR_RESOLVE__!(call.id, call.cmd === 'good', call.cmd === 'good' ? 'dir' : 'Tên file không hợp lệ: x'), 0);
    };
    document.addEventListener('__velmar_invoke_bytes__', core);
    try {
      const blob = new Blob([new Uint8Array([0, 1, 255])]);
      await expect(b.invokeBytes('good', { dir: '/d', name: 'a.jpg' }, blob)).resolves.toBe('dir');
      await expect(b.invokeBytes('bad', { dir: '/d' }, blob)).rejects.toBe('Tên file không hợp lệ: x');
      expect(sent[0]!.body).toBe(blob);
      expect(sent[0]!.text).toMatch(/^\{"id":\d+,"cmd":"good","args":\{"dir":"\/d","name":"a.jpg"\}\}$/);
      expect(texts).toEqual([]);
    } finally {
      document.removeEventListener('__velmar_invoke_bytes__', core);
    }
  });

  it('hands the bytes to the fake set for tests as the argument `bytes`', async () => {
    const b = await loadBridge(false);
    const got: unknown[] = [];
    b.setInvokeForTests(async (cmd, args) => void got.push([cmd, args]));
    const blob = new Blob(['x']);
    await b.invokeBytes('write_export_bytes', { dir: '/d' }, blob);
    expect(got).toEqual([['write_export_bytes', { dir: '/d', bytes: blob }]]);
    b.setInvokeForTests(null);
  });
});

describe('channels', () => {
  it('delivers records in order before the answer, and drops them once closed', async () => {
    const b = await loadBridge(true);
    const got: number[] = [];
    const ch = new b.Channel<{ i: number }>((m) => got.push(m.i));
    answer = (c) => {
      const id = c.args.onEvent.__channel as number;
      window.__VELMAR_CHANNEL__!(id, [{ i: 0 }, { i: 1 }]);
      window.__VELMAR_CHANNEL__!(id, [{ i: 2 }]);
      window.__VELMAR_RESOLVE__!(c.id, true, got.length);
    };
    await expect(b.invoke('import_files', { paths: [], onEvent: ch })).resolves.toBe(3);
    expect(got).toEqual([0, 1, 2]);
    ch.close();
    window.__VELMAR_CHANNEL__!(ch.id, [{ i: 3 }]);
    expect(got).toEqual([0, 1, 2]);
  });

  it('keeps delivering after a handler throws', async () => {
    const b = await loadBridge(true);
    vi.useFakeTimers();
    const got: number[] = [];
    const ch = new b.Channel<number>((m) => {
      if (m === 1) throw new Error('handler fault');
      got.push(m);
    });
    b.deliverChannel(ch.id, [0, 1, 2]);
    expect(got).toEqual([0, 2]);
    expect(() => vi.runAllTimers()).toThrow('handler fault');
    vi.useRealTimers();
  });
});

describe('events', () => {
  it('passes core events to listeners until they stop', async () => {
    const b = await loadBridge(true);
    const seen: unknown[] = [];
    const stop = await b.listen<string>('menu-cmd', (e) => seen.push(e.payload));
    window.__VELMAR_EVENT__!('menu-cmd', 'file_save');
    window.__VELMAR_EVENT__!('zoom-cmd', 'zoom_fit');
    stop();
    window.__VELMAR_EVENT__!('menu-cmd', 'file_open');
    expect(seen).toEqual(['file_save']);
  });

  it.each([
    ['lets the close through when the handler does not prevent it', false, true],
    ['keeps the window when the handler prevents it', true, false],
  ])('close requests: %s', async (_name, prevent, destroyed) => {
    const b = await loadBridge(true);
    const stop = await b.onCloseRequested((e) => {
      if (prevent) e.preventDefault();
    });
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([['plugin:event|listen', { event: 'close-requested' }]]);
    window.__VELMAR_EVENT__!('close-requested', null);
    await new Promise((r) => setTimeout(r, 5));
    expect(calls.some((c) => c.cmd === 'plugin:window|destroy')).toBe(destroyed);
    stop();
    expect(calls.at(-1)?.cmd).toBe('plugin:event|unlisten');
  });
});

describe('shell services', () => {
  it.each([
    ['open', (b: Bridge) => b.open({ directory: true }), 'plugin:dialog|open', { options: { directory: true } }],
    ['save', (b: Bridge) => b.save({ defaultPath: '/a.album' }), 'plugin:dialog|save', { options: { defaultPath: '/a.album' } }],
    ['ask', (b: Bridge) => b.ask('Xoá?', { title: 'T', kind: 'warning' }), 'plugin:dialog|ask', { message: 'Xoá?', title: 'T', kind: 'warning' }],
    ['confirm', (b: Bridge) => b.confirm('OK?', 'Title'), 'plugin:dialog|confirm', { message: 'OK?', title: 'Title' }],
    ['message', (b: Bridge) => b.message('Done'), 'plugin:dialog|message', { message: 'Done' }],
    ['openUrl', (b: Bridge) => b.openUrl('https://x.test/'), 'plugin:opener|open_url', { url: 'https://x.test/' }],
    ['reveal', (b: Bridge) => b.revealItemInDir('/a/b.jpg'), 'plugin:opener|reveal_item_in_dir', { paths: ['/a/b.jpg'] }],
    ['version', (b: Bridge) => b.getVersion(), 'plugin:app|version', {}],
    ['documents', (b: Bridge) => b.documentDir(), 'plugin:path|resolve_directory', { directory: 'document' }],
    ['resize', (b: Bridge) => b.startResizeDragging('SouthEast'), 'plugin:window|start_resize_dragging', { label: 'main', value: 'SouthEast' }],
    ['toggle', (b: Bridge) => b.toggleMaximize(), 'plugin:window|toggle_maximize', { label: 'main' }],
  ] as const)('%s calls its shell command', async (_n, call, cmd, args) => {
    const b = await loadBridge(true);
    const fake = vi.fn(async (_c: string, _a: Record<string, unknown>) => null);
    b.setInvokeForTests(fake);
    await call(b);
    // Absent options travel as undefined, which JSON leaves out.
    expect(fake.mock.calls[0][0]).toBe(cmd);
    expect(JSON.parse(JSON.stringify(fake.mock.calls[0][1]))).toEqual(args);
    b.setInvokeForTests(null);
  });

  it.each([
    [['/home/u', 'Pictures', 'a.jpg'], '/home/u/Pictures/a.jpg'],
    [['/home/u/', '/Albums/', 'x.album'], '/home/u/Albums/x.album'],
    [['rel', '', 'b'], 'rel/b'],
    [['/'], '/'],
    [[], ''],
  ])('joinPath(%j)', async (parts, want) => {
    const b = await loadBridge(true);
    expect(b.joinPath(...parts)).toBe(want);
    await expect(b.join(...parts)).resolves.toBe(want);
  });

  it.each([
    ['/home/u/Ảnh 1.jpg', 'asset', 'asset://localhost/%2Fhome%2Fu%2F%E1%BA%A2nh%201.jpg'],
    ['/data/kho3/index/a#b?.json', 'vrkho', 'vrkho://localhost/%2Fdata%2Fkho3%2Findex%2Fa%23b%3F.json'],
  ])('convertFileSrc(%s, %s)', async (p, scheme, url) => {
    const b = await loadBridge(true);
    expect(b.convertFileSrc(p, scheme)).toBe(url);
  });
});
