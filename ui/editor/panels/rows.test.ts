import { describe, expect, it } from 'vitest';
import type { ImageMeta, Spread } from '../../model/document/types';
import { registerLibraryTemplate } from '../../model/templates/model';
import { layout } from '../../model/templates/testing';
import { filterRows, groupedEntries, layerRows, lockWhat, panelSelection, reorderTarget, reorderedZ, shiftRange, soloHidden, type RowLookups } from './rows';

registerLibraryTemplate(layout('rows-2', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]], { texts: [{ x: 0.1, y: 0.1, w: 0.3, h: 0.1, content: '  Hạnh phúc \nline two', font: 'Gone Font' }] }));

const img = (id: string, name: string): ImageMeta => ({ id, path: `/p/${name}`, name, width: 3000, height: 2000, ratio: 1.5, capturedAt: '', thumb: `data:${id}`, isBw: false, stamp: '' });

function spread(extra: Partial<Spread> = {}): Spread {
  return {
    id: 'sp1',
    templateId: 'rows-2',
    imageIds: ['i1', ''],
    transforms: {},
    textEdits: {},
    addedTexts: [{ id: 'tx_a', content: '', sizeFrac: 0.05, x: 0.1, y: 0.1, color: '#ff0000' }],
    typos: [{ id: 'ty_a', typoId: 'T1', x: 0, y: 0, w: 0.3 }],
    elements: [
      { id: 'el_v', elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1, vector: { shape: 'ellipse', fill: '#000', strokeFrac: 0, radiusFrac: 0 } },
      { id: 'el_r', elementId: 'E1', ratioWH: 1, x: 0, y: 0, w: 0.1 },
    ],
    ...extra,
  };
}

const look = (selected: string[] = []): RowLookups => ({
  images: [img('i1', 'IMG_1.jpg')],
  size: '25x35',
  selected: new Set(selected),
  fontMissing: (f) => f === 'Gone Font',
  typo: (id) => (id === 'T1' ? { id, category: 'Wedding', ratioWH: 2, texts: [] } : undefined),
  element: (id) => (id === 'E1' ? { id, category: 'c', name: 'Leaf', ratioWH: 1, src: 'data:leaf' } : undefined),
  t: (s, v) => s.replace(/\{(\w+)\}/g, (_, k) => String(v?.[k] ?? '')),
});

describe('layerRows', () => {
  it('lists every layer top first with its label, type and marks', () => {
    const rows = layerRows(spread({ hidden: ['s1'], layerNames: { t0: 'Title' }, layerColors: { s0: '#e0564f' } }), look(['s0']));
    expect(rows.map((r) => [r.key, r.type, r.label])).toEqual([
      ['e|el_r', 'element', 'Leaf'],
      ['e|el_v', 'element', 'Shape'],
      ['y|ty_a', 'typo', 'Typo · Wedding'],
      ['a|tx_a', 'text', 'Added text'],
      ['t0', 'text', 'Hạnh phúc'],
      ['s1', 'photo', 'Empty frame 2'],
      ['s0', 'photo', 'IMG_1.jpg'],
    ].map(([k, ty, l]) => [k!.replace('|', ''), ty, l]));
    const byKey = new Map(rows.map((r) => [r.key, r]));
    expect(byKey.get('s0')).toMatchObject({ selected: true, color: '#e0564f', thumb: 'data:i1', transform: { zoom: 1, panX: 0, panY: 0 } });
    expect(byKey.get('s1')!.hidden).toBe(true);
    expect(byKey.get('t0')).toMatchObject({ name: 'Title', missingFont: true });
    expect(byKey.get('atx_a')!.textColor).toBe('#ff0000');
    expect(byKey.get('eel_r')!.thumb).toBe('data:leaf');
  });

  it('leaves out deleted layout texts and labels typo parts by their text', () => {
    const sp = spread({ textEdits: { '0': { deleted: true } }, typos: [{ id: 'ty_p', typoId: 'T2', x: 0, y: 0, w: 0.2, part: 't0' }] });
    const l = { ...look(), typo: () => ({ id: 'T2', category: '', ratioWH: 1, texts: [{ content: 'Save\n  the   date '.padEnd(60, 'x') }] }) };
    const rows = layerRows(sp, l);
    expect(rows.some((r) => r.key === 't0')).toBe(false);
    const part = rows.find((r) => r.key === 'yty_p')!;
    expect(part.type).toBe('text');
    expect(part.label).toHaveLength(40);
    expect(part.label.startsWith('Save the date')).toBe(true);
  });
});

