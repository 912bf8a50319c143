import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { initialAlbumData, useAlbum } from '../../document/albumStore';
import { clearHistory, initHistory, undo } from '../../document/history';
import type { Spread } from '../../document/types';
import { registerLibraryTemplate } from '../../templates/model';
import { layout } from '../../templates/testing';
import { applyFontToSelection, selectedTextKeys, selectedTextSample } from './selection';

const spread = (patch: Partial<Spread> = {}): Spread => ({
  id: 's1',
  templateId: 'T',
  imageIds: [''],
  transforms: {},
  textEdits: { 1: { content: 'Edited line' } },
  addedTexts: [
    { id: 'x1', content: 'Added one', font: 'Lora', sizeFrac: 0.05, x: 0.1, y: 0.1 },
    { id: 'x2', content: 'Added two', font: 'Lora', sizeFrac: 0.05, x: 0.1, y: 0.3 },
  ],
  ...patch,
});

let stopHistory: () => void;

beforeEach(() => {
  registerLibraryTemplate(
    layout('T', [[0, 0, 0.5, 1]], {
      texts: [
        { x: 0.6, y: 0.1, w: 0.3, h: 0.1, font: 'Lora', content: 'Layout title', fontSizeFrac: 0.05 },
        { x: 0.6, y: 0.5, w: 0.3, h: 0.1, font: 'Lora', content: 'Layout line', fontSizeFrac: 0.03 },
      ],
    }),
  );
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [spread()], currentIndex: 0 });
  stopHistory = initHistory();
  clearHistory();
});
afterEach(() => stopHistory());

const select = (patch: { multiSel?: string[]; selectedText?: { kind: 'tpl'; index: number } | { kind: 'added'; id: string } | null }) =>
  useAlbum.setState({ multiSel: [], selectedText: null, ...patch });

describe('selectedTextKeys', () => {
  it.each([
    ['nothing selected', {}, []],
    ['one layout text', { selectedText: { kind: 'tpl', index: 1 } }, ['t1']],
    ['one added text', { selectedText: { kind: 'added', id: 'x2' } }, ['ax2']],
    // The multiple selection wins over the single one, and keeps only its texts.
    ['texts among other layers', { multiSel: ['s0', 't0', 'ax1', 'e7', 'ytp'], selectedText: { kind: 'added', id: 'x2' } }, ['t0', 'ax1']],
    ['a multiple selection without texts', { multiSel: ['s0', 'e7'], selectedText: { kind: 'tpl', index: 0 } }, ['t0']],
  ] as const)('%s', (_what, sel, want) => {
    select(sel as Parameters<typeof select>[0]);
    expect(selectedTextKeys()).toEqual(want);
  });

  it('reads a given selection instead of the store', () => {
    select({ selectedText: { kind: 'tpl', index: 0 } });
    expect(selectedTextKeys({ multiSel: ['ax2'], selectedText: null })).toEqual(['ax2']);
  });
});

describe('selectedTextSample', () => {
  it.each([
    ['the edited layout text', { selectedText: { kind: 'tpl', index: 1 } }, 'Edited line'],
    ['the layout content when not edited', { selectedText: { kind: 'tpl', index: 0 } }, 'Layout title'],
    ['the first of several', { multiSel: ['ax2', 'ax1'] }, 'Added two'],
    ['nothing selected', {}, ''],
  ] as const)('%s', (_what, sel, want) => {
    select(sel as Parameters<typeof select>[0]);
    expect(selectedTextSample()).toBe(want);
  });
});

describe('applyFontToSelection', () => {
  it('sets the font on every selected text as one undo step and answers how many', () => {
    select({ multiSel: ['t0', 'ax2', 's0'] });
    expect(applyFontToSelection('Velvetine')).toBe(2);
    const sp = useAlbum.getState().spreads[0]!;
    expect(sp.textEdits[0]?.font).toBe('Velvetine');
    expect(sp.textEdits[1]?.content).toBe('Edited line');
    expect(sp.addedTexts.map((t) => t.font)).toEqual(['Lora', 'Velvetine']);
    undo();
    const back = useAlbum.getState().spreads[0]!;
    expect(back.textEdits[0]?.font).toBeUndefined();
    expect(back.addedTexts.map((t) => t.font)).toEqual(['Lora', 'Lora']);
  });

  it('changes nothing and leaves no undo step when no text is selected', () => {
    select({ multiSel: ['s0'] });
    const before = useAlbum.getState().spreads;
    expect(applyFontToSelection('Velvetine')).toBe(0);
    expect(useAlbum.getState().spreads).toBe(before);
    expect(undo()).toBe(false);
  });
});
