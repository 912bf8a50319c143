// The photo tray: import, find, rate, label, reject and select the album's
// photos, drag them onto the spread or send them to the current one. Every
// change goes through the album store; the tray keeps only its view.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { useAlbum } from '../document/albumStore';
import type { ImageMeta, PhotoMeta } from '../document/types';
import { useChangedPhotos, updateEditedPhotos } from '../editor/changedPhotos';
import { translateUi as t } from '../i18n';
import { importCancelled, importFiles, importFolder } from '../import/importClient';
import { useImportSkipped } from '../import/skipped';
import { ask, open } from '../shell/bridge';
import { core } from '../shell/commands';
import { IconFolder } from '../shell/icons';
import { isModalOpen, keyConsumedBy } from '../shell/typingTarget';
import { PhotoCompare } from '../viewer/PhotoCompare';
import { PhotoViewer } from '../viewer/PhotoViewer';
import {
  clickSelection,
  dragIds,
  IMAGE_DRAG_TYPE,
  importHandler,
  LABEL_COLORS,
  placedIds,
  progressPercent,
  progressText,
  THUMB_DEFAULT,
  THUMB_MAX,
  THUMB_MIN,
  TRAY_FILTERS,
  trayKeyAction,
  usageCounts,
  visiblePhotos,
  type Progress,
  type TrayFilter,
  type TraySort,
} from './trayLogic';
import { layoutRows, GRID_GAP } from './rows';

