// The photo viewer: a full-window overlay for culling the tray's photos one
// by one — rate, label, reject, zoom, inspect with the loupe, send to the
// current spread. Every mark goes straight to the album store.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as RPointerEvent } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { translateUi as t } from '../i18n';
import { LABEL_COLORS } from '../model/import/trayLogic';
import { clampZoom, loupeCentre, LOUPE_SIZE, starRating, stepIndex, viewerKey, ZOOM_KEY_STEP, ZOOM_WHEEL_STEP } from './viewerLogic';
import { useDisplayImage } from './useDisplayImage';
import { IconSearch } from '../views/icons';
import { isTextField } from '../platform/typingTarget';

export interface PhotoViewerProps {
  ids: string[];
  start: string;
  onClose(): void;
}

export function PhotoViewer({ ids, start, onClose }: PhotoViewerProps) {
  const images = useAlbum((s) => s.images);
  const meta = useAlbum((s) => s.photoMeta);
  const [list] = useState(() => ids);
  const [at, setAt] = useState(() => Math.max(0, list.indexOf(start)));
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [loupeOn, setLoupeOn] = useState(false);
  const [loupe, setLoupe] = useState<{ x: number; y: number; fx: number; fy: number } | null>(null);
  const [natural, setNatural] = useState({ w: 0, h: 0 });
  const [shownW, setShownW] = useState(0);
  const imgRef = useRef<HTMLImageElement>(null);
  const drag = useRef<{ x: number; y: number; px: number; py: number } | null>(null);
  const stripRef = useRef<HTMLDivElement>(null);

  const byId = useMemo(() => new Map(images.map((p) => [p.id, p])), [images]);
  const id = list[at];
  const photo = id ? byId.get(id) : undefined;
  const src = useDisplayImage(photo);
  const m = (id && meta[id]) || {};

  useEffect(() => {
    if (id) useAlbum.getState().setSelectedPhotos([id]);
    setZoom(1);
    setPan({ x: 0, y: 0 });
  }, [id]);

  useLayoutEffect(() => {
    const strip = stripRef.current;
    const cur = strip?.querySelector<HTMLElement>('.pv-thumb.current');
    if (strip && cur) strip.scrollLeft = cur.offsetLeft - strip.clientWidth / 2 + cur.clientWidth / 2;
  }, [at]);

  const live = useRef({ at, id, count: list.length, onClose });
  live.current = { at, id, count: list.length, onClose };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTextField(document.activeElement)) return;
      const k = viewerKey(e);
      if (!k) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const { at: i, id: cur, count } = live.current;
      const s = useAlbum.getState();
      switch (k.kind) {
        case 'go':
          setAt(stepIndex(i, count, k.to));
          break;
        case 'rate':
          if (cur) s.ratePhotos([cur], k.value);
          break;
        case 'label':
          if (cur) s.labelPhotos([cur], k.value);
          break;
        case 'reject':
          if (cur) s.toggleRejected([cur]);
          break;
        case 'add':
          if (cur) s.addToSpread([cur]);
          break;
        case 'zoom':
          setZoom((z) => clampZoom(z * k.factor));
          break;
        case 'loupe':
          setLoupeOn((v) => !v);
          break;
        case 'close':
          live.current.onClose();
          break;
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  useLayoutEffect(() => {
    setShownW(imgRef.current?.getBoundingClientRect().width ?? 0);
  }, [zoom, src, natural]);

  const onWheel = (e: React.WheelEvent) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    setZoom((z) => clampZoom(e.deltaY < 0 ? z * ZOOM_WHEEL_STEP : z / ZOOM_WHEEL_STEP));
  };

  const loupeAt = (e: RPointerEvent) => {
    const r = imgRef.current?.getBoundingClientRect();
    if (!r || r.width === 0) return;
    const fx = (e.clientX - r.left) / r.width;
    const fy = (e.clientY - r.top) / r.height;
    const c = loupeCentre(e.clientX, e.clientY, window.innerWidth, window.innerHeight);
    setLoupe({ x: c.x, y: c.y, fx, fy });
  };
  const onDown = (e: RPointerEvent) => {
    if (e.button !== 0) return;
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    if (loupeOn) loupeAt(e);
    else if (zoom > 1) drag.current = { x: e.clientX, y: e.clientY, px: pan.x, py: pan.y };
  };
  const onMove = (e: RPointerEvent) => {
    if (loupe) loupeAt(e);
    else if (drag.current) setPan({ x: drag.current.px + e.clientX - drag.current.x, y: drag.current.py + e.clientY - drag.current.y });
  };
  const onUp = () => {
    drag.current = null;
    setLoupe(null);
  };

  const s = useAlbum.getState();
  const rating = m.rating ?? 0;
  const zoomText = zoom === 1 ? t('Fit') : natural.w > 0 ? `${Math.round((shownW / natural.w) * 100)}%` : `${Math.round(zoom * 100)}%`;

  return (
    <div className="pv-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()} onWheel={onWheel}>
      <div className="pv-top">
        <span className="pv-name" title={photo?.path}>
          {photo?.name}
        </span>
        <span className="pv-info">{photo ? `${photo.width} × ${photo.height} · ${photo.capturedAt ?? ''}` : ''}</span>
        <span className="pv-stars">
          {[1, 2, 3, 4, 5].map((n) => (
            <button key={n} className={n <= rating ? 'pv-star on' : 'pv-star'} onClick={() => id && s.ratePhotos([id], starRating(rating, n))}>
              ★
            </button>
          ))}
        </span>
        <span className="pv-labels">
          {LABEL_COLORS.map((c, i) => (
            <button
              key={c}
              className={m.label === i + 1 ? 'pv-label on' : 'pv-label'}
              style={{ background: c }}
              onClick={() => id && s.labelPhotos([id], i + 1)}
            />
          ))}
        </span>
        <button className={m.rejected ? 'btn pv-reject on' : 'btn pv-reject'} onClick={() => id && s.toggleRejected([id])}>
          {(m.rejected ? t('Rejected') : t('Reject')) + ' (X)'}
        </button>
        <button className="btn" onClick={() => id && s.addToSpread([id])}>
          {'→ ' + t('Spread')}
        </button>
        <button className="btn" onClick={() => setZoom((z) => clampZoom(z / ZOOM_KEY_STEP))}>
          −
        </button>
        <button className="btn pv-zoom" onClick={() => setZoom(1)}>
          {zoomText}
        </button>
        <button className="btn" onClick={() => setZoom((z) => clampZoom(z * ZOOM_KEY_STEP))}>
          +
        </button>
        <button className={loupeOn ? 'btn on' : 'btn'} onClick={() => setLoupeOn((v) => !v)}>
          <IconSearch />
        </button>
        <span className="pv-pos">{`${at + 1} / ${list.length}`}</span>
        <button className="btn pv-close" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="pv-stage" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
        <button className="pv-arrow left" disabled={at === 0} onClick={() => setAt((i) => stepIndex(i, list.length, 'prev'))}>
          ‹
        </button>
        {src && (
          <img
            ref={imgRef}
            className="pv-image"
            src={src}
            alt=""
            draggable={false}
            style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`, cursor: loupeOn ? 'crosshair' : zoom > 1 ? 'grab' : 'default' }}
            onLoad={(e) => setNatural({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
            onDoubleClick={() => setZoom((z) => (z === 1 ? 2 : 1))}
            onPointerDown={onDown}
            onPointerMove={onMove}
            onPointerUp={onUp}
            onPointerCancel={onUp}
          />
        )}
        <button className="pv-arrow right" disabled={at >= list.length - 1} onClick={() => setAt((i) => stepIndex(i, list.length, 'next'))}>
          ›
        </button>
      </div>
      {loupe && src && (
        <div
          className="pv-loupe"
          style={{
            left: loupe.x - LOUPE_SIZE / 2,
            top: loupe.y - LOUPE_SIZE / 2,
            backgroundImage: `url("${src}")`,
            backgroundSize: `${natural.w}px ${natural.h}px`,
            backgroundPosition: `${LOUPE_SIZE / 2 - loupe.fx * natural.w}px ${LOUPE_SIZE / 2 - loupe.fy * natural.h}px`,
          }}
        />
      )}
      <div className="pv-strip" ref={stripRef}>
        {list.map((pid, i) => {
          const p = byId.get(pid);
          const pm = meta[pid];
          return (
            <button key={pid} className={['pv-thumb', i === at && 'current', pm?.rejected && 'rejected'].filter(Boolean).join(' ')} onClick={() => setAt(i)}>
              {p?.thumb && <img src={p.thumb} alt="" loading="lazy" draggable={false} />}
              {pm?.rating ? <span className="pv-thumb-stars">{'★'.repeat(pm.rating)}</span> : null}
            </button>
          );
        })}
      </div>
      <div className="pv-hint">{t('←/→ browse · 1–5 rate · 0 clear · X reject · Enter add to spread · +/− zoom · P loupe · Esc close')}</div>
    </div>
  );
}
