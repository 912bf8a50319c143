// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import { useFontIndex } from '../stores/fonts';
import { translateUi as tr } from '../i18n';
import { useResourceSection } from '../settings/resourceSections';
import { resetLibraryServicesForTests } from '../stores/library/services';
import { fakeCore } from '../stores/library/testing';
import { UI_EVENT } from './actions/app';
import { setInvokeForTests } from '../platform/bridge';
import { comboLabel, defaultKeymap, KEYMAP_EVENT } from '../stores/window/keymap';
import { SettingsDialog } from '../settings/SettingsDialog';
import { cleanUp, sizeText } from '../settings/cacheText';
import { argsOf } from '../settings/EditorSection';
import { STORAGE_KEYS } from '../platform/webStorage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
const onClose = vi.fn();

const quietCore = (extra: Parameters<typeof fakeCore>[0] = {}) =>
  fakeCore({
    account_get: () => ({ baseUrl: '', hasToken: false }),
    editor_get: () => ({ program: '', args: [] }),
    cache_info: () => ({ bytes: 0, files: 0 }),
    ...extra,
  });

const render = () =>
  act(async () => {
    root.render(<SettingsDialog onClose={onClose} />);
  });
const q = <T extends Element = HTMLElement>(sel: string) => host.querySelector<T & HTMLElement>(sel);
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text) ?? null;
const click = (el: Element | null) =>
  act(async () => {
    expect(el).not.toBeNull();
    (el as HTMLElement).click();
  });
const tab = (id: string) => click(q(`.set-tab[data-tab="${id}"]`));
const press = (init: KeyboardEventInit) =>
  act(async () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  });
const typeInto = (el: HTMLInputElement | HTMLTextAreaElement, value: string) =>
  act(async () => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
const cap = (id: string) => q(`.key-row[data-action="${id}"] .key-cap`)!;

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  localStorage.clear();
  resetLibraryServicesForTests();
  useResourceSection.setState({ busyKey: null, message: '', progress: null });
  useAlbum.setState({ ...initialAlbumData() });
  useFontIndex.setState({ index: [] });
  onClose.mockClear();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

describe('the dialog', () => {
  it('opens on the libraries tab, switches tabs and closes by the overlay, the close button and Done', async () => {
    quietCore();
    await render();
    expect(q('.modal-head')!.textContent).toContain(tr('Settings · Resource libraries'));
    expect([...host.querySelectorAll('.set-tab')].map((b) => b.textContent)).toEqual([
      tr('Software resources – My resources'),
      tr('Keyboard shortcuts'),
      tr('Cache'),
    ]);
    expect(q('.set-tab.on')!.dataset.tab).toBe('libs');
    // The fonts block stands among the libraries, before the reset.
    expect([...host.querySelectorAll('.res-software .set-head')].map((h) => h.textContent).slice(-2)).toEqual([
      '4 · ' + tr('Fonts'),
      tr('Reset resource library'),
    ]);
    await tab('keys');
    expect(q('.set-tab.on')!.dataset.tab).toBe('keys');
    expect(host.querySelectorAll('.key-row').length).toBe(Object.keys(defaultKeymap()).length);
    await tab('album');
    expect(q('.res-cache')).not.toBeNull();

    await act(async () => q('.modal-body')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => q('.modal-overlay')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    await click(q(`[aria-label="${tr('Close')}"]`));
    await click(button(tr('Done')));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe('shortcut capture', () => {
  it('binds a free combination, warns about a taken one, ignores a bare modifier and stops on Escape', async () => {
    quietCore();
    const reloads = vi.fn();
    window.addEventListener(KEYMAP_EVENT, reloads);
    await render();
    await tab('keys');
    const shortcuts = vi.fn();
    window.addEventListener('keydown', shortcuts);

    await click(cap('save'));
    expect(cap('save').textContent).toBe(tr('Press a key…'));
    expect(cap('save').className).toContain('capturing');

    // Undo's combination: the warning, and still waiting.
    await press({ key: 'z', ctrlKey: true });
    expect(q('.set-warn')!.textContent).toBe(tr('“{combo}” is already used by {name}.', { combo: comboLabel('ctrl+z'), name: tr('Undo') }));
    expect(cap('save').className).toContain('capturing');
    // Shift alone changes nothing.
    await press({ key: 'Shift', shiftKey: true });
    expect(cap('save').className).toContain('capturing');
    expect(localStorage.getItem(STORAGE_KEYS.keymap)).toBeNull();

    await press({ key: 'k', ctrlKey: true, altKey: true, code: 'KeyK' });
    expect(cap('save').className).not.toContain('capturing');
    expect(cap('save').textContent).toBe(comboLabel('ctrl+alt+k'));
    expect(q('.set-warn')).toBeNull();
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.keymap)!).save).toBe('ctrl+alt+k');
    expect(reloads).toHaveBeenCalledTimes(1);
    // No press reached the window's shortcuts while capturing.
    expect(shortcuts).not.toHaveBeenCalled();

    // Escape stops and keeps the binding.
    await click(cap('undo'));
    await press({ key: 'Escape' });
    expect(cap('undo').textContent).toBe(comboLabel('ctrl+z'));

    await click(button(tr('Reset to defaults')));
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.keymap)!)).toEqual(defaultKeymap());
    expect(cap('save').textContent).toBe(comboLabel('ctrl+s'));
    window.removeEventListener('keydown', shortcuts);
    window.removeEventListener(KEYMAP_EVENT, reloads);
  });

  it('shows a swap made elsewhere at once and writes its own changes with the event', async () => {
    quietCore();
    await render();
    await tab('keys');
    const [swap, thumbs] = [...host.querySelectorAll<HTMLInputElement>('.ad-check input')];
    expect([swap!.checked, thumbs!.checked]).toEqual([false, true]);
    const seen = vi.fn();
    window.addEventListener(UI_EVENT, seen);
    await click(thumbs!);
    expect(localStorage.getItem(STORAGE_KEYS.layerThumbs)).toBe('0');
    expect(seen).toHaveBeenCalledTimes(1);
    window.removeEventListener(UI_EVENT, seen);

    localStorage.setItem(STORAGE_KEYS.swapSides, '1');
    await act(async () => window.dispatchEvent(new Event(UI_EVENT)));
    expect(swap!.checked).toBe(true);
  });
});

