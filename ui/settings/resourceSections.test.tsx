// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import type { Spread } from '../model/document/types';
import { translateUi as tr } from '../i18n';
import { setInvokeForTests, type Channel } from '../platform/bridge';
import { STORAGE_KEYS } from '../platform/webStorage';
import { useDesigns, useSaveAlbumTemplate } from '../stores/library/designs';
import { toElementRecord, toTypoRecord, useElements, useLibrary, useTypos } from '../stores/library/library';
import { MyResourcesSection } from './MyResourcesSection';
import { folderCounts, useResourceSection } from './resourceSections';
import { ResourceSectionStatus } from './ResourceSectionStatus';
import { khoErrorText, setKhoEnabled } from '../stores/store';
import { resetLibraryServicesForTests } from '../stores/library/services';
import { SoftwareResourcesSection } from './SoftwareResourcesSection';
import { designRow, elementRow, fakeCore, layoutRow, typoRow } from '../stores/library/testing';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sp = (id: string): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] });

let root: Root;
let host: HTMLElement;
const onClose = vi.fn();
const render = () =>
  act(() =>
    root.render(
      <>
        <SoftwareResourcesSection />
        <MyResourcesSection onClose={onClose} />
        <ResourceSectionStatus />
      </>,
    ),
  );
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text) ?? null;
const buttonIn = (kind: string, i: number) => host.querySelectorAll<HTMLButtonElement>(`.set-block[data-kind="${kind}"] button`)[i]!;
const message = () => host.querySelector('.ok-msg')?.textContent ?? null;
const click = (el: Element | null) =>
  act(async () => {
    (el as HTMLElement).click();
  });

