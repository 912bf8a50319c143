import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { setImagePlatform, resetImageCache } from '../../../model/text/imageCache';
import { useElements, useTypos } from '../../library/library';
import { peekClipboard } from '../../../model/document/model';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../../../model/templates/model';
import { layout } from '../../../model/templates/testing';
import { initialAlbumData, useAlbum } from '../albumStore';
import type { ElementLayer, Spread } from '../../../model/document/types';

const A = () => useAlbum.getState();
const cur = () => A().spreads[A().currentIndex];
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: 'L', elementsFrom: 'L', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...patch });
const el = (id: string, patch: Partial<ElementLayer> = {}): ElementLayer => ({ id, elementId: '', ratioWH: 1, x: 0.1, y: 0.1, w: 0.1, ...patch });

beforeEach(() => {
  registerLibraryTemplate(layout('L', [[0, 0, 0.4, 1]], { texts: [{ x: 0.6, y: 0.1, w: 0.3, h: 0.1, font: 'Lora', content: 'Hello', fontSizeFrac: 0.05 }] }));
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [sp('a'), sp('b')], currentIndex: 0 });
});
afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  useTypos.setState({ typos: [] });
  useElements.setState({ elements: [], userElements: [] });
});

describe('clipboard', () => {
  test('pasting into the same spread shifts by 0.025; into another keeps the place; past the edge it stops at 1 - width', () => {
    useAlbum.setState({ spreads: [sp('a', { elements: [el('e', { x: 0.2, y: 0.3, w: 0.1 }), el('edge', { x: 0.88, w: 0.1 })] }), sp('b')] });
    useAlbum.setState({ multiSel: ['ee', 'eedge'] });
    A().copySelection();
    A().pasteSelection();
    const pasted = cur().elements!.slice(2);
    expect(pasted[0].x).toBeCloseTo(0.225, 12);
    expect(pasted[0].y).toBeCloseTo(0.325, 12);
    expect(pasted[1].x).toBeCloseTo(0.9, 12);
    expect(A().multiSel).toHaveLength(2);
    useAlbum.setState({ currentIndex: 1 });
    A().pasteSelection();
    expect(cur().elements!.map((e) => e.x)).toEqual([0.2, 0.88]);
  });

  test('a copied spread pasted onto a cover keeps the cover flag', () => {
    useAlbum.setState({ spreads: [sp('cover', { isCover: true, pages: 2 }), sp('b', { addedTexts: [{ id: 't', content: 'x', x: 0, y: 0, sizeFrac: 0.03 }] })], currentIndex: 1 });
    A().copySelection();
    useAlbum.setState({ currentIndex: 0 });
    A().pasteSelection();
    expect(cur()).toMatchObject({ id: 'cover', isCover: true, pages: 2, addedTexts: [{ content: 'x' }] });
    expect(A().spreadSelected).toBe(true);
  });

  test('frames and layout texts are copied as drawn frames and added texts, with their looks', () => {
    useAlbum.setState({ spreads: [sp('a', { imageIds: ['p'], fx: { t0: { glow: {} } }, blend: { t0: 'screen' } }), sp('b')], multiSel: ['s0', 't0'] });
    A().copySelection();
    useAlbum.setState({ currentIndex: 1 });
    A().pasteSelection();
    const b = cur();
    expect(b.slotRects![1]).toMatchObject({ x: 0, y: 0, w: 0.4, h: 1 });
    expect(b.imageIds[1]).toBe('p');
    expect(b.addedTexts[0]).toMatchObject({ content: 'Hello', font: 'Lora' });
    const key = `a${b.addedTexts[0].id}`;
    expect(b.fx).toEqual({ [key]: { glow: {} } });
    expect(b.blend).toEqual({ [key]: 'screen' });
  });
});