describe('font folders', () => {
  it('adds a folder once but rescans each time, and removes it with a rescan', async () => {
    localStorage.setItem(STORAGE_KEYS.fontFolders, JSON.stringify(['/fonts/a', 7]));
    const core = quietCore({
      'plugin:dialog|open': () => '/fonts/a',
      scan_font_folder: (a) => (a.path === '/fonts/a' ? [{ path: '/fonts/a/X.ttf', family: 'X', postscript: 'X-Regular' }] : []),
    });
    await render();
    expect([...host.querySelectorAll('.font-folder .set-path')].map((e) => e.textContent)).toEqual(['/fonts/a']);

    await click(button(tr('＋ Add a font folder…')));
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.fontFolders)!)).toEqual(['/fonts/a', 7]);
    expect(core.args('scan_font_folder').map((a) => a.path)).toContain('/fonts/a');
    expect(q('.ok-msg')!.textContent).toBe(tr('{n} fonts in the library', { n: 1 }));
    expect(q('.res-fonts .set-count')!.textContent).toBe(tr('{n} fonts in the library', { n: 1 }));

    const scans = core.count('scan_font_folder');
    await click(q(`.font-folder button[title="${tr('Remove this folder')}"]`));
    expect(host.querySelectorAll('.font-folder').length).toBe(0);
    expect(core.count('scan_font_folder')).toBeGreaterThan(scans);
    expect(core.args('scan_font_folder').slice(scans).map((a) => a.path)).not.toContain('/fonts/a');
    expect(q('.ok-msg')!.textContent).toBe(tr('{n} fonts in the library', { n: 0 }));
  });
});

describe('the account', () => {
  it('says whether a token is set, sends a typed token once and keeps it out of web storage', async () => {
    const core = quietCore({
      account_get: () => ({ baseUrl: 'https://vendor.example', hasToken: false }),
      account_set: (a) => ({ baseUrl: a.baseUrl, hasToken: typeof a.token === 'string' ? a.token !== '' : true }),
    });
    await render();
    const [base, token] = [...host.querySelectorAll<HTMLInputElement>('.res-account input')];
    expect(base!.value).toBe('https://vendor.example');
    expect(token!.type).toBe('password');
    expect(q('.account-state')!.textContent).toBe(tr('Access token: not set'));

    await typeInto(token!, 'sekrit-123');
    await click(q('.res-account .btn.primary'));
    expect(core.args('account_set')).toEqual([{ baseUrl: 'https://vendor.example', token: 'sekrit-123' }]);
    expect(token!.value).toBe('');
    expect(token!.placeholder).toBe('••••••••');
    expect(q('.account-state')!.textContent).toBe(tr('Access token: set'));
    expect(host.textContent).not.toContain('sekrit-123');
    expect(JSON.stringify({ ...localStorage })).not.toContain('sekrit-123');

    // Saving the address alone keeps the stored token.
    await click(q('.res-account .btn.primary'));
    expect(core.args('account_set')[1]).toEqual({ baseUrl: 'https://vendor.example', token: null });
    await click(button(tr('Remove token')));
    expect(core.args('account_set')[2]).toEqual({ baseUrl: 'https://vendor.example', token: '' });
    expect(q('.account-state')!.textContent).toBe(tr('Access token: not set'));
  });

  it('shows the refusal of a bad address and keeps what was typed', async () => {
    quietCore({ account_set: () => Promise.reject('Địa chỉ máy chủ không hợp lệ') });
    await render();
    const base = q<HTMLInputElement>('.res-account input')!;
    await typeInto(base, 'http://vendor.example');
    await click(q('.res-account .btn.primary'));
    expect(q('.res-account .err-msg')!.textContent).toBe('Địa chỉ máy chủ không hợp lệ');
    expect(base.value).toBe('http://vendor.example');
  });
});

