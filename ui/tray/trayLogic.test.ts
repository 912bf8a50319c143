import { describe, expect, it, vi } from 'vitest';
import type { ImageMeta, PhotoMeta, Spread } from '../document/types';
import { clickSelection, dragIds, importHandler, placedIds, progressText, trayKeyAction, usageCounts, visiblePhotos, type TrayFilter, type TraySort } from './trayLogic';
import { layoutRows } from './rows';

const photo = (id: string, name: string, capturedAt: string, w = 3, h = 2): ImageMeta => ({
  id,
  path: `/p/${name}`,
  name,
  width: w,
  height: h,
  ratio: w / h,
  capturedAt,
  thumb: '',
  isBw: false,
  stamp: '',
});
const spread = (imageIds: string[], bgImageId?: string): Spread => ({ id: imageIds.join(), templateId: 't', imageIds, transforms: {}, textEdits: {}, addedTexts: [], bgImageId });

// img10 sorts after img2 by name; capture times run against the names.
const images = [photo('a', 'img10.jpg', '2024:01:01 10:00:03'), photo('b', 'img2.jpg', '2024:01:01 10:00:01'), photo('c', 'IMG1.jpg', '2024:01:01 10:00:02'), photo('d', 'other.jpg', '2024:01:01 10:00:04')];
const meta: Record<string, PhotoMeta> = { a: { rating: 3, label: 2 }, c: { rating: 3 }, d: { rating: 5, rejected: true } };
const usage = usageCounts([spread(['a', '']), spread(['a'], 'b')]);

describe('visible photos', () => {
  it.each<[string, TraySort, TrayFilter, number | null, string, string[]]>([
    ['date order', 'date', 'all', null, '', ['b', 'c', 'a']],
    ['names with numbers in number order', 'name', 'all', null, '', ['c', 'b', 'a']],
    ['rating, ties by capture time', 'rating', 'all', null, '', ['c', 'a', 'b']],
    ['used: in a frame (a background does not count)', 'date', 'used', null, '', ['a']],
    ['unused', 'date', 'unused', null, '', ['b', 'c']],
    ['starred, never the rejected five-star one', 'date', 'starred', null, '', ['c', 'a']],
    ['rejected only', 'date', 'rejected', null, '', ['d']],
    ['label filter', 'date', 'all', 2, '', ['a']],
    ['search is trimmed and ignores case', 'date', 'all', null, '  img1 ', ['c', 'a']],
  ])('%s', (_w, sort, filter, label, search, want) => {
    expect(visiblePhotos({ images, meta, usage, sort, filter, label, search }).map((p) => p.id)).toEqual(want);
  });

  it('counts frames, and places background photos too', () => {
    expect(usage.get('a')).toBe(2);
    expect(usage.get('b')).toBeUndefined();
    expect([...placedIds([spread(['a'], 'b')])].sort()).toEqual(['a', 'b']);
  });
});

describe('clicks and drags', () => {
  const order = ['a', 'b', 'c', 'd'];
  it.each<[string, string[], string | null, string, { shift: boolean; toggle: boolean }, string[]]>([
    ['plain click selects only it', ['a', 'b'], 'a', 'c', { shift: false, toggle: false }, ['c']],
    ['shift selects the range in visible order', ['x'], 'd', 'b', { shift: true, toggle: false }, ['b', 'c', 'd']],
    ['shift with no anchor selects only it', ['a'], null, 'c', { shift: true, toggle: false }, ['c']],
    ['ctrl adds', ['a'], 'a', 'c', { shift: false, toggle: true }, ['a', 'c']],
    ['ctrl removes', ['a', 'c'], 'a', 'c', { shift: false, toggle: true }, ['a']],
  ])('%s', (_w, sel, anchor, id, mods, want) => expect(clickSelection(order, sel, anchor, id, mods)).toEqual(want));

  it.each([
    [['a', 'b'], 'a', 'a,b'],
    [['a'], 'a', 'a'],
    [['a', 'b'], 'c', 'c'],
  ])('a drag of %j from %s carries %s', (sel, id, want) => expect(dragIds(sel, id)).toBe(want));
});