/** A promise with its resolve at hand. */
function later<T>() {
  let resolve!: (v: T) => void;
  const p = new Promise<T>((r) => (resolve = r));
  return { p, resolve };
}

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  localStorage.clear();
  resetLibraryServicesForTests();
  useResourceSection.setState({ busyKey: null, message: '', progress: null });
  useLibrary.setState({ packLayouts: [], userLayouts: [], layouts: [], typos: [] });
  useTypos.setState({ typos: [] });
  useElements.setState({ elements: [], userElements: [] });
  useDesigns.setState({ designs: [] });
  useSaveAlbumTemplate.setState({ isOpen: false });
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [sp('a'), sp('b')], currentIndex: 0 });
  onClose.mockClear();
});
afterEach(() => {
  setKhoEnabled(false);
  act(() => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

describe('the texts of the resource groups', () => {
  it('counts the items and names the groups, layouts in locale order and elements as first met', () => {
    expect(folderCounts('layout', [])).toBe(tr('Not loaded'));
    expect(folderCounts('layout', [{ category: 'psc' }, { category: 'album' }, { category: 'psc' }])).toBe(
      tr('{n} items · {g} groups: {names}', { n: 3, g: 2, names: 'album, psc' }),
    );
    expect(folderCounts('element', [{ category: 'ruy' }, { category: 'hoa' }])).toBe(tr('{n} elements · {g} groups: {names}', { n: 2, g: 2, names: 'ruy, hoa' }));
  });
});

describe('the software resources group', () => {
  it('loads a chosen layout folder, keeps it and says so; a failed load says why', async () => {
    const core = fakeCore({
      'plugin:dialog|open': () => '/packs/Layout',
      scan_layout_library: () => [layoutRow('layout-30x30/a'), layoutRow('cover-30x30/b')],
      read_layout_json: () => JSON.stringify({ canvas: { w: 2, h: 1 }, photoSlots: [], texts: [] }),
    });
    render();
    expect(buttonIn('layout', 0).textContent).toBe(tr('Load pack…'));
    await click(buttonIn('layout', 0));
    expect(message()).toBe(tr('Layout pack loaded.'));
    expect(localStorage.getItem(STORAGE_KEYS.layoutLibrary)).toBe('/packs/Layout');
    expect(host.querySelector('.set-block[data-kind="layout"] .set-count')?.textContent).toBe(
      tr('{n} items · {g} groups: {names}', { n: 2, g: 2, names: 'cover-30x30, layout-30x30' }),
    );
    expect(buttonIn('layout', 0).textContent).toBe(tr('Change folder…'));
    expect(host.querySelector('.set-block[data-kind="layout"] .set-hint')?.textContent).toBe('/packs/Layout');

    core.handlers.scan_layout_library = () => {
      throw 'Error: Không đọc được thư mục';
    };
    await click(buttonIn('layout', 0));
    expect(message()).toBe(`${tr('Load layout pack error:')} Không đọc được thư mục`);
  });

  it('keeps every button of both groups waiting while a layout pack loads', async () => {
    const scan = later<unknown>();
    fakeCore({ 'plugin:dialog|open': () => '/packs/Layout', scan_layout_library: () => scan.p });
    render();
    await click(buttonIn('layout', 0));
    expect(buttonIn('layout', 0).textContent).toBe(tr('Loading…'));
    const enabled = [...host.querySelectorAll('button')].filter((b) => !b.disabled).map((b) => b.textContent);
    expect(enabled).toEqual([]);
    await act(async () => scan.resolve([]));
    expect(buttonIn('typo', 0).disabled).toBe(false);
  });

  it('downloads a pack with progress, lists the pack folder and reports what changed', async () => {
    let channel!: Channel<unknown>;
    const sync = later<string>();
    const core = fakeCore({
      app_data_dir: () => '/data',
      sync_pack_vendor: (a) => {
        channel = a.onEvent as Channel<unknown>;
        return sync.p;
      },
      scan_typo_library: () => [typoRow('vn/t1')],
    });
    render();
    await click(buttonIn('typo', 1));
    expect(core.args('sync_pack_vendor')[0]).toMatchObject({ kind: 'typo', dest: '/data/packs/typo' });
    expect(buttonIn('typo', 1).textContent).toBe(tr('Downloading…'));
    expect(useAlbum.getState().packSync).toEqual({ label: tr('Downloading typo pack'), done: 0, total: 0 });
    await act(async () => {
      channel.onmessage({ kind: 'started', total: 4, version: '7' });
      channel.onmessage({ kind: 'file', done: 1, total: 4, name: 'a' });
    });
    expect(host.querySelector('.res-progress span')?.textContent).toBe('1/4');
    expect(useAlbum.getState().packSync).toEqual({ label: tr('Downloading typo pack'), done: 1, total: 4 });
    await act(async () => {
      channel.onmessage({ kind: 'done', downloaded: 0, removed: 0, kept: 123, version: '7', pack_kind: 'typo' });
      sync.resolve('7');
    });
    expect(message()).toBe(tr('Pack is up to date ({n} files).', { n: 123 }));
    expect(host.querySelector('.res-progress')).toBeNull();
    expect(useAlbum.getState().packSync).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.typoLibrary)).toBe('/data/packs/typo');
    expect(useTypos.getState().typos.map((t) => t.id)).toEqual(['vn/t1']);
  });

  it('reports a failed download without its "Error:" and clears the progress', async () => {
    fakeCore({
      app_data_dir: () => '/data',
      sync_pack_vendor: () => {
        throw 'Error:  OFFLINE';
      },
    });
    render();
    await click(buttonIn('element', 1));
    expect(message()).toBe(`${tr('Update error:')} OFFLINE`);
    expect(useAlbum.getState().packSync).toBeNull();
    expect(useResourceSection.getState().busyKey).toBeNull();
  });

  it('unlinks the folders after the question, leaving the files alone', async () => {
    const core = fakeCore({ 'plugin:dialog|confirm': () => true });
    localStorage.setItem(STORAGE_KEYS.layoutLibrary, '/packs/Layout');
    localStorage.setItem(STORAGE_KEYS.elementFolder, '/packs/Element');
    useLibrary.getState().setLayouts([layoutRow('layout-30x30/a')]);
    useTypos.setState({ typos: [toTypoRecord(typoRow('vn/t1'))] });
    useElements.setState({ elements: [toElementRecord(elementRow('hoa/e1'))] });
    render();
    await click(button(tr('Reset…')));
    expect(core.args('plugin:dialog|confirm')[0]).toMatchObject({ message: tr('Unlink all resource folders? Nothing is deleted from disk.') });
    expect([useLibrary.getState().layouts, useTypos.getState().typos, useElements.getState().elements]).toEqual([[], [], []]);
    expect([localStorage.getItem(STORAGE_KEYS.layoutLibrary), localStorage.getItem(STORAGE_KEYS.elementFolder)]).toEqual([null, null]);
    expect(message()).toBe(tr('Library unlinked. Load your resource folders above.'));
    expect(core.calls.map(([c]) => c)).toEqual(['plugin:dialog|confirm']);
  });

  it('in store mode shows the counts and checks the store for new templates', async () => {
    const core = fakeCore({ kho_sync: () => ({ changed: false, count: 4 }), kho_scan_designs: () => [] });
    setKhoEnabled(true);
    useLibrary.getState().setLayouts([layoutRow('layout-30x30/a'), layoutRow('layout-30x30/b')]);
    render();
    expect(host.querySelector('.set-block[data-kind]')).toBeNull();
    expect(host.querySelector('.set-count')?.textContent).toBe(tr('{a} layouts · {b} typos · {c} elements', { a: 2, b: 0, c: 0 }));
    const check = button('⟳ ' + tr('Check for new templates'));
    await click(check);
    expect(message()).toBe(tr('The template library is up to date.'));
    core.handlers.kho_sync = () => {
      throw 'Error: OFFLINE';
    };
    await click(check);
    expect(message()).toBe(khoErrorText('OFFLINE'));
  });
});

describe('the my resources group', () => {
  it('without an album cannot save a template and says there is none', () => {
    useAlbum.setState({ size: null, spreads: [] });
    render();
    expect(host.querySelector('.res-mine .set-count')?.textContent).toBe(tr('No album yet'));
    expect(button(tr('Save as template…'))?.disabled).toBe(true);
  });

  it('counts templates, else spreads; saving closes the settings and opens the save dialog', async () => {
    render();
    expect(host.querySelector('.res-mine .set-count')?.textContent).toBe(tr('{n} spreads — save the design to reuse for other clients', { n: 2 }));
    await click(button(tr('Save as template…')));
    expect(onClose).toHaveBeenCalledOnce();
    expect(useSaveAlbumTemplate.getState().isOpen).toBe(true);
    await act(async () => useDesigns.setState({ designs: [designRow('A'), designRow('B'), designRow('C')] }));
    expect(host.querySelector('.res-mine .set-count')?.textContent).toBe(tr('{n} templates in the library', { n: 3 }));
  });

  it('shows the template and Mine folders once chosen', async () => {
    fakeCore({ 'plugin:dialog|open': () => '/home/u/Mau', scan_design_library: () => [], scan_design_folder: () => [], scan_element_folder: () => [] });
    render();
    expect(host.querySelector('.res-mine .set-path')?.textContent).toBe(tr("No library folder yet — you'll pick one when saving."));
    await click(host.querySelectorAll('.res-mine .set-block')[0]!.querySelectorAll('button')[1]!);
    expect(host.querySelector('.res-mine .set-path')?.textContent).toBe('/home/u/Mau');
    expect(host.querySelectorAll('.res-mine .set-path')[1]?.textContent).toBe(tr('No folder yet'));
    await click(host.querySelectorAll('.res-mine .set-block')[1]!.querySelector('button'));
    expect(host.querySelectorAll('.res-mine .set-path')[1]?.textContent).toBe(`${tr('Mine')}: /home/u/Mau`);
  });
});
