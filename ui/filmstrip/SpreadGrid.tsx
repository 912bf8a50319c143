// "All spreads": the whole album as a wrapping grid of thumbnails, for quick
// restructuring — jump to a spread, reorder spreads by dragging their name
// strip, swap two photos between any frames by dragging one onto another.
import { useEffect, useRef, useState, type MouseEvent as RMouseEvent, type PointerEvent as RPointerEvent } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { gridDropIndex } from '../model/document/geometry';
import { spreadLabel } from '../model/document/model';
import type { Spread } from '../model/document/types';
import { translateUi as t } from '../i18n';
import { IconExpand } from '../views/icons';
import type { DialogProps } from '../stores/window/rootParts';
import { canSwapFrom, canSwapTo, columnWidth, containedRect, frameAt, frameBoxes, GRID_DRAG_THRESHOLD, gridAspect, REORDER_EDGE, SWAP_EDGE, SWAP_SCROLL } from './gridLogic';
import { useSpreadThumb } from './renders';
import { cardAspect, cardNumber, edgeScrollStep, hasCover, movedSet, pickAfterClick } from './stripLogic';

interface Hit {
  spread: number;
  slot: number;
}

type GridDrag =
  | { kind: 'swap'; from: Hit; x0: number; y0: number; started: boolean; x: number; y: number; over: Hit | null }
  | { kind: 'order'; index: number; x0: number; y0: number; started: boolean; x: number; y: number; drop: number | null };

/** The frame under a viewport point, over the thumbnail of the card at `index`. */
function hitFrame(root: HTMLElement | null, spreads: readonly Spread[], size: string | null, x: number, y: number): Hit | null {
  const el = document.elementFromPoint(x, y)?.closest<HTMLElement>('.sg-thumb');
  if (!el || !root?.contains(el)) return null;
  const index = Number(el.dataset.index);
  const sp = spreads[index];
  if (!sp) return null;
  const r = el.getBoundingClientRect();
  const img = containedRect(r.width, r.height, cardAspect(sp, size));
  const fx = (x - r.left - img.x) / img.w;
  const fy = (y - r.top - img.y) / img.h;
  const box = frameAt(frameBoxes(sp, size), fx, fy);
  return box ? { spread: index, slot: box.slot } : null;
}

