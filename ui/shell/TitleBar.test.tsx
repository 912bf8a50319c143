// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from '../platform/webStorage';
import { setInvokeForTests } from '../platform/bridge';
import { keyHint } from '../stores/window/keymap';
import { TitleBar } from './TitleBar';
import { placeTip, tipTarget } from './TooltipLayer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let sent: string[];
let title: string;
let calls: string[];

async function mount() {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<TitleBar onFile={(id) => sent.push(id)} onZoom={() => {}} onClose={() => sent.push('close')} />));
}

beforeEach(() => {
  sent = [];
  calls = [];
  title = 'Velmar Design Album';
  localStorage.clear();
  setInvokeForTests(async (cmd) => {
    calls.push(cmd);
    if (cmd === 'plugin:window|title') return title;
    if (cmd === 'plugin:window|is_maximized') return false;
    return null;
  });
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

const $ = (sel: string) => host.querySelector<HTMLElement>(sel);
const $$ = (sel: string) => Array.from(host.querySelectorAll<HTMLElement>(sel));
const click = (el: Element | null) => act(async () => void el!.dispatchEvent(new MouseEvent('click', { bubbles: true })));
const hover = (el: Element | null) => act(async () => void el!.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
const openFile = () => click($$('.cmenu-btn')[1]!);

function storeRecents(n: number, over: Record<number, { name?: string; path?: string }> = {}) {
  const list = Array.from({ length: n }, (_, i) => ({ path: `/a/${i}.album`, name: `A${i}`, size: null, openedAt: n - i, ...over[i] }));
  localStorage.setItem(STORAGE_KEYS.recents, JSON.stringify(list));
}

describe('the title bar', () => {
  it.each([
    ['[T3] Export', '[T3] Export'],
    ['Velmar Design Album', null],
  ])('shows the window title %j in the bar: %j', async (t, shown) => {
    title = t;
    await mount();
    expect($('.tb-test')?.textContent ?? null).toBe(shown);
  });

  it('sends Home and the File entries as menu commands, closing the menu', async () => {
    await mount();
    await click($$('.cmenu-btn')[0]!);
    await openFile();
    expect($$('.cmenu-drop > .cmenu-item .cmenu-label').map((e) => e.textContent)).toEqual([
      'Dự án mới…',
      'Mở dự án…',
      'Lưu',
      'Lưu thành bản sao…',
      'Cập nhật ảnh đã sửa',
      'Đóng gói dự án (gom ảnh)…',
    ]);
    for (let i = 0; i < 6; i++) {
      if (!$('.cmenu-drop')) await openFile();
      await click($$('.cmenu-drop > .cmenu-item')[i]!);
      expect($('.cmenu-drop')).toBeNull();
    }
    expect(sent).toEqual(['app_home', 'file_new', 'file_open', 'file_save', 'file_save_as', 'file_update_photos', 'file_package']);
  });

  it('lists the first 12 recent albums, named by their path when the name holds a slash', async () => {
    storeRecents(14, { 2: { name: 'a/b', path: '/home/u/Đà Lạt.album' } });
    await mount();
    await openFile();
    await hover($('.cmenu-item-wrap'));
    const rows = $$('.cmenu-recent');
    expect(rows).toHaveLength(12);
    expect(rows[2]!.textContent).toBe('Đà Lạt.album✕');
    expect(rows[2]!.getAttribute('title')).toBe('/home/u/Đà Lạt.album');
    await click(rows[1]!);
    expect(sent).toEqual(['recent:/a/1.album']);
    expect($('.cmenu-drop')).toBeNull();
  });

  it('removes a recent album with its ✕ and keeps the menu and the flyout open', async () => {
    storeRecents(2);
    await mount();
    await openFile();
    await hover($('.cmenu-item-wrap'));
    await click($('.cmenu-recent .cmenu-x'));
    expect($$('.cmenu-recent').map((r) => r.getAttribute('title'))).toEqual(['/a/1.album']);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.recents)!)).toHaveLength(1);
    expect(sent).toEqual([]);
    await click($('.cmenu-recent .cmenu-x'));
    expect($('.cmenu-empty')?.textContent).toBe('(Trống)');
    // Another entry closes the flyout; a press outside closes the menu.
    await hover($$('.cmenu-drop > .cmenu-item')[0]!);
    expect($('.cmenu-fly')).toBeNull();
    await act(async () => void document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect($('.cmenu-drop')).toBeNull();
  });

  it('drags the window from its free area and maximises on a double click there, not from a button', async () => {
    await mount();
    const press = (el: Element, detail: number) =>
      act(async () => void el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail })));
    await press($('.tb-drag')!, 1);
    await press($('.tb-drag')!, 2);
    await press($('.tb-logo')!, 2);
    await press($$('.tb-ctl')[0]!, 1);
    expect(calls.filter((c) => c === 'plugin:window|start_dragging' || c === 'plugin:window|toggle_maximize')).toEqual([
      'plugin:window|start_dragging',
      'plugin:window|toggle_maximize',
    ]);
    await click($('.tb-close'));
    expect(sent).toEqual(['close']);
  });
});

describe('tooltips', () => {
  const win = { width: 1000, height: 800 };
  it.each([
    ['below, centred', { left: 100, top: 100, width: 40, bottom: 130 }, { left: 70, top: 137, up: false }],
    ['kept 12 px inside the window', { left: 980, top: 100, width: 20, bottom: 130 }, { left: 888, top: 137, up: false }],
    ['above a button at the bottom', { left: 100, top: 770, width: 40, bottom: 790 }, { left: 70, top: 743, up: true }],
  ])('go %s', (_name, box, want) => expect(placeTip(box, 100, 20, win)).toEqual(want));

  it('take over the title of the nearest element that has one', () => {
    document.body.innerHTML = '<button title="Save" id="b"><span id="s">x</span></button><div id="d">y</div>';
    const el = tipTarget(document.getElementById('s'));
    expect(el?.id).toBe('b');
    expect([el!.getAttribute('data-tip'), el!.getAttribute('aria-label'), el!.hasAttribute('title')]).toEqual(['Save', 'Save', false]);
    expect(tipTarget(document.getElementById('d'))).toBeNull();
  });
});

it.each([
  ['Z', false, 'Ctrl+Z'],
  ['⇧Z', false, 'Ctrl+Shift+Z'],
  ['⇧Z', true, '⌘⇧Z'],
  ['T', true, '⌘T'],
])('keyHint %s (mac %s) is %s', (key, mac, want) => expect(keyHint(key, mac)).toBe(want));
