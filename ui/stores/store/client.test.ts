// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlbum } from '../album/albumStore';
import { Channel, deliverChannel, setInvokeForTests } from '../../platform/bridge';
import {
  ensureDesignResources,
  ensureKhoItem,
  ensureKhoItems,
  isKhoId,
  khoErrorText,
  khoNotice,
  loadLocalDesigns,
  loadLocalFeatured,
  parseFeatured,
  resetKhoClientForTests,
  setKhoEnabled,
  useKhoDesigns,
  useKhoFeatured,
  useKhoNotice,
  warmKho,
} from './client';

type Handler = (args: Record<string, unknown>) => unknown;
let calls: Array<{ cmd: string; args: Record<string, unknown> }>;

function fakeCore(handlers: Record<string, Handler>) {
  calls = [];
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args });
    const h = handlers[cmd];
    if (!h) throw `command ${cmd} not available`;
    return h(args);
  });
}

/** Sends progress records on the call's channel, as the core does before it answers. */
const progress = (args: Record<string, unknown>, ...recs: Array<[number, number]>) =>
  deliverChannel((args.onEvent as Channel).id, recs.map(([done, total]) => ({ done, total })));

const notice = () => useKhoNotice.getState().text;

beforeEach(() => {
  resetKhoClientForTests();
  useAlbum.getState().setPackSync(null);
});
afterEach(() => {
  vi.useRealTimers();
  setInvokeForTests(null);
});

describe('store ids', () => {
  it.each([
    ['Cưới/a', true, true],
    ['Cưới/a', false, false],
    ['me/a', true, false],
    ['plain', true, false],
    ['', true, false],
  ])('%s with store mode %s: %s', (id, on, want) => {
    setKhoEnabled(on);
    expect(isKhoId(id)).toBe(want);
  });
});

describe('notices', () => {
  it('shows a text once within 20 s, replaces it by another at once and clears 8 s after the last', () => {
    vi.useFakeTimers();
    khoNotice('A');
    vi.advanceTimersByTime(5000);
    khoNotice('A');
    vi.advanceTimersByTime(2000);
    khoNotice('A');
    expect(notice()).toBe('A');
    vi.advanceTimersByTime(1000);
    expect(notice()).toBeNull();
    khoNotice('A');
    expect(notice()).toBeNull();
    khoNotice('B');
    expect(notice()).toBe('B');
    vi.advanceTimersByTime(7999);
    expect(notice()).toBe('B');
    vi.advanceTimersByTime(1);
    expect(notice()).toBeNull();
    vi.advanceTimersByTime(12_001);
    khoNotice('A');
    expect(notice()).toBe('A');
  });

  it.each([
    ['OFFLINE', 'Không có mạng'],
    ['KHO_QUOTA', 'nửa đêm'],
    ['NOT_FOUND', '(NOT_FOUND)'],
  ])('the text of %s', (code, part) => {
    expect(khoErrorText(code)).toContain(part);
  });
});

