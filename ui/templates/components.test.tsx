// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import type { ImageMeta, Spread } from '../model/document/types';
import { useLibrary, type LibraryItem } from '../stores/library/library';
import { translateUi as tr } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { STORAGE_KEYS } from '../platform/webStorage';
import { AutoDesignDialog } from './AutoDesignDialog';
import { installBuiltinCatalogues } from '../model/templates/builtins';
import { installBuiltins } from '../model/templates/catalogues';
import { resetDockMemoForTests } from './dock';
import { installTemplateHooks, resetTemplateHooksForTests } from './hooks';
import { LayoutDock } from './LayoutDock';
import { resetLibraryLoadForTests } from './libraryLoad';
import { importCustomsJson, setPreferredSource } from '../model/templates/model';
import { NewAlbumWizard } from './NewAlbumWizard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...patch });
const photo = (i: number): ImageMeta => ({
  id: `p${i}`,
  path: `/ph/${i}.jpg`,
  name: `${i}.jpg`,
  width: 3,
  height: 2,
  ratio: 1.5,
  capturedAt: `2026-05-01T10:${String(i % 60).padStart(2, '0')}:00`,
  thumb: '',
  isBw: false,
  stamp: '',
});

let root: Root;
let host: HTMLElement;
const render = (node: React.ReactNode) => act(() => root.render(node));
const all = <T extends Element = HTMLElement>(sel: string) => [...host.querySelectorAll<T>(sel)];
const q = <T extends Element = HTMLElement>(sel: string) => host.querySelector<T>(sel)!;
const buttonWith = (text: string) => all<HTMLButtonElement>('button').find((b) => b.textContent?.includes(text))!;
const click = (b: Element) => act(async () => void (b as HTMLElement).click());
const fire = (el: Element, type: string) => act(async () => void el.dispatchEvent(new MouseEvent(type, { bubbles: true })));
const setValue = (el: HTMLInputElement | HTMLSelectElement, value: string) =>
  act(async () => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  localStorage.clear();
  installBuiltins();
  useLibrary.setState({ packLayouts: [], userLayouts: [], layouts: [], typos: [] });
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  installBuiltinCatalogues(null);
  resetDockMemoForTests();
  resetTemplateHooksForTests();
  resetLibraryLoadForTests();
  setInvokeForTests(null);
  setPreferredSource('all');
  vi.useRealTimers();
});

describe('New-album wizard', () => {
  it('creates a custom single page through both steps with clamped settings and remembers them as the custom defaults', async () => {
    const create = vi.fn(async () => true);
    installTemplateHooks({ createProject: create });
    const onClose = vi.fn();
    render(<NewAlbumWizard onClose={onClose} />);
    await setValue(q<HTMLInputElement>('input[name="album-name"]'), 'Lan & Minh');
    await click(q('.sz-button'));
    await click(all('.sz-row').at(-1)!);
    await setValue(q<HTMLSelectElement>('select[name="pages"]'), '1');
    expect(q<HTMLInputElement>('input[name="custom-w"]').value).toBe('30');
    await setValue(q<HTMLInputElement>('input[name="custom-w"]'), '9.94');
    expect(host.textContent).toContain(tr('Page width {v} cm is below the minimum {min} cm.', { v: '9.9', min: 10 }));
    expect(q<HTMLButtonElement>('.wz-next').disabled).toBe(true);
    await setValue(q<HTMLInputElement>('input[name="custom-w"]'), '60');
    await setValue(q<HTMLInputElement>('input[name="safe"]'), '45');
    await setValue(q<HTMLInputElement>('input[name="spreads"]'), '80');
    await click(q('.wz-next'));
    await setValue(q<HTMLInputElement>('input[name="gap"]'), '500');
    await click(q('.wz-create'));
    expect(create).toHaveBeenCalledTimes(1);
    const [name, size, spreads, options] = create.mock.calls[0] as unknown as [string, string, number, { settings: { safeMm: number; gapPt: number } }];
    expect([name, size, spreads]).toEqual(['Lan & Minh', '60x30cm', 50]);
    expect(options.settings.safeMm).toBe(30);
    expect(options.settings.gapPt).toBe(200);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.customDefaults)!).safeMm).toBe(30);
    expect(onClose).toHaveBeenCalled();
  });

  it('a preset needs no custom fields; a failed creation keeps the wizard open with the error', async () => {
    installTemplateHooks({ createProject: async () => Promise.reject(new Error('disk full')) });
    const calls: unknown[] = [];
    setInvokeForTests(async (cmd, args) => void calls.push([cmd, args]));
    const onClose = vi.fn();
    render(<NewAlbumWizard onClose={onClose} />);
    await click(q('.sz-button'));
    await click(all('.sz-row').find((r) => r.textContent?.includes('Pinterest'))!);
    expect(host.textContent).toContain('1000 × 1500 px');
    expect(host.querySelector('input[name="custom-w"]')).toBeNull();
    await click(q('.wz-next'));
    await click(q('.wz-create'));
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    expect(JSON.stringify(calls)).toContain('disk full');
  });
});

