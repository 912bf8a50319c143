// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import { useProject } from '../stores/album/projectStore';
import { AppRoot } from './AppRoot';
import { setInvokeForTests } from '../platform/bridge';
import { getDisplayImage, getDisplayImageSync } from '../stores/import/importClient';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let calls: string[];

beforeEach(async () => {
  calls = [];
  setInvokeForTests(async (cmd) => {
    calls.push(cmd);
    if (cmd === 'total_memory_mb') return 16384;
    if (cmd === 'get_display_image') return 'data:image/jpeg;base64,AA==';
    if (cmd === 'reload_image') return { ...photo, width: 99 };
    return null;
  });
  localStorage.clear();
  useAlbum.getState().resetAlbum();
  useProject.getState().closeProject();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<AppRoot />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

const photo = {
  id: 'img_0000000000000001',
  path: '/shoot/p1.jpg',
  name: 'p1.jpg',
  width: 30,
  height: 20,
  ratio: 1.5,
  capturedAt: '',
  thumb: '',
  isBw: false,
  stamp: '1-1',
};

const text = (sel: string) => host.querySelector<HTMLElement>(sel)?.textContent ?? null;

describe('AppRoot', () => {
  it('shows the start screen in Vietnamese with the logo', () => {
    expect(text('.empty-canvas')).toContain('Vui lòng tạo album để bắt đầu thiết kế.');
    const buttons = Array.from(host.querySelectorAll('.empty-actions button'), (b) => b.textContent);
    // Starting from an album template joins once the templates offer it.
    expect(buttons).toEqual(['＋ Tạo album mới', 'Mở album']);
    expect(host.querySelector('.empty-canvas img')?.getAttribute('src')).toBe('/logo.png');
  });

  it('asks the installed memory and writes the strip state once at start', () => {
    expect(calls).toContain('total_memory_mb');
    expect(localStorage.getItem('pagemora2.ui.strip')).toBe('1');
  });

  it('leaves the start screen once the album has a size', async () => {
    await act(async () => useAlbum.setState({ size: '30x30' }));
    expect(host.querySelector('.empty-canvas')).toBeNull();
  });

  it('shows the import progress and cancels it', async () => {
    await act(async () => useAlbum.getState().setImportProgress({ phase: 'read', done: 3, total: 12 }));
    expect(text('.import-toast')).toContain('Đang nạp ảnh… 3/12');
    expect(host.querySelector<HTMLElement>('.import-toast .fill')!.style.width).toBe('25%');
    await act(async () => useAlbum.getState().setImportProgress({ phase: 'stage', done: 0, total: 2 }));
    expect(text('.import-toast')).toContain('Đang chuẩn bị ảnh… 0/2');
    await act(async () => host.querySelector<HTMLButtonElement>('.import-toast button')!.click());
    expect(host.querySelector('.import-toast')).toBeNull();
    expect(useAlbum.getState().importProgress).toBeNull();
    expect(calls).toContain('cancel_import');
  });

  it('shows the drop overlay while files are dragged over the window', async () => {
    const drag = (type: string) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(e, 'dataTransfer', { value: { types: ['Files'], files: [] } });
      Object.defineProperty(e, 'relatedTarget', { value: null });
      return e;
    };
    await act(async () => void window.dispatchEvent(drag('dragover')));
    expect(text('.drop-overlay')).toBe('＋ Thả ảnh vào đây để thêm');
    await act(async () => void window.dispatchEvent(drag('dragleave')));
    expect(host.querySelector('.drop-overlay')).toBeNull();
  });

  it('refreshes a photo through the import client, forgetting its display image', async () => {
    await getDisplayImage(photo.path);
    expect(getDisplayImageSync(photo.path)).toBeDefined();
    await act(async () => useAlbum.getState().addImages([photo]));
    await act(async () => useAlbum.getState().refreshImage(photo.path));
    expect(calls).toContain('reload_image');
    expect(getDisplayImageSync(photo.path)).toBeUndefined();
    expect(useAlbum.getState().images[0]!.width).toBe(99);
  });

  it('opens the editor panel on the AI tab the first time', () => {
    expect(host.querySelector('.app')?.getAttribute('data-editor-tab')).toBe('ai');
    expect(localStorage.getItem('pagemora2.aiTabV1')).toBe('1');
  });
});