const BAND_PX = 800;
const PHOTO_EXTENSIONS = ['jpg', 'jpeg', 'png', 'tif', 'tiff', 'heic', 'heif'];
const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function PhotoTray() {
  const images = useAlbum((s) => s.images);
  const meta = useAlbum((s) => s.photoMeta);
  const selected = useAlbum((s) => s.selectedPhotos);
  const spreads = useAlbum((s) => s.spreads);
  const reloading = useChangedPhotos((s) => s.busy);

  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [search, setSearch] = useState('');
  const [size, setSize] = useState(THUMB_DEFAULT);
  const [sort, setSort] = useState<TraySort>('date');
  const [filter, setFilter] = useState<TrayFilter>('all');
  const [label, setLabel] = useState<number | null>(null);
  const [anchor, setAnchor] = useState<string | null>(null);
  const [viewerStart, setViewerStart] = useState<string | null>(null);
  const [compareIds, setCompareIds] = useState<string[] | null>(null);
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);

  const usage = useMemo(() => usageCounts(spreads), [spreads]);
  const visible = useMemo(
    () => visiblePhotos({ images, meta, usage, sort, filter, label, search }),
    [images, meta, usage, sort, filter, label, search],
  );
  const visibleIds = useMemo(() => visible.map((p) => p.id), [visible]);
  const rejectedCount = useMemo(() => images.filter((p) => meta[p.id]?.rejected).length, [images, meta]);

  const handler = () =>
    importHandler({
      cancelled: importCancelled,
      addImages: (r) => useAlbum.getState().addImages(r),
      setImporting: (on) => useAlbum.getState().setImporting(on),
      setStoreProgress: (p) => useAlbum.getState().setImportProgress(p),
      bumpStoreProgress: () => {
        const p = useAlbum.getState().importProgress;
        if (p) useAlbum.getState().setImportProgress({ ...p, done: p.done + 1 });
      },
      setBusy,
      setProgress,
      leaveUsedFilter: () => setFilter((f) => (f === 'used' ? 'all' : f)),
      skipped: (files) => useImportSkipped.getState().show(files),
    });

  const runImport = async (start: () => Promise<void>, total: number, failText: string) => {
    setBusy(true);
    setProgress(null);
    useAlbum.getState().setImporting(true);
    useAlbum.getState().setImportProgress({ phase: 'read', done: 0, total });
    try {
      await start();
    } catch (e) {
      setBusy(false);
      useAlbum.getState().setImporting(false);
      useAlbum.getState().setImportProgress(null);
      window.alert(`${t(failText)} ${errText(e)}`);
    }
  };

  const selectPhotos = async () => {
    const paths = await open({ multiple: true, directory: false, filters: [{ name: 'Ảnh', extensions: PHOTO_EXTENSIONS }] }).catch(() => null);
    if (!paths || paths.length === 0) return;
    await runImport(() => importFiles(paths, handler()), paths.length, 'Import failed:');
  };
  const selectFolder = async () => {
    const dir = await open({ directory: true, multiple: false }).catch(() => null);
    if (!dir) return;
    await runImport(() => importFolder(dir, handler()), 0, 'Folder import failed:');
  };

  const onCellClick = (e: MouseEvent, id: string) => {
    const next = clickSelection(visibleIds, useAlbum.getState().selectedPhotos, anchor, id, { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey });
    useAlbum.getState().setSelectedPhotos(next);
    setAnchor(id);
  };

  // Stable handlers, so that a grid cell draws again only when its own look changes.
  const clickRef = useRef(onCellClick);
  clickRef.current = onCellClick;
  const onGridClick = useCallback((e: MouseEvent, id: string) => clickRef.current(e, id), []);
  const onGridOpen = useCallback((id: string) => setViewerStart(id), []);
  const onGridMenu = useCallback((id: string, x: number, y: number) => setMenu({ id, x, y }), []);

  // The tray's keys work window-wide; a focused field, a focused control
  // using the key, or an open modal keeps them.
  const live = useRef({ visibleIds, viewerOpen: false });
  live.current = { visibleIds, viewerOpen: viewerStart !== null || compareIds !== null };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (live.current.viewerOpen) return;
      if (keyConsumedBy(document.activeElement, e.key) || isModalOpen()) return;
      const s = useAlbum.getState();
      const sel = s.selectedPhotos;
      const act = trayKeyAction(e, sel.length, live.current.visibleIds.length);
      if (!act) return;
      if (act.kind === 'remove') {
        const canvasBusy = s.selectedSlot !== null || s.selectedText !== null || s.selectedTypo !== null || s.selectedElement !== null || s.multiSel.length > 0;
        if (canvasBusy || e.defaultPrevented) return;
        e.preventDefault();
        void removeAsking(sel);
        return;
      }
      e.preventDefault();
      switch (act.kind) {
        case 'selectAll':
          s.setSelectedPhotos([...live.current.visibleIds]);
          break;
        case 'view':
          setViewerStart(sel[0]!);
          break;
        case 'compare':
          setCompareIds(sel.slice(0, 4));
          break;
        case 'rate':
          s.ratePhotos(sel, act.value);
          break;
        case 'label':
          s.labelPhotos(sel, act.value);
          break;
        case 'reject':
          s.toggleRejected(sel);
          s.setSelectedPhotos([]);
          break;
        case 'add':
          s.addToSpread(sel);
          break;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onDown = (e: Event) => {
      if (!(e.target as Element | null)?.closest?.('.ip-menu')) close();
    };
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', close, true);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', close, true);
      window.removeEventListener('blur', close);
    };
  }, [menu]);

  const hasPhotos = images.length > 0;
  const menuPhoto = menu ? images.find((p) => p.id === menu.id) : undefined;

  return (
    <div className="photo-tray">
      <div className="ip-head">
        <button className="btn primary" disabled={busy} onClick={() => void selectPhotos()}>
          {busy ? t('Loading…') : t('Select photos')}
        </button>
        <button className="btn" disabled={busy} title={t('Import an entire photo folder')} onClick={() => void selectFolder()}>
          <IconFolder />
        </button>
        <button
          className="btn"
          disabled={busy || reloading || !hasPhotos}
          title={t('Update edited photos — reload photos changed in their original folder (crops are kept)')}
          onClick={() => void updateEditedPhotos()}
        >
          {reloading ? '…' : '⟳'}
        </button>
      </div>
      <div className="ip-tools">
        <input type="search" value={search} placeholder={t('Search by name…')} onChange={(e) => setSearch(e.target.value)} />
        <select value={sort} title={t('Sort')} onChange={(e) => setSort(e.target.value as TraySort)}>
          <option value="date">{t('Capture date')}</option>
          <option value="name">{t('File name')}</option>
          <option value="rating">{t('Stars ★')}</option>
        </select>
      </div>
      <div className="ip-filters">
        {TRAY_FILTERS.map((f) => (
          <button
            key={f.id}
            className={filter === f.id ? 'ip-filter active' : 'ip-filter'}
            data-filter={f.id}
            title={f.id === 'rejected' ? t('{n} rejected photos', { n: rejectedCount }) : undefined}
            onClick={() => setFilter(f.id)}
          >
            {f.label === '★' ? f.label : t(f.label)}
          </button>
        ))}
      </div>
      <div className="ip-labels">
        <span>{t('Label:')}</span>
        {LABEL_COLORS.map((c, i) => (
          <button
            key={c}
            className={label === i + 1 ? 'ip-labelfilter active' : 'ip-labelfilter'}
            data-label={i + 1}
            style={{ background: c }}
            title={t('Filter by color label (key {key} to assign)', { key: i + 6 })}
            onClick={() => setLabel((l) => (l === i + 1 ? null : i + 1))}
          />
        ))}
        <input
          className="ip-zoom"
          type="range"
          min={THUMB_MIN}
          max={THUMB_MAX}
          value={size}
          title={t('Thumbnail size')}
          onChange={(e) => setSize(Number(e.target.value))}
        />
      </div>
      {busy ? (
        <div className="ip-progress">
          <div className="bar">
            <div className="fill" style={{ width: `${progressPercent(progress)}%` }} />
          </div>
          <span>{progressText(progress)}</span>
        </div>
      ) : (
        hasPhotos && (
          <div className="ip-bar">
            <span className="ip-count">
              {t('{shown}/{total} photos', { shown: visible.length, total: images.length })}
              {selected.length > 0 && ' · ' + t('{n} selected', { n: selected.length })}
            </span>
            {selected.length > 0 && (
              <>
                <button className="btn" title={t('Add selected photos to the current spread (Enter)')} onClick={() => useAlbum.getState().addToSpread(selected)}>
                  {'→ ' + t('Spread') + ` (${selected.length})`}
                </button>
                <button
                  className="btn"
                  title={t('Remove from album (Delete) — the original file is not deleted')}
                  onClick={() => useAlbum.getState().removeImages(selected)}
                >
                  {t('Remove ({n})', { n: selected.length })}
                </button>
              </>
            )}
          </div>
        )
      )}
      {!hasPhotos && !busy ? (
        <div className="ip-hint">
          <div>
            {t('Click')} <b>{t('Select photos')}</b> {t('or import a folder.')}
          </div>
          <div>
            {t('Click to select ·')} <b>1–5</b> {t('to rate ·')} <b>X</b> {t('to reject')}
          </div>
          <div>{t('Double-click: view large · Enter/drag: add to spread')}</div>
        </div>
      ) : (
        <TrayGrid
          photos={visible}
          size={size}
          selected={selected}
          meta={meta}
          usage={usage}
          onClick={onGridClick}
          onOpen={onGridOpen}
          onMenu={onGridMenu}
        />
      )}
      {menu && menuPhoto && (
        <div className="ip-menu" style={{ left: menu.x, top: menu.y }}>
          <div className="ip-menu-title" title={menuPhoto.path}>
            {menuPhoto.name}
          </div>
          <button
            onClick={() => {
              setMenu(null);
              setViewerStart(menuPhoto.id);
            }}
          >
            {t('View photo')}
          </button>
          <button
            onClick={() => {
              setMenu(null);
              core.reveal_in_folder({ path: menuPhoto.path }).catch((e: unknown) => window.alert(errText(e)));
            }}
          >
            {t('Show in folder')}
          </button>
          <button
            onClick={() => {
              setMenu(null);
              const path = menuPhoto.path;
              const shown = () => window.prompt(t('Photo path'), path);
              if (!navigator.clipboard?.writeText) shown();
              else navigator.clipboard.writeText(path).catch(shown);
            }}
          >
            {t('Copy file path')}
          </button>
        </div>
      )}
      {viewerStart !== null && <PhotoViewer ids={visibleIds} start={viewerStart} onClose={() => setViewerStart(null)} />}
      {compareIds && <PhotoCompare ids={compareIds} onClose={() => setCompareIds(null)} />}
    </div>
  );
}

