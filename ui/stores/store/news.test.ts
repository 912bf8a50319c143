// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useElements, useLibrary, useTypos, type LibraryItem } from '../library/library';
import { setInvokeForTests } from '../../platform/bridge';
import { useKhoDesigns } from './client';
import { checkKhoNews, diffKhoSeen, dismissKhoNews, formatNewsCounts, recentlyAddedIds, resetNewsForTests, setHadLocalKho } from './news';
import { useKhoNews } from './offer';

const ids = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}/${i + 1}`);

describe('recentlyAddedIds', () => {
  it('keeps the items added on or after the UTC date seven days back', () => {
    // 00:30 on 15 March at UTC+7 is still 14 March in UTC: the cut-off is 7 March.
    const now = Date.UTC(2025, 2, 14, 17, 30);
    const items = [
      { id: 'a', added: '2025-03-07' },
      { id: 'b', added: '2025-03-06T23:59' },
      { id: 'c', added: '2025-03-14T08:00' },
      { id: 'd' },
      { id: 'e', added: 20250314 },
      { id: 'f', added: '2025-03-20' },
    ];
    expect(recentlyAddedIds(items, now)).toEqual(['a', 'c', 'f']);
  });
});

describe('diffKhoSeen', () => {
  it('a first start without a snapshot takes everything in silently', () => {
    const d = diffKhoSeen({ layout: ['a', 'b'], font: ['f'] }, null, null);
    expect(d).toEqual({ fresh: {}, total: 0, firstRun: true, next: { layout: ['a', 'b'], font: ['f'] } });
  });

  it('with the store already on the computer, only the recent ones that are present are new', () => {
    const d = diffKhoSeen({ layout: ['a', 'b', 'c'], element: ['e'] }, null, { layout: ['b', 'x'], element: [], design: ['d'] });
    expect(d.fresh).toEqual({ layout: ['b'] });
    expect([d.total, d.firstRun]).toEqual([1, false]);
    expect(d.next).toEqual({ layout: ['a', 'b', 'c'], element: ['e'] });
  });

  it('a snapshot whose lists are all empty counts as none', () => {
    const d = diffKhoSeen({ layout: ['a'] }, { layout: [], typo: [] }, null);
    expect([d.total, d.firstRun, d.next]).toEqual([0, true, { layout: ['a'] }]);
  });

  it('counts the ids missing from the snapshot and appends them, keeping kinds without current ids', () => {
    const d = diffKhoSeen({ layout: ['a', 'n1', 'b', 'n2'], typo: ['t'] }, { layout: ['a', 'b', 'gone'], typo: ['t'], design: ['d'] }, null);
    expect(d.fresh).toEqual({ layout: ['n1', 'n2'] });
    expect(d.total).toBe(2);
    expect(d.next).toEqual({ layout: ['a', 'b', 'gone', 'n1', 'n2'], typo: ['t'], design: ['d'] });
  });

  it.each([
    ['no font list and 60 fonts: taken in silently', undefined, 60, 0],
    ['no font list and 50 fonts: counted', undefined, 50, 50],
    ['an empty font list and 60 fonts: counted', [] as string[], 60, 60],
  ])('%s', (_name, fontList, n, counted) => {
    const snap = { layout: ['a'], ...(fontList ? { font: fontList } : {}) };
    const d = diffKhoSeen({ layout: ['a'], font: ids('f', n) }, snap, null);
    expect(d.fresh.font?.length ?? 0).toBe(counted);
    expect(d.next.font).toHaveLength(n);
  });
});

describe('formatNewsCounts', () => {
  it('joins the kinds with new items in order', () => {
    expect(formatNewsCounts({ font: 3, layout: 12, typo: 0 })).toBe('12 layout · 3 font');
  });
});

describe('checkKhoNews', () => {
  const NOW = Date.UTC(2025, 4, 20, 12);
  let fonts: Array<{ id: string }> | Error;
  const layouts = (list: Array<[string, string | null]>) =>
    useLibrary.setState({
      packLayouts: list.map(([id, added]) => ({ id, added, name: id, category: id.split('/')[0]!, slotCount: 1, jsonPath: `/${id}.json` }) as LibraryItem),
    });
  const snapshot = () => JSON.parse(localStorage.getItem('pagemora2.khoSeen') ?? 'null');

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    localStorage.clear();
    resetNewsForTests();
    fonts = [];
    setInvokeForTests(async (cmd) => {
      if (cmd !== 'kho_font_catalog') throw `unexpected ${cmd}`;
      if (fonts instanceof Error) throw fonts.message;
      return { files: fonts };
    });
    useLibrary.setState({ packLayouts: [] });
    useTypos.setState({ typos: [] });
    useLibrary.setState({ typos: [] });
    useElements.setState({ elements: [] });
    useKhoDesigns.setState({ items: [] });
  });
  afterEach(() => {
    vi.useRealTimers();
    setInvokeForTests(null);
  });

  it('on a fresh computer stores the ids and shows nothing', async () => {
    layouts([['Cưới/1', '2025-05-19']]);
    fonts = [{ id: 'a.ttf' }];
    await checkKhoNews();
    expect(useKhoNews.getState().news).toBeNull();
    expect(snapshot()).toEqual({ layout: ['Cưới/1'], font: ['a.ttf'] });
  });

  it('on a fresh computer takes in kinds that arrive after the first check without a word', async () => {
    fonts = [{ id: 'a.ttf' }];
    await checkKhoNews();
    layouts([['Cưới/1', null]]);
    useTypos.setState({ typos: [{ id: 'T/1', category: 'T', ratioWH: 1, texts: [] }] });
    await checkKhoNews();
    expect(useKhoNews.getState().news).toBeNull();
    expect(snapshot()).toEqual({ font: ['a.ttf'], layout: ['Cưới/1'], typo: ['T/1'] });
    // The next start announces what is new since.
    resetNewsForTests();
    layouts([['Cưới/1', null], ['Cưới/2', null]]);
    await checkKhoNews();
    expect(useKhoNews.getState().news?.counts).toEqual({ layout: 1 });
  });

  it('with the store already here, announces the last week only and no fonts', async () => {
    setHadLocalKho(true);
    layouts([
      ['Cưới/1', '2025-05-19'],
      ['Cưới/2', '2025-05-01'],
    ]);
    fonts = [{ id: 'a.ttf' }];
    await checkKhoNews();
    expect(useKhoNews.getState().news).toEqual({ counts: { layout: 1 }, open: { kind: 'album', cat: 'Cưới' } });
    // Nothing is stored until the banner is closed; closing stores it, and
    // a second check right after finds nothing new.
    expect(snapshot()).toBeNull();
    dismissKhoNews();
    expect(snapshot()).toEqual({ layout: ['Cưới/1', 'Cưới/2'], font: ['a.ttf'] });
    await checkKhoNews();
    expect(useKhoNews.getState().news).toBeNull();
  });

  it('announces the same items again when the banner was never closed', async () => {
    localStorage.setItem('pagemora2.khoSeen', JSON.stringify({ layout: ['L/1'] }));
    layouts([
      ['L/1', null],
      ['L/2', null],
    ]);
    await checkKhoNews();
    resetNewsForTests();
    await checkKhoNews();
    expect(useKhoNews.getState().news?.counts).toEqual({ layout: 1 });
    expect(snapshot()).toEqual({ layout: ['L/1'] });
  });

  it('opens the first new layout, else design, preset or element; fonts alone open nothing', async () => {
    localStorage.setItem('pagemora2.khoSeen', JSON.stringify({ layout: ['L/1'], element: ['E/1'], typo: ['T/1'] }));
    layouts([['L/1', null]]);
    useElements.setState({ elements: [{ id: 'E/1', name: '', category: 'E', ratioWH: 1 }, { id: 'Hoa lá/sub/2', name: '', category: 'Hoa lá', ratioWH: 1 }] });
    useTypos.setState({ typos: [{ id: 'T/1', category: 'T', ratioWH: 1, texts: [] }] });
    await checkKhoNews();
    expect(useKhoNews.getState().news).toEqual({ counts: { element: 1 }, open: { kind: 'element', cat: 'Hoa lá/sub' } });

    useKhoDesigns.setState({ items: [{ id: 'x/d1', category: 'Bìa cưới', name: 'd1', path: '/d1', thumbPath: null, added: null }] });
    await checkKhoNews();
    expect(useKhoNews.getState().news).toEqual({ counts: { element: 1, design: 1 }, open: { kind: 'album', cat: 'Bìa cưới' } });

    useElements.setState({ elements: [{ id: 'E/1', name: '', category: 'E', ratioWH: 1 }] });
    useKhoDesigns.setState({ items: [] });
    fonts = [{ id: 'new.ttf' }];
    localStorage.setItem('pagemora2.khoSeen', JSON.stringify({ layout: ['L/1'], element: ['E/1'], typo: ['T/1'], font: [] }));
    await checkKhoNews();
    expect(useKhoNews.getState().news).toEqual({ counts: { font: 1 }, open: null });
  });

  it('goes on without fonts when the font catalogue fails, and stops when nothing is loaded', async () => {
    fonts = new Error('KHO_EMPTY');
    await checkKhoNews();
    expect(snapshot()).toBeNull();
    layouts([['L/1', null]]);
    await checkKhoNews();
    expect(snapshot()).toEqual({ layout: ['L/1'] });
  });

  it('reads a snapshot that is not JSON as none', async () => {
    localStorage.setItem('pagemora2.khoSeen', '{broken');
    setHadLocalKho(true);
    layouts([['L/1', '2025-05-20']]);
    await checkKhoNews();
    expect(useKhoNews.getState().news?.counts).toEqual({ layout: 1 });
  });
});
