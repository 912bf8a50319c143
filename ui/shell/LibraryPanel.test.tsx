// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import type { Spread } from '../model/document/types';
import { translateUi } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { STORAGE_KEYS } from '../platform/webStorage';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../model/templates/model';
import { layout } from '../model/templates/testing';
import { dropLibraryItem, elementUnder } from '../editor/canvas/libraryDrop';
import { toElementRecord, toTypoRecord, useElements, useFavorites, useLibrary, useTypos } from '../stores/library/library';
import { LibraryPanel } from '../library/LibraryPanel';
import { DROP_LAYOUT_EVENT } from '../stores/library/panelRules';
import { LIBRARY_TAB_EVENT } from '../library/SaveMineDialog';
import { resetLibraryServicesForTests } from '../stores/library/services';
import { elementRow, fakeCore, layoutRow, typoRow } from '../stores/library/testing';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...patch });

let root: Root;
let host: HTMLElement;
let frames: FrameRequestCallback[];
const render = () => act(() => root.render(<LibraryPanel />));
const cells = () => [...host.querySelectorAll<HTMLElement>('.kho-grid .kho-cell')].map((c) => c.dataset.id);
const nextFrame = () =>
  act(() => {
    const run = frames;
    frames = [];
    for (const f of run) f(0);
  });
const click = (el: Element | null) =>
  act(async () => {
    (el as HTMLElement).click();
  });
const tab = (i: number) => click(host.querySelector(`.kho-tab:nth-child(${i})`));

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  localStorage.clear();
  resetLibraryServicesForTests();
  useLibrary.setState({ packLayouts: [], userLayouts: [], layouts: [], typos: [] });
  useTypos.setState({ typos: [] });
  useElements.setState({ elements: [], userElements: [] });
  useFavorites.setState({ ids: [] });
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [sp('a')], currentIndex: 0 });
  fakeCore({});
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setInvokeForTests(null);
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the library panel', () => {
  it('shows a large category in steps: 60 cells, then 80 more on each frame', () => {
    useLibrary.getState().setLayouts(Array.from({ length: 200 }, (_, i) => layoutRow(`layout-30x30/L${String(i).padStart(3, '0')}`)));
    render();
    expect(cells()).toHaveLength(60);
    nextFrame();
    expect(cells()).toHaveLength(140);
    nextFrame();
    expect(cells()).toHaveLength(200);
    expect(frames).toHaveLength(0);
  });

  it('puts favourites first, then new items', () => {
    const today = new Date().toISOString().slice(0, 10);
    useLibrary.getState().setLayouts([layoutRow('layout-30x30/a'), layoutRow('layout-30x30/b'), layoutRow('layout-30x30/c', { added: today })]);
    useFavorites.setState({ ids: ['layout-30x30/b'] });
    render();
    expect(cells()).toEqual(['layout-30x30/b', 'layout-30x30/c', 'layout-30x30/a']);
    expect(host.querySelector('[data-id="layout-30x30/c"] .item-new')?.textContent).toBe(translateUi('New'));
  });

  it('a click without an album says so and applies nothing', async () => {
    useLibrary.getState().setLayouts([layoutRow('layout-30x30/a')]);
    registerLibraryTemplate(layout('layout-30x30/a', [[0, 0, 1, 1]]));
    useAlbum.setState({ size: null, spreads: [] });
    render();
    await click(host.querySelector('[data-id="layout-30x30/a"]'));
    expect(window.alert).toHaveBeenCalledWith(translateUi('Create an album first.'));
  });

  it('applies a clicked layout, and a layout dropped on a page side', async () => {
    useLibrary.getState().setLayouts([layoutRow('layout-30x30/a'), layoutRow('layout-30x30/b')]);
    registerLibraryTemplate(layout('layout-30x30/a', [[0, 0, 1, 1]]));
    registerLibraryTemplate(layout('layout-30x30/b', [[0, 0, 0.5, 1]]));
    render();
    await click(host.querySelector('[data-id="layout-30x30/a"]'));
    expect(useAlbum.getState().spreads[0]!.templateId).toBe('layout-30x30/a');
    expect(host.querySelector('.kho-cell.on')?.getAttribute('data-id')).toBe('layout-30x30/a');
    await act(async () => {
      window.dispatchEvent(new CustomEvent(DROP_LAYOUT_EVENT, { detail: { id: 'layout-30x30/b', side: 'right' } }));
    });
    expect(useAlbum.getState().spreads[0]!.templateId).toBe('layout-30x30/b');
  });

  it('inserts a preset and an element, the next one in the same column a little lower', async () => {
    useTypos.setState({ typos: [toTypoRecord(typoRow('vn/t1'))] });
    useElements.setState({ elements: [toElementRecord(elementRow('hoa/e1', { ratioWH: 1 }))] });
    fakeCore({ read_element_image: () => 'data:image/png;base64,AA==' });
    render();
    await tab(2);
    await click(host.querySelector('[data-id="vn/t1"]'));
    expect(useAlbum.getState().spreads[0]!.typos!.map((t) => t.typoId)).toEqual(['vn/t1']);
    await tab(3);
    await click(host.querySelector('[data-id="hoa/e1"]'));
    await click(host.querySelector('[data-id="hoa/e1"]'));
    const els = useAlbum.getState().spreads[0]!.elements!;
    expect(els.map((e) => e.elementId)).toEqual(['hoa/e1', 'hoa/e1']);
    expect(els[1]!.x).toBeCloseTo(els[0]!.x, 12);
    expect(els[1]!.y - els[0]!.y).toBeCloseTo(0.04, 12);
  });

  it('shows the tab and category another area asks for', async () => {
    render();
    await act(async () => {
      window.dispatchEvent(new CustomEvent(LIBRARY_TAB_EVENT, { detail: { kind: 'mine', cat: 'psc' } }));
    });
    expect(host.querySelector('.kho-tab.on')?.textContent).toBe(translateUi('Mine'));
    expect(host.querySelector('.kho-cat.on')?.getAttribute('data-cat')).toBe('psc');
  });

  it('keeps the thumbnail size within 1 to 6 and remembers it', async () => {
    useLibrary.getState().setLayouts([layoutRow('layout-30x30/a')]);
    localStorage.setItem(STORAGE_KEYS.libraryThumb, '6');
    render();
    const grid = () => host.querySelector<HTMLElement>('.kho-grid')!.style.getPropertyValue('--kho-cols');
    expect(grid()).toBe('1');
    await click(host.querySelector(`[title="${translateUi('Larger thumbnails')}"]`));
    expect(grid()).toBe('1');
    await click(host.querySelector(`[title="${translateUi('Smaller thumbnails')}"]`));
    expect(grid()).toBe('2');
    expect(localStorage.getItem(STORAGE_KEYS.libraryThumb)).toBe('5');
  });

  it('says so when a tab has nothing', async () => {
    useAlbum.setState({ size: null, spreads: [] });
    render();
    expect(host.querySelector('.kho-empty')?.textContent).toBe(translateUi('No layouts yet. Import a pack in ⚙ Settings.'));
    await tab(6);
    expect(host.querySelector('.kho-empty')?.textContent).toBe(translateUi('No mockups in the library yet.'));
  });
});

