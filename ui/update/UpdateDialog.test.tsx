// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, deliverChannel, setInvokeForTests } from '../platform/bridge';
import type { LatestInfo } from '../commands/commands';
import { useKhoNews } from '../stores/store/offer';
import { UpdateOffer } from './UpdateDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MIB = 1_048_576;
const info: LatestInfo = { version: '0.170.2', name: 'velmar_0.170.2_amd64.deb', size: 40 * MIB, sha256: 'a'.repeat(64), notes: '• Nhanh hơn\nSửa lỗi.' };

let root: Root;
let host: HTMLElement;
let calls: string[];
let download: { args: Record<string, unknown>; resolve(v: unknown): void; reject(e: unknown): void } | null;
let install: () => unknown;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_000_000);
  localStorage.clear();
  calls = [];
  download = null;
  install = () => null;
  setInvokeForTests((cmd, args) => {
    calls.push(cmd);
    if (cmd === 'update_download')
      return new Promise((resolve, reject) => {
        download = { args, resolve, reject };
      });
    if (cmd === 'update_install') return Promise.resolve().then(install);
    return Promise.resolve(null);
  });
  useKhoNews.setState({ update: info, news: null });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<UpdateOffer />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  setInvokeForTests(null);
  vi.useRealTimers();
});

const text = (sel: string) => host.querySelector(sel)?.textContent ?? null;
const stage = () => host.querySelector('.upd')?.getAttribute('data-stage') ?? null;
const press = (label: string) =>
  act(async () => {
    const b = Array.from(host.querySelectorAll<HTMLButtonElement>('.upd button')).find((x) => x.textContent === label);
    if (!b) throw new Error(`no button ${label}`);
    b.click();
  });
const send = (done: number, total = info.size) =>
  act(async () => deliverChannel((download!.args.onEvent as Channel).id, [{ done, total }]));

describe('the update dialog', () => {
  it('shows the offer with its label, notes and size', () => {
    expect(host.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Có bản mới');
    expect(text('.upd-kicker')).toBe('BẢN MỚI  ·  V1.2');
    expect(text('.upd-title')).toBe('CÓ BẢN MỚI “1.2”');
    expect(text('.upd-lead')).toBe('Sửa lỗi.');
    expect(text('.upd-bullets')).toBe('Nhanh hơn');
    expect(text('.upd-size')).toBe('Dung lượng ≈ 40 MB  ·  cài đè khoảng 1 phút');
    expect(stage()).toBe('offer');
  });

  it('downloads with progress and time left, cancels back to the offer, and downloads again', async () => {
    await press('CẬP NHẬT NGAY');
    expect(stage()).toBe('downloading');
    expect(download!.args.info).toEqual(info);
    expect(text('.upd-pct')).toBe('0%');
    // No time left before the first byte and the first second.
    await send(10 * MIB);
    expect(text('.upd-bytes')).toBe('10 / 40 MB');
    vi.setSystemTime(1_000_000 + 2000);
    await send(20 * MIB);
    expect(text('.upd-pct')).toBe('50%');
    expect(text('.upd-bytes')).toBe('20 / 40 MB  ·  còn khoảng 2 giây');
    expect(host.querySelector<HTMLElement>('.upd-fill')!.style.width).toBe('50%');

    await press('HUỶ TẢI');
    expect(calls.filter((c) => c === 'update_cancel')).toHaveLength(1);
    await act(async () => download!.reject('Error: CANCELLED'));
    expect(stage()).toBe('offer');
    expect(host.querySelector('.upd-error')).toBeNull();

    await press('CẬP NHẬT NGAY');
    expect(text('.upd-pct')).toBe('0%');
    await act(async () => download!.resolve('/data/updates/velmar_0.170.2_amd64.deb'));
    expect(stage()).toBe('ready');
    expect(text('.upd-ready')).toBe('Đã tải xong bản 1.2.');
    await press('KHỞI ĐỘNG LẠI');
    expect(calls.slice(-2)).toEqual(['update_install', 'plugin:window|close']);
  });

  it('shows the core\'s error with a retry and the download page', async () => {
    await press('CẬP NHẬT NGAY');
    await act(async () => download!.reject('File tải về không khớp (cỡ / mã kiểm tra) — đã huỷ, thử lại sau.'));
    expect(stage()).toBe('error');
    expect(text('.upd-error')).toBe('File tải về không khớp (cỡ / mã kiểm tra) — đã huỷ, thử lại sau.');
    await press('TẢI TỪ TRANG WEB');
    expect(calls).toContain('plugin:opener|open_url');
    // Once the page has opened the offer goes away (not dismissed).
    expect(useKhoNews.getState().update).toBeNull();
    expect(localStorage.getItem('pagemora2.updateDismissed')).toBeNull();
  });

  it('a failed install is an error with its own text', async () => {
    install = () => Promise.reject('Không tìm thấy bản cài đã tải.');
    await press('CẬP NHẬT NGAY');
    await act(async () => download!.resolve('/x.deb'));
    await press('KHỞI ĐỘNG LẠI');
    expect([stage(), text('.upd-error')]).toEqual(['error', 'Không tìm thấy bản cài đã tải.']);
  });

  it('Later puts the version off, and going away stops a download', async () => {
    await press('ĐỂ SAU');
    expect(localStorage.getItem('pagemora2.updateDismissed')).toBe('0.170.2');
    expect(host.querySelector('.upd')).toBeNull();
    expect(calls).toContain('update_cancel');
  });
});
