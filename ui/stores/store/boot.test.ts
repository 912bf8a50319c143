// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translateUi } from '../../i18n';
import { useElements, useLibrary, useTypos } from '../library/library';
import { Channel, deliverChannel, setInvokeForTests } from '../../platform/bridge';
import type { LibraryItem } from '../../commands/commands';
import { resetNewsForTests } from './news';
import { bootLibraries, checkStoreUpdates, downloadPack, resetStoreSyncForTests, runStoreSync } from './boot';
import { khoEnabled, resetKhoClientForTests, useKhoNotice } from './client';

type Handler = (args: Record<string, unknown>) => unknown;
let calls: Array<{ cmd: string; args: Record<string, unknown> }>;

/** A fake core; commands without a handler answer what an empty store would. */
function fakeCore(handlers: Record<string, Handler>) {
  calls = [];
  const defaults: Record<string, Handler> = {
    account_get: () => ({ baseUrl: 'https://vendor.example', hasToken: true }),
    kho_local: () => ({ ready: false, version: '', count: 0 }),
    kho_set_legacy: () => null,
    kho_scan_designs: () => [],
    kho_featured: () => ({}),
    kho_font_catalog: () => null,
    read_layout_json: () => '{"photoSlots":[]}',
  };
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args });
    const h = handlers[cmd] ?? defaults[cmd];
    if (!h) throw `command ${cmd} not available`;
    return h(args);
  });
}
const asked = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const kindsAsked = (cmd: string) => asked(cmd).map((a) => a.kind);

const layout = (id: string): LibraryItem => ({
  id,
  category: id.split('/')[0]!,
  name: id,
  jsonPath: `/x/${id}.json`,
  thumbPath: null,
  bgPath: null,
  fgPath: null,
  slotCount: 1,
  added: null,
  ratioWH: 1.5,
  sourcePath: null,
});

const OFFLINE_TEXT = translateUi("No internet connection — this template isn't on this computer yet. Templates you already used still work.");
const notice = () => useKhoNotice.getState().text;
/** Every notice shown, in order. */
let notices: string[];
let stopNotices: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  resetKhoClientForTests();
  resetStoreSyncForTests();
  resetNewsForTests();
  useLibrary.setState({ packLayouts: [], layouts: [], userLayouts: [], typos: [] });
  useTypos.setState({ typos: [] });
  useElements.setState({ elements: [] });
  notices = [];
  stopNotices = useKhoNotice.subscribe((s, p) => {
    if (s.text && s.text !== p.text) notices.push(s.text);
  });
});
afterEach(() => {
  stopNotices();
  vi.useRealTimers();
  setInvokeForTests(null);
});

/** Lets the boot's promise chains and timers run for `ms`. */
const run = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