describe('texts', () => {
  test('a new font drops the runs; new content without runs leaves them absent; new content re-bases runs', () => {
    A().addText({ content: 'ab', runs: [{ text: 'a', bold: true }, { text: 'b' }] });
    const id = A().selectedText!.kind === 'added' ? (A().selectedText as { id: string }).id : '';
    A().updateAddedText(id, { content: 'abc' });
    expect(cur().addedTexts[0].runs).toEqual([{ text: 'a', bold: true }, { text: 'bc' }]);
    A().updateAddedText(id, { font: 'Arial' });
    expect(cur().addedTexts[0]).not.toHaveProperty('runs');
    A().updateAddedText(id, { content: 'new' });
    expect(cur().addedTexts[0]).not.toHaveProperty('runs');
  });

  test('styleTexts caps the size at 1 and layout texts at 8 times', () => {
    useAlbum.setState({ spreads: [sp('a', { addedTexts: [{ id: 't', content: 'x', x: 0, y: 0, sizeFrac: 0.05 }] })] });
    A().styleTexts(['at', 't0'], { sizeMul: 100, color: '#111111' });
    expect(cur().addedTexts[0]).toMatchObject({ sizeFrac: 1, color: '#111111' });
    expect(cur().textEdits[0]).toEqual({ color: '#111111', sizeScale: 8 });
  });

  test('styling a whole text collapses the runs onto the text', () => {
    useAlbum.setState({ spreads: [sp('a', { addedTexts: [{ id: 't', content: 'hello', x: 0, y: 0, sizeFrac: 0.05 }] })] });
    A().styleTextRange('at', 0, 2, { bold: true });
    expect(cur().addedTexts[0].runs).toEqual([{ text: 'he', bold: true }, { text: 'llo' }]);
    A().styleTextRange('at', 2, 5, { bold: true });
    expect(cur().addedTexts[0]).toMatchObject({ bold: true });
    expect(cur().addedTexts[0]).not.toHaveProperty('runs');
    A().styleTextRange('t0', 0, 5, { sizeFrac: 0.1 });
    expect(cur().textEdits[0]).toEqual({ sizeScale: 2 });
  });

  test('layout texts: edit, delete, reset', () => {
    A().editTplText(0, { content: 'Bye' });
    A().deleteTplText(0);
    expect(cur().textEdits[0]).toEqual({ content: 'Bye', deleted: true });
    A().resetTplText(0);
    expect(cur().textEdits).toEqual({});
  });

  test('aligned added texts line up as a column', () => {
    useAlbum.setState({
      spreads: [
        sp('a', {
          addedTexts: [
            { id: '1', content: 'a', x: 0.1, y: 0.1, sizeFrac: 0.03, boxW: 0.2 },
            { id: '2', content: 'b', x: 0.3, y: 0.5, sizeFrac: 0.03, boxW: 0.4 },
          ],
        }),
      ],
    });
    A().alignTexts(['a1', 'a2'], 'right');
    expect(cur().addedTexts.map((t) => [t.align, t.x])).toEqual([
      ['right', expect.closeTo(0.5, 12)],
      ['right', expect.closeTo(0.3, 12)],
    ]);
  });

  test('fonts are replaced in added texts, edits and layout texts', () => {
    useAlbum.setState({ spreads: [sp('a', { addedTexts: [{ id: 't', content: 'x', x: 0, y: 0, sizeFrac: 0.03, font: 'Lora', runs: [{ text: 'x', font: 'Lora' }] }] }), sp('b', { textEdits: { 0: { dx: 0.1 } } })] });
    expect(A().replaceFonts({ Lora: 'Merriweather', '': 'x', Same: 'Same' })).toBe(3);
    expect(A().spreads[0].addedTexts[0]).toMatchObject({ font: 'Merriweather', runs: [{ text: 'x', font: 'Merriweather' }] });
    expect(A().spreads[0].textEdits[0]).toEqual({ font: 'Merriweather' });
    expect(A().spreads[1].textEdits[0]).toEqual({ dx: 0.1, font: 'Merriweather' });
    expect(A().replaceFonts({ Nothing: 'Else' })).toBe(0);
  });
});

