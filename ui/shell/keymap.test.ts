import { describe, expect, it, vi } from 'vitest';
import {
  KEY_ACTIONS,
  KEYMAP_EVENT,
  actionFor,
  comboLabel,
  comboOf,
  defaultKeymap,
  isMacPlatform,
  loadKeymap,
  rebind,
  saveKeymap,
} from '../stores/window/keymap';
import { STORAGE_KEYS } from '../platform/webStorage';
// The map covers the actions the window registers.
import './actions';

const stored = (v: string | null) => ({ getItem: (k: string) => (k === STORAGE_KEYS.keymap ? v : null) });

describe('defaults', () => {
  it('binds every action to a distinct combination', () => {
    const map = defaultKeymap();
    expect(Object.keys(map)).toEqual(KEY_ACTIONS.map((a) => a.id));
    const combos = Object.values(map);
    expect(new Set(combos).size).toBe(combos.length);
    expect(map.clipMask).toBe('ctrl+alt+g');
  });
});

describe('comboOf', () => {
  it.each([
    [{ key: 'Control', ctrlKey: true }, ''],
    [{ key: 'Meta', metaKey: true }, ''],
    [{ key: 'Shift', shiftKey: true }, ''],
    [{ key: 'Alt', altKey: true }, ''],
    [{ key: 'q' }, 'q'],
    [{ key: 'Q', shiftKey: true }, 'shift+q'],
    [{ key: 'z', metaKey: true }, 'ctrl+z'],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, 'ctrl+shift+z'],
    [{ key: 'W', code: 'KeyW', ctrlKey: true, altKey: true, shiftKey: true }, 'ctrl+alt+shift+w'],
    // Option turns V into the root sign on an Apple keyboard
    [{ key: '√', code: 'KeyV', metaKey: true, altKey: true }, 'ctrl+alt+v'],
    [{ key: '©', code: 'KeyG', ctrlKey: true, altKey: true }, 'ctrl+alt+g'],
    [{ key: '¡', code: 'Digit1', altKey: true }, 'alt+1'],
    // without Alt the produced character counts, not the physical key
    [{ key: 'z', code: 'KeyY', ctrlKey: true }, 'ctrl+z'],
    [{ key: ' ' }, 'space'],
    [{ key: 'Spacebar' }, 'space'],
    [{ key: 'Escape' }, 'esc'],
    [{ key: 'ArrowUp' }, 'up'],
    [{ key: 'ArrowDown', shiftKey: true }, 'shift+down'],
    [{ key: 'ArrowLeft' }, 'left'],
    [{ key: 'ArrowRight' }, 'right'],
    [{ key: ']', ctrlKey: true }, 'ctrl+]'],
    [{ key: '+', ctrlKey: true }, 'ctrl++'],
    [{ key: 'F5' }, 'f5'],
  ])('%j → %s', (e, want) => {
    expect(comboOf(e)).toBe(want);
  });
});

describe('loadKeymap', () => {
  const def = defaultKeymap();
  it.each([
    ['nothing stored', null, {}],
    ['bad JSON', '{nope', {}],
    ['not an object', '"ctrl+e"', {}],
    ['null', 'null', {}],
    ['a list', '["q"]', {}],
    ['a stored binding', '{"slideShow":"p"}', { slideShow: 'p' }],
    ['non-text values ignored', '{"slideShow":5,"fullView":null}', {}],
    ['unknown ids ignored', '{"launchRockets":"q"}', {}],
    ['an empty text unbinds', '{"gridView":""}', { gridView: '' }],
    // maps saved when ctrl+e exported
    ['old export binding', '{"export":"ctrl+e"}', {}],
    [
      'old export binding kept with a merge entry',
      '{"export":"ctrl+e","mergeLayers":"ctrl+m"}',
      { export: 'ctrl+e', mergeLayers: 'ctrl+m' },
    ],
    ['another export binding kept', '{"export":"ctrl+x"}', { export: 'ctrl+x' }],
    // the user's choice wins over the default it collides with
    ['collision with a default', '{"save":"ctrl+d"}', { save: 'ctrl+d', autoDesign: '' }],
    ['taking a later default', '{"slideShow":"ctrl+alt+g"}', { slideShow: 'ctrl+alt+g', clipMask: '' }],
    ['both stored with one combo', '{"fullView":"x","gridView":"x"}', { fullView: 'x', gridView: 'x' }],
  ])('%s', (_name, text, changes) => {
    expect(loadKeymap(stored(text))).toEqual({ ...def, ...changes });
  });

  it('answers the defaults when storage throws', () => {
    expect(loadKeymap({ getItem: () => { throw new Error('denied'); } })).toEqual(def);
    expect(loadKeymap(null)).toEqual(def);
  });

  it('keeps ctrl+e with merging after the export migration', () => {
    const map = loadKeymap(stored('{"export":"ctrl+e"}'));
    expect(map.export).toBe('ctrl+alt+shift+w');
    expect(actionFor(map, 'ctrl+e')).toBe('mergeLayers');
  });
});

