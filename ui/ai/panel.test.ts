import { describe, expect, it } from 'vitest';
import { translateUi as tr } from '../i18n';
import { addedNote, appliedNote, fillTexts, sampleFiles, spaceTexts, usedFontNote } from './panel';
import { textSlot } from './testing';
import type { FillOption, PromptBlock, SpaceOption } from './types';

const block = (vai_tro: string): PromptBlock =>
  ({ id: vai_tro, vai_tro, mau_goc: '', so_dong: 1, ky_tu_moi_dong: [10], tong_ky_tu: 10, in_hoa: false, tu_xuong_dong: false, ngon_ngu: 'vi', co_chu_xen: false }) as PromptBlock;

describe('a chosen title', () => {
  const blocks = [block('doan_van'), block('tieu_de'), block('tieu_de')];
  const option: FillOption = { name: 'A', blocks: ['one', 'two', 'three'].map((text, i) => ({ key: `t${i}`, text, emphasis: [], warn: [] })) };
  it.each([
    ['no title keeps the option', null, [textSlot('x'), textSlot('y'), textSlot('z')], ['one', 'two', 'three']],
    ['replaces the first title block only', 'Mãi bên nhau', [textSlot('x'), textSlot('y'), textSlot('z')], ['one', 'Mãi bên nhau', 'three']],
    ['upper-cased for an upper-case slot', 'Mãi bên nhau', [textSlot('x'), textSlot('Y', { upper: true }), textSlot('z')], ['one', 'MÃI BÊN NHAU', 'three']],
  ])('Edit text: %s', (_n, title, slots, want) => expect(fillTexts(option, blocks, slots, title)).toEqual(want));

  const space: SpaceOption = {
    name: 'B',
    blocks: [
      { role: 'tieu_de', text: 'Love', box: { x: 0, y: 0, w: 1, h: 1 }, color: '#000', font: { kind: 'serif', weight: 'regular' }, emphasis: [], warn: [], on: true },
      { role: 'tieu_de', text: 'Again', box: { x: 0, y: 0, w: 1, h: 1 }, color: '#000', font: { kind: 'serif', weight: 'regular' }, emphasis: [], warn: [], on: true },
      { role: 'hashtag', text: '#us', box: { x: 0, y: 0, w: 1, h: 1 }, color: '#000', font: { kind: 'serif', weight: 'regular' }, emphasis: [], warn: [], on: true },
    ],
  };
  it('Text ideas: every unedited title line takes the title, edits stay', () => {
    expect(spaceTexts(space, { 1: 'mine' }, 'Forever')).toEqual(['Forever', 'mine', '#us']);
    expect(spaceTexts(space, {}, null)).toEqual(['Love', 'Again', '#us']);
  });
});

describe('notes', () => {
  it.each([
    [appliedNote(3, 0), tr('Applied {n} text boxes.', { n: 3 })],
    [appliedNote(3, 1), tr('Applied {n} text boxes ({k} shrunk to fit).', { n: 3, k: 1 })],
    [addedNote({ n: 0, moved: false, blocked: false }), tr('Tick at least one line to add.')],
    [addedNote({ n: 2, moved: true, blocked: false }), `${tr('Added {n} text blocks.', { n: 2 })} ${tr('Moved up / down to keep clear of faces.')}`],
    [addedNote({ n: 2, moved: false, blocked: true }), `${tr('Added {n} text blocks.', { n: 2 })} ${tr('It may cover a person — check the position.')}`],
    [addedNote({ n: 1, moved: false, blocked: false }), tr('Added {n} text blocks.', { n: 1 })],
    [usedFontNote('Allura', false, 2), tr('Applied {f} to {n} selected text layers (Ctrl+Z to undo).', { f: 'Allura', n: 2 })],
    [usedFontNote('Allura', false, 0), tr('{f} is already available — select a text layer to use it.', { f: 'Allura' })],
    [usedFontNote('Allura', true, 1), tr('Installed {f} and applied to {n} selected text layers (Ctrl+Z to undo).', { f: 'Allura', n: 1 })],
    [usedFontNote('Allura', true, 0), tr('Installed {f} — select a text layer to use it.', { f: 'Allura' })],
  ])('%s', (got, want) => expect(got).toBe(want));
});

describe('sampleFiles', () => {
  it('takes images by type or by name, any case, and nothing else', () => {
    const files = [
      { name: 'a.pdf', type: 'application/pdf' },
      { name: 'b.PNG', type: '' },
      { name: 'c', type: 'image/heic' },
      { name: 'd.WebP' },
      { name: 'e.jpg.txt', type: 'text/plain' },
    ];
    expect(sampleFiles(files).map((f) => f.name)).toEqual(['b.PNG', 'c', 'd.WebP']);
  });
});
