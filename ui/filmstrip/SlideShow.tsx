// The slide show (a carousel of rendered spreads) and the full-screen view
// of one spread. Spreads are rendered off-screen one at a time, the shown
// one first, then its neighbours; nothing in the album changes.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { spreadLabel } from '../model/document/model';
import { translateUi as t } from '../i18n';
import type { DialogProps } from '../stores/window/rootParts';
import { BLANK_TEMPLATE, getTemplate } from '../model/templates/model';
import { isSinglePageSize, parseSizeCm } from '../model/templates/sizes';
import { spreadRenders, type SpreadImage } from './renders';
import { cardPlace, RENDER_WIDTH, renderInputsOf, renderOrder, sameInputs, slideKey, slideWheel, type RenderInputs } from './slideLogic';

interface Held {
  inputs: RenderInputs;
  image?: SpreadImage;
  error?: string;
}

export function SlideShow({ onClose, flat = false }: DialogProps & { flat?: boolean }) {
  const spreads = useAlbum((s) => s.spreads);
  const images = useAlbum((s) => s.images);
  const bgColor = useAlbum((s) => s.bgColor);
  const size = useAlbum((s) => s.size);
  const borderPt = useAlbum((s) => s.settings.borderPt);
  const borderColor = useAlbum((s) => s.settings.borderColor);
  const [shown, setShown] = useState(() => Math.min(useAlbum.getState().currentIndex, Math.max(0, useAlbum.getState().spreads.length - 1)));
  const [held, setHeld] = useState<Map<number, Held>>(new Map());

  const byId = useMemo(() => new Map(images.map((p) => [p.id, p])), [images]);
  const inputsAt = useCallback(
    (i: number): RenderInputs | null => {
      const sp = spreads[i];
      return sp ? renderInputsOf(sp, byId, { bgColor, size, borderPt, borderColor }) : null;
    },
    [spreads, byId, bgColor, size, borderPt, borderColor],
  );

  // The latest of everything, for the render loop that outlives one render.
  const live = useRef({ shown, held, inputsAt, count: spreads.length, images, alive: true });
  live.current = { ...live.current, shown, held, inputsAt, count: spreads.length, images };
  const rendering = useRef(new Set<number>());
  const pumping = useRef(false);

  // A render made from a spread, photos, colour, size or border that have
  // changed since is dropped, so the show never keeps a stale picture.
  useEffect(() => {
    setHeld((prev) => {
      let changed = false;
      const next = new Map<number, Held>();
      for (const [i, h] of prev) {
        const now = inputsAt(i);
        if (now && sameInputs(h.inputs, now)) next.set(i, h);
        else changed = true;
      }
      return changed ? next : prev;
    });
  }, [inputsAt]);

  const pump = useCallback(async () => {
    if (pumping.current) return;
    pumping.current = true;
    try {
      for (;;) {
        const L = live.current;
        if (!L.alive) return;
        const fresh = (i: number) => {
          const h = L.held.get(i);
          const now = L.inputsAt(i);
          return rendering.current.has(i) || (!!h && !!now && sameInputs(h.inputs, now));
        };
        const next = renderOrder(L.shown, L.count, fresh)[0];
        if (next === undefined) return;
        const inputs = L.inputsAt(next)!;
        rendering.current.add(next);
        const r = spreadRenders();
        const layout = getTemplate(inputs.spread.templateId) ?? BLANK_TEMPLATE;
        let entry: Held;
        try {
          await r.ensureSpreadFonts(layout, inputs.spread).catch(() => {});
          const image = await r.renderSpreadImage(inputs.spread, {
            images: L.images,
            bgColor: inputs.bgColor,
            pageCm: parseSizeCm(inputs.size),
            singlePage: isSinglePageSize(inputs.size),
            borderPt: inputs.borderPt,
            borderColor: inputs.borderColor,
            targetW: RENDER_WIDTH,
          });
          entry = { inputs, image };
        } catch (e) {
          entry = { inputs, error: e instanceof Error ? e.message : String(e) };
        } finally {
          rendering.current.delete(next);
        }
        if (!live.current.alive) return;
        // Kept only when nothing changed while it rendered; else the loop renders it again.
        const now = live.current.inputsAt(next);
        if (now && sameInputs(now, inputs)) {
          live.current.held = new Map(live.current.held).set(next, entry);
          setHeld(live.current.held);
        }
      }
    } finally {
      pumping.current = false;
    }
  }, []);

  useEffect(() => {
    void pump();
  }, [pump, shown, held, inputsAt]);

  useEffect(
    () => () => {
      live.current.alive = false;
    },
    [],
  );

  const count = spreads.length;
  const step = useCallback((dir: 1 | -1) => setShown((c) => Math.min(live.current.count - 1, Math.max(0, c + dir))), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = slideKey(e.key);
      if (!k) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (k === 'close') onClose();
      else step(k === 'next' ? 1 : -1);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose, step]);

  const wheel = useRef(slideWheel());
  const onWheel = (e: React.WheelEvent) => {
    const dir = wheel.current(e.deltaY, performance.now());
    if (dir) step(dir);
  };

  const label = spreads[shown] ? spreadLabel(spreads, shown, t) : '';
  const indices = flat ? [shown] : spreads.map((_, i) => i);

  return (
    <div className={flat ? 'ss-overlay flat' : 'ss-overlay'} onWheel={onWheel} onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="ss-stage" onClick={(e) => e.target === e.currentTarget && onClose()}>
        {indices.map((i) => {
          const h = held.get(i);
          const d = i - shown;
          const place = flat ? cardPlace(0) : cardPlace(d);
          const aspect = h?.image && h.image.h > 0 ? h.image.w / h.image.h : 2;
          return (
            <div
              key={spreads[i]!.id}
              className={d === 0 ? 'ss-card shown' : 'ss-card'}
              data-index={i}
              style={{
                transform: place.transform,
                opacity: place.opacity,
                filter: place.filter,
                zIndex: place.zIndex,
                visibility: place.visible ? 'visible' : 'hidden',
                pointerEvents: d === 0 || !place.visible ? 'none' : 'auto',
                aspectRatio: `${aspect}`,
                ['--ss-aspect' as string]: aspect,
              }}
              onClick={() => d !== 0 && setShown(i)}
            >
              {h?.image ? (
                <img src={h.image.dataUrl} alt="" draggable={false} />
              ) : h?.error !== undefined ? (
                <span className="ss-msg error">{t('Render error:') + ' ' + h.error}</span>
              ) : (
                <span className="ss-msg">{t('Rendering…')}</span>
              )}
            </div>
          );
        })}
      </div>
      <button className="ss-arrow left" title={t('Previous (← or <)')} disabled={shown <= 0} onClick={() => step(-1)}>
        ‹
      </button>
      <button className="ss-arrow right" title={t('Next (→ or >)')} disabled={shown >= count - 1} onClick={() => step(1)}>
        ›
      </button>
      <div className="ss-readout">{`${shown + 1} / ${count} · ${label}`}</div>
      <button className="ss-close" title={t('Exit (Esc)')} onClick={onClose}>
        ✕
      </button>
    </div>
  );
}
