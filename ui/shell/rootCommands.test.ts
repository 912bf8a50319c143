import { describe, expect, it, vi } from 'vitest';
import { createMenuCommandHandler, goHome, onZoomCommand, type GoHomeDeps, type MenuCommandDeps } from './rootCommands';

function menu(over: Partial<MenuCommandDeps> = {}) {
  let t = 0;
  const calls: string[] = [];
  const alerts: string[] = [];
  const deps: MenuCommandDeps = {
    now: () => t,
    inTextField: () => false,
    fieldHistory: (k) => void calls.push(`field:${k}`),
    undo: () => void calls.push('undo'),
    redo: () => void calls.push('redo'),
    goHome: () => void calls.push('home'),
    updateEditedPhotos: () => void calls.push('update'),
    packageProject: async () => void calls.push('package'),
    saveNow: () => void calls.push('save'),
    saveAsCopy: async () => void calls.push('saveAs'),
    newAlbum: () => void calls.push('new'),
    openProjectInTab: async (p) => void calls.push(`open:${p ?? ''}`),
    alert: (text) => void alerts.push(text),
    ...over,
  };
  const handle = createMenuCommandHandler(deps);
  return { handle, calls, alerts, at: (ms: number) => (t = ms) };
}

describe('onMenuCommand', () => {
  it('saves once for two file_save 200 ms apart and undoes twice 100 ms apart', () => {
    const { handle, calls, at } = menu();
    at(1000);
    handle('file_save');
    at(1200);
    handle('file_save');
    at(1300);
    handle('app_undo');
    at(1400);
    handle('app_undo');
    expect(calls).toEqual(['save', 'undo', 'undo']);
  });

  it('does not move the time of an id on ignored repeats', () => {
    const { handle, calls, at } = menu();
    at(0);
    handle('file_save');
    at(300);
    handle('file_save'); // ignored
    at(360);
    handle('file_save'); // 360 ms after the accepted one
    expect(calls).toEqual(['save', 'save']);
  });

  it('keeps a separate time per id', () => {
    const { handle, calls, at } = menu();
    at(0);
    handle('file_save');
    at(10);
    handle('file_new');
    expect(calls).toEqual(['save', 'new']);
  });

  it.each([
    ['app_redo', ['redo']],
    ['app_home', ['home']],
    ['file_update_photos', ['update']],
    ['file_package', ['package']],
    ['file_save_as', ['saveAs']],
    ['file_open', ['open:']],
    ['recent:/albums/Lan & Minh.album', ['open:/albums/Lan & Minh.album']],
    ['something_else', []],
  ])('%s', async (id, want) => {
    const { handle, calls } = menu();
    handle(id);
    await Promise.resolve();
    expect(calls).toEqual(want);
  });

  it('uses the field’s own undo and redo inside a text field', () => {
    const { handle, calls, at } = menu({ inTextField: () => true });
    handle('app_undo');
    at(100);
    handle('app_redo');
    expect(calls).toEqual(['field:undo', 'field:redo']);
  });

  it.each([
    ['file_save_as', { saveAsCopy: () => Promise.reject('disk full') }, 'Lỗi khi lưu bản sao: disk full'],
    ['file_open', { openProjectInTab: () => Promise.reject(new Error('bad file')) }, 'Không mở được dự án: bad file'],
    ['recent:/x.album', { openProjectInTab: () => Promise.reject('gone') }, 'Không mở được dự án: gone'],
    ['file_package', { packageProject: () => Promise.reject('no photos') }, 'no photos'],
  ] as const)('%s failure alerts', async (id, over, want) => {
    const { handle, alerts } = menu(over as Partial<MenuCommandDeps>);
    handle(id);
    await new Promise((r) => setTimeout(r, 0));
    expect(alerts).toEqual([want]);
  });
});

describe('onZoomCommand', () => {
  it.each([
    ['zoom_out', 1, 1],
    ['zoom_in', 3.5, 4],
    ['zoom_in', 1, 1.25],
    ['zoom_out', 2.5, 2],
    ['zoom_fit', 3, 1],
  ])('%s from %d gives %d', (id, from, want) => {
    const setZoom = vi.fn();
    onZoomCommand(id, { zoom: () => from, setZoom, events: null });
    expect(setZoom).toHaveBeenCalledWith(want);
  });

  it('zoom_100 keeps the zoom and asks the canvas for actual size', () => {
    const setZoom = vi.fn();
    const events = new EventTarget();
    const heard = vi.fn();
    events.addEventListener('pagemora:zoom100', heard);
    onZoomCommand('zoom_100', { zoom: () => 2, setZoom, events });
    expect(setZoom).not.toHaveBeenCalled();
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('goHome', () => {
  function deps(over: Partial<GoHomeDeps>) {
    const calls: string[] = [];
    const d: GoHomeDeps = {
      activeTab: () => null,
      closeTab: (id) => void calls.push(`closeTab:${id}`),
      saveNow: async () => true,
      confirm: async (t) => (calls.push(`confirm:${t}`), false),
      closeProject: () => void calls.push('closeProject'),
      resetAlbum: () => void calls.push('reset'),
      ...over,
    };
    return { d, calls };
  }
  it.each([
    ['closes the active tab', { activeTab: () => 't1' }, ['closeTab:t1']],
    ['saves and closes', {}, ['closeProject', 'reset']],
    [
      'keeps the album when the save failed and the user declines',
      { saveNow: async (): Promise<boolean> => false },
      ["confirm:Không lưu được album này. Vẫn đóng và bỏ phần chưa lưu?"],
    ],
    [
      'closes anyway when the user agrees',
      { saveNow: (): Promise<boolean> => Promise.reject('io'), confirm: async () => true },
      ['closeProject', 'reset'],
    ],
  ] as const)('%s', async (_n, over, want) => {
    const { d, calls } = deps(over as Partial<GoHomeDeps>);
    await goHome(d);
    expect(calls).toEqual(want);
  });
});
