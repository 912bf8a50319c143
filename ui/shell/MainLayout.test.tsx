// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import { useHealth } from '../stores/album/health';
import { useProject } from '../stores/album/projectStore';
import { resetTabsForTests } from '../stores/album/tabs';
import { useKhoNotice } from '../stores/store';
import { AppRoot } from './AppRoot';
import { setInvokeForTests } from '../platform/bridge';
import { installRootParts, resetRootPartsForTests } from '../stores/window/rootParts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The canvas draws with Konva, which needs a real window; its place is what counts here.
vi.mock('../editor/canvas', () => ({ SpreadCanvas: () => <div className="part-canvas" /> }));

let root: Root;
let host: HTMLElement;
let calls: { cmd: string; args: Record<string, unknown> }[];
let mtimeFails: Set<string>;

const Part = (name: string) => {
  const C = () => <div className={`part-${name}`} />;
  return C;
};

async function mount() {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<AppRoot />));
}

beforeEach(() => {
  calls = [];
  mtimeFails = new Set();
  localStorage.clear();
  resetRootPartsForTests();
  resetTabsForTests();
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args });
    if (cmd === 'file_mtime_ms') {
      if (mtimeFails.has(args.path as string)) throw 'No such file or directory';
      return 1;
    }
    return null;
  });
  useAlbum.getState().resetAlbum();
  useAlbum.setState({ importProgress: null, packSync: null, exportProgress: null, exportResult: null });
  useHealth.getState().clear();
  useProject.getState().closeProject();
  useKhoNotice.setState({ text: null });
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  setInvokeForTests(null);
  resetRootPartsForTests();
});

const $ = (sel: string) => host.querySelector<HTMLElement>(sel);
const $$ = (sel: string) => Array.from(host.querySelectorAll<HTMLElement>(sel));
const openAlbum = () =>
  act(async () => {
    useAlbum.getState().createAlbum('30x30', 2);
    useProject.getState().openProject('/a/Trip.album', 'Trip');
  });

describe('the main window', () => {
  it('shows only the controls whose panels and dialogs are there', async () => {
    await mount();
    expect($$('.topbar button').map((b) => b.textContent)).toEqual(['Đặt lại', '', '']);
    expect($('.topbar button')!.hasAttribute('disabled')).toBe(true);
    expect([$('.left-host'), $('.left-open'), $('.props-host'), $('.props-open'), $('.canvas-tools')]).toEqual([null, null, null, null, null]);
    await openAlbum();
    expect($('.topbar button')!.hasAttribute('disabled')).toBe(false);
    expect($$('.topbar button').map((b) => b.textContent)).toEqual(['Đặt lại', '', '', '−', '100%', '+']);
    expect($('.tb-status')!.textContent).toBe('3 tờ (6 trang) · đã dùng 0/0 ảnh');
    expect(['.canvas-tools', '.part-canvas'].map((s) => !!$(s))).toEqual([true, true]);
  });

  it('places the installed panels and strip', async () => {
    installRootParts({
      LibraryPanel: Part('library'),
      PhotoTray: Part('tray'),
      LayersPanel: Part('layers'),
      Filmstrip: Part('strip'),
      ExportDialog: Part('export'),
    });
    localStorage.setItem('pagemora2.ui.leftW', '50');
    localStorage.setItem('pagemora2.aiTabV1', '1');
    await mount();
    expect($('.empty-canvas')).not.toBeNull();
    await openAlbum();
    expect(['.part-library', '.part-strip'].map((s) => !!$(s))).toEqual([true, true]);
    expect($('.left-host')!.style.width).toBe('50px');
    expect($$('.props-tab').map((t) => t.textContent)).toEqual(['ẢNH', 'LỚP']);
    expect($$('.props-page.on .part-layers')).toHaveLength(1);
    await act(async () => $$('.props-tab')[0]!.click());
    expect($$('.props-page.on .part-tray')).toHaveLength(1);
    // The library collapses to a button and keeps its panel in the page.
    await act(async () => $('.left-host .col-collapse')!.click());
    expect([$('.left-host.off .part-library') !== null, $('.left-open')?.textContent]).toEqual([true, 'Thư viện ›']);
    expect(localStorage.getItem('pagemora2.ui.leftOpen')).toBe('0');
    await act(async () => $$('.topbar button').find((b) => b.textContent === 'Xuất album')!.click());
    expect($('.part-export')).not.toBeNull();
  });

  it('shows the health banner of an open album until it is hidden', async () => {
    await mount();
    await openAlbum();
    await act(async () => useHealth.getState().setMissingPhotos(['/p/a.jpg', '/p/b.jpg', '/p/c.jpg', '/p/d.jpg']));
    expect($('.health-banner .hb-text')!.textContent).toBe(
      '4 ảnh bị thiếu (đã di chuyển, đổi tên hoặc xoá) — các khung để trống.a.jpg, b.jpg, c.jpg…',
    );
    expect($('.hb-list')!.getAttribute('title') ?? $('.hb-list')!.getAttribute('data-tip')).toBe('a.jpg\nb.jpg\nc.jpg\nd.jpg');
    await act(async () => useHealth.getState().setUnloadedPhotos(['/p/e.jpg']));
    expect($$('.hb-row')).toHaveLength(2);
    await act(async () => $('.hb-x')!.click());
    expect($('.health-banner')).toBeNull();
  });

  it('stacks the toasts 72 px apart with the notice above them', async () => {
    await mount();
    await act(async () => {
      useAlbum.getState().setImportProgress({ phase: 'read', done: 1, total: 4 });
      useAlbum.getState().setPackSync({ label: 'Kho', done: 2, total: 5 });
      useAlbum.getState().setExportProgress({ done: 1, total: 3 });
      useKhoNotice.setState({ text: 'Xong' });
    });
    const bottoms = $$('.import-toast, .import-toast-click').map((t) => [t.textContent, t.style.bottom]);
    expect(bottoms).toEqual([
      ['Đang nạp ảnh… 1/4Huỷ', ''],
      ['Xong', '228px'],
      ['Kho… 2/5', '84px'],
      ['Đang xuất album… 1/3', '156px'],
    ]);
    await act(async () => useAlbum.getState().setExportProgress(null));
    await act(async () => useAlbum.getState().setExportResult({ folder: null }));
    expect($$('.import-toast-click').map((t) => t.textContent)).toContain('Xuất lỗi · bấm để ẩn');
  });

  it('lists the recent albums on the start screen and cleans up the missing ones', async () => {
    localStorage.setItem(
      'pagemora2.recents',
      JSON.stringify([
        { path: '/a/Trip.album', name: 'Trip', size: '30x30', openedAt: 2 },
        { path: '/gone/Old.album', name: 'Old', size: null, openedAt: 1 },
      ]),
    );
    mtimeFails.add('/gone/Old.album');
    await mount();
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect($$('.empty-recent').map((b) => [b.className, b.textContent])).toEqual([
      ['empty-recent', 'Trip30x30/a/Trip.album'],
      ['empty-recent missing', '⚠OldKhông tìm thấy/gone/Old.album'],
    ]);
    await act(async () => $('.empty-recents-clean')!.click());
    expect($$('.empty-recent')).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem('pagemora2.recents')!)).toHaveLength(1);
  });
});
