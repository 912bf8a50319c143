// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import type { ElementLayer, Spread } from '../model/document/types';
import { translateUi } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { installRootServices, resetRootServicesForTests } from '../stores/window/rootServices';
import { STORAGE_KEYS } from '../platform/webStorage';
import { useSaveAlbumTemplate } from '../stores/library/designs';
import { BuilderBadge } from './Badges';
import { useBuilder } from './builder';
import { useElements, useLibrary } from '../stores/library/library';
import { useUserPages, useUserTypos } from '../stores/library/mine';
import { SaveAlbumTemplateDialog } from './SaveAlbumTemplateDialog';
import { LIBRARY_TAB_EVENT, SaveMineDialog, useSaveMine } from './SaveMineDialog';
import { StudioLogoStrip } from './StudioLogo';
import { useStudioLogos } from '../stores/library/studioLogos';
import { fakeCore, fakeDisk } from '../stores/library/testing';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ROOT = '/home/u/Mine';
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...patch });
const el = (id: string): ElementLayer => ({ id, elementId: '', ratioWH: 1, x: 0.1, y: 0.1, w: 0.1, src: 'data:image/png;base64,iVBO' });

let root: Root;
let host: HTMLElement;
const render = (node: React.ReactNode) => act(() => root.render(node));
const q = <T extends Element = HTMLElement>(sel: string) => host.querySelector<T>(sel);
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text || b.querySelector('b')?.textContent === text)!;
const click = async (b: Element) => {
  await act(async () => {
    (b as HTMLElement).click();
  });
};
const type = async (input: HTMLInputElement, value: string) => {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
};
const settle = () => act(async () => {
  await new Promise((r) => setTimeout(r, 0));
});

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  localStorage.clear();
  localStorage.setItem(STORAGE_KEYS.userLibrary, ROOT);
  useAlbum.setState({ ...initialAlbumData(), size: '25x35', spreads: [sp('c', { isCover: true, templateId: 'L' }), sp('a', { templateId: 'L' })], currentIndex: 1 });
  useLibrary.setState({ packLayouts: [], userLayouts: [], layouts: [], typos: [] });
  useElements.setState({ elements: [], userElements: [] });
  useUserTypos.setState({ items: [] });
  useUserPages.setState({ items: [] });
  useSaveMine.setState({ open: false, quick: null });
  useSaveAlbumTemplate.setState({ isOpen: false });
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setInvokeForTests(null);
  resetRootServicesForTests();
  vi.restoreAllMocks();
});

describe('Save to Mine', () => {
  it('the quick form for a typo without a selection says so and cannot save', async () => {
    fakeCore(fakeDisk().handlers);
    useSaveMine.getState().show({ kind: 'typo' });
    render(<SaveMineDialog />);
    expect(host.textContent).toContain(translateUi('Select one or more layers first.'));
    expect(button(translateUi('Save')).disabled).toBe(true);
  });

  it('saving all pages split by page type shows the current spread\'s own sub-folder afterwards', async () => {
    const { handlers } = fakeDisk();
    const core = fakeCore(handlers);
    const shown: unknown[] = [];
    const on = (e: Event) => shown.push((e as CustomEvent).detail);
    window.addEventListener(LIBRARY_TAB_EVENT, on);
    useSaveMine.getState().show();
    render(<SaveMineDialog />);
    await click(button(translateUi('All pages ({n})', { n: 2 })));
    expect(q<HTMLSelectElement>('select')!.value).toBe('auto');
    await click(button(translateUi('Save template')));
    await settle();
    window.removeEventListener(LIBRARY_TAB_EVENT, on);
    expect(core.args('write_design_file').map((a) => a.dir)).toEqual([`${ROOT}/cover-25x35`, `${ROOT}/layout-25x35`]);
    expect(shown).toEqual([{ kind: 'mine', cat: 'layout-25x35' }]);
    expect(useSaveMine.getState().open).toBe(false);
  });

  it('the suggested name follows the kind until the user types one', async () => {
    fakeCore(fakeDisk().handlers);
    useAlbum.setState({ spreads: [sp('a', { elements: [el('E')] })], currentIndex: 0, selectedElement: 'E' });
    useSaveMine.getState().show();
    render(<SaveMineDialog />);
    const name = () => q<HTMLInputElement>('input')!;
    expect(name().value).toBe('Element 1');
    await click(button(translateUi('Selected layers → Typo')));
    expect(name().value).toBe('Typo 1');
    await type(name(), 'Mine own');
    await click(button(translateUi('This page → Layout')));
    expect(name().value).toBe('Mine own');
  });

  it('an element saved from the quick form goes to Mine and shows the element category', async () => {
    const core = fakeCore(fakeDisk().handlers);
    const shown: unknown[] = [];
    const on = (e: Event) => shown.push((e as CustomEvent).detail);
    window.addEventListener(LIBRARY_TAB_EVENT, on);
    useAlbum.setState({ spreads: [sp('a', { elements: [el('E')] })], currentIndex: 0, selectedElement: 'E' });
    useSaveMine.getState().show({ kind: 'element' });
    render(<SaveMineDialog />);
    expect(host.textContent).toContain(translateUi('Save to {where}', { where: `${translateUi('Mine')} › Element` }));
    await click(button(translateUi('Save')));
    await settle();
    window.removeEventListener(LIBRARY_TAB_EVENT, on);
    expect(core.args('write_user_element').map((a) => a.name)).toEqual(['Element 1.png']);
    expect(shown).toEqual([{ kind: 'mine', cat: 'element' }]);
  });
});

