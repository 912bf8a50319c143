// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AlbumState } from '../../document/albumStore';
import { defaultKeymap, isModalOpen, isTextField, keyConsumedBy } from '../keymap';
import { resetRootServicesForTests, rootServices, type RootServices } from '../rootServices';
import { STORAGE_KEYS } from '../webStorage';
import { UI_EVENT, ZOOM100_EVENT, layerKeys } from './app';
import { ActionRegistry, KEY_ACTIONS, actions, type ActionHost, type Dialog, type Keymap, type LayerSelection, type Panel } from './index';
import { createActionRunner, type KeyEventLike } from './runner';
import { DICTIONARY } from '../../i18n/translate';

function el(html: string): Element {
  const box = document.createElement('div');
  box.innerHTML = html;
  document.body.append(box);
  return box.firstElementChild!;
}

afterEach(() => {
  document.body.innerHTML = '';
  resetRootServicesForTests();
});

describe('isTextField and keyConsumedBy', () => {
  it.each([
    ['<input>', true],
    ['<input type="text">', true],
    ['<input type="number">', true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ['<input type="color">', false],
    ['<input type="file">', false],
    ['<input type="BUTTON">', false],
    ['<textarea></textarea>', true],
    ['<select><option>a</option></select>', true],
    ['<div contenteditable="true">x</div>', true],
    ['<div contenteditable="">x</div>', true],
    ['<div contenteditable="false">x</div>', false],
    ['<div>x</div>', false],
    ['<button>x</button>', false],
  ])('%s is a text field: %s', (html, want) => {
    expect(isTextField(el(html))).toBe(want);
  });

  it('counts a child of editable content as a text field', () => {
    const host = el('<div contenteditable="true"><span>x</span></div>');
    expect(isTextField(host.firstElementChild)).toBe(true);
  });

  it.each([
    ['<input type="range">', 'ArrowLeft', true],
    ['<input type="range">', 'PageUp', true],
    ['<input type="checkbox">', ' ', true],
    ['<input type="checkbox">', 'q', false],
    ['<button>b</button>', 'Enter', true],
    ['<button>b</button>', ' ', true],
    ['<button>b</button>', 'ArrowLeft', false],
    ['<input>', 'q', true],
    ['<div>d</div>', ' ', false],
  ])('%s uses %j: %s', (html, key, want) => {
    expect(keyConsumedBy(el(html), key)).toBe(want);
  });

  it('sees an open modal by its overlay', () => {
    expect(isModalOpen()).toBe(false);
    el('<div class="modal-overlay"></div>');
    expect(isModalOpen()).toBe(true);
  });
});

describe('layerKeys', () => {
  const sel: LayerSelection = { several: [], frame: 's1', layoutText: 't1', addedText: 'a1', typo: 'y1', element: 'e1', current: 'e1' };
  it.each([
    ['style', ['s1', 't1', 'a1', 'e1']],
    ['group', ['s1', 't1', 'a1', 'y1', 'e1']],
    ['ungroup', ['e1']],
    ['merge', ['a1', 'y1', 'e1']],
    ['clip', ['a1', 'y1', 'e1', 's1', 't1']],
  ] as const)('%s', (purpose, want) => {
    expect(layerKeys(sel, purpose)).toEqual(want);
  });

  it('prefers the multi-selection', () => {
    expect(layerKeys({ ...sel, several: ['e2', 'a2'] }, 'clip')).toEqual(['e2', 'a2']);
  });
});

// ---------------------------------------------------------------- a host that records what it is asked

const DIALOG_CALL: Partial<Record<Dialog, string>> = { fullView: 'fullView', grid: 'grid', export: 'export', autoDesign: 'autoDesign', wizard: 'wizard', slideShow: 'slideShow' };
const PANEL_CALL: Record<Panel, string> = { stripShown: 'strip', leftOpen: 'library', propsMin: 'props' };

type Over = Partial<Omit<ActionHost, 'album' | 'services'>> & { album?: Partial<AlbumState>; services?: Partial<RootServices> };

function makeHost(over: Over = {}, map: Keymap = defaultKeymap()) {
  const calls: string[] = [];
  // Function arguments (a translator) are not part of what is asked.
  const rec =
    (name: string) =>
    (...args: unknown[]) => {
      const shown = args.filter((a) => typeof a !== 'function');
      calls.push(shown.length ? `${name}(${shown.map((a) => JSON.stringify(a)).join(',')})` : name);
    };
  const store = new Map<string, string>();
  const events = new EventTarget();
  let t = 0;
  const album = {
    spreads: [{}, {}],
    size: '30x30',
    importing: false,
    layoutDockOpen: false,
    viewZoom: 1,
    setLayoutDock: () => void calls.push('closeLayoutDock'),
    redesignSpread: rec('redesign'),
    shuffleCurrent: rec('shuffle'),
    setTool: rec('tool'),
    arrangeZ: rec('move'),
    addSpread: rec('addSpread'),
    toggleClip: rec('clip'),
    copyLayerStyle: rec('copyStyle'),
    pasteLayerStyle: rec('pasteStyle'),
    copySelection: rec('copy'),
    pasteSelection: rec('paste'),
    selectAllLayers: rec('selectAll'),
    groupLayers: rec('group'),
    ungroupKeys: rec('ungroup'),
    toggleBleed: rec('bleed'),
    toggleRuler: rec('rulers'),
    resetAlbum: rec('reset'),
    setViewZoom(z: number) {
      album.viewZoom = z;
      calls.push(`zoom(${z})`);
    },
    ...over.album,
  };
  const services: RootServices = {
    ...rootServices(),
    saveNow: async () => (calls.push('save'), true),
    saveAsCopy: async () => void calls.push('saveAs'),
    openProjectInTab: async (p) => void calls.push(`open:${p ?? ''}`),
    packageProject: async () => void calls.push('package'),
    updateEditedPhotos: async () => void calls.push('update'),
    activeTab: () => 't1',
    closeTab: async (id) => void calls.push(`closeTab:${id}`),
    ...over.services,
  };
  const { album: _a, services: _s, ...rest } = over;
  const host: ActionHost = {
    album: () => album as unknown as AlbumState,
    selection: () => ({ several: [] }),
    keymap: () => map,
    focused: () => document.activeElement,
    modalOpen: () => isModalOpen(),
    now: () => t,
    openDialog: (d) => void calls.push(DIALOG_CALL[d] ?? d),
    toggleDialog: (d) => void calls.push(DIALOG_CALL[d] ?? d),
    togglePanel: (p) => void calls.push(PANEL_CALL[p]),
    services,
    undo: rec('undo'),
    redo: rec('redo'),
    fieldHistory: (k) => void calls.push(`field:${k}`),
    mergeLayers: async (mode, keys) => void calls.push(`merge(${mode},${keys.join(' ')})`),
    alert: rec('alert'),
    confirm: async () => false,
    storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) },
    events,
    ...rest,
  };
  const runner = createActionRunner(host);
  return { host, runner, calls, store, events, album, at: (ms: number) => (t = ms) };
}