describe('bootLibraries', () => {
  it('without the store scans the saved folders and starts no sync', async () => {
    localStorage.setItem('pagemora2.layoutLibrary', '/lib/Layout');
    localStorage.setItem('pagemora2.typoLibrary', '/lib/Typo');
    localStorage.setItem('pagemora2.elementFolder', '/lib/Element');
    fakeCore({
      kho_local: () => Promise.reject('KHO_UNAVAILABLE'),
      scan_layout_library: () => [layout('Cưới/a'), layout('Cưới/b')],
      scan_typo_library: () => [],
      scan_element_folder: () => [{ id: 'Hoa/1', category: 'Hoa', name: '1', ratioWH: 1, path: '/lib/Element/Hoa/1.png', isPsd: false, thumbPath: null }],
      scan_design_library: () => [],
    });
    await bootLibraries();
    await run(100_000);
    expect(khoEnabled()).toBe(false);
    expect(asked('scan_layout_library')).toEqual([{ root: '/lib/Layout' }]);
    expect(asked('scan_typo_library')).toEqual([{ root: '/lib/Typo' }]);
    expect(asked('scan_element_folder')).toEqual([{ root: '/lib/Element', prefix: null }]);
    expect(useLibrary.getState().packLayouts.map((l) => l.id)).toEqual(['Cưới/a', 'Cưới/b']);
    expect(useElements.getState().elements.map((e) => e.id)).toEqual(['Hoa/1']);
    expect(kindsAsked('kho_sync')).toEqual([]);
    expect(notices).toEqual([]);
  });

  it('in store mode shows what is on this computer at once, registers the legacy folders and syncs each kind in order', async () => {
    localStorage.setItem('pagemora2.layoutLibrary', '/lib/Layout');
    fakeCore({
      kho_local: (a) => ({ ready: a.kind !== 'element', version: 'v1', count: 1 }),
      kho_scan_layouts: () => [layout('Bìa/c1')],
      kho_scan_typos: () => [],
      kho_scan_elements: () => [],
      kho_sync: (a) => ({ version: 'v2', changed: a.kind === 'typo', count: 1 }),
    });
    await bootLibraries();
    expect(khoEnabled()).toBe(true);
    expect(asked('kho_set_legacy')).toEqual([
      { kind: 'layout', dir: '/lib/Layout' },
      { kind: 'typo', dir: null },
      { kind: 'element', dir: null },
    ]);
    expect(useLibrary.getState().packLayouts.map((l) => l.id)).toEqual(['Bìa/c1']);
    await run(0);
    expect(kindsAsked('kho_sync').filter((k) => k !== 'font')).toEqual(['layout', 'typo', 'element', 'design']);
    // Rescanned: the kinds listed at boot, then the changed one and the one that was not ready.
    expect(calls.filter((c) => c.cmd.startsWith('kho_scan_') && c.cmd !== 'kho_scan_designs').map((c) => c.cmd)).toEqual([
      'kho_scan_layouts',
      'kho_scan_typos',
      'kho_scan_typos',
      'kho_scan_elements',
    ]);
    expect(asked('scan_layout_library')).toEqual([]);
  });

  it('a first start offline falls back to the saved folders, says so once, and retries the designs at 20 s and 80 s', async () => {
    localStorage.setItem('pagemora2.layoutLibrary', '/lib/Layout');
    fakeCore({
      kho_sync: () => Promise.reject('Error: OFFLINE'),
      scan_layout_library: () => [layout('Cưới/a')],
    });
    await bootLibraries();
    await run(0);
    expect(asked('scan_layout_library')).toEqual([{ root: '/lib/Layout' }]);
    expect(useLibrary.getState().packLayouts.map((l) => l.id)).toEqual(['Cưới/a']);
    expect(notices).toEqual([OFFLINE_TEXT]);
    const designTries = () => kindsAsked('kho_sync').filter((k) => k === 'design').length;
    expect(designTries()).toBe(1);
    await run(19_999);
    expect(designTries()).toBe(1);
    await run(1);
    expect(designTries()).toBe(2);
    await run(59_999);
    expect(designTries()).toBe(2);
    await run(1);
    expect(designTries()).toBe(3);
    expect(notice()).toBe(
      translateUi(
        "Couldn't refresh the template list ({code}). Showing the templates already on this computer — Settings › Check for new templates to retry.",
        { code: 'OFFLINE' },
      ),
    );
    await run(200_000);
    expect(designTries()).toBe(3);
  });

  it('a kind that was ready keeps its items without a word when its sync fails', async () => {
    fakeCore({
      kho_local: (a) => ({ ready: a.kind === 'layout', version: 'v1', count: 1 }),
      kho_scan_layouts: () => [layout('Cưới/a')],
      kho_sync: (a) => (a.kind === 'layout' ? Promise.reject('SERVER_ERROR') : { version: 'v1', changed: false, count: 0 }),
      kho_scan_typos: () => [],
      kho_scan_elements: () => [],
    });
    await bootLibraries();
    await run(0);
    expect(useLibrary.getState().packLayouts.map((l) => l.id)).toEqual(['Cưới/a']);
    expect(notices).toEqual([]);
  });

  it.each([
    ['NOT_FOUND', true],
    ['KHO_EMPTY: no designs', true],
    ['PV_OFF', true],
  ])('the design sync failing with %s ends quietly without retrying', async (code) => {
    fakeCore({
      kho_sync: (a) => (a.kind === 'design' ? Promise.reject(code) : { version: 'v1', changed: false, count: 0 }),
      kho_scan_layouts: () => [],
      kho_scan_typos: () => [],
      kho_scan_elements: () => [],
    });
    await bootLibraries();
    await run(100_000);
    expect(kindsAsked('kho_sync').filter((k) => k === 'design')).toHaveLength(1);
    expect(notices).toEqual([]);
  });

  it('without an account nothing is reported and nothing retried', async () => {
    fakeCore({
      account_get: () => ({ baseUrl: '', hasToken: false }),
      kho_sync: () => Promise.reject('OFFLINE'),
    });
    await bootLibraries();
    await run(100_000);
    expect(khoEnabled()).toBe(true);
    expect(kindsAsked('kho_sync').filter((k) => k === 'design')).toHaveLength(1);
    expect(notices).toEqual([]);
  });
});