describe('library drops on the stage', () => {
  const box = (x: number, y: number, w: number, h: number, rotDeg = 0) => ({ rect: { x, y, w, h }, rotDeg, pivot: { x, y }, bounds: { x, y, w, h } });
  const plan = (boxes: Record<string, ReturnType<typeof box>>) => ({ zOrder: Object.keys(boxes), boxes: new Map(Object.entries(boxes)), W: 200, H: 100 });

  it('replaces the topmost element under the point, passing over one that covers the stage', () => {
    const p = plan({ eBig: box(0, 0, 190, 95), eLow: box(10, 10, 50, 50), eTop: box(40, 40, 50, 50) });
    expect(elementUnder(p, [], () => false, 45, 45)).toBe('Top');
    expect(elementUnder(p, ['eTop'], () => false, 45, 45)).toBe('Low');
    expect(elementUnder(p, [], () => false, 150, 80)).toBeNull();
    expect(elementUnder(p, [], (k) => k === 'eTop', 45, 45)).toBeNull();
    const turned = plan({ eT: box(100, 50, 40, 10, 90) });
    expect(elementUnder(turned, [], () => false, 95, 70)).toBe('T');
    expect(elementUnder(turned, [], () => false, 130, 55)).toBeNull();
  });

  it('adds a dropped element centred on the point, and sends a dropped layout with its side', () => {
    useElements.setState({ elements: [toElementRecord(elementRow('hoa/e1', { ratioWH: 2 }))] });
    fakeCore({ read_element_image: () => 'data:,' });
    const data = (type: string, value: string) => ({ types: [type], getData: (t: string) => (t === type ? value : '') });
    dropLibraryItem(data('application/x-element-id', 'hoa/e1'), 0.5, 0.5, useAlbum.getState(), plan({}));
    const e = useAlbum.getState().spreads[0]!.elements![0]!;
    expect([e.elementId, e.w, e.x, e.y].map((v) => (typeof v === 'number' ? Math.round(v * 1e6) / 1e6 : v))).toEqual(['hoa/e1', 0.24, 0.38, 0.38]);
    const sides: unknown[] = [];
    const on = (ev: Event) => sides.push((ev as CustomEvent).detail);
    window.addEventListener(DROP_LAYOUT_EVENT, on);
    dropLibraryItem(data('application/x-layout-id', 'L'), 0.2, 0.5, useAlbum.getState(), null);
    window.removeEventListener(DROP_LAYOUT_EVENT, on);
    expect(sides).toEqual([{ id: 'L', side: 'left' }]);
  });
});