function press(runner: ReturnType<typeof createActionRunner>, init: Omit<KeyEventLike, 'preventDefault'>) {
  const e = { ...init, preventDefault: vi.fn() };
  runner.onKey(e);
  return e.preventDefault.mock.calls.length > 0;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the keyboard map', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  it('types q in a text field and toggles the slide show on the canvas', () => {
    const { runner, calls } = makeHost();
    const input = el('<input>') as HTMLInputElement;
    input.focus();
    expect(press(runner, { key: 'q' })).toBe(false);
    expect(calls).toEqual([]);
    input.blur();
    expect(press(runner, { key: 'q' })).toBe(true);
    expect(calls).toEqual(['slideShow']);
  });

  it.each([
    ['q without spreads', { key: 'q' }, { album: { spreads: [] } }, [], false],
    ['f opens the full view', { key: 'f' }, {}, ['fullView'], true],
    ['g opens the grid', { key: 'g' }, {}, ['grid'], true],
    ['a toggles the strip', { key: 'a' }, {}, ['strip'], true],
    ['export', { key: 'W', code: 'KeyW', ctrlKey: true, altKey: true, shiftKey: true }, {}, ['export'], true],
    // the top bar's export button is disabled then: the shortcut does nothing either
    ['export without an album', { key: 'W', code: 'KeyW', ctrlKey: true, altKey: true, shiftKey: true }, { album: { size: null } }, [], false],
    ['auto design', { key: 'd', ctrlKey: true }, {}, ['autoDesign'], true],
    ['auto design while importing is swallowed', { key: 'd', ctrlKey: true }, { album: { importing: true } }, [], true],
    ['redesign', { key: 'D', ctrlKey: true, shiftKey: true }, {}, ['redesign'], true],
    ['undo', { key: 'z', metaKey: true }, {}, ['undo'], true],
    ['redo', { key: 'Z', ctrlKey: true, shiftKey: true }, {}, ['redo'], true],
    ['save', { key: 's', ctrlKey: true }, {}, ['save'], true],
    ['save as', { key: 'S', ctrlKey: true, shiftKey: true }, {}, ['saveAs'], true],
    ['library', { key: 't', ctrlKey: true }, {}, ['library'], true],
    ['editor panel', { key: 'b', ctrlKey: true }, {}, ['props'], true],
    ['add spread', { key: 'P', ctrlKey: true, shiftKey: true }, {}, ['addSpread'], true],
    // not handled: the press goes on to the fixed ⌘P, which only stops printing
    ['add spread without a size', { key: 'P', ctrlKey: true, shiftKey: true }, { album: { size: null } }, [], true],
    ['next layout changes the spread\'s layout on the canvas', { key: 'l' }, {}, ['shuffle'], true],
    ['hand tool is the canvas\'s', { key: 'h' }, {}, ['tool("hand")'], true],
    ['without an album the canvas keys pass', { key: 'l' }, { album: { size: null } }, [], false],
    ['bring forward with nothing selected', { key: ']', ctrlKey: true }, {}, [], false],
    [
      'bring forward raises in reverse order',
      { key: ']', ctrlKey: true },
      { selection: () => ({ several: ['a', 'b'] }) },
      ['move("b","forward")', 'move("a","forward")'],
      true,
    ],
    [
      'send backward lowers in order',
      { key: '[', ctrlKey: true },
      { selection: () => ({ several: ['a', 'b'] }) },
      ['move("a","backward")', 'move("b","backward")'],
      true,
    ],
    [
      'clipping mask on the selected element',
      { key: '©', code: 'KeyG', metaKey: true, altKey: true },
      { selection: () => ({ several: [], element: 'e1', frame: 's1' }) },
      ['clip(["e1","s1"])'],
      true,
    ],
  ] as const)('%s', (_n, key, over, want, prevented) => {
    const { runner, calls } = makeHost(over as Over);
    expect(press(runner, key)).toBe(prevented);
    expect(calls).toEqual(want);
  });

  it('lets undo through to a focused text field', () => {
    const { runner, calls } = makeHost();
    (el('<textarea></textarea>') as HTMLElement).focus();
    expect(press(runner, { key: 'z', ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('still saves from a text field (the press has ⌘)', () => {
    const { runner, calls } = makeHost();
    (el('<input>') as HTMLElement).focus();
    expect(press(runner, { key: 's', ctrlKey: true })).toBe(true);
    expect(calls).toEqual(['save']);
  });

  it('skips bare keys while a modal is open or a control uses the key', () => {
    const { runner, calls } = makeHost();
    const overlay = el('<div class="modal-overlay"></div>');
    expect(press(runner, { key: 'q' })).toBe(false);
    overlay.remove();
    (el('<button>b</button>') as HTMLElement).focus();
    const spaceMap = { ...defaultKeymap(), slideShow: 'space' };
    const h2 = makeHost({}, spaceMap);
    expect(press(h2.runner, { key: ' ' })).toBe(false);
    expect(press(runner, { key: 'q' })).toBe(true);
    expect([...calls, ...h2.calls]).toEqual(['slideShow']);
  });

  it('runs a user binding and leaves the colliding default unbound', () => {
    const map = { ...defaultKeymap(), save: 'ctrl+d', autoDesign: '' };
    const { runner, calls } = makeHost({}, map);
    press(runner, { key: 'd', ctrlKey: true });
    expect(calls).toEqual(['save']);
  });

  it('merges the selected layers and shows what the merge says', async () => {
    const alerts: string[] = [];
    const { runner } = makeHost({
      selection: () => ({ several: ['e1', 'a1'] }),
      mergeLayers: async (mode, keys) => `${mode}:${keys.join(',')}`,
      alert: (t) => void alerts.push(t),
    });
    expect(press(runner, { key: 'e', ctrlKey: true })).toBe(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(alerts).toEqual(['selected:e1,a1']);
  });

  it.each([
    ['visible', { key: 'E', ctrlKey: true, shiftKey: true }, { several: [] }, 'visible:'],
    ['down', { key: 'e', ctrlKey: true }, { several: [], element: 'e1' }, 'down:e1'],
  ] as const)('merge mode %s', async (_n, key, sel, want) => {
    const seen: string[] = [];
    const { runner } = makeHost({
      selection: () => sel as LayerSelection,
      mergeLayers: async (mode, keys) => void seen.push(`${mode}:${keys.join(',')}`),
    });
    press(runner, key);
    expect(seen).toEqual([want]);
  });

  it('shows a merge failure', async () => {
    const alerts: string[] = [];
    const { runner } = makeHost({
      mergeLayers: () => Promise.reject(new Error('nothing to merge')),
      alert: (t) => void alerts.push(t),
    });
    press(runner, { key: 'e', ctrlKey: true });
    await settle();
    expect(alerts).toEqual(['nothing to merge']);
  });

  it('does not merge while a modal is open', () => {
    const { runner, calls } = makeHost();
    el('<div class="modal-overlay"></div>');
    expect(press(runner, { key: 'e', ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('flips the panel sides and tells the page', () => {
    const { runner, store, events } = makeHost();
    const heard = vi.fn();
    events.addEventListener(UI_EVENT, heard);
    press(runner, { key: 'T', ctrlKey: true, shiftKey: true });
    expect(store.get(STORAGE_KEYS.swapSides)).toBe('1');
    press(runner, { key: 'T', ctrlKey: true, shiftKey: true });
    expect(store.get(STORAGE_KEYS.swapSides)).toBe('0');
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe('escape and fixed keys', () => {
  it('closes the layout dock on Escape outside a text field, leaving the browser its Escape', () => {
    const { runner, calls } = makeHost({ album: { layoutDockOpen: true } });
    expect(press(runner, { key: 'Escape' })).toBe(false);
    expect(calls).toEqual(['closeLayoutDock']);
    (el('<input>') as HTMLElement).focus();
    press(runner, { key: 'Escape' });
    expect(calls).toEqual(['closeLayoutDock']);
  });

  const sel: LayerSelection = { several: [], frame: 's1', layoutText: 't1', element: 'e1', typo: 'y1', current: 'y1' };
  it.each([
    ['⌘Y', { key: 'y', metaKey: true }, ['redo']],
    ['⌘⌥C', { key: 'ç', code: 'KeyC', metaKey: true, altKey: true }, ['copyStyle("s1")']],
    ['⌘⌥V', { key: '√', code: 'KeyV', metaKey: true, altKey: true }, ['pasteStyle(["s1","t1","e1"])']],
    ['⌘C', { key: 'c', ctrlKey: true }, ['copy']],
    ['⌘V', { key: 'v', ctrlKey: true }, ['paste']],
    ['⌘A', { key: 'a', ctrlKey: true }, ['selectAll']],
    ['⌘⇧G', { key: 'G', ctrlKey: true, shiftKey: true }, ['ungroup(["y1"])']],
    ['⌘G', { key: 'g', ctrlKey: true }, ['group(["s1","t1","y1","e1"])']],
    ['⌘⌥C on an added text', { key: 'ç', code: 'KeyC', metaKey: true, altKey: true }, ['copyStyle("a1")'], { several: [], addedText: 'a1', current: 'a1' }],
    ['⌘⌥V on an added text', { key: '√', code: 'KeyV', metaKey: true, altKey: true }, ['pasteStyle(["a1"])'], { several: [], addedText: 'a1', current: 'a1' }],
    ['⌘G on an added text', { key: 'g', ctrlKey: true }, ['group(["a1"])'], { several: [], addedText: 'a1', current: 'a1' }],
    ['⌘H', { key: 'h', ctrlKey: true }, ['bleed']],
    ['⌘R', { key: 'r', ctrlKey: true }, ['rulers']],
    ['⌘P', { key: 'p', ctrlKey: true }, []],
    ['⌘O', { key: 'o', ctrlKey: true }, ['open:']],
    ['⌘0', { key: '0', ctrlKey: true }, ['zoom(1)']],
    ['⌘0 keypad', { key: 'Insert', code: 'Numpad0', ctrlKey: true }, ['zoom(1)']],
  ] as const)('%s', (_n, key, want, selection: LayerSelection = sel) => {
    const { runner, calls } = makeHost({ selection: () => selection });
    expect(press(runner, key)).toBe(true);
    expect(calls).toEqual(want);
  });

  it('⌘N parks the open project and then opens the New-album wizard', async () => {
    const { runner, calls } = makeHost({ services: { parkActive: async () => void calls.push('park') } });
    expect(press(runner, { key: 'n', ctrlKey: true })).toBe(true);
    await settle();
    expect(calls).toEqual(['park', 'wizard']);
  });

  it('leaves ⌘⌥G to the map when clipping does not apply', () => {
    const { runner, calls } = makeHost();
    (el('<input>') as HTMLElement).focus();
    expect(press(runner, { key: '©', code: 'KeyG', ctrlKey: true, altKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each([['c'], ['v'], ['a'], ['y']])('leaves ⌘%s to a focused text field', (k) => {
    const { runner, calls } = makeHost();
    (el('<input>') as HTMLElement).focus();
    expect(press(runner, { key: k, ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('ignores fixed keys while a modal is open', () => {
    const { runner, calls } = makeHost();
    el('<div class="modal-overlay"></div>');
    expect(press(runner, { key: 'n', ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each([
    ['=', 'Equal', 1, 1.25],
    ['+', 'Equal', 3.5, 4],
    ['+', 'NumpadAdd', 2, 2.5],
    ['-', 'Minus', 1, 1],
    ['-', 'NumpadSubtract', 2.5, 2],
  ])('⌘%s (%s) from %d gives %d', (key, code, from, want) => {
    const { runner, calls, album } = makeHost();
    album.viewZoom = from;
    press(runner, { key, code, ctrlKey: true });
    expect(calls).toEqual([`zoom(${want})`]);
  });

  it('⌘1 asks for the actual size', () => {
    const { runner, events } = makeHost();
    const heard = vi.fn();
    events.addEventListener(ZOOM100_EVENT, heard);
    expect(press(runner, { key: '1', code: 'Digit1', metaKey: true })).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('menu commands', () => {
  it('saves once for two file_save 200 ms apart and undoes twice 100 ms apart', () => {
    const { runner, calls, at } = makeHost();
    at(1000);
    runner.onMenuCommand('file_save');
    at(1200);
    runner.onMenuCommand('file_save');
    at(1300);
    runner.onMenuCommand('app_undo');
    at(1400);
    runner.onMenuCommand('app_undo');
    expect(calls).toEqual(['save', 'undo', 'undo']);
  });

  it('does not move the time of an id on ignored repeats', () => {
    const { runner, calls, at } = makeHost();
    at(0);
    runner.onMenuCommand('file_save');
    at(300);
    runner.onMenuCommand('file_save'); // ignored
    at(360);
    runner.onMenuCommand('file_save'); // 360 ms after the accepted one
    expect(calls).toEqual(['save', 'save']);
  });

  it('keeps a separate time per id', async () => {
    const { runner, calls, at } = makeHost();
    at(0);
    runner.onMenuCommand('file_save');
    at(10);
    runner.onMenuCommand('file_open');
    await settle();
    expect(calls).toEqual(['save', 'open:']);
  });

  it('drops a key press repeating the same command the native menu just gave', () => {
    const { runner, calls, at } = makeHost();
    at(500);
    runner.onMenuCommand('file_save');
    at(600);
    expect(press(runner, { key: 's', ctrlKey: true })).toBe(true);
    expect(calls).toEqual(['save']);
  });

  it.each([
    ['app_redo', ['redo']],
    ['app_home', ['closeTab:t1']],
    ['file_update_photos', ['update']],
    ['file_package', ['package']],
    ['file_save_as', ['saveAs']],
    ['file_open', ['open:']],
    ['recent:/albums/Lan & Minh.album', ['open:/albums/Lan & Minh.album']],
    ['something_else', []],
    // zoom ids come as zoom commands only
    ['zoom_fit', []],
  ])('%s', async (id, want) => {
    const { runner, calls } = makeHost();
    runner.onMenuCommand(id);
    await settle();
    expect(calls).toEqual(want);
  });

  it('uses the field’s own undo and redo inside a text field', () => {
    const { runner, calls, at } = makeHost();
    (el('<input>') as HTMLElement).focus();
    runner.onMenuCommand('app_undo');
    at(100);
    runner.onMenuCommand('app_redo');
    expect(calls).toEqual(['field:undo', 'field:redo']);
  });

  it.each([
    ['file_save_as', { saveAsCopy: () => Promise.reject('disk full') }, 'Lỗi khi lưu bản sao: disk full'],
    ['file_open', { openProjectInTab: () => Promise.reject(new Error('bad file')) }, 'Không mở được dự án: bad file'],
    ['recent:/x.album', { openProjectInTab: () => Promise.reject('gone') }, 'Không mở được dự án: gone'],
    ['file_package', { packageProject: () => Promise.reject('no photos') }, 'no photos'],
  ] as const)('%s failure alerts', async (id, services, want) => {
    const alerts: string[] = [];
    const { runner } = makeHost({ services: services as Partial<RootServices>, alert: (t) => void alerts.push(t) });
    runner.onMenuCommand(id);
    await settle();
    expect(alerts).toEqual([want]);
  });
});

describe('zoom commands', () => {
  it.each([
    ['zoom_out', 1, 1],
    ['zoom_in', 3.5, 4],
    ['zoom_in', 1, 1.25],
    ['zoom_out', 2.5, 2],
    ['zoom_fit', 3, 1],
  ])('%s from %d gives %d', (id, from, want) => {
    const { runner, calls, album } = makeHost();
    album.viewZoom = from;
    runner.onZoomCommand(id);
    expect(calls).toEqual([`zoom(${want})`]);
  });

  it('zoom_100 keeps the zoom and asks the canvas for actual size', () => {
    const { runner, calls, events } = makeHost();
    const heard = vi.fn();
    events.addEventListener('pagemora:zoom100', heard);
    runner.onZoomCommand('zoom_100');
    expect(calls).toEqual([]);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('is not filtered as a repeat', () => {
    const { runner, calls, album } = makeHost();
    runner.onZoomCommand('zoom_in');
    runner.onZoomCommand('zoom_in');
    expect(calls).toEqual(['zoom(1.25)', 'zoom(1.5625)']);
    expect(album.viewZoom).toBe(1.5625);
  });
});

describe('buttons', () => {
  it('run an action without the repeat filter and say when it does not apply', () => {
    const { runner, calls } = makeHost({ album: { size: null } });
    expect(runner.perform('save')).toBe(true);
    expect(runner.perform('save')).toBe(true);
    expect(calls).toEqual(['save', 'save']);
    expect(runner.enabled('addSpread')).toBe(false);
    expect(runner.perform('addSpread')).toBe(false);
    expect(runner.enabled('unknownAction')).toBe(false);
  });
});

describe('the registry', () => {
  it('labels every action with a text of the dictionary', () => {
    const missing = actions
      .all()
      .map((a) => a.label)
      .filter((l): l is string => l !== undefined && !DICTIONARY.has(l));
    expect(missing).toEqual([]);
  });

  it('lists the keyboard map’s 23 actions in their order', () => {
    expect(KEY_ACTIONS.map((a) => a.id)).toEqual([
      'slideShow', 'fullView', 'gridView', 'toggleStrip', 'export', 'autoDesign', 'redesign', 'bringForward', 'sendBackward',
      'undo', 'redo', 'save', 'saveAs', 'swapSides', 'toggleLibrary', 'toggleProps', 'addSpread', 'nextLayout', 'prevLayout',
      'handTool', 'mergeLayers', 'mergeVisible', 'clipMask',
    ]);
  });

  it('refuses an id twice', () => {
    const r = new ActionRegistry();
    r.register({ id: 'x', perform: () => {} });
    expect(() => r.register({ id: 'x', perform: () => {} })).toThrow(/registered twice/);
  });

  it('leaves a combination the native menu takes to it, whoever the map gives it to', () => {
    const r = new ActionRegistry();
    const ran: string[] = [];
    r.register({ id: 'save', label: 'Save', key: 'ctrl+s', native: ['ctrl+s'], perform: () => void ran.push('save') });
    r.register({ id: 'other', label: 'Other', key: 'ctrl+k', perform: () => void ran.push('other') });
    const { host } = makeHost({ nativeMenu: true }, { save: 'ctrl+k', other: 'ctrl+s' });
    const runner = createActionRunner(host, r);
    expect(press(runner, { key: 's', ctrlKey: true })).toBe(false);
    expect(press(runner, { key: 'k', ctrlKey: true })).toBe(true);
    expect(ran).toEqual(['save']);
    // Without the shell's menu the page's keyboard has every combination.
    const page = createActionRunner(makeHost().host, r);
    expect(press(page, { key: 's', ctrlKey: true })).toBe(true);
    expect(ran).toEqual(['save', 'save']);
  });
});