describe('tray keys', () => {
  const k = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, ...mods });
  it.each([
    ['ctrl+A selects all', k('a', { ctrlKey: true }), 0, { kind: 'selectAll' }],
    ['ctrl+alt+A does not', k('a', { ctrlKey: true, altKey: true }), 1, null],
    ['other modified keys are ignored', k('3', { metaKey: true }), 1, null],
    ['digits rate', k('4'), 1, { kind: 'rate', value: 4 }],
    ['0 clears the rating', k('0'), 1, { kind: 'rate', value: 0 }],
    ['6 to 9 label 1 to 4', k('9'), 1, { kind: 'label', value: 4 }],
    ['E views one photo', k('e'), 1, { kind: 'view' }],
    ['E compares several', k('E'), 3, { kind: 'compare' }],
    ['X rejects', k('x'), 2, { kind: 'reject' }],
    ['Enter adds', k('Enter'), 1, { kind: 'add' }],
    ['Backspace removes', k('Backspace'), 1, { kind: 'remove' }],
    ['nothing acts without a selection', k('3'), 0, null],
    ['other letters do nothing', k('q'), 1, null],
  ])('%s', (_w, e, selected, want) => expect(trayKeyAction(e, selected, 5)).toEqual(want));

  it('ctrl+A with nothing visible does nothing', () => expect(trayKeyAction(k('a', { ctrlKey: true }), 0, 0)).toBeNull());
});

describe('import records', () => {
  const sink = (cancelled = false) => {
    let progress: { done: number; total: number } | null = null;
    let filter = 'used';
    const s = {
      cancelled: () => cancelled,
      addImages: vi.fn(),
      setImporting: vi.fn(),
      setStoreProgress: vi.fn(),
      bumpStoreProgress: vi.fn(),
      setBusy: vi.fn(),
      setProgress: (fn: (p: typeof progress) => typeof progress) => (progress = fn(progress)),
      leaveUsedFilter: () => (filter = filter === 'used' ? 'all' : filter),
      skipped: vi.fn(),
    };
    return { s, progress: () => progress, filter: () => filter };
  };
  const img = { kind: 'image' as const, ...photo('n', 'n.jpg', '') };

  it('counts images and failures, and a finished import leaves the used filter', () => {
    const t = sink();
    const h = importHandler(t.s);
    h({ kind: 'started', total: 3 });
    h(img);
    h({ kind: 'failed', path: '/x', error: 'bad' });
    expect(t.progress()).toEqual({ done: 2, total: 3 });
    expect(t.s.addImages).toHaveBeenCalledWith([photo('n', 'n.jpg', '')]);
    expect(t.s.bumpStoreProgress).toHaveBeenCalledTimes(2);
    h({ kind: 'done', ok: 1, failed: 1 });
    expect(t.s.setBusy).toHaveBeenCalledWith(false);
    expect(t.s.setStoreProgress).toHaveBeenLastCalledWith(null);
    expect(t.filter()).toBe('all');
  });

  it.each([
    ['two left out', false, [{ path: '/s/cut.jpg', error: 'truncated' }, { path: '/s/empty.jpg', error: 'empty' }]],
    ['left out before a cancel', true, [{ path: '/s/fake.jpg', error: 'not an image' }]],
    ['none left out', false, []],
  ])('a finished import reports the files it left out: %s', (_w, cancelled, bad) => {
    const t = sink(cancelled);
    const h = importHandler(t.s);
    h({ kind: 'started', total: bad.length + 1 });
    h(img);
    for (const b of bad) h({ kind: 'failed', ...b });
    expect(t.s.skipped).not.toHaveBeenCalled();
    h({ kind: 'done', ok: 1, failed: bad.length });
    if (bad.length) expect(t.s.skipped.mock.calls).toEqual([[bad]]);
    else expect(t.s.skipped).not.toHaveBeenCalled();
  });

  it('after a cancellation still adds arriving photos but moves no counter', () => {
    const t = sink(true);
    const h = importHandler(t.s);
    h(img);
    h({ kind: 'failed', path: '/x', error: 'bad' });
    expect(t.s.addImages).toHaveBeenCalledTimes(1);
    expect(t.progress()).toBeNull();
    expect(t.s.bumpStoreProgress).not.toHaveBeenCalled();
  });

  it.each([
    [null, ''],
    [{ done: 0, total: 0 }, '0/0 — 0%'],
    [{ done: 1, total: 3 }, '1/3 — 33%'],
  ])('progress %j reads "%s"', (p, want) => expect(progressText(p)).toBe(want));
});

describe('grid rows', () => {
  it('makes each row as tall as its tallest cell, portrait cells taller', () => {
    const rows = layoutRows([photo('a', 'a', '', 3, 2), photo('b', 'b', '', 2, 3), photo('c', 'c', '', 0, 0)], 100, 230);
    expect(rows.map((r) => r.cells.map((c) => c.height))).toEqual([[67, 150], [100]]);
    expect(rows[1]!.top).toBe(rows[0]!.top + 150 + 6);
  });
});
