// @vitest-environment jsdom
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import { Channel, deliverChannel, setInvokeForTests } from '../platform/bridge';
import { resetKhoClientForTests, setKhoEnabled } from '../stores/store/client';
import { PackDownloadRow, startPackUpdate, type PackKind } from './PackDownload';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** The settings window's part: one busy marker, progress and message for the three rows. */
function Sections() {
  const [busy, setBusy] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [message, setMessage] = useState('');
  const start = (kind: PackKind) => void startPackUpdate(kind, { setBusy, setProgress, setMessage });
  return (
    <div>
      {(['layout', 'typo', 'element'] as const).map((k) => (
        <section key={k} data-kind={k}>
          <PackDownloadRow kind={k} busy={busy} onStart={start} />
        </section>
      ))}
      {progress && progress.total > 0 && <div className="progress">{`${progress.done}/${progress.total}`}</div>}
      {message && <div className="ok-msg">{message}</div>}
    </div>
  );
}

let root: Root;
let host: HTMLElement;
let pending: { args: Record<string, unknown>; resolve(v: unknown): void; reject(e: unknown): void } | null;
let toasts: unknown[];
let stopToasts: () => void;

beforeEach(async () => {
  resetKhoClientForTests();
  localStorage.clear();
  pending = null;
  toasts = [];
  stopToasts = useAlbum.subscribe((s, p) => s.packSync !== p.packSync && toasts.push(s.packSync));
  setInvokeForTests(async (cmd, args) => {
    if (cmd === 'app_data_dir') return '/data';
    if (cmd === 'sync_pack_vendor') return new Promise((resolve, reject) => (pending = { args, resolve, reject }));
    if (cmd === 'scan_layout_library' || cmd === 'scan_typo_library' || cmd === 'scan_element_folder') return [];
    throw `unexpected ${cmd}`;
  });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<Sections />));
});

afterEach(async () => {
  stopToasts();
  await act(async () => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

const button = (kind: string) => host.querySelector<HTMLButtonElement>(`[data-kind="${kind}"] button`)!;
const text = (sel: string) => host.querySelector(sel)?.textContent ?? null;
const send = (...recs: unknown[]) => act(async () => deliverChannel((pending!.args.onEvent as Channel).id, recs));
const settle = async (fn: () => void) => {
  await act(async () => fn());
  await act(async () => {});
};

describe('the pack download rows', () => {
  it('download three bundles with progress in the window and the toast, one pack at a time', async () => {
    expect(button('layout').textContent).toBe('⟳ Tải / cập nhật từ kho Velmar');
    expect(button('layout').title).toBe('Chỉ tải phần mới/đã đổi — không kéo lại cả kho');
    await act(async () => button('layout').click());
    await act(async () => {});
    expect([button('layout').textContent, button('layout').disabled]).toEqual(['Đang tải…', true]);
    expect([button('typo').textContent, button('typo').disabled, button('element').disabled]).toEqual(['⟳ Tải / cập nhật từ kho Velmar', true, true]);
    await send({ kind: 'started', total: 3, version: 'v2' });
    expect(text('.progress')).toBe('0/3');
    for (const done of [1, 2, 3]) await send({ kind: 'file', done, total: 3, name: `b${done}` });
    expect(text('.progress')).toBe('3/3');
    await send({ kind: 'done', downloaded: 4, removed: 1, kept: 9, version: 'v2', pack_kind: 'layout' });
    await settle(() => pending!.resolve('v2'));
    expect(text('.ok-msg')).toBe('Đã cập nhật kho: 4 file mới, gỡ 1, giữ 9.');
    expect(text('.progress')).toBeNull();
    expect(button('typo').disabled).toBe(false);
    const label = 'Đang tải kho layout';
    expect(toasts).toEqual([
      { label, done: 0, total: 0 },
      { label, done: 0, total: 3 },
      { label, done: 1, total: 3 },
      { label, done: 2, total: 3 },
      { label, done: 3, total: 3 },
      null,
    ]);
    expect(localStorage.getItem('pagemora2.layoutLibrary')).toBe('/data/packs/layout');
  });

  it('a pack with nothing to fetch shows no bar and the up-to-date text', async () => {
    await act(async () => button('element').click());
    await act(async () => {});
    await send({ kind: 'started', total: 0, version: 'v1' }, { kind: 'done', downloaded: 0, removed: 0, kept: 12, version: 'v1', pack_kind: 'element' });
    expect(text('.progress')).toBeNull();
    await settle(() => pending!.resolve('v1'));
    expect(text('.ok-msg')).toBe('Kho đã mới nhất (12 file).');
    expect(localStorage.getItem('pagemora2.elementFolder')).toBe('/data/packs/element');
  });

  it.each([
    ['Error: OFFLINE', 'Lỗi khi cập nhật: OFFLINE'],
    ['RATE_LIMIT', 'Lỗi khi cập nhật: Thử quá nhiều lần. Đợi một phút rồi thử lại.'],
    ['manifest.json hỏng: thiếu files', 'Lỗi khi cập nhật: manifest.json hỏng: thiếu files'],
  ])('a failure %s reads %s', async (error, shown) => {
    await act(async () => button('typo').click());
    await act(async () => {});
    await settle(() => pending!.reject(error));
    expect(text('.ok-msg')).toBe(shown);
    expect(button('typo').disabled).toBe(false);
    expect(useAlbum.getState().packSync).toBeNull();
    expect(localStorage.getItem('pagemora2.typoLibrary')).toBeNull();
  });

  it('are not shown in store mode', async () => {
    setKhoEnabled(true);
    await act(async () => root.render(<Sections key="again" />));
    expect(host.querySelector('button')).toBeNull();
  });
});