describe('actionFor', () => {
  it.each([
    ['', undefined],
    ['q', 'slideShow'],
    ['ctrl+shift+z', 'redo'],
    ['ctrl+alt+g', 'clipMask'],
    ['ctrl+k', undefined],
  ])('%s → %s', (combo, want) => {
    expect(actionFor(defaultKeymap(), combo)).toBe(want);
  });

  it('gives a doubly bound combination to the first action in table order', () => {
    const map = loadKeymap(stored('{"gridView":"x","fullView":"x"}'));
    expect(actionFor(map, 'x')).toBe('fullView');
  });

  it('never runs an unbound action for the empty combination', () => {
    const map = loadKeymap(stored('{"save":"ctrl+d"}'));
    expect(map.autoDesign).toBe('');
    expect(actionFor(map, '')).toBeUndefined();
    expect(actionFor(map, 'ctrl+d')).toBe('save');
  });
});

describe('rebind', () => {
  it.each([
    ['a free combination', 'slideShow', 'p', { map: { ...defaultKeymap(), slideShow: 'p' } }],
    ['one held by another action', 'slideShow', 'ctrl+s', { usedBy: 'save' }],
    ['its own combination again', 'save', 'ctrl+s', { map: defaultKeymap() }],
    ['unbinding', 'save', '', { map: { ...defaultKeymap(), save: '' } }],
  ] as const)('%s', (_n, id, combo, want) => {
    expect(rebind(defaultKeymap(), id, combo)).toEqual(want);
  });
});

describe('saveKeymap', () => {
  it('stores every action and announces the change', () => {
    const setItem = vi.fn();
    const target = new EventTarget();
    const heard = vi.fn();
    target.addEventListener(KEYMAP_EVENT, heard);
    const map = { ...defaultKeymap(), save: 'ctrl+alt+s' };
    saveKeymap(map, { setItem }, target);
    expect(setItem).toHaveBeenCalledWith(STORAGE_KEYS.keymap, JSON.stringify(map));
    expect(JSON.parse(setItem.mock.calls[0]![1])).toEqual(map);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(loadKeymap(stored(setItem.mock.calls[0]![1]))).toEqual(map);
  });

  it('still announces when storage refuses the write', () => {
    const target = new EventTarget();
    const heard = vi.fn();
    target.addEventListener(KEYMAP_EVENT, heard);
    expect(() =>
      saveKeymap(defaultKeymap(), { setItem: () => { throw new Error('quota'); } }, target),
    ).not.toThrow();
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('comboLabel', () => {
  it.each([
    ['', false, '—'],
    ['', true, '—'],
    ['ctrl+shift+z', false, 'Ctrl+Shift+Z'],
    ['ctrl+shift+z', true, '⌘⇧Z'],
    ['ctrl+alt+shift+w', false, 'Ctrl+Alt+Shift+W'],
    ['ctrl+alt+g', true, '⌘⌥G'],
    ['q', false, 'Q'],
    ['esc', false, 'Esc'],
    ['space', false, 'Space'],
    ['shift+up', false, 'Shift+Up'],
    ['ctrl+]', false, 'Ctrl+]'],
    ['ctrl++', false, 'Ctrl++'],
    ['f5', false, 'F5'],
  ])('%s (mac %s) → %s', (combo, mac, want) => {
    expect(comboLabel(combo, mac)).toBe(want);
  });

  it.each([
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false],
    ['MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', true],
    ['', 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true],
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0)', false],
  ])('platform %s is Apple: %s', (platform, ua, want) => {
    expect(isMacPlatform(platform, ua)).toBe(want);
  });

  it('shows Ctrl on this Linux web view', () => {
    const mac = isMacPlatform('Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)');
    expect(comboLabel(defaultKeymap().undo, mac)).toBe('Ctrl+Z');
  });
});