describe('runStoreSync', () => {
  it('a call during a run makes exactly one more run', async () => {
    let release!: () => void;
    let first = true;
    fakeCore({
      kho_sync: async (a) => {
        if (a.kind === 'layout' && first) {
          first = false;
          await new Promise<void>((r) => (release = r));
        }
        return { version: 'v1', changed: false, count: 0 };
      },
    });
    const ready = { layout: true, typo: true, element: true };
    const loop = runStoreSync(ready);
    await run(0);
    void runStoreSync(ready);
    void runStoreSync(ready);
    release();
    await loop;
    expect(kindsAsked('kho_sync')).toEqual(['layout', 'typo', 'element', 'design', 'layout', 'typo', 'element', 'design']);
  });
});

describe('checkStoreUpdates', () => {
  it('rejects at the first failing kind, before the next is tried', async () => {
    fakeCore({ kho_sync: () => Promise.reject('KHO_UNAVAILABLE') });
    await expect(checkStoreUpdates()).rejects.toBe('KHO_UNAVAILABLE');
    expect(kindsAsked('kho_sync')).toEqual(['layout']);
  });

  it('adds up the counts, rescans what changed and takes a failed design sync as no answer', async () => {
    fakeCore({
      kho_sync: (a) => (a.kind === 'design' ? Promise.reject('OFFLINE') : { version: 'v', changed: a.kind === 'element', count: 2 }),
      kho_scan_elements: () => [],
    });
    expect(await checkStoreUpdates()).toEqual({ changed: true, count: 6 });
    expect(calls.map((c) => c.cmd).filter((c) => c.startsWith('kho_scan'))).toEqual(['kho_scan_elements']);
  });
});

describe('downloadPack', () => {
  const send = (args: Record<string, unknown>, rec: unknown) => deliverChannel((args.onEvent as Channel).id, [rec]);

  it('reports the progress records, loads the pack folder as the library and remembers it', async () => {
    const progress: Array<[number, number]> = [];
    fakeCore({
      app_data_dir: () => '/data',
      sync_pack_vendor: (a) => {
        send(a, { kind: 'started', total: 3, version: 'v9' });
        for (const done of [1, 2, 3]) send(a, { kind: 'file', done, total: 3, name: `b${done}` });
        send(a, { kind: 'done', downloaded: 5, removed: 1, kept: 7, version: 'v9', pack_kind: 'typo' });
        return 'v9';
      },
      scan_typo_library: () => [],
    });
    expect(await downloadPack('typo', (d, t) => progress.push([d, t]))).toEqual({ downloaded: 5, removed: 1, kept: 7, version: 'v9' });
    expect(asked('sync_pack_vendor')[0]).toMatchObject({ kind: 'typo', dest: '/data/packs/typo' });
    expect(progress).toEqual([
      [0, 3],
      [1, 3],
      [2, 3],
      [3, 3],
    ]);
    expect(asked('scan_typo_library')).toEqual([{ root: '/data/packs/typo' }]);
    expect(localStorage.getItem('pagemora2.typoLibrary')).toBe('/data/packs/typo');
  });

  it('does not remember a folder whose load failed', async () => {
    fakeCore({
      app_data_dir: () => '/data',
      sync_pack_vendor: () => 'v1',
      scan_element_folder: () => Promise.reject('Không đọc được thư mục'),
    });
    await expect(downloadPack('element')).rejects.toBe('Không đọc được thư mục');
    expect(localStorage.getItem('pagemora2.elementFolder')).toBeNull();
  });
});
