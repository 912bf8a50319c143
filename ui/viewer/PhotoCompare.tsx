// The compare view: up to four photos side by side, one of them active,
// for choosing between near-identical frames.
import { useEffect, useRef, useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import type { ImageMeta } from '../model/document/types';
import { translateUi as t } from '../i18n';
import { isTextField } from '../platform/typingTarget';
import { compareColumns, compareKey, starRating, stepIndex } from './viewerLogic';
import { useDisplayImage } from './useDisplayImage';

export interface PhotoCompareProps {
  ids: string[];
  onClose(): void;
}

export function PhotoCompare({ ids, onClose }: PhotoCompareProps) {
  const images = useAlbum((s) => s.images);
  const photos = ids
    .map((id) => images.find((p) => p.id === id))
    .filter((p): p is ImageMeta => !!p)
    .slice(0, 4);
  const [active, setActive] = useState(0);
  const live = useRef({ photos, active, onClose });
  live.current = { photos, active, onClose };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTextField(document.activeElement)) return;
      const k = compareKey(e);
      if (!k) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const { photos: list, active: a } = live.current;
      const cur = list[a]?.id;
      const s = useAlbum.getState();
      if (k.kind === 'go') setActive(stepIndex(a, list.length, k.to));
      else if (k.kind === 'close') live.current.onClose();
      else if (!cur) return;
      else if (k.kind === 'rate') s.ratePhotos([cur], k.value);
      else if (k.kind === 'reject') s.toggleRejected([cur]);
      else if (k.kind === 'add') s.addToSpread([cur]);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  if (photos.length === 0) return null;
  return (
    <div className="pv-overlay pc-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="pv-top">
        <span className="pv-name">{t('Compare {n} photos', { n: photos.length })}</span>
        <span className="pv-info">{t('click a photo to activate · 1–5 rate · X reject · Esc close')}</span>
        <button className="btn pv-close" onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="pc-grid" style={{ gridTemplateColumns: `repeat(${compareColumns(photos.length)}, 1fr)` }}>
        {photos.map((p, i) => (
          <ComparePane key={p.id} photo={p} active={i === active} onActivate={() => setActive(i)} />
        ))}
      </div>
    </div>
  );
}

function ComparePane({ photo, active, onActivate }: { photo: ImageMeta; active: boolean; onActivate(): void }) {
  const m = useAlbum((s) => s.photoMeta[photo.id]) ?? {};
  const src = useDisplayImage(photo);
  const rating = m.rating ?? 0;
  return (
    <div className={['pc-pane', active && 'active', m.rejected && 'rejected'].filter(Boolean).join(' ')} data-photo={photo.id} onClick={onActivate}>
      <div className="pc-image">{src && <img src={src} alt="" draggable={false} />}</div>
      <div className="pc-foot">
        <span className="pc-name">{photo.name}</span>
        <span className="pv-stars">
          {[1, 2, 3, 4, 5].map((n) => (
            <button
              key={n}
              className={n <= rating ? 'pv-star on' : 'pv-star'}
              onClick={(e) => {
                e.stopPropagation();
                onActivate();
                useAlbum.getState().ratePhotos([photo.id], starRating(rating, n));
              }}
            >
              ★
            </button>
          ))}
        </span>
        <button
          className={m.rejected ? 'btn pv-reject on' : 'btn pv-reject'}
          onClick={(e) => {
            e.stopPropagation();
            useAlbum.getState().toggleRejected([photo.id]);
          }}
        >
          {(m.rejected ? t('Rejected') : t('Reject')) + ' (X)'}
        </button>
      </div>
    </div>
  );
}
