// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from '../../stores/album/albumStore';
import { initialAlbumData } from '../../stores/album/store/state';
import type { Spread } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { setInvokeForTests } from '../../platform/bridge';
import { registerLibraryTemplate } from '../../model/templates/model';
import { layout } from '../../model/templates/testing';
import { textRangeState } from '../textRange';
import { deleteLayers, LayersPanel } from './LayersPanel';
import { AlbumSummary } from './LayoutPanel';
import { PropertiesPanel } from './PropertiesPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
(globalThis as { IntersectionObserver?: unknown }).IntersectionObserver ??= class {
  root = null;
  observe() {}
  unobserve() {}
  disconnect() {}
};

registerLibraryTemplate(layout('panels-1', [[0, 0, 0.5, 1]]));

function spread(extra: Partial<Spread> = {}): Spread {
  return { id: 'sp1', templateId: 'panels-1', imageIds: [''], transforms: {}, textEdits: {}, addedTexts: [], ...extra };
}

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  useAlbum.setState(initialAlbumData());
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  textRangeState.getState().clear();
});

const show = (ui: React.ReactElement) => act(() => root.render(ui));
const load = (sp: Spread, extra: Record<string, unknown> = {}) => act(() => useAlbum.setState({ size: '30x30', spreads: [sp], currentIndex: 0, ...extra }));
const byTitle = (title: string) => host.querySelector<HTMLElement>(`[title="${translateUi(title)}"]`);

describe('properties panel', () => {
  it('a locked-content element shows its panel greyed out under the note, and Unlock removes the locks', () => {
    load(
      spread({
        elements: [{ id: 'el1', elementId: 'x', ratioWH: 1, x: 0, y: 0, w: 0.2 }],
        locks: { eel1: { content: true } },
      }),
      { selectedElement: 'el1' },
    );
    show(<PropertiesPanel />);
    expect(host.querySelector('.pn-props')!.getAttribute('data-panel')).toBe('element');
    expect(host.querySelector('.pn-lock')!.textContent).toContain(translateUi("This layer's content is locked — photo, crop, colours and text can't change."));
    expect(host.querySelector<HTMLFieldSetElement>('fieldset.pn-element')!.disabled).toBe(true);
    act(() => host.querySelector<HTMLButtonElement>('.pn-lock button')!.click());
    expect(useAlbum.getState().spreads[0]!.locks?.eel1).toBeUndefined();
  });

  it('a frame and a text show the group panel with one photo and one text; distribute needs three', () => {
    load(spread({ addedTexts: [{ id: 'tx1', content: 'A', sizeFrac: 0.05, x: 0, y: 0 }] }), { multiSel: ['s0', 'atx1'] });
    show(<PropertiesPanel />);
    expect(host.querySelector('.pn-props')!.getAttribute('data-panel')).toBe('group');
    expect(host.textContent).toContain(`${translateUi('Photos:')} 1 · ${translateUi('Texts:')} 1`);
    expect(byTitle('Equal HORIZONTAL spacing between items (keep the outermost)')!.hasAttribute('disabled')).toBe(true);
  });

  it('the text panel styles only the selected characters', () => {
    load(spread({ addedTexts: [{ id: 'tx1', content: 'Hello world', sizeFrac: 0.05, x: 0, y: 0, color: '#222222' }] }), { selectedText: { kind: 'added', id: 'tx1' } });
    show(<PropertiesPanel />);
    act(() => textRangeState.getState().set('atx1', 6, 11));
    expect(host.querySelector('.pn-range')!.textContent).toContain('“world”');
    act(() => byTitle('Bold')!.click());
    const runs = useAlbum.getState().spreads[0]!.addedTexts[0]!.runs as { text: string; bold?: boolean }[];
    expect(runs.map((r) => [r.text, !!r.bold])).toEqual([
      ['Hello ', false],
      ['world', true],
    ]);
    expect(useAlbum.getState().spreads[0]!.addedTexts[0]!.bold).toBeUndefined();
  });
});