/** Asks before removing photos that are placed on pages. */
async function removeAsking(ids: string[]): Promise<void> {
  const placed = placedIds(useAlbum.getState().spreads);
  const m = ids.filter((id) => placed.has(id)).length;
  if (m > 0) {
    const ok = await ask(t('Remove {n} photos from the album? {m} of them are placed on pages and will be taken out.', { n: ids.length, m })).catch(() => false);
    if (!ok) return;
  }
  useAlbum.getState().removeImages(ids);
}

interface GridProps {
  photos: ImageMeta[];
  size: number;
  selected: string[];
  meta: ReturnType<typeof useAlbum.getState>['photoMeta'];
  usage: Map<string, number>;
  onClick(e: MouseEvent, id: string): void;
  onOpen(id: string): void;
  onMenu(id: string, x: number, y: number): void;
}

/** Only the rows near the view are in the page, so thousands of photos scroll smoothly. */
function TrayGrid({ photos, size, selected, meta, usage, onClick, onOpen, onMenu }: GridProps) {
  const ref = useRef<HTMLDivElement>(null);
  // The rows in the page change only when the view passes a band boundary,
  // so most scroll frames cost the browser nothing but the scroll itself.
  const [view, setView] = useState({ band: 0, height: 800, width: 300 });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    let size = { height: el.clientHeight, width: el.clientWidth };
    const update = () => {
      const band = Math.floor(el.scrollTop / BAND_PX);
      setView((v) => (v.band === band && v.height === size.height && v.width === size.width ? v : { band, ...size }));
    };
    const resized = () => {
      size = { height: el.clientHeight, width: el.clientWidth };
      update();
    };
    resized();
    el.addEventListener('scroll', update, { passive: true });
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(resized) : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      ro?.disconnect();
    };
  }, []);
  const rows = useMemo(() => layoutRows(photos, size, view.width), [photos, size, view.width]);
  const total = rows.length ? rows[rows.length - 1]!.top + rows[rows.length - 1]!.height + GRID_GAP : 0;
  const from = view.band * BAND_PX - BAND_PX;
  const to = (view.band + 1) * BAND_PX + view.height + BAND_PX;
  const sel = useMemo(() => new Set(selected), [selected]);
  const tip = t('Double-click / E: view large · Enter/drag: add to spread · 1–5: rate · X: reject');


  return (
    <div className="ip-grid" ref={ref}>
      <div className="ip-grid-inner" style={{ height: total }}>
        {rows
          .filter((r) => r.top + r.height >= from && r.top <= to)
          .map((r) =>
            r.cells.map(({ photo: p, left, width, height }) => (
              <TrayCell
                key={p.id}
                photo={p}
                left={left}
                top={r.top}
                width={width}
                height={height}
                meta={meta[p.id]}
                used={usage.get(p.id) ?? 0}
                selected={sel.has(p.id)}
                tip={tip}
                onDragStart={onDragStart}
                onClick={onClick}
                onOpen={onOpen}
                onMenu={onMenu}
              />
            )),
          )}
      </div>
    </div>
  );
}

