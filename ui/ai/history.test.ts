import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetLibraryTemplate, registerLibraryTemplate } from '../model/templates/model';
import { layout } from '../model/templates/testing';
import type { Spread } from '../model/document/types';
import {
  aiActivity,
  ownTexts,
  recordAiCall,
  recordAiError,
  rememberWritten,
  reloadWrittenMemory,
  setAiPageLabel,
  tagAiActivity,
  textHash,
  useAiHistory,
  wasWritten,
} from './history';

let stored: Map<string, string>;

beforeEach(() => {
  stored = new Map();
  vi.stubGlobal('localStorage', { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) });
  useAiHistory.setState({ rows: [] });
  reloadWrittenMemory();
  setAiPageLabel(() => '');
});
afterEach(() => vi.unstubAllGlobals());

const rows = () => useAiHistory.getState().rows;
const call = (provider = 'server', image = false) => ({ provider, tokensIn: 3, tokensOut: 2, image, ms: 40 });

describe('runs', () => {
  it('a run of two requests shows its provider once; a third provider is joined with "+"; the page label is taken at the start', async () => {
    setAiPageLabel(() => 'Tờ 2');
    await aiActivity('Edit text', async (run) => {
      recordAiCall(call('server'), run);
      recordAiCall(call('server'), run);
      expect(rows()[0]).toMatchObject({ provider: 'server', calls: 2, tokensIn: 6, tokensOut: 4, page: 'Tờ 2' });
      recordAiCall(call('edge', true), run);
    });
    expect(rows()).toHaveLength(1);
    expect(rows()[0]).toMatchObject({ label: 'Edit text', provider: 'server+edge', calls: 3, images: 1 });
    expect(JSON.parse(stored.get('pagemora2.aiHistory')!)).toEqual(rows());
  });

  it('a run that fails before its first request keeps a row with the error; one without requests or error leaves none', async () => {
    await expect(aiActivity('Edit text', () => Promise.reject(new Error('no slots')))).rejects.toThrow('no slots');
    await aiActivity('Text ideas', async () => 1);
    expect(rows().map((r) => [r.label, r.calls, r.error])).toEqual([['Edit text', 0, 'no slots']]);
  });

  it('keeps the first 160 characters of an error and at most 300 rows', async () => {
    recordAiError('', 'x'.repeat(300));
    expect(rows()[0]!.error).toHaveLength(160);
    for (let i = 0; i < 300; i++) recordAiCall(call());
    expect(rows()).toHaveLength(300);
    expect(rows().some((r) => r.error)).toBe(false);
  });

  it('requests outside a run get rows of their own, labelled by kind, with the request time', () => {
    recordAiCall(call('server', true));
    recordAiCall(call('server', false));
    expect(rows().map((r) => [r.label, r.durMs])).toEqual([
      ['AI', 40],
      ['Vẽ ảnh', 40],
    ]);
  });

  it('a sample tag goes on its own run only', async () => {
    await aiActivity('Analyse sample', async (run) => {
      tagAiActivity(run, 's1');
      recordAiCall(call(), run);
    });
    expect(rows()[0]!.sample).toBe('s1');
  });

  it('rows are read back from storage when the store is made; anything but a list gives none', async () => {
    stored.set('pagemora2.aiHistory', JSON.stringify([{ id: 'a', label: 'Edit text' }, 3, null]));
    vi.resetModules();
    expect((await import('./history')).useAiHistory.getState().rows.map((r) => r.id)).toEqual(['a']);
    stored.set('pagemora2.aiHistory', '{"x":1}');
    vi.resetModules();
    expect((await import('./history')).useAiHistory.getState().rows).toEqual([]);
  });
});

describe('written-text memory', () => {
  it('hashes with 32-bit FNV-1a over the normal form, in base 36', () => {
    expect(textHash('')).toBe((2166136261).toString(36));
    expect(textHash('a')).toBe((0xe40c292c).toString(36));
    expect(textHash('  Love\n  STORY ')).toBe(textHash('love story'));
  });

  it('remembers a text once, newest first; blanks and capitals do not make another', () => {
    rememberWritten(['Love story', 'Forever']);
    rememberWritten(['LOVE   story', '  ']);
    expect(JSON.parse(stored.get('pagemora2.aiWritten')!)).toEqual([textHash('love story'), textHash('forever')]);
    reloadWrittenMemory();
    expect(wasWritten('love STORY')).toBe(true);
    expect(wasWritten('other')).toBe(false);
  });

  it("the customer's own texts: edited layout wording and added texts the AI did not write, none placed by a design", () => {
    registerLibraryTemplate(layout('OWN', [], { texts: [0, 1, 2].map(() => ({ x: 0, y: 0, w: 0.2, h: 0.1, content: 'Our Day' })) }));
    try {
      rememberWritten(['AI wrote this']);
      const spread: Spread = {
        id: 's',
        templateId: 'OWN',
        imageIds: [],
        transforms: {},
        textEdits: { 0: { content: ' our  DAY ' }, 1: { content: 'Anna & Minh' }, 2: { content: 'AI wrote this' } },
        addedTexts: [
          { id: 'a', content: ' 12.10.2024 ', x: 0, y: 0, sizeFrac: 0.03 },
          { id: 'b', content: 'From a design', x: 0, y: 0, sizeFrac: 0.03, fromDesign: 'ds_1' },
          { id: 'c', content: '  ', x: 0, y: 0, sizeFrac: 0.03 },
        ],
      };
      expect(ownTexts(spread)).toBe('Anna & Minh\n12.10.2024');
    } finally {
      forgetLibraryTemplate('OWN');
    }
  });
});