describe('several photos', () => {
  const setRange = (el: HTMLInputElement, v: number) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(el, String(v));
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  it('a scale over frames at 100, 150 and 200 % shows "—" and writes 300 % to all three and nothing else', () => {
    registerLibraryTemplate(layout('panels-3', [[0, 0, 0.3, 1], [0.3, 0, 0.3, 1], [0.6, 0, 0.3, 1]]));
    const transforms = { 0: { zoom: 1, panX: 0, panY: 0 }, 1: { zoom: 1.5, panX: 0.2, panY: 0, fit: 'contain' }, 2: { zoom: 2, panX: 0, panY: 0, rot: 90 } };
    load(spread({ templateId: 'panels-3', imageIds: ['i1', 'i2', 'i3'], transforms }), { multiSel: ['s0', 's1', 's2'] });
    show(<PropertiesPanel />);
    const scale = host.querySelector<HTMLInputElement>(`.pn-multi input[aria-label="${translateUi('Scale:')}"]`)!;
    expect(scale.closest('.pn-slider')!.querySelector('.pn-slider-value')!.textContent).toBe('—');
    act(() => setRange(scale, 300));
    const got = useAlbum.getState().spreads[0]!.transforms;
    expect(got).toEqual({ 0: { ...transforms[0], zoom: 3 }, 1: { ...transforms[1], zoom: 3 }, 2: { ...transforms[2], zoom: 3 } });
  });
});

describe('several photos: the border colour', () => {
  it.each([
    ['one frame with its own colour', { 1: { zoom: 1, panX: 0, panY: 0, borderColor: '#ff0000' } }, true],
    ['a colour equal to the album\'s counts as the same', { 1: { zoom: 1, panX: 0, panY: 0, borderColor: '#ffffff' } }, false],
    ['no own colours', {}, false],
  ])('%s', (_, transforms, mixed) => {
    registerLibraryTemplate(layout('panels-2', [[0, 0, 0.5, 1], [0.5, 0, 0.5, 1]]));
    load(spread({ templateId: 'panels-2', imageIds: ['i1', 'i2'], transforms }), { multiSel: ['s0', 's1'] });
    show(<PropertiesPanel />);
    const swatch = host.querySelector<HTMLInputElement>(`.pn-multi input[type=color][aria-label="${translateUi('Border color')}"]`)!;
    expect(swatch.closest('.pn-swatch')!.textContent).toBe(mixed ? '—' : '');
  });
});