function onDragStart(e: DragEvent, id: string) {
  e.dataTransfer.setData(IMAGE_DRAG_TYPE, dragIds(useAlbum.getState().selectedPhotos, id));
  e.dataTransfer.effectAllowed = 'copy';
}

interface CellProps {
  photo: ImageMeta;
  left: number;
  top: number;
  width: number;
  height: number;
  meta: PhotoMeta | undefined;
  used: number;
  selected: boolean;
  tip: string;
  onDragStart(e: DragEvent, id: string): void;
  onClick(e: MouseEvent, id: string): void;
  onOpen(id: string): void;
  onMenu(id: string, x: number, y: number): void;
}

/** One photo of the grid; drawn again only when its own look changes. */
const TrayCell = memo(function TrayCell({ photo: p, left, top, width, height, meta: m, used, selected, tip, onDragStart, onClick, onOpen, onMenu }: CellProps) {
  const cls = ['ip-cell', selected && 'selected', m?.rejected && 'rejected', used > 0 && 'used'].filter(Boolean).join(' ');
  return (
    <div
      className={cls}
      data-photo={p.id}
      style={{ left, top, width, height }}
      title={`${p.name}\n${p.capturedAt ?? ''}\n${tip}`}
      draggable
      onDragStart={(e) => onDragStart(e, p.id)}
      onClick={(e) => onClick(e, p.id)}
      onDoubleClick={() => onOpen(p.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(p.id, e.clientX, e.clientY);
      }}
    >
      {p.thumb && <img src={p.thumb} loading="lazy" decoding="async" alt="" draggable={false} />}
      {selected && <span className="ip-check">✓</span>}
      {m?.label ? <span className="ip-dot" style={{ background: LABEL_COLORS[m.label - 1] }} /> : null}
      {used > 1 && (
        <span className="ip-usage" title={t('Used {n}× in the album', { n: used })}>
          {used}
        </span>
      )}
      {m?.rating ? <span className="ip-stars">{'★'.repeat(m.rating)}</span> : null}
    </div>
  );
});