describe('list rules', () => {
  const rows = layerRows(spread(), look());
  it.each([
    [[], 7],
    [['text'], 2],
    [['photo', 'element'], 4],
  ] as const)('filter %j lists %i rows', (filter, n) => {
    expect(filterRows(rows, filter)).toHaveLength(n);
  });

  it('a Shift range with a text filter selects only the listed rows between', () => {
    const listed = filterRows(rows, ['text']).map((r) => r.key);
    expect(shiftRange(listed, 'atx_a', 't0')).toEqual(['atx_a', 't0']);
    expect(shiftRange(listed, 't0', 'eel_r')).toEqual(['eel_r']);
  });

  it('the panel selection is the multi-selection, else the rows marked selected', () => {
    expect(panelSelection(['s0', 't0'], rows)).toEqual(['s0', 't0']);
    expect(panelSelection([], layerRows(spread(), look(['t0'])))).toEqual(['t0']);
  });

  it.each([
    ['the only visible layer shows all again', ['a', 'b', 'c'], ['b', 'c'], 'a', []],
    ['a visible layer among others hides the others', ['a', 'b', 'c'], [], 'b', ['a', 'c']],
    ['a hidden layer shows alone', ['a', 'b', 'c'], ['a', 'b', 'c'], 'a', ['b', 'c']],
  ])('Alt-click solo: %s', (_n, all, hidden, key, want) => {
    expect(soloHidden(all, hidden, key)).toEqual(want);
  });

  it('groups: a header before the first member, members indented, a collapsed group folded, all-hidden marked', () => {
    const g = [{ id: 'gr1', name: 'G', keys: ['t0', 'atx_a'] }];
    const r = rows.map((x) => (x.key === 't0' || x.key === 'atx_a' ? { ...x, hidden: true } : x));
    const open = groupedEntries(r, g);
    const at = open.findIndex((e) => e.kind === 'group');
    expect(open[at]).toMatchObject({ kind: 'group', hidden: true, count: 2 });
    expect(open[at + 1]).toMatchObject({ kind: 'row', indent: true, row: { key: 'atx_a' } });
    expect(groupedEntries(r, [{ ...g[0]!, collapsed: true }]).filter((e) => e.kind === 'row')).toHaveLength(5);
  });
});

describe('reorder', () => {
  it('the target counts the other rows whose centres lie above', () => {
    expect(reorderTarget([10, 30, 50, 70], 3, 5)).toBe(0);
    expect(reorderTarget([10, 30, 50, 70], 0, 55)).toBe(2);
    expect(reorderTarget([10, 30, 50, 70], 1, 30)).toBe(1);
  });

  const full = ['e1', 't0', 'a1', 's1', 's0'];
  it.each([
    ['the bottom row dragged to the top ends top-most', full, 's0', 0, ['s1', 'a1', 't0', 'e1', 's0']],
    ['past the end goes under the last listed row', full, 'e1', 4, ['e1', 's0', 's1', 'a1', 't0']],
    ['a filtered list places before the listed row at the target', ['t0', 'a1'], 'a1', 0, ['s0', 's1', 't0', 'a1', 'e1']],
  ])('%s', (_n, listed, key, target, want) => {
    expect(reorderedZ(full, listed, key, target)).toEqual(want);
  });

  it('a drop where it started changes nothing', () => {
    expect(reorderedZ(full, full, 'a1', 2)).toBeNull();
  });
});

describe('lockWhat', () => {
  const t = (s: string) => s;
  it.each([
    [{ all: true, position: true }, 'everything'],
    [{ position: true, content: true }, 'position + content'],
    [{ content: true }, 'content'],
    [{}, null],
  ])('%j → %s', (lock, want) => expect(lockWhat(lock, t)).toBe(want));
});