describe('Save album template', () => {
  it('starts from the project name and saves the whole album with the chosen cover', async () => {
    installRootServices({ project: () => ({ path: '/a/Lan Minh.ALBUM', name: '/a/Lan Minh.ALBUM' }) });
    localStorage.setItem(STORAGE_KEYS.designLibrary, '/T');
    const core = fakeCore(fakeDisk().handlers);
    useSaveAlbumTemplate.getState().open();
    render(<SaveAlbumTemplateDialog />);
    expect(q<HTMLInputElement>('input')!.value).toBe('Lan Minh');
    expect(host.querySelectorAll('.sdd-cover')).toHaveLength(2);
    await click(host.querySelectorAll('.sdd-cover')[0]!);
    await click(button(translateUi('Save template')));
    await settle();
    expect(core.args('write_design_file').map((a) => [a.dir, a.name, a.kind])).toEqual([['/T', 'Lan Minh', 'album']]);
    expect(useSaveAlbumTemplate.getState().isOpen).toBe(false);
  });

  it('shows a failed save in the dialog and stays open', async () => {
    localStorage.setItem(STORAGE_KEYS.designLibrary, '/T');
    fakeCore({
      ...fakeDisk().handlers,
      write_design_file: () => {
        throw 'Lưu mẫu lỗi: No space left on device';
      },
    });
    useSaveAlbumTemplate.getState().open();
    render(<SaveAlbumTemplateDialog />);
    await click(button(translateUi('Save template')));
    await settle();
    expect(q('.err-msg')!.textContent).toBe('Lưu mẫu lỗi: No space left on device');
    expect(useSaveAlbumTemplate.getState().isOpen).toBe(true);
  });
});

describe('studio logo strip and builder badge', () => {
  it('with only a light logo the strip shows one cell and offers a change; a click puts it on the page', async () => {
    vi.stubGlobal(
      'Image',
      class {
        onload: (() => void) | null = null;
        naturalWidth = 300;
        naturalHeight = 100;
        set src(_v: string) {
          setTimeout(() => this.onload?.());
        }
      },
    );
    fakeCore({ studio_logos: () => ({ dark: null, light: '/data/studio-logo/logo-light-1.png' }), read_element_image: () => 'data:image/png;base64,AA==' });
    useStudioLogos.setState({ logos: {}, loaded: false, busy: false });
    useAlbum.setState({ spreads: [sp('a')], currentIndex: 0 });
    render(<StudioLogoStrip />);
    await settle();
    await settle();
    expect(host.querySelectorAll('.slogo-cell')).toHaveLength(1);
    expect(button(translateUi('Change'))).toBeTruthy();
    await click(q('.slogo-cell')!);
    expect(useAlbum.getState().spreads[0]!.elements!.map((e) => [e.srcPath, e.ratioWH])).toEqual([['/data/studio-logo/logo-light-1.png', 3]]);
    vi.unstubAllGlobals();
  });

  it('the badge shows the rebuild state in its mark and title', () => {
    const target = { kind: 'layout' as const, id: 'W/a', rawId: 'a', source: '/a.psd', outDir: '/W' };
    render(<BuilderBadge target={target} />);
    expect(q('.item-ps')!.textContent).toBe('Ps');
    act(() => useBuilder.getState().set('W/a', 'error', 'Bản này không mở tài nguyên trong Photoshop được.'));
    expect(q('.item-ps')!.textContent).toBe('!');
    expect(q('.item-ps')!.className).toBe('item-ps ps-error');
    expect(q('.item-ps')!.title).toBe(`${translateUi('Rebuild failed:')} Bản này không mở tài nguyên trong Photoshop được.`);
    render(<BuilderBadge target={null} />);
    expect(q('.item-ps')).toBeNull();
  });
});
