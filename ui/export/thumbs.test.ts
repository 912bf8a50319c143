// @vitest-environment jsdom
import { act, createElement, Profiler } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import type { ImageMeta, Spread } from '../model/document/types';

vi.mock('./render', () => ({
  TEMPLATE: { id: '', ratioWH: 2, slots: [], texts: [] },
  blobToDataUrl: () => Promise.resolve(''),
  drawSpread: () => Promise.reject(new Error('not in these tests')),
  encodeCanvas: () => Promise.resolve(''),
  ensureSpreadFonts: () => Promise.resolve(),
  releaseCanvas: () => {},
}));

const { diskKey, spreadDigest, textDigest, thumbKey, ThumbQueue, useSpreadThumb } = await import('./thumbs');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const spread = (over: Partial<Spread> = {}): Spread =>
  ({ id: 's1', templateId: '', imageIds: ['p1', null], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...over }) as unknown as Spread;
const photo = (id: string, thumb: string): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width: 10, height: 10, ratio: 1, capturedAt: '', thumb, isBw: false, stamp: '' });
const inputs = (over: Partial<Parameters<typeof thumbKey>[1]> = {}) => ({
  images: [photo('p1', 'data:image/jpeg;base64,AAAA')],
  bgColor: '#ffffff',
  size: '30x30',
  borderPt: 0,
  borderColor: '#ffffff',
  fonts: true,
  ...over,
});

describe('text digest', () => {
  it('is the length, a colon and two hashes of the UTF-16 code units', () => {
    expect(textDigest('')).toBe(`0:${(2166136261).toString(36)}${(16777619).toString(36)}`);
    expect(textDigest('a')).toMatch(/^1:[0-9a-z]+$/);
    expect(textDigest('ab')).not.toBe(textDigest('ba'));
    expect(textDigest('Tờ')).toMatch(/^2:/);
  });
});

describe('thumbnail key', () => {
  const base = thumbKey(spread(), inputs());
  it.each([
    ['an edit of the spread', () => thumbKey(spread({ textEdits: { 0: { content: 'x' } } as never }), inputs())],
    ['the photo thumbnail arriving', () => thumbKey(spread(), inputs({ images: [photo('p1', 'data:image/jpeg;base64,BBBB')] }))],
    ['the photo record missing its thumbnail', () => thumbKey(spread(), inputs({ images: [photo('p1', '')] }))],
    ['the album background colour', () => thumbKey(spread(), inputs({ bgColor: '#000000' }))],
    ['the album size', () => thumbKey(spread(), inputs({ size: '25x25' }))],
    ['the border', () => thumbKey(spread(), inputs({ borderPt: 2 }))],
    ['the font index filling', () => thumbKey(spread(), inputs({ fonts: false }))],
  ])('changes with %s', (_name, other) => expect(other()).not.toBe(base));

  it('stays for an equal spread and ends with the font flag', () => {
    expect(thumbKey(spread(), inputs())).toBe(base);
    expect(base.endsWith('|f1')).toBe(true);
  });

  it('digests long texts by their short form, so two long texts that differ late still differ', () => {
    const long = (end: string) => spread({ addedTexts: [{ id: 'a', content: 'x'.repeat(600) + end }] as never });
    expect(spreadDigest(long('1'))).not.toBe(spreadDigest(long('2')));
  });

  it('is kept on disk under its letters and digits, 64 at most', () => {
    expect(diskKey('12:abc|f1')).toBe('12abcf1');
    expect(diskKey('x'.repeat(80) + ':')).toBe('x'.repeat(64));
  });
});

describe('thumbnail queue', () => {
  const noYield = () => Promise.resolve();
  const deferred = () => {
    let resolve!: (v: string) => void;
    const p = new Promise<string>((r) => (resolve = r));
    return { p, resolve };
  };

  it('runs one job at a time, the smallest priority first, ties by age; a raised job goes first', async () => {
    const q = new ThumbQueue(noYield);
    const order: string[] = [];
    const first = deferred();
    const job = (name: string, p?: Promise<string>) => () => (order.push(name), p ?? Promise.resolve(name));
    const a = q.ask('a', 5, job('a', first.p));
    const rest = [q.ask('far', 999, job('far')), q.ask('b', 3, job('b')), q.ask('c', 3, job('c')), q.ask('late', 9, job('late'))];
    q.raise('late');
    await Promise.resolve();
    expect(order).toEqual(['a']);
    first.resolve('a');
    await Promise.all([a, ...rest]);
    expect(order).toEqual(['a', 'late', 'b', 'c', 'far']);
  });

  it('shares one job between two askers of one key and keeps the smaller priority', async () => {
    const q = new ThumbQueue(noYield);
    const runs: string[] = [];
    const hold = deferred();
    void q.ask('busy', 0, () => hold.p);
    const one = q.ask('k', 50, async () => (runs.push('k'), 'url'));
    const two = q.ask('k', 1, async () => (runs.push('k2'), 'other'));
    void q.ask('m', 10, async () => (runs.push('m'), 'm'));
    expect(two).toBe(one);
    hold.resolve('');
    await expect(one).resolves.toBe('url');
    expect(runs).toEqual(['k', 'm']);
  });

  it('fails a job that takes too long with "thumb timeout" and goes on with the next', async () => {
    const q = new ThumbQueue(noYield, 20);
    const stuck = q.ask('stuck', 0, () => new Promise(() => {}));
    const next = q.ask('next', 1, async () => 'done');
    await expect(stuck).rejects.toThrow('thumb timeout');
    await expect(next).resolves.toBe('done');
  });
});

describe('the thumbnail hook', () => {
  const withThumb = (id: string) => photo(id, `data:image/jpeg;base64,${id}`);
  it("follows only its spread's photos: another photo arriving does not draw the card again", async () => {
    const spread: Spread = { id: 'a', templateId: '', imageIds: ['p1'], transforms: {}, textEdits: {}, addedTexts: [] };
    useAlbum.setState({ spreads: [spread], currentIndex: 0, images: [], importing: true });
    function Card() {
      useSpreadThumb(spread);
      return null;
    }
    let commits = 0;
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement(Profiler, { id: 'card', onRender: () => void commits++ }, createElement(Card))));
    commits = 0;
    await act(async () => useAlbum.getState().addImages([withThumb('other')]));
    expect(commits).toBe(0);
    await act(async () => useAlbum.getState().addImages([withThumb('p1')]));
    expect(commits).toBeGreaterThan(0);
    await act(async () => root.unmount());
  });
});
