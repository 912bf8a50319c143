// The strip of spreads under the canvas: navigate, pick several, reorder by
// dragging, add, duplicate and delete spreads, and drop photos onto the add
// card to make a spread of them. Every change is an album-store action, so
// it is undoable.
import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type MouseEvent as RMouseEvent, type PointerEvent as RPointerEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAlbum } from '../stores/album/albumStore';
import { beginGesture, endGesture } from '../stores/album/history';
import { frameIndexesOf, frameRectOf, photosById, spreadLabel } from '../model/document/model';
import type { ImageMeta, Spread } from '../model/document/types';
import { translateUi as t } from '../i18n';
import { keyHint } from '../stores/window/keymap';
import { isTextField } from '../platform/typingTarget';
import { getTemplate } from '../model/templates/model';
import { IMAGE_DRAG_TYPE } from '../model/import/trayLogic';
import { completeRect } from './gridLogic';
import { useSpreadThumb } from './renders';
import {
  cardAspect,
  cardNumber,
  deleteQuestion,
  deletionOrder,
  DRAG_THRESHOLD,
  EDGE_ZONE,
  edgeScrollStep,
  hasCover,
  indicesOfIds,
  movedSet,
  pickAfterClick,
  pickAll,
  STRIP_WHEEL_STEP,
  stripDropIndex,
  THUMB_PREVIEW_H,
  wheelStepper,
} from './stripLogic';

/** Asks before deleting spreads that hold something; answers whether to go on. */
export function confirmSpreadDelete(spreads: readonly Spread[], indices: readonly number[]): boolean {
  const q = deleteQuestion(spreads, indices);
  return !q || window.confirm(t(q.text, q.n !== undefined ? { n: q.n } : undefined));
}

const canvasSelection = () => {
  const s = useAlbum.getState();
  return s.selectedSlot !== null || s.selectedText !== null || s.selectedTypo !== null || s.selectedElement !== null || s.multiSel.length > 0;
};

interface Drag {
  index: number;
  x0: number;
  y0: number;
  started: boolean;
  x: number;
}