describe('typos', () => {
  test('a social preset on a two-page spread is centred and at most half wide', () => {
    useTypos.setState({ typos: [{ id: 'soc', category: 'Social', ratioWH: 4, texts: [] }] });
    A().addTypo('soc', 0.9, 0.9);
    expect(cur().typos![0]).toMatchObject({ typoId: 'soc', x: 0.25, w: 0.5, color: null });
    expect(A().selectedTypo).toBe(cur().typos![0].id);
  });

  test('a preset with parts becomes one layer per part and frames for its slots', () => {
    useTypos.setState({
      typos: [
        {
          id: 'p',
          category: 'wedding',
          ratioWH: 2,
          parts: true,
          base: true,
          texts: [{ img: { x: 0.5, y: 0, w: 0.5, h: 1 } }, { content: 'no image' }],
          slots: [{ x: 0, y: 0, w: 0.5, h: 1, rotDeg: 5 }],
        },
      ],
    });
    A().addTypo('p', 0.1, 0.1);
    const typos = cur().typos!;
    expect(typos.map((t) => [t.part, t.w])).toEqual([
      ['base', 0.32],
      ['t0', 0.16],
    ]);
    expect(typos[1].x).toBeCloseTo(0.26, 12);
    expect(cur().slotRects![1]).toMatchObject({ x: 0.1, y: 0.1, w: 0.16, rotDeg: 5 });
    expect(A().multiSel).toEqual(['s1', `y${typos[0].id}`, `y${typos[1].id}`]);
    expect(cur().zOrder!.slice(-3)).toEqual(['s1', `y${typos[0].id}`, `y${typos[1].id}`]);
  });
});

describe('typo text parts and layout-text snapshots', () => {
  const preset = {
    id: 'p',
    category: 'wedding',
    ratioWH: 2,
    parts: true,
    texts: [{ x: 0.1, y: 0.2, w: 0.8, h: 0.3, content: 'Chúc mừng', font: 'Lora', fontSizeFrac: 0.2, img: { x: 0.1, y: 0.2, w: 0.8, h: 0.3 } }],
  };

  test('a text part becomes an added text that takes over every reference to the typo', () => {
    useTypos.setState({ typos: [preset] });
    const typo = { id: 'q', typoId: 'p', part: 't0', x: 0.2, y: 0.3, w: 0.4, fromDesign: 'ds_1' };
    const other = { id: 'r', typoId: 'p', part: 'base', x: 0, y: 0, w: 0.1 };
    useAlbum.setState({
      spreads: [
        sp('a', {
          typos: [typo, other],
          zOrder: ['s0', 'yq', 'yr'],
          hidden: ['yq'],
          clip: ['yq'],
          blend: { yq: 'multiply' },
          fx: { yq: { glow: {} }, yr: {} },
          groups: [{ id: 'g', name: 'G', keys: ['yq', 'yr'] }],
        }),
      ],
    });
    A().typoPartToText('r');
    expect(cur().typos).toHaveLength(2);
    A().typoPartToText('q', { x0: 0.5, y0: 0, x1: 1, y1: 1 });
    const s = cur();
    const [t] = s.addedTexts;
    expect(t.id).toMatch(/^at_/);
    expect(t).toMatchObject({ content: 'Chúc mừng', font: 'Lora', fromDesign: 'ds_1', caps: 'none' });
    const key = `a${t.id}`;
    expect(s.typos!.map((x) => x.id)).toEqual(['r']);
    expect([s.zOrder, s.hidden, s.clip, s.blend, s.fx, s.groups![0].keys]).toEqual([['s0', key, 'yr'], [key], [key], { [key]: 'multiply' }, { [key]: { glow: {} }, yr: {} }, [key, 'yr']]);
    expect(A().selectedText).toEqual({ kind: 'added', id: t.id });
    expect(A().selectedTypo).toBeNull();
  });

  test('a layout text with its own image goes onto the clipboard as one element at its image box', async () => {
    setImagePlatform({ canBitmap: () => false, loadElement: async () => ({ width: 300, height: 100 }) });
    try {
      registerLibraryTemplate(
        layout('T', [[0, 0, 0.4, 1]], { texts: [{ x: 0.6, y: 0.1, w: 0.3, h: 0.1, content: 'Hi', imgSrc: 'data:image/png;base64,AA', img: { x: 0.6, y: 0.1, w: 0.3, h: 0.1 } }] }),
      );
      useAlbum.setState({ spreads: [sp('a', { templateId: 'T', elementsFrom: 'T', textEdits: { 0: { dx: 0.05 } } })] });
      expect(await A().copyTemplateTextSnapshot(0)).toBe(true);
      const clip = peekClipboard()!;
      expect(clip).toMatchObject({ kind: 'objects', fromSpreadId: 'a', images: [] });
      const [item] = clip.items as Array<{ kind: string; element: Record<string, number | string> }>;
      expect(item.kind).toBe('element');
      expect(item.element).toMatchObject({ elementId: '', src: 'data:image/png;base64,AA', ratioWH: 3, y: 0.1, w: 0.3, opacity: 1 });
      expect(item.element.x).toBeCloseTo(0.65, 12);
      expect(await A().copyTemplateTextSnapshot(5)).toBe(false);
    } finally {
      setImagePlatform(null);
      resetImageCache();
    }
  });
});