describe('making items available', () => {
  beforeEach(() => setKhoEnabled(true));

  it('shares one request per item and answers true at once for plain ids', async () => {
    let release!: (v: unknown) => void;
    fakeCore({ kho_ensure: () => new Promise((r) => (release = r)) });
    const a = ensureKhoItem('layout', 'C/x');
    const b = ensureKhoItem('layout', 'C/x');
    expect(await ensureKhoItem('layout', 'me/own')).toBe(true);
    expect(calls).toHaveLength(1);
    release([{ id: 'C/x', error: 'OFFLINE' }]);
    expect([await a, await b]).toEqual([false, false]);
    expect(notice()).toContain('Không có mạng');
    // Settled requests are forgotten: the next call asks again.
    fakeCore({ kho_ensure: () => [] });
    expect(await ensureKhoItem('layout', 'C/x', true)).toBe(true);
    expect(calls).toHaveLength(1);
  });

  it('a rejected request fails the item, quietly when asked', async () => {
    fakeCore({ kho_ensure: () => Promise.reject('KHO_UNAVAILABLE') });
    expect(await ensureKhoItem('typo', 'T/1', true)).toBe(false);
    expect(notice()).toBeNull();
    expect(await ensureKhoItem('typo', 'T/1')).toBe(false);
    expect(notice()).toContain('tạm thời');
  });

  it('shows the label only once something has to be fetched, and clears it after', async () => {
    const seen: unknown[] = [];
    const stop = useAlbum.subscribe((s, p) => s.packSync !== p.packSync && seen.push(s.packSync));
    fakeCore({
      kho_ensure: (args) => {
        const ids = args.ids as string[];
        if (ids[0] === 'C/cached') progress(args, [0, 1], [1, 1]);
        else progress(args, [0, 0]);
        return [];
      },
    });
    expect(await ensureKhoItems('layout', ['C/cached', 'me/x', 'C/cached'], { label: 'Tải' })).toEqual([]);
    expect(calls[0]!.args.ids).toEqual(['C/cached']);
    expect(await ensureKhoItems('layout', ['C/none'], { label: 'Tải' })).toEqual([]);
    expect(seen).toEqual([]);

    const tick = () => new Promise((r) => setTimeout(r, 1));
    fakeCore({
      kho_ensure: async (args) => {
        for (const done of [0, 1, 3]) {
          progress(args, [done, 3]);
          await tick();
        }
        return [{ id: 'C/b', error: 'RATE_LIMIT' }];
      },
    });
    const fails = await ensureKhoItems('layout', ['C/a', 'C/b', 'C/c'], { label: 'Tải' });
    stop();
    expect(fails).toEqual([{ id: 'C/b', error: 'RATE_LIMIT' }]);
    expect(seen).toEqual([{ label: 'Tải', done: 0, total: 3 }, { label: 'Tải', done: 1, total: 3 }, { label: 'Tải', done: 3, total: 3 }, null]);
    expect(notice()).toContain('Tải quá nhiều');
  });

  it('turns a rejection into one failure per id, and asks nothing for no store ids', async () => {
    fakeCore({ kho_ensure: () => Promise.reject('Error: OFFLINE') });
    expect(await ensureKhoItems('element', ['plain', 'me/a'])).toEqual([]);
    expect(calls).toEqual([]);
    expect(await ensureKhoItems('element', ['E/1', 'E/2'], { quiet: true })).toEqual([
      { id: 'E/1', error: 'Error: OFFLINE' },
      { id: 'E/2', error: 'Error: OFFLINE' },
    ]);
    expect(notice()).toBeNull();
  });

  it('warms each item once per run, one request after another, even after a failure', async () => {
    let open = 0;
    let most = 0;
    fakeCore({
      kho_ensure: async () => {
        most = Math.max(most, ++open);
        await new Promise((r) => setTimeout(r, 5));
        open--;
        throw 'OFFLINE';
      },
    });
    warmKho('layout', ['C/a', 'C/b']);
    warmKho('layout', ['C/a']);
    warmKho('typo', ['C/a', 'me/x']);
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(calls.map((c) => [c.args.kind, c.args.ids])).toEqual([
      ['layout', ['C/a', 'C/b']],
      ['typo', ['C/a']],
    ]);
    expect(most).toBe(1);
    expect(notice()).toBeNull();
    // Warming does not stand for the item: asking for it still asks the core.
    fakeCore({ kho_ensure: () => [] });
    await ensureKhoItem('layout', 'C/a');
    expect(calls).toHaveLength(1);
  });

  it('a design\'s presets and elements: one notice for the first failure; nothing without the store', async () => {
    fakeCore({ kho_ensure: (a) => (a.kind === 'typo' ? Promise.reject('KHO_QUOTA') : [{ id: 'E/1', error: 'OFFLINE' }]) });
    await ensureDesignResources(['T/1', 'T/1', 'plain'], ['E/1']);
    expect(calls.map((c) => [c.args.kind, c.args.ids])).toEqual([
      ['typo', ['T/1']],
      ['element', ['E/1']],
    ]);
    expect(notice()).toContain('nửa đêm');
    setKhoEnabled(false);
    fakeCore({});
    await ensureDesignResources(['T/1'], ['E/1']);
    expect(calls).toEqual([]);
  });
});

describe('featured lists and designs of the older library', () => {
  it('numbers the distinct non-empty ids of each kind from 1', () => {
    expect(parseFeatured({ layout: ['a', '', 'a', 'b', 3], typo: [], element: 'x', design: ['d'], font: ['f'] })).toEqual({
      layout: { a: 1, b: 2 },
      design: { d: 1 },
    });
    expect(parseFeatured(['a'])).toEqual({});
    expect(parseFeatured(null)).toEqual({});
  });

  it('reads the featured list beside the layout library', async () => {
    fakeCore({ read_layout_json: () => JSON.stringify({ layout: ['x/1'] }) });
    await loadLocalFeatured('/lib/Packs/Layout//');
    expect(calls[0]!.args.path).toBe('/lib/Packs/TAI-LIEU/MAU-NOI-BAT.json');
    expect(useKhoFeatured.getState().byKind).toEqual({ layout: { 'x/1': 1 } });
    fakeCore({ read_layout_json: () => JSON.stringify({ layout: ['x/1'] }) });
    await loadLocalFeatured('C:\\Lib\\Layout\\');
    expect(calls[0]!.args.path).toBe('C:\\Lib\\TAI-LIEU\\MAU-NOI-BAT.json');
  });

  it('lists the page designs with their metadata, newest first, then by id in numeric order', async () => {
    const mtime = Date.UTC(2024, 4, 1, 23, 45, 12);
    const page = (category: string, file: string, modified = 0) => ({
      id: `${category}/${file}`,
      category,
      name: file,
      kind: 'page',
      path: `/lib/design/${category}/${file}`,
      thumbPath: null,
      modified,
      size: null,
    });
    fakeCore({
      scan_design_library: () => [
        page('Cưới', 'p10.vrmau'),
        page('Cưới', 'p9.vrmau'),
        page('Cưới', 'new.vrmau'),
        page('Bìa', 'b.vrmau', mtime),
        { ...page('Bìa', 'album.vrmau'), kind: 'album' },
      ],
      read_layout_json: (a) => {
        if (a.path === '/lib/design/Cưới/designs.json') return JSON.stringify({ new: { name: 'Mới', added: '2025-01-02' }, p9: { name: '' } });
        throw 'not found';
      },
    });
    await loadLocalDesigns('/lib/Layout');
    expect(useKhoDesigns.getState().items.map((d) => [d.id, d.name, d.added])).toEqual([
      ['Cưới/new', 'Mới', '2025-01-02'],
      ['Bìa/b', 'b.vrmau', '2024-05-01T23:45'],
      ['Cưới/p9', 'p9.vrmau', null],
      ['Cưới/p10', 'p10.vrmau', null],
    ]);
  });
});