export function Filmstrip() {
  const spreads = useAlbum((s) => s.spreads);
  const current = useAlbum((s) => s.currentIndex);
  const size = useAlbum((s) => s.size);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [drop, setDrop] = useState<number | null>(null);
  const [photoOver, setPhotoOver] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; index: number } | null>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const swallowClick = useRef(false);
  const pan = useRef<{ x0: number; left: number; moved: boolean } | null>(null);
  const wheel = useRef(wheelStepper(STRIP_WHEEL_STEP));
  const cover = hasCover(spreads);

  // The active card is kept in the middle of the strip.
  useLayoutEffect(() => {
    const track = trackRef.current;
    const card = track?.querySelector<HTMLElement>(`.fs-card[data-index="${current}"]`);
    if (!track || !card) return;
    const want = card.offsetLeft + card.offsetWidth / 2 - track.clientWidth / 2;
    if (Math.abs(track.scrollLeft - want) > 1) track.scrollTo?.({ left: want, behavior: 'smooth' });
  }, [current, spreads.length]);

  const centres = () => {
    const track = trackRef.current;
    if (!track) return [];
    return [...track.querySelectorAll<HTMLElement>('.fs-card')].map((c) => {
      const r = c.getBoundingClientRect();
      return r.left + r.width / 2;
    });
  };

  // Dragging a card: lift after the threshold, scroll at the edges, drop.
  const dragRef = useRef(drag);
  dragRef.current = drag;
  useEffect(() => {
    if (!drag) return;
    let raf = 0;
    const edge = () => {
      const d = dragRef.current;
      const track = trackRef.current;
      if (d?.started && track) {
        const r = track.getBoundingClientRect();
        const left = edgeScrollStep(r.left + EDGE_ZONE - d.x, EDGE_ZONE, 18);
        const right = edgeScrollStep(d.x - (r.right - EDGE_ZONE), EDGE_ZONE, 18);
        if (left || right) {
          track.scrollLeft += right - left;
          setDrop(stripDropIndex(centres(), d.x, cover));
        }
      }
      raf = requestAnimationFrame(edge);
    };
    raf = requestAnimationFrame(edge);
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const started = d.started || Math.hypot(e.clientX - d.x0, e.clientY - d.y0) > DRAG_THRESHOLD;
      setDrag({ ...d, started, x: e.clientX });
      if (started) setDrop(stripDropIndex(centres(), e.clientX, cover));
    };
    const onUp = (e: PointerEvent) => {
      const d = dragRef.current;
      setDrag(null);
      setDrop(null);
      if (!d?.started) return;
      swallowClick.current = true;
      const s = useAlbum.getState();
      const moved = movedSet(picked, d.index, cover);
      const ids = moved.map((i) => s.spreads[i]!.id);
      const draggedId = s.spreads[d.index]!.id;
      const at = stripDropIndex(centres(), e.clientX, cover);
      if (s.moveSpreads(moved, at)) {
        const after = useAlbum.getState().spreads;
        s.setCurrent(after.findIndex((x) => x.id === draggedId));
        if (moved.length > 1) setPicked(new Set(indicesOfIds(after, ids)));
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setDrag(null);
      setDrop(null);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('keydown', onKey, true);
    return () => {
      cancelAnimationFrame(raf);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [drag !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (!(e.target as Element | null)?.closest?.('.fs-menu')) setMenu(null);
    };
    window.addEventListener('mousedown', close, true);
    return () => window.removeEventListener('mousedown', close, true);
  }, [menu]);

  const removeSpreads = (indices: number[]) => {
    const s = useAlbum.getState();
    if (indices.length === 0 || !confirmSpreadDelete(s.spreads, indices)) return;
    // One undo step brings every deleted spread back.
    beginGesture();
    try {
      for (const i of indices) useAlbum.getState().removeSpread(i);
    } finally {
      endGesture();
    }
  };

  const onCardClick = (e: RMouseEvent, index: number) => {
    trackRef.current?.focus();
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    const s = useAlbum.getState();
    const mods = { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey };
    setPicked(pickAfterClick(picked, anchor, index, cover, mods));
    if (!mods.shift || anchor === null) setAnchor(index);
    s.setCurrent(index);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (isTextField(e.target as Element)) return;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'a') {
      e.preventDefault();
      setPicked(pickAll(spreads.length, cover));
    } else if ((e.key === 'Delete' || e.key === 'Backspace') && picked.size > 0 && !canvasSelection()) {
      e.preventDefault();
      e.stopPropagation();
      removeSpreads(deletionOrder(spreads.length, cover, picked));
      setPicked(new Set());
    }
  };

  const onWheel = (e: React.WheelEvent) => {
    const delta = Math.abs(e.deltaY) >= Math.abs(e.deltaX) ? e.deltaY : e.deltaX;
    const step = wheel.current(delta);
    if (!step) return;
    const s = useAlbum.getState();
    const next = Math.min(s.spreads.length - 1, Math.max(0, s.currentIndex + step));
    if (next !== s.currentIndex) s.setCurrent(next);
  };

  // Dragging on empty track space scrolls it.
  const onTrackDown = (e: RPointerEvent) => {
    if (e.button !== 0 || (e.target as Element).closest('.fs-card, .fs-add')) return;
    const track = trackRef.current!;
    pan.current = { x0: e.clientX, left: track.scrollLeft, moved: false };
  };
  const onTrackMove = (e: RPointerEvent) => {
    const p = pan.current;
    if (!p) return;
    if (Math.abs(e.clientX - p.x0) > DRAG_THRESHOLD) p.moved = true;
    if (p.moved) trackRef.current!.scrollLeft = p.left - (e.clientX - p.x0);
  };
  const onTrackUp = () => {
    if (pan.current?.moved) swallowClick.current = true;
    pan.current = null;
  };

  const onAddDrop = (e: DragEvent) => {
    e.preventDefault();
    setPhotoOver(false);
    const ids = (e.dataTransfer.getData(IMAGE_DRAG_TYPE) || '').split(',').filter(Boolean);
    beginGesture();
    try {
      useAlbum.getState().addSpread();
      if (ids.length) useAlbum.getState().addToSpreadAt(useAlbum.getState().spreads.length - 1, ids);
    } finally {
      endGesture();
    }
  };
  const isPhotoDrag = (e: DragEvent) => [...e.dataTransfer.types].includes(IMAGE_DRAG_TYPE);

  const lifted = drag?.started ? new Set(movedSet(picked, drag.index, cover)) : new Set<number>();

  return (
    <div className="filmstrip">
      <div
        className="fs-track"
        ref={trackRef}
        tabIndex={0}
        onKeyDown={onKeyDown}
        onWheel={onWheel}
        onPointerDown={onTrackDown}
        onPointerMove={onTrackMove}
        onPointerUp={onTrackUp}
        onClickCapture={(e) => {
          if (swallowClick.current && !(e.target as Element).closest('.fs-card')) {
            swallowClick.current = false;
            e.stopPropagation();
          }
        }}
      >
        {spreads.map((sp, i) => (
          <StripCard
            key={sp.id}
            spread={sp}
            index={i}
            spreads={spreads}
            size={size}
            active={i === current}
            picked={picked.has(i)}
            lifted={lifted.has(i)}
            dropBefore={drop === i}
            dropAfter={drop === spreads.length && i === spreads.length - 1}
            canDelete={spreads.length > 1 && !(cover && i === 0)}
            onClick={(e) => onCardClick(e, i)}
            onPointerDown={(e) => {
              if (e.button !== 0 || (cover && i === 0) || (e.target as Element).closest('.fs-del')) return;
              setDrag({ index: i, x0: e.clientX, y0: e.clientY, started: false, x: e.clientX });
            }}
            onDelete={() => removeSpreads([i])}
            onMenu={(e) => {
              e.preventDefault();
              useAlbum.getState().setCurrent(i);
              setMenu({ x: e.clientX, y: e.clientY, index: i });
            }}
          />
        ))}
        <button
          className={photoOver ? 'fs-add over' : 'fs-add'}
          title={t('Add a new spread — drop photos here to create a spread with them') + ` (${keyHint('⇧P')})`}
          onClick={() => useAlbum.getState().addSpread()}
          onDragOver={(e) => {
            if (!isPhotoDrag(e)) return;
            e.preventDefault();
            e.dataTransfer.dropEffect = 'copy';
            setPhotoOver(true);
          }}
          onDragLeave={() => setPhotoOver(false)}
          onDrop={onAddDrop}
        >
          <span className="fs-add-plus">＋</span>
          <span>{t('Add spread')}</span>
          <small>{t('or drop photos here')}</small>
        </button>
      </div>
      {menu && (
        <div className="fs-menu" style={{ left: menu.x, top: menu.y }}>
          <button
            onClick={() => {
              setMenu(null);
              useAlbum.getState().duplicateSpread(menu.index);
            }}
          >
            {t('Duplicate spread')}
          </button>
          <button
            onClick={() => {
              setMenu(null);
              useAlbum.getState().addSpreadAfter(menu.index);
            }}
          >
            {t('Add spread after')}
          </button>
          {spreads.length > 1 && !(cover && menu.index === 0) && (
            <>
              <hr />
              <button
                className="danger"
                onClick={() => {
                  setMenu(null);
                  removeSpreads([menu.index]);
                }}
              >
                {t('Delete spread')}
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}

interface CardProps {
  spread: Spread;
  index: number;
  spreads: Spread[];
  size: string | null;
  active: boolean;
  picked: boolean;
  lifted: boolean;
  dropBefore: boolean;
  dropAfter: boolean;
  canDelete: boolean;
  onClick(e: RMouseEvent): void;
  onPointerDown(e: RPointerEvent): void;
  onDelete(): void;
  onMenu(e: RMouseEvent): void;
}

function StripCard(p: CardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const thumb = useSpreadThumb(p.spread, ref);
  const aspect = cardAspect(p.spread, p.size);
  const num = cardNumber(p.spreads, p.index);
  const isCover = num === 'Cover';
  const cls = ['fs-card', p.active && 'active', p.picked && 'picked', p.lifted && 'lifted', p.dropBefore && 'drop-before', p.dropAfter && 'drop-after']
    .filter(Boolean)
    .join(' ');
  return (
    <div
      ref={ref}
      className={cls}
      data-index={p.index}
      title={isCover ? t('Album cover — always first') : t('{label} — drag to reorder · right-click: options', { label: spreadLabel(p.spreads, p.index, t) })}
      onClick={p.onClick}
      onPointerDown={p.onPointerDown}
      onContextMenu={p.onMenu}
    >
      <div className="fs-preview" style={{ height: THUMB_PREVIEW_H, width: Math.round(THUMB_PREVIEW_H * aspect) }}>
        <MockUp spread={p.spread} size={p.size} />
        {thumb && <img className="fs-thumb" src={thumb} alt="" draggable={false} />}
      </div>
      <span className="fs-num">{isCover ? t('Cover') : num}</span>
      {p.canDelete && (
        <button
          className="fs-del"
          title={t('Delete spread (Delete)')}
          onClick={(e) => {
            e.stopPropagation();
            p.onDelete();
          }}
        >
          ✕
        </button>
      )}
    </div>
  );
}

/** A spread's photo thumbnails as its mock-up shows them: the background photo's, then each frame's ("" for a photo without one, nothing for a photo not in the album). */
function mockThumbsOf(spread: Spread, photos: Map<string, ImageMeta>): (string | undefined)[] {
  const thumbOf = (id: string | null | undefined) => {
    const p = id ? photos.get(id) : undefined;
    return p ? (p.thumb ?? '') : undefined;
  };
  return [thumbOf(spread.bgImageId), ...spread.imageIds.map(thumbOf)];
}

/** A quick picture of the spread from its layout and photo thumbnails, until the rendered one is ready. */
function MockUp({ spread, size }: { spread: Spread; size: string | null }) {
  // Only this spread's photo thumbnails, so a card draws again only when one of its own photos arrives.
  const [bgPhoto, ...thumbs] = useAlbum(useShallow((s) => mockThumbsOf(spread, photosById(s.images))));
  const layout = getTemplate(spread.templateId);
  const frames = frameIndexesOf(spread, layout?.slots?.length ?? 0).filter((i) => !(spread.deletedSlots ?? []).includes(i));
  return (
    <div className="fs-mock">
      {layout?.bg && <img className="fs-mock-bg" src={layout.bg} alt="" draggable={false} />}
      {bgPhoto && <img className="fs-mock-bg" src={bgPhoto} alt="" draggable={false} />}
      {frames.map((i) => {
        const r = completeRect(frameRectOf(spread, size, i));
        const thumb = thumbs[i];
        if (!r || (thumb === undefined && bgPhoto)) return null;
        const style = { left: `${r.x * 100}%`, top: `${r.y * 100}%`, width: `${r.w * 100}%`, height: `${r.h * 100}%` };
        return thumb ? <img key={i} className="fs-mock-slot" style={style} src={thumb} alt="" draggable={false} /> : <span key={i} className="fs-mock-slot empty" style={style} />;
      })}
    </div>
  );
}