describe('layout dock', () => {
  beforeEach(() => {
    useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [sp('a', { templateId: 'sm/30x30/48', imageIds: ['', '', '', ''] })], currentIndex: 0, layoutDockOpen: true });
  });

  it('previews on hover, applies on click and lists only the spread\'s frame count', async () => {
    render(<LayoutDock />);
    const thumbs = all('.dock-thumb[data-layout-id]');
    expect(thumbs.length).toBeGreaterThan(3);
    expect(host.textContent).toContain(tr('Layout · {n} slots', { n: 4 }));
    expect(thumbs.every((t) => t.textContent === '4')).toBe(true);
    const other = thumbs.find((t) => t.getAttribute('data-layout-id') !== 'sm/30x30/48')!;
    await fire(other, 'mouseover');
    expect(useAlbum.getState().previewTemplateId).toBe(other.getAttribute('data-layout-id'));
    await fire(other, 'mouseout');
    expect(useAlbum.getState().previewTemplateId).toBeNull();
    await click(other);
    expect(useAlbum.getState().spreads[0]!.templateId).toBe(other.getAttribute('data-layout-id'));
  });

  it('the any-count toggle is remembered and groups the row by count; the close button closes and drops the preview', async () => {
    render(<LayoutDock />);
    await click(buttonWith(tr('Any slot count')));
    expect(localStorage.getItem(STORAGE_KEYS.layoutAnyCount)).toBe('1');
    expect(host.textContent).toContain(tr('All layouts'));
    expect(all('.dock-gh').length).toBeGreaterThan(3);
    await fire(all('.dock-thumb[data-layout-id]')[0]!, 'mouseover');
    expect(useAlbum.getState().previewTemplateId).not.toBeNull();
    await click(q(`button[title="${tr('Close (Esc)')}"]`));
    expect(useAlbum.getState().layoutDockOpen).toBe(false);
    expect(useAlbum.getState().previewTemplateId).toBeNull();
  });

  it('importing My templates with 3 new and 2 known layouts reports 3 and shows the custom tab', async () => {
    const mine = (id: string) => ({ id, size: '30x30', name: id, ratioWH: 2, slots: [{ x: 0, y: 0, w: 0.5, h: 1, ratioWH: 1 }, { x: 0.5, y: 0, w: 0.5, h: 1, ratioWH: 1 }, { x: 0.2, y: 0.2, w: 0.1, h: 0.1, ratioWH: 1 }, { x: 0.7, y: 0.2, w: 0.1, h: 0.1, ratioWH: 1 }], slotCount: 4, kind: 'spread' });
    importCustomsJson(JSON.stringify([mine('imp/k1'), mine('imp/k2')]));
    const said: string[] = [];
    setInvokeForTests(async (cmd, args) => {
      if (cmd === 'plugin:dialog|open') return '/home/u/my-templates.json';
      if (cmd === 'open_project') return JSON.stringify(['imp/k1', 'imp/k2', 'imp/n1', 'imp/n2', 'imp/n3'].map(mine));
      if (cmd === 'plugin:dialog|message') said.push(String(args.message));
      return null;
    });
    render(<LayoutDock />);
    await click(buttonWith(tr('My templates')));
    await click(buttonWith(tr('Import')));
    await settle();
    expect(said).toEqual([tr('Imported {n} templates.', { n: 3 })]);
    const active = all('.dock-tabs .btn').find((b) => b.getAttribute('aria-selected') === 'true')!;
    expect(active.textContent).toContain(tr('My templates'));
    expect(all('.dock-thumb[data-layout-id^="imp/"]').length).toBe(5);
  });

  it('a library layout is loaded on click and then applied', async () => {
    const item = { id: 'lib/two', name: 'Two', category: 'Wedding', slotCount: 2, jsonPath: '/lib/two.json', bgPath: '', fgPath: '', thumbPath: '' } as LibraryItem;
    useLibrary.setState({ layouts: [item], packLayouts: [item] });
    useAlbum.setState({ spreads: [sp('a', { templateId: 'sm/30x30/12', imageIds: ['', ''] })] });
    const layoutFile = { version: 1, ratioWH: 2, slots: [{ x: 0, y: 0, w: 0.5, h: 1 }, { x: 0.5, y: 0, w: 0.5, h: 1 }], texts: [] };
    setInvokeForTests(async (cmd) => (cmd === 'read_layout_json_full' ? JSON.stringify(layoutFile) : null));
    render(<LayoutDock />);
    expect(host.textContent).toContain(`${tr('Velmar')} (1)`);
    await click(q('[data-layout-id="lib/two"]'));
    await settle();
    expect(useAlbum.getState().spreads[0]!.templateId).toBe('lib/two');
  });
});

describe('Auto Design dialog', () => {
  it('builds the album from 10 photos with a 3–4 range into 3 spreads, keeping the cover', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const images = Array.from({ length: 10 }, (_, i) => photo(i));
    useAlbum.setState({ ...initialAlbumData(), size: '30x30', images, spreads: [sp('c', { isCover: true }), sp('a')], currentIndex: 1 });
    const onClose = vi.fn();
    render(<AutoDesignDialog onClose={onClose} />);
    await click(buttonWith(tr('Design new pages')));
    await click(buttonWith(tr("I'll set the range")));
    await click(buttonWith(tr('Balanced')));
    await act(async () => void vi.advanceTimersByTime(500));
    expect(q('[data-testid="ad-spreads"]').textContent).toBe('3');
    expect(q<HTMLInputElement>('.ad-slider').disabled).toBe(true);
    await click(buttonWith(tr('Auto Build ({n} spreads)', { n: 3 })));
    const s = useAlbum.getState();
    expect(s.spreads).toHaveLength(4);
    expect(s.spreads[0]!.id).toBe('c');
    expect(s.spreads.slice(1).map((x) => x.imageIds.filter(Boolean).length).sort()).toEqual([3, 3, 4]);
    expect(s.currentIndex).toBe(1);
    expect(s.density).toBe('can');
    expect(onClose).toHaveBeenCalled();
  });

  it('is busy while photos import', async () => {
    useAlbum.setState({ ...initialAlbumData(), size: '30x30', images: [photo(1)], importing: true, spreads: [sp('a')] });
    render(<AutoDesignDialog onClose={() => {}} />);
    expect(q<HTMLButtonElement>('.ad-run').disabled).toBe(true);
    expect(q('.ad-run').textContent).toBe(tr('Importing photos…'));
  });
});