describe('the external editor', () => {
  it.each([
    ['', []],
    ['-n\n\n  --as new \n', ['-n', '  --as new ']],
  ])('arguments %j are %j', (text, want) => {
    expect(argsOf(text)).toEqual(want);
  });

  it('reads the setting, saves program and arguments, and shows a broken file', async () => {
    const core = quietCore({
      editor_get: () => ({ program: '/usr/bin/gimp', args: ['-n'] }),
      editor_set: (a) => a,
    });
    await render();
    await tab('keys');
    const program = q<HTMLInputElement>('.res-editor input')!;
    const args = q<HTMLTextAreaElement>('.res-editor textarea')!;
    expect([program.value, args.value]).toEqual(['/usr/bin/gimp', '-n']);
    await typeInto(args, '-n\n--new-instance');
    await click(q('.res-editor .btn.primary'));
    expect(core.args('editor_set')).toEqual([{ program: '/usr/bin/gimp', args: ['-n', '--new-instance'] }]);
    expect(q('.res-editor .ok-msg')!.textContent).toBe(tr('Editor saved.'));

    act(() => root.unmount());
    root = createRoot(host);
    quietCore({ editor_get: () => Promise.reject('Cài đặt trình sửa ảnh lỗi (/d/editor.json): not a JSON object') });
    await render();
    await tab('keys');
    expect(q('.res-editor .err-msg')!.textContent).toContain('not a JSON object');
    expect(q('.res-editor .set-count')!.textContent).toBe(tr("Not set — photos open in the desktop's default application."));
  });
});

describe('the cache', () => {
  it.each([
    [1_610_612_736, '1.5 GB'],
    [5_242_880, '5 MB'],
    [1_000, '1 KB'],
    [0, '0 KB'],
    [-5, '0 KB'],
  ])('%d bytes read %s', (bytes, want) => {
    expect(sizeText(bytes)).toBe(want);
  });

  it('empties the memory caches, then the export previews, then the disk, then reloads the libraries', async () => {
    const order: string[] = [];
    const step = (name: string) => () => void order.push(name);
    const freed = await cleanUp({
      memory: [step('display'), async () => void order.push('text')],
      forgetExportPreviews: step('previews'),
      releaseExportCache: async () => {
        order.push('release');
        throw 'gone';
      },
      clearCache: async () => (order.push('disk'), { bytes: 9, files: 1 }),
      reloadLibraries: [async () => (order.push('designs'), Promise.reject('x')), async () => void order.push('mine')],
    });
    expect(order).toEqual(['display', 'text', 'previews', 'release', 'disk', 'designs', 'mine']);
    expect(freed).toEqual({ bytes: 9, files: 1 });
    await expect(
      cleanUp({ memory: [], releaseExportCache: () => Promise.reject('no'), clearCache: () => Promise.reject('no'), reloadLibraries: [] }),
    ).resolves.toEqual({ bytes: 0, files: 0 });
  });

  it('measures, cleans up, tells what was freed and measures again', async () => {
    let stored = 5_242_880;
    const core = quietCore({
      cache_info: () => ({ bytes: stored, files: 3 }),
      release_export_cache: () => 0,
      clear_cache: () => {
        const freed = stored;
        stored = 0;
        return { bytes: freed, files: 3 };
      },
      scan_design_library: () => [],
    });
    await render();
    await tab('album');
    expect(q('.res-cache .set-count')!.textContent).toBe(tr('{size} of cached previews and images', { size: '5 MB' }));
    await click(button(tr('Clean up')));
    expect(q('.res-cache .ok-msg')!.textContent).toBe(tr('Freed {size}.', { size: '5 MB' }));
    expect(q('.res-cache .set-count')!.textContent).toBe(tr('{size} of cached previews and images', { size: '0 KB' }));
    const names = core.calls.map(([c]) => c);
    expect(names.indexOf('release_export_cache')).toBeLessThan(names.indexOf('clear_cache'));
    expect(core.count('cache_info')).toBe(2);
  });

  it('reads a failed measurement as an empty cache', async () => {
    quietCore({ cache_info: () => Promise.reject('boom') });
    await render();
    await tab('album');
    expect(q('.res-cache .set-count')!.textContent).toBe(tr('{size} of cached previews and images', { size: '0 KB' }));
  });
});