export function SpreadGrid({ onClose, onFullView }: DialogProps & { onFullView(): void }) {
  const spreads = useAlbum((s) => s.spreads);
  const size = useAlbum((s) => s.size);
  const current = useAlbum((s) => s.currentIndex);
  const images = useAlbum((s) => s.images);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [drag, setDrag] = useState<GridDrag | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const swallow = useRef(false);
  const cover = hasCover(spreads);
  const col = columnWidth(gridAspect(spreads, size));
  const aspect = gridAspect(spreads, size);

  const dragRef = useRef(drag);
  dragRef.current = drag;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const orderDrop = (x: number, y: number): number => {
    const cards = [...(gridRef.current?.querySelectorAll<HTMLElement>('.sg-card') ?? [])];
    const rects = cards.map((c) => c.getBoundingClientRect());
    return gridDropIndex(rects, x, y, cover ? 1 : 0);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (dragRef.current) setDrag(null);
      else closeRef.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  useEffect(() => {
    if (!drag) return;
    let raf = 0;
    const edge = () => {
      const d = dragRef.current;
      const grid = gridRef.current;
      if (d?.kind === 'order' && d.started && grid) {
        const r = grid.getBoundingClientRect();
        const up = edgeScrollStep(r.top + REORDER_EDGE - d.y, REORDER_EDGE, 16);
        const down = edgeScrollStep(d.y - (r.bottom - REORDER_EDGE), REORDER_EDGE, 16);
        if (up || down) {
          grid.scrollTop += down - up;
          setDrag({ ...d, drop: orderDrop(d.x, d.y) });
        }
      }
      raf = requestAnimationFrame(edge);
    };
    raf = requestAnimationFrame(edge);
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const started = d.started || Math.hypot(e.clientX - d.x0, e.clientY - d.y0) > GRID_DRAG_THRESHOLD;
      if (!started) return;
      if (d.kind === 'swap') {
        const grid = gridRef.current;
        if (grid) {
          const r = grid.getBoundingClientRect();
          if (e.clientY < r.top + SWAP_EDGE) grid.scrollTop -= SWAP_SCROLL;
          else if (e.clientY > r.bottom - SWAP_EDGE) grid.scrollTop += SWAP_SCROLL;
        }
        const over = hitFrame(rootRef.current, useAlbum.getState().spreads, useAlbum.getState().size, e.clientX, e.clientY);
        setDrag({ ...d, started, x: e.clientX, y: e.clientY, over });
      } else setDrag({ ...d, started, x: e.clientX, y: e.clientY, drop: orderDrop(e.clientX, e.clientY) });
    };
    const end = (e: PointerEvent | null) => {
      const d = dragRef.current;
      setDrag(null);
      if (!d?.started || !e) return;
      swallow.current = true;
      const s = useAlbum.getState();
      if (d.kind === 'swap') {
        const to = hitFrame(rootRef.current, s.spreads, s.size, e.clientX, e.clientY);
        const target = to && s.spreads[to.spread];
        if (to && target && (to.spread !== d.from.spread || to.slot !== d.from.slot) && canSwapTo(target, to.slot)) s.exchangePhotos(d.from, to);
      } else {
        s.moveSpreads(movedSet(picked, d.index, cover), orderDrop(e.clientX, e.clientY));
      }
    };
    const onUp = (e: PointerEvent) => end(e);
    const cancel = () => end(null);
    const onLeave = (e: MouseEvent) => {
      if (!e.relatedTarget) cancel();
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', cancel);
    document.addEventListener('mouseout', onLeave);
    return () => {
      cancelAnimationFrame(raf);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', cancel);
      document.removeEventListener('mouseout', onLeave);
    };
  }, [drag !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const onThumbDown = (e: RPointerEvent, index: number) => {
    if (e.button !== 0) return;
    const hit = hitFrame(rootRef.current, spreads, size, e.clientX, e.clientY);
    const sp = hit && spreads[hit.spread];
    if (!hit || !sp || !canSwapFrom(sp, hit.slot) || hit.spread !== index) return;
    setDrag({ kind: 'swap', from: hit, x0: e.clientX, y0: e.clientY, started: false, x: e.clientX, y: e.clientY, over: null });
  };
  const onStripDown = (e: RPointerEvent, index: number) => {
    if (e.button !== 0 || (cover && index === 0)) return;
    e.stopPropagation();
    setDrag({ kind: 'order', index, x0: e.clientX, y0: e.clientY, started: false, x: e.clientX, y: e.clientY, drop: null });
  };

  const onCardClick = (e: RMouseEvent, index: number) => {
    if (swallow.current) {
      swallow.current = false;
      return;
    }
    if (e.ctrlKey || e.metaKey || e.shiftKey) {
      if (cover && index === 0) return;
      const mods = { shift: e.shiftKey, toggle: !e.shiftKey || anchor === null };
      setPicked(pickAfterClick(picked, anchor, index, cover, mods));
      if (!e.shiftKey || anchor === null) setAnchor(index);
      return;
    }
    useAlbum.getState().setCurrent(index);
    onClose();
  };

  const moving = drag?.kind === 'order' && drag.started ? new Set(movedSet(picked, drag.index, cover)) : new Set<number>();
  const ghostPhoto = drag?.kind === 'swap' && drag.started ? images.find((p) => p.id === spreads[drag.from.spread]?.imageIds[drag.from.slot]) : undefined;
  const pickedCount = [...picked].filter((i) => !(cover && i === 0)).length;

  return (
    <div
      className="sg-overlay"
      ref={rootRef}
      onClick={(e) => {
        if (e.target !== e.currentTarget && !(e.target as Element).classList.contains('sg-grid')) return;
        if (swallow.current) {
          swallow.current = false;
          return;
        }
        onClose();
      }}
    >
      <div className="sg-bar">
        <b>{t('All spreads') + ' · ' + spreads.length}</b>
        <span className="sg-hint">
          {pickedCount > 0
            ? t('{n} spreads selected — drag the name strip or ⠿ of one of them to move them together', { n: pickedCount })
            : t('Drag a photo onto another frame to swap · drag the name strip or ⠿ to reorder · Ctrl / Shift + click to select several')}
        </span>
        <button className="btn sg-close" title={t('Close (Esc)')} onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="sg-grid" ref={gridRef} style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${col}px, 1fr))` }}>
        {spreads.map((sp, i) => (
          <GridCard
            key={sp.id}
            spread={sp}
            index={i}
            spreads={spreads}
            aspect={aspect}
            current={i === current}
            picked={picked.has(i)}
            dimmed={moving.has(i)}
            dropHere={drag?.kind === 'order' && drag.started && drag.drop === i}
            dropAfter={drag?.kind === 'order' && drag.started && drag.drop === spreads.length && i === spreads.length - 1}
            source={drag?.kind === 'swap' && drag.started && drag.from.spread === i ? drag.from.slot : null}
            target={drag?.kind === 'swap' && drag.over && drag.over.spread === i && !(drag.over.spread === drag.from.spread && drag.over.slot === drag.from.slot) ? drag.over.slot : null}
            size={size}
            onClick={(e) => onCardClick(e, i)}
            onThumbDown={(e) => onThumbDown(e, i)}
            onStripDown={(e) => onStripDown(e, i)}
            onFull={() => {
              useAlbum.getState().setCurrent(i);
              onFullView();
            }}
          />
        ))}
        <button
          className="sg-add"
          onClick={() => {
            const s = useAlbum.getState();
            s.addSpread();
            s.setCurrent(useAlbum.getState().spreads.length - 1);
          }}
        >
          <span>＋</span>
          <span>{t('Add a spread')}</span>
        </button>
      </div>
      {ghostPhoto && drag && (
        <div className="sg-ghost" style={{ left: drag.x + 12, top: drag.y + 12, aspectRatio: `${ghostPhoto.ratio || 1}` }}>
          {ghostPhoto.thumb && <img src={ghostPhoto.thumb} alt="" />}
        </div>
      )}
      {drag?.kind === 'order' && drag.started && (
        <div className="sg-tag" style={{ left: drag.x + 14, top: drag.y + 10 }}>
          {moving.size > 1 ? t('{n} spreads', { n: moving.size }) : spreadLabel(spreads, drag.index, t)}
        </div>
      )}
    </div>
  );
}

interface GridCardProps {
  spread: Spread;
  index: number;
  spreads: Spread[];
  aspect: number;
  current: boolean;
  picked: boolean;
  dimmed: boolean;
  dropHere: boolean;
  dropAfter: boolean;
  source: number | null;
  target: number | null;
  size: string | null;
  onClick(e: RMouseEvent): void;
  onThumbDown(e: RPointerEvent): void;
  onStripDown(e: RPointerEvent): void;
  onFull(): void;
}

function GridCard(p: GridCardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const thumb = useSpreadThumb(p.spread, ref);
  const num = cardNumber(p.spreads, p.index);
  const isCover = num === 'Cover';
  const boxes = p.source !== null || p.target !== null ? frameBoxes(p.spread, p.size) : [];
  const mark = (slot: number | null, cls: string) => {
    const b = slot === null ? undefined : boxes.find((x) => x.slot === slot);
    if (!b) return null;
    const img = containedRect(1, 1 / p.aspect, cardAspect(p.spread, p.size));
    return (
      <span
        className={cls}
        style={{
          left: `${(img.x + b.x * img.w) * 100}%`,
          top: `${((img.y + b.y * img.h) * p.aspect) * 100}%`,
          width: `${b.w * img.w * 100}%`,
          height: `${b.h * img.h * p.aspect * 100}%`,
        }}
      />
    );
  };
  const cls = ['sg-card', p.current && 'current', p.picked && 'picked', p.dimmed && 'dimmed', p.dropHere && 'drop-before', p.dropAfter && 'drop-after']
    .filter(Boolean)
    .join(' ');
  return (
    <div ref={ref} className={cls} data-index={p.index} onClick={p.onClick}>
      <div className="sg-thumb" data-index={p.index} style={{ aspectRatio: `${p.aspect}` }} onPointerDown={p.onThumbDown}>
        {thumb ? <img src={thumb} alt="" draggable={false} /> : <span className="sg-placeholder" />}
        {mark(p.source, 'sg-frame source')}
        {mark(p.target, 'sg-frame target')}
        {!isCover && (
          <span className="sg-grip" title={t('Drag to reorder spreads')} onPointerDown={p.onStripDown}>
            ⠿
          </span>
        )}
        <button
          className="sg-full"
          title={t('Full view — this spread fullscreen')}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            p.onFull();
          }}
        >
          <IconExpand />
        </button>
      </div>
      <div className="sg-caption" title={isCover ? t('Album cover — always first') : t('Drag to reorder spreads')} onPointerDown={p.onStripDown}>
        <b>{isCover ? t('Cover') : num}</b> <span>{spreadLabel(p.spreads, p.index, t)}</span>
      </div>
    </div>
  );
}
