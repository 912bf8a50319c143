import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import type { Spread } from '../model/document/types';
import { setInvokeForTests } from '../platform/bridge';
import { installRootServices } from '../stores/window/rootServices';

const renders: Spread[] = [];
vi.mock('./render', () => ({
  TEMPLATE: { id: '', ratioWH: 2, slots: [], texts: [] },
  ensureSpreadFonts: () => Promise.resolve(),
  renderSpread: async (s: Spread) => (renders.push(s), { dataUrl: 'data:image/png;base64,', w: 100, h: 50 }),
}));

const { designDpi, mergeLayers, onlyLayers, opaqueBox } = await import('./merge');

const spread = (over: Partial<Spread> = {}): Spread =>
  ({
    id: 'sp',
    templateId: '',
    imageIds: ['p1'],
    slotRects: { 0: { x: 0, y: 0, w: 0.5, h: 1 } },
    transforms: {},
    textEdits: {},
    addedTexts: [{ id: 't1', content: 'Hi' }],
    typos: [],
    elements: [
      { id: 'e1', elementId: 'x', x: 0.1, y: 0.1, w: 0.1 },
      { id: 'e2', elementId: 'y', x: 0.2, y: 0.2, w: 0.1 },
    ],
    zOrder: ['s0', 'ee1', 'ee2', 'at1'],
    ...over,
  }) as unknown as Spread;

const calls: string[] = [];
beforeEach(() => {
  renders.length = 0;
  calls.length = 0;
  setInvokeForTests(async (cmd) => {
    calls.push(cmd);
    return null;
  });
  installRootServices({ project: () => ({ path: null, name: '' }) } as never);
});

describe('mergeLayers refusals leave the album as it was', () => {
  it.each([
    ['down from an element whose neighbour below is a photo', 'down', ['ee1'], {}, 'Lớp bên dưới là ảnh hoặc chữ của mẫu — chỉ gộp được hoạ tiết, typo và chữ thêm.'],
    ['selected: one element and one photo', 'selected', ['s0', 'ee1'], {}, 'Chọn ít nhất hai lớp hoạ tiết, typo hoặc chữ để gộp.'],
    ['a locked layer', 'selected', ['ee1', 'ee2'], { locks: { ee2: { all: true } } }, 'Mở khoá các lớp trước khi gộp.'],
    ['a project never saved', 'selected', ['ee1', 'ee2'], {}, 'Hãy lưu dự án trước — lớp gộp được giữ cạnh file dự án.'],
  ] as const)('%s', async (_name, mode, keys, over, want) => {
    const sp = spread(over as Partial<Spread>);
    useAlbum.setState({ spreads: [sp], currentIndex: 0 });
    await expect(mergeLayers(mode, [...keys])).resolves.toBe(want);
    expect(useAlbum.getState().spreads[0]).toBe(sp);
    expect(calls).not.toContain('write_layer_png');
  });
});

describe('the merged layers drawn alone', () => {
  it('keeps only the merged layers: no layout, photos or background, the rest hidden, a shared blend taken out', () => {
    const sp = spread({ blend: { ee1: 'multiply', ee2: 'multiply' }, bgImageId: 'bg', bg: { color: '#f00' } } as never);
    const { copy, blend } = onlyLayers(sp, ['s0', 'ee1', 'ee2', 'at1'], ['ee1', 'ee2']);
    expect([copy.templateId, copy.imageIds, copy.bgImageId, copy.bg, copy.hidden, copy.blend, blend]).toEqual(['', [], null, undefined, ['s0', 'at1'], undefined, 'multiply']);
  });

  it('finds the box of the visible pixels, or none', () => {
    const alpha = (on: Array<[number, number]>, w: number) => (i: number) => (on.some(([x, y]) => y * w + x === i) ? 255 : 0);
    expect(opaqueBox(alpha([[2, 1], [4, 3]], 6), 6, 5)).toEqual({ x: 2, y: 1, w: 3, h: 3 });
    expect(opaqueBox(() => 0, 6, 5)).toBeNull();
  });
});

describe('the DPI of a design handed to the image editor', () => {
  it.each([
    ['20 × 20 cm, one page', { w: 20 }, 1, '20x20', 300],
    ['40 × 30 cm pages over two pages', { w: 40 }, 2, '40x30', 142],
    ['a social-media size', { w: 10 }, 1, '1080x1080px', 96],
  ])('%s', (_name, page, pages, size, want) => expect(designDpi(page, pages, size)).toBe(want));
});