describe('elements', () => {
  test('tones are set on image elements only and removed with null', () => {
    useAlbum.setState({ spreads: [sp('a', { elements: [el('img'), el('shape', { vector: { shape: 'rect', fill: '#000', strokeFrac: 0, radiusFrac: 0 } })] })] });
    A().setElementsTone(['img', 'shape'], { hue: 20 });
    expect(cur().elements!.map((e) => e.tone)).toEqual([{ hue: 20 }, undefined]);
    const before = A().spreads;
    A().setElementsTone(['img'], { hue: 20 });
    expect(A().spreads).toBe(before);
    A().setElementsTone(['img'], null);
    expect(cur().elements![0]).not.toHaveProperty('tone');
  });

  test('library, file and shape elements', () => {
    useElements.setState({ elements: [{ id: 'lib/flower', name: 'f', category: 'c', ratioWH: 2 }] });
    A().addElement('lib/flower', 0.1, 0.1);
    expect(cur().elements![0]).toMatchObject({ elementId: 'lib/flower', ratioWH: 2, w: 0.24, opacity: 1 });
    A().addPathElement('/x/logo.png', 1, 'Logo', 0.99, 0.5);
    const file = cur().elements![1];
    expect(file.x + file.w).toBeCloseTo(1, 12);
    expect(cur().layerNames).toEqual({ [`e${file.id}`]: 'Logo' });
    A().updateElement(file.id, { vector: { shape: 'rect', fill: '#ff0000', strokeFrac: 0.01, radiusFrac: 0 } });
    A().addShapeElement({ x: 0, y: 0, w: 0.001, ratioWH: 0 }, 'heart');
    expect(cur().elements![2]).toMatchObject({ w: 0.005, ratioWH: 0.01, vector: { shape: 'heart', fill: '#ff0000' } });
    A().replaceElement(cur().elements![0].id, 'lib/other');
    expect(cur().elements![0]).toMatchObject({ elementId: 'lib/other', ratioWH: 1 });
  });

  test('a Photoshop document becomes grouped element layers on top', () => {
    A().addPsdLayers('Wedding', {
      w: 2000,
      h: 1000,
      layers: [
        { name: 'bg', groups: [], x: 0, y: 0, w: 1, h: 1, ratioWH: 2, opacity: 1, blend: null, png: '/l/0.png' },
        { name: 'flower', groups: ['Deco', 'Left'], x: 0.1, y: 0.1, w: 0.2, h: 0.2, ratioWH: 1, opacity: 0.5, blend: 'multiply', png: '/l/1.png' },
      ],
    });
    const els = cur().elements!;
    expect(els.map((e) => [e.x, e.w, e.opacity])).toEqual([
      [0, 1, undefined],
      [0.1, 0.2, 0.5],
    ]);
    expect(cur().blend).toEqual({ [`e${els[1].id}`]: 'multiply' });
    expect(cur().groups!.map((g) => g.name)).toEqual(['PSD · Wedding', 'Deco › Left']);
    expect(A().multiSel).toEqual(els.map((e) => `e${e.id}`));
  });
});
