// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultKeymap, isModalOpen, isTextField, keyConsumedBy, type Keymap } from './keymap';
import {
  UI_EVENT,
  ZOOM100_EVENT,
  dispatchShortcut,
  layerKeys,
  type KeyEventLike,
  type LayerSelection,
  type ShortcutHost,
} from './shortcuts';
import { STORAGE_KEYS } from './webStorage';

function el(html: string): Element {
  const box = document.createElement('div');
  box.innerHTML = html;
  document.body.append(box);
  return box.firstElementChild!;
}

afterEach(() => {
  document.body.innerHTML = '';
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
  const sel: LayerSelection = { several: [], frame: 's1', text: 't1', added: 'a1', typo: 'y1', element: 'e1', current: 'e1' };
  it.each([
    ['style', ['s1', 't1', 'e1']],
    ['group', ['s1', 't1', 'y1', 'e1']],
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

// ---------------------------------------------------------------- dispatcher

type Calls = string[];

function makeHost(over: Partial<ShortcutHost> = {}, map: Keymap = defaultKeymap()) {
  const calls: Calls = [];
  const rec = (name: string) => (...args: unknown[]) => {
    calls.push(args.length ? `${name}(${args.map((a) => JSON.stringify(a)).join(',')})` : name);
  };
  const store = new Map<string, string>();
  let zoom = 1;
  const events = new EventTarget();
  const host: ShortcutHost = {
    keymap: () => map,
    focused: () => document.activeElement,
    modalOpen: () => isModalOpen(),
    spreadCount: () => 2,
    hasSize: () => true,
    importing: () => false,
    selection: () => ({ several: [] }),
    layoutDockOpen: () => false,
    closeLayoutDock: rec('closeLayoutDock'),
    menuCommand: rec('menu'),
    toggleSlideShow: rec('slideShow'),
    openFullView: rec('fullView'),
    openGrid: rec('grid'),
    toggleStrip: rec('strip'),
    openExport: rec('export'),
    openAutoDesign: rec('autoDesign'),
    redesign: rec('redesign'),
    moveLayer: rec('move'),
    toggleLibrary: rec('library'),
    toggleProps: rec('props'),
    addSpread: rec('addSpread'),
    mergeLayers: async (mode, keys) => {
      calls.push(`merge(${mode},${keys.join(' ')})`);
    },
    toggleClip: rec('clip'),
    copyLayerStyle: rec('copyStyle'),
    pasteLayerStyle: rec('pasteStyle'),
    copySelection: rec('copy'),
    pasteSelection: rec('paste'),
    selectAllLayers: rec('selectAll'),
    group: rec('group'),
    ungroup: rec('ungroup'),
    toggleBleed: rec('bleed'),
    toggleRulers: rec('rulers'),
    zoom: () => zoom,
    setZoom: (z) => {
      zoom = z;
      calls.push(`zoom(${z})`);
    },
    alert: rec('alert'),
    storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) },
    events,
    ...over,
  };
  return { host, calls, store, events, setZoom: (z: number) => (zoom = z) };
}

function press(host: ShortcutHost, init: Omit<KeyEventLike, 'preventDefault'>) {
  const e = { ...init, preventDefault: vi.fn() };
  dispatchShortcut(host, e);
  return e.preventDefault.mock.calls.length > 0;
}

describe('mapped actions', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  it('types q in a text field and toggles the slide show on the canvas', () => {
    const { host, calls } = makeHost();
    const input = el('<input>') as HTMLInputElement;
    input.focus();
    expect(press(host, { key: 'q' })).toBe(false);
    expect(calls).toEqual([]);
    input.blur();
    expect(press(host, { key: 'q' })).toBe(true);
    expect(calls).toEqual(['slideShow']);
  });

  it.each([
    ['q without spreads', { key: 'q' }, { spreadCount: () => 0 }, [], false],
    ['f opens the full view', { key: 'f' }, {}, ['fullView'], true],
    ['g opens the grid', { key: 'g' }, {}, ['grid'], true],
    ['a toggles the strip', { key: 'a' }, {}, ['strip'], true],
    ['export', { key: 'W', code: 'KeyW', ctrlKey: true, altKey: true, shiftKey: true }, {}, ['export'], true],
    ['auto design', { key: 'd', ctrlKey: true }, {}, ['autoDesign'], true],
    ['auto design while importing is swallowed', { key: 'd', ctrlKey: true }, { importing: () => true }, [], true],
    ['redesign', { key: 'D', ctrlKey: true, shiftKey: true }, {}, ['redesign'], true],
    ['undo', { key: 'z', metaKey: true }, {}, ['menu("app_undo")'], true],
    ['redo', { key: 'Z', ctrlKey: true, shiftKey: true }, {}, ['menu("app_redo")'], true],
    ['save', { key: 's', ctrlKey: true }, {}, ['menu("file_save")'], true],
    ['save as', { key: 'S', ctrlKey: true, shiftKey: true }, {}, ['menu("file_save_as")'], true],
    ['library', { key: 't', ctrlKey: true }, {}, ['library'], true],
    ['editor panel', { key: 'b', ctrlKey: true }, {}, ['props'], true],
    ['add spread', { key: 'P', ctrlKey: true, shiftKey: true }, {}, ['addSpread'], true],
    // not handled: the press goes on to the fixed ⌘P, which only stops printing
    ['add spread without a size', { key: 'P', ctrlKey: true, shiftKey: true }, { hasSize: () => false }, [], true],
    ['next layout is left to the canvas', { key: 'l' }, {}, [], false],
    ['hand tool is left to the canvas', { key: 'h' }, {}, [], false],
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
    const { host, calls } = makeHost(over as Partial<ShortcutHost>);
    expect(press(host, key)).toBe(prevented);
    expect(calls).toEqual(want);
  });

  it('lets undo through to a focused text field', () => {
    const { host, calls } = makeHost();
    (el('<textarea></textarea>') as HTMLElement).focus();
    expect(press(host, { key: 'z', ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('still saves from a text field (the press has ⌘)', () => {
    const { host, calls } = makeHost();
    (el('<input>') as HTMLElement).focus();
    expect(press(host, { key: 's', ctrlKey: true })).toBe(true);
    expect(calls).toEqual(['menu("file_save")']);
  });

  it('skips bare keys while a modal is open or a control uses the key', () => {
    const { host, calls } = makeHost();
    const overlay = el('<div class="modal-overlay"></div>');
    expect(press(host, { key: 'q' })).toBe(false);
    overlay.remove();
    (el('<button>b</button>') as HTMLElement).focus();
    const spaceMap = { ...defaultKeymap(), slideShow: 'space' };
    const h2 = makeHost({}, spaceMap);
    expect(press(h2.host, { key: ' ' })).toBe(false);
    expect(press(host, { key: 'q' })).toBe(true);
    expect([...calls, ...h2.calls]).toEqual(['slideShow']);
  });

  it('runs a user binding and leaves the colliding default unbound', () => {
    const map = { ...defaultKeymap(), save: 'ctrl+d', autoDesign: '' };
    const { host, calls } = makeHost({}, map);
    press(host, { key: 'd', ctrlKey: true });
    expect(calls).toEqual(['menu("file_save")']);
  });

  it('merges the selected layers and shows what the merge says', async () => {
    const alerts: string[] = [];
    const { host } = makeHost({
      selection: () => ({ several: ['e1', 'a1'] }),
      mergeLayers: async (mode, keys) => `${mode}:${keys.join(',')}`,
      alert: (t) => void alerts.push(t),
    });
    expect(press(host, { key: 'e', ctrlKey: true })).toBe(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(alerts).toEqual(['selected:e1,a1']);
  });

  it.each([
    ['visible', { key: 'E', ctrlKey: true, shiftKey: true }, { several: [] }, 'visible:'],
    ['down', { key: 'e', ctrlKey: true }, { several: [], element: 'e1' }, 'down:e1'],
  ] as const)('merge mode %s', async (_n, key, sel, want) => {
    const seen: string[] = [];
    const { host } = makeHost({
      selection: () => sel as LayerSelection,
      mergeLayers: async (mode, keys) => void seen.push(`${mode}:${keys.join(',')}`),
    });
    press(host, key);
    expect(seen).toEqual([want]);
  });

  it('shows a merge failure', async () => {
    const alerts: string[] = [];
    const { host } = makeHost({
      mergeLayers: () => Promise.reject(new Error('nothing to merge')),
      alert: (t) => void alerts.push(t),
    });
    press(host, { key: 'e', ctrlKey: true });
    await new Promise((r) => setTimeout(r, 0));
    expect(alerts).toEqual(['nothing to merge']);
  });

  it('does not merge while a modal is open', () => {
    const { host, calls } = makeHost();
    el('<div class="modal-overlay"></div>');
    expect(press(host, { key: 'e', ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('flips the panel sides and tells the page', () => {
    const { host, store, events } = makeHost();
    const heard = vi.fn();
    events.addEventListener(UI_EVENT, heard);
    press(host, { key: 'T', ctrlKey: true, shiftKey: true });
    expect(store.get(STORAGE_KEYS.swapSides)).toBe('1');
    press(host, { key: 'T', ctrlKey: true, shiftKey: true });
    expect(store.get(STORAGE_KEYS.swapSides)).toBe('0');
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe('escape and fixed shortcuts', () => {
  it('closes the layout dock on Escape outside a text field', () => {
    const { host, calls } = makeHost({ layoutDockOpen: () => true });
    press(host, { key: 'Escape' });
    expect(calls).toEqual(['closeLayoutDock']);
    (el('<input>') as HTMLElement).focus();
    press(host, { key: 'Escape' });
    expect(calls).toEqual(['closeLayoutDock']);
  });

  const sel: LayerSelection = { several: [], frame: 's1', text: 't1', element: 'e1', typo: 'y1', current: 'y1' };
  it.each([
    ['⌘Y', { key: 'y', metaKey: true }, ['menu("app_redo")']],
    ['⌘⌥C', { key: 'ç', code: 'KeyC', metaKey: true, altKey: true }, ['copyStyle("s1")']],
    ['⌘⌥V', { key: '√', code: 'KeyV', metaKey: true, altKey: true }, ['pasteStyle(["s1","t1","e1"])']],
    ['⌘C', { key: 'c', ctrlKey: true }, ['copy']],
    ['⌘V', { key: 'v', ctrlKey: true }, ['paste']],
    ['⌘A', { key: 'a', ctrlKey: true }, ['selectAll']],
    ['⌘⇧G', { key: 'G', ctrlKey: true, shiftKey: true }, ['ungroup(["y1"])']],
    ['⌘G', { key: 'g', ctrlKey: true }, ['group(["s1","t1","y1","e1"])']],
    ['⌘H', { key: 'h', ctrlKey: true }, ['bleed']],
    ['⌘R', { key: 'r', ctrlKey: true }, ['rulers']],
    ['⌘P', { key: 'p', ctrlKey: true }, []],
    ['⌘N', { key: 'n', ctrlKey: true }, ['menu("file_new")']],
    ['⌘O', { key: 'o', ctrlKey: true }, ['menu("file_open")']],
    ['⌘0', { key: '0', ctrlKey: true }, ['zoom(1)']],
    ['⌘0 keypad', { key: 'Insert', code: 'Numpad0', ctrlKey: true }, ['zoom(1)']],
  ] as const)('%s', (_n, key, want) => {
    const { host, calls } = makeHost({ selection: () => sel });
    expect(press(host, key)).toBe(true);
    expect(calls).toEqual(want);
  });

  it('leaves ⌘⌥G to the map when clipping does not apply', () => {
    const { host, calls } = makeHost();
    (el('<input>') as HTMLElement).focus();
    expect(press(host, { key: '©', code: 'KeyG', ctrlKey: true, altKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each([['c'], ['v'], ['a'], ['y']])('leaves ⌘%s to a focused text field', (k) => {
    const { host, calls } = makeHost();
    (el('<input>') as HTMLElement).focus();
    expect(press(host, { key: k, ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it('ignores fixed shortcuts while a modal is open', () => {
    const { host, calls } = makeHost();
    el('<div class="modal-overlay"></div>');
    expect(press(host, { key: 'n', ctrlKey: true })).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each([
    ['=', 'Equal', 1, 1.25],
    ['+', 'Equal', 3.5, 4],
    ['+', 'NumpadAdd', 2, 2.5],
    ['-', 'Minus', 1, 1],
    ['-', 'NumpadSubtract', 2.5, 2],
  ])('⌘%s (%s) from %d gives %d', (key, code, from, want) => {
    const { host, setZoom, calls } = makeHost();
    setZoom(from);
    press(host, { key, code, ctrlKey: true });
    expect(calls).toEqual([`zoom(${want})`]);
  });

  it('⌘1 asks for the actual size', () => {
    const { host, events } = makeHost();
    const heard = vi.fn();
    events.addEventListener(ZOOM100_EVENT, heard);
    expect(press(host, { key: '1', code: 'Digit1', metaKey: true })).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});