describe('album summary: the album size', () => {
  let asked: string[] = [];
  let answer = true;
  beforeEach(() => {
    asked = [];
    answer = true;
    setInvokeForTests(async (cmd, args) => {
      if (cmd !== 'plugin:dialog|ask') throw new Error(`unexpected ${cmd}`);
      asked.push(String(args.message));
      return answer;
    });
  });
  afterEach(() => setInvokeForTests(null));

  const question = (label: string) => `${translateUi('Change size to {label}?', { label })}\n\n${translateUi('The design is kept and stretched to the new size.')}`;
  const openPicker = () => act(() => host.querySelector<HTMLButtonElement>('.sz-button')!.click());
  const rowNamed = (name: string) => [...host.querySelectorAll<HTMLElement>('.sz-row')].find((r) => r.textContent!.includes(name))!;
  const type = (name: string, v: string) =>
    act(() => {
      const el = host.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(el, v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const applyButton = () => [...host.querySelectorAll<HTMLButtonElement>('.pn-custom-size button')].find((b) => b.textContent === translateUi('Apply'))!;

  it.each([
    ['yes resizes', true, '25x35'],
    ['no keeps the size', false, '30x30'],
  ])('choosing another built-in size asks first: %s', async (_, yes, size) => {
    answer = yes;
    load(spread());
    show(<AlbumSummary />);
    openPicker();
    await act(async () => rowNamed('25 × 35 cm').click());
    expect(asked).toEqual([question('Album dọc · 25 × 35 cm')]);
    expect(useAlbum.getState().size).toBe(size);
  });

  it('a custom page of 9.5 × 40 cm shows the width error and keeps Apply off; 20 × 40 applies after the question', async () => {
    load(spread());
    show(<AlbumSummary />);
    expect(host.querySelector('.pn-custom-size')).toBeNull();
    openPicker();
    await act(async () => rowNamed(translateUi('Custom (enter values)…')).click());
    type('page-width', '9.5');
    type('page-height', '40');
    expect([...host.querySelectorAll('.pn-error')].map((e) => e.textContent)).toEqual([translateUi('Page width {v} cm is below the minimum {min} cm.', { v: '9.5', min: 10 })]);
    expect(applyButton().disabled).toBe(true);
    expect(useAlbum.getState().size).toBe('30x30');
    type('page-width', '20');
    expect(host.querySelector('.pn-error')).toBeNull();
    await act(async () => applyButton().click());
    expect(asked).toEqual([question(translateUi('{w}×{h} cm (custom)', { w: '20', h: '40' }))]);
    expect(useAlbum.getState().size).toBe('20x40');
    // A custom size keeps its entry open, filled with its own page, and names its dimensions on the picker.
    expect(host.querySelector<HTMLInputElement>('input[name="page-width"]')!.value).toBe('20');
    expect(host.querySelector('.sz-button')!.textContent).toContain('20 × 40 cm');
    expect(applyButton().disabled).toBe(true);
  });

  it('one page makes a single-page size, asked with its own label', async () => {
    load(spread(), { size: '20x30' });
    show(<AlbumSummary />);
    act(() => {
      const sel = host.querySelector<HTMLSelectElement>('select[name="page-count"]')!;
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(sel, '1');
      sel.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await act(async () => applyButton().click());
    expect(asked).toEqual([question(translateUi('{w}×{h} cm, one page (custom)', { w: '20', h: '30' }))]);
    expect(useAlbum.getState().size).toBe('20x30cm');
  });

  it('a pixel size of its own is marked "Free size (px)" with its dimensions', () => {
    load(spread(), { size: '2000x1000px' });
    show(<AlbumSummary />);
    const button = host.querySelector('.sz-button')!.textContent!;
    expect(button).toContain(translateUi('Free size (px)'));
    expect(button).toContain('2000 × 1000 px');
    expect(host.querySelector('.pn-custom-size')).toBeNull();
  });
});

describe('layers panel', () => {
  it('Alt-clicking the eye of the only visible layer shows every layer again', () => {
    load(spread({ addedTexts: [{ id: 'tx1', content: 'A', sizeFrac: 0.05, x: 0, y: 0 }], hidden: ['s0'] }));
    show(<LayersPanel />);
    const eye = host.querySelector<HTMLElement>('.ly-row[data-key="atx1"] .ly-eye')!;
    act(() => void eye.dispatchEvent(new MouseEvent('click', { bubbles: true, altKey: true })));
    expect(useAlbum.getState().spreads[0]!.hidden ?? []).toEqual([]);
    act(() => void host.querySelector<HTMLElement>('.ly-row[data-key="atx1"] .ly-eye')!.dispatchEvent(new MouseEvent('click', { bubbles: true, altKey: true })));
    expect(useAlbum.getState().spreads[0]!.hidden).toEqual(['s0']);
  });

  it('deleting two selected drawn frames removes both, and the one left keeps its photo on its new key', () => {
    load(
      spread({
        imageIds: ['', 'i1', 'i2', 'i3'],
        slotRects: { 1: { x: 0.1, y: 0.1, w: 0.1, h: 0.1 }, 2: { x: 0.3, y: 0.1, w: 0.1, h: 0.1 }, 3: { x: 0.5, y: 0.1, w: 0.1, h: 0.1 } },
        transforms: { 3: { zoom: 2, panX: 0, panY: 0 } },
      }),
    );
    act(() => deleteLayers(['s1', 's2']));
    const sp = useAlbum.getState().spreads[0]!;
    expect(sp.imageIds.filter(Boolean)).toEqual(['i3']);
    const at = sp.imageIds.indexOf('i3');
    expect(sp.transforms[String(at)]?.zoom).toBe(2);
  });

  it('thumbnails turn into glyphs when the setting is off, after the settings event', () => {
    load(spread({ elements: [{ id: 'el1', elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.2, vector: { shape: 'rect', fill: '#000000', strokeFrac: 0, radiusFrac: 0 } }] }));
    show(<LayersPanel />);
    expect(host.querySelector('.ly-row[data-key="eel1"] canvas')).not.toBeNull();
    localStorage.setItem('pagemora2.layers.thumbs', '0');
    act(() => void window.dispatchEvent(new Event('pagemora:ui')));
    expect(host.querySelector('.ly-row[data-key="eel1"] canvas')).toBeNull();
    localStorage.removeItem('pagemora2.layers.thumbs');
  });
});
