// The Auto Design dialog: design the album anew from its photos, or pour the
// photos into the spreads it already has; how many spreads, how many photos a
// spread, the grouping and the photos to use, with the expected result.
import { useEffect, useMemo, useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { beginGesture, endGesture } from '../stores/album/history';
import { marginToPt } from '../model/document/model';
import type { Density } from '../model/document/types';
import { translateUi as t } from '../i18n';
import {
  chosenCount,
  DENSITY_PRESETS,
  MAX_PER_SPREAD,
  perSpread,
  photoCounts,
  sliderValue,
  spreadBounds,
  spreadsUsed,
  type PhotoSource,
} from '../model/templates/autoDesignCounts';
import { templateHooks } from './hooks';
import { getPreferredSource, type PreferredSource } from '../model/templates/model';

const SHOWN_DELAY_MS = 400;

export const LAYOUT_SOURCES: ReadonlyArray<readonly [PreferredSource, string]> = [
  ['all', 'All'],
  ['basic', 'Basic'],
  ['velmar', 'Velmar'],
  ['custom', 'My templates'],
];

const REUSE: ReadonlyArray<readonly [string, string]> = [
  ['low', 'Low — most varied layouts'],
  ['medium', 'Medium'],
  ['high', 'High — allow free reuse'],
];

/** The largest photo gap in whole points: the gap of 5 % of the page height, at least 1; 40 without a size. */
export const maxGapPt = (size: string | null): number => (size ? Math.max(1, Math.floor(marginToPt(0.05, size))) : 40);

export function AutoDesignDialog({ onClose }: { onClose(): void }) {
  const images = useAlbum((s) => s.images);
  const photoMeta = useAlbum((s) => s.photoMeta);
  const selectedPhotos = useAlbum((s) => s.selectedPhotos);
  const spreads = useAlbum((s) => s.spreads);
  const size = useAlbum((s) => s.size);
  const importing = useAlbum((s) => s.importing || !!s.importProgress);
  const margin = useAlbum((s) => s.spreads[s.currentIndex]?.margin ?? 0);

  const inner = spreads.filter((sp) => !sp.isCover).length;
  const [mode, setMode] = useState<'build' | 'fill'>('build');
  const [source, setSource] = useState<PhotoSource>('all');
  const [order, setOrder] = useState<'date' | 'name'>('date');
  const [layoutSource, setLayoutSource] = useState<PreferredSource>(() => getPreferredSource());
  const [auto, setAuto] = useState(true);
  const [range, setRange] = useState<[number, number]>([1, 5]);
  const [reuse, setReuse] = useState('medium');
  const [grouping, setGrouping] = useState({ timeBlocks: true, blackWhite: true, metadata: true });
  const [starsHero, setStarsHero] = useState(true);
  const [userSpreads, setUserSpreads] = useState<number | null>(null);

  const counts = useMemo(() => photoCounts({ images, photoMeta, selectedPhotos }), [images, photoMeta, selectedPhotos]);
  const n = useMemo(() => chosenCount({ images, photoMeta, selectedPhotos }, source), [images, photoMeta, selectedPhotos, source]);
  // The shown count settles 400 ms after the last change, so that a running
  // import does not make the numbers jump.
  const [shown, setShown] = useState(n);
  useEffect(() => {
    const timer = setTimeout(() => setShown(n), SHOWN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [n]);
  const busy = shown !== n || importing;

  const per = perSpread(n, auto, range);
  const bounds = spreadBounds(n, per);
  const value = sliderValue(n, bounds, userSpreads);
  const used = spreadsUsed(value, n, auto ? null : range, size);
  const hasPhotos = spreads.some((sp) => sp.imageIds.some(Boolean));
  const fill = mode === 'fill' && inner > 0;
  const gapMax = maxGapPt(size);
  const gap = Math.min(gapMax, Math.round(size ? marginToPt(margin, size) : 0));

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const run = () => {
    if (busy || n === 0) return;
    const store = useAlbum.getState();
    beginGesture();
    try {
      if (fill) store.fillTemplateSlots({ source, order });
      else
        store.autoDesign({
          source,
          order,
          spreads: used,
          range: per,
          smart: auto,
          reuse,
          layoutSource,
          grouping,
          starsHero,
        });
    } finally {
      endGesture();
    }
    void templateHooks()
      .prefetchAlbumTemplates()
      .catch(() => {});
    onClose();
  };

  const setLo = (lo: number) => setRange(([, hi]) => [Math.min(lo, hi), hi]);
  const setHi = (hi: number) => setRange(([lo]) => [lo, Math.max(hi, lo)]);
  const choosePreset = (p: (typeof DENSITY_PRESETS)[number]) => {
    setRange(p.range);
    useAlbum.getState().setDensity(p.id as Density);
  };
  const check = (key: keyof typeof grouping, label: string, hint: string) => (
    <label className="ad-check">
      <input type="checkbox" checked={grouping[key]} onChange={(e) => setGrouping((g) => ({ ...g, [key]: e.target.checked }))} />
      <span>
        <b>{t(label)}</b> {t(hint)}
      </span>
    </label>
  );

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal ad-dialog" role="dialog" aria-label={t('Auto Design')}>
        <div className="modal-head">
          <span>
            {t('Auto Design')}
            {' · '}
            <span className="ad-count">{busy ? t('importing photos… ({n})', { n }) : t('{n} photos', { n: shown })}</span>
          </span>
          <button className="btn icon" title={t('Close')} aria-label={t('Close')} onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="modal-body ad-body">
          {inner > 0 && (
            <section className="ad-sec">
              <div className="ad-h">{t('What do you want to do?')}</div>
              <div className="seg ad-mode">
                <button className={mode === 'build' ? 'btn on' : 'btn'} onClick={() => setMode('build')}>
                  {t('Design new pages')}
                </button>
                <button className={mode === 'fill' ? 'btn on' : 'btn'} onClick={() => setMode('fill')}>
                  {t('Fill photos into template ({n})', { n: inner })}
                </button>
              </div>
              <div className="hint-sm">
                {fill ? t('Keep the design of {n} spreads — only pour photos into their empty slots, in order.', { n: inner }) : t('The software picks layouts and arranges the photos for you.')}
              </div>
            </section>
          )}
          {!fill && (
            <>
              <section className="ad-sec ad-preview">
                <div className="ad-h">{t('Result preview')}</div>
                <div className="ad-big">
                  <b data-testid="ad-spreads">{used}</b> {t('spreads = {pages} pages', { pages: 2 * used })}
                  {' · '}
                  <b>{per[0]}</b> {t('to')} <b>{per[1]}</b> {t('photos per spread')}
                </div>
                <div>{t('{n} photos will be arranged into {s} spreads.', { n, s: used })}</div>
                {used !== value && (
                  <div className="hint-sm">{t('To keep exactly {lo}–{hi} photos per spread, {n} spreads are needed.', { lo: per[0], hi: per[1], n: used })}</div>
                )}
              </section>
              <section className="ad-sec">
                <div className="ad-h">{t('How many spreads?')}</div>
                <input
                  type="range"
                  className="ad-slider"
                  aria-label={t('How many spreads?')}
                  min={bounds.fewest}
                  max={bounds.most}
                  value={value}
                  disabled={n === 0 || bounds.fewest === bounds.most}
                  onChange={(e) => setUserSpreads(Number(e.target.value))}
                />
                <div className="hint-sm">
                  {t('Drag left for fewer spreads (more photos per page), right for more.')}
                  {` · ${bounds.fewest}–${bounds.most}`}
                </div>
              </section>
              <section className="ad-sec">
                <div className="ad-h">{t('Photos on each spread')}</div>
                <div className="seg">
                  <button className={auto ? 'btn on' : 'btn'} onClick={() => setAuto(true)}>
                    {t('Automatic')}
                  </button>
                  <button className={auto ? 'btn' : 'btn on'} onClick={() => setAuto(false)}>
                    {t("I'll set the range")}
                  </button>
                </div>
                <div className="hint-sm">{auto ? t('The software decides how many photos go on each spread.') : t('Choose the smallest and largest number of photos per spread.')}</div>
                {!auto && (
                  <>
                    <div className="seg ad-presets">
                      {DENSITY_PRESETS.map((p) => (
                        <button key={p.id} className={range[0] === p.range[0] && range[1] === p.range[1] ? 'btn on' : 'btn'} onClick={() => choosePreset(p)}>
                          {t(p.label)} <span className="hint-sm">{`${p.range[0]}–${p.range[1]}`}</span>
                        </button>
                      ))}
                    </div>
                    <div className="ad-range">
                      <input type="range" min={1} max={MAX_PER_SPREAD} value={range[0]} aria-label="min" onChange={(e) => setLo(Number(e.target.value))} />
                      <input type="range" min={1} max={MAX_PER_SPREAD} value={range[1]} aria-label="max" onChange={(e) => setHi(Number(e.target.value))} />
                      <span>{t('{lo}–{hi} photos', { lo: range[0], hi: range[1] })}</span>
                    </div>
                  </>
                )}
              </section>
            </>
          )}
          <details className="ad-sec ad-more">
            <summary className="ad-h">{t('More options')}</summary>
            {!fill && (
              <>
                <label className="ad-field">
                  <span>{t('Layout reuse')}</span>
                  <select value={reuse} onChange={(e) => setReuse(e.target.value)}>
                    {REUSE.map(([id, label]) => (
                      <option key={id} value={id}>
                        {t(label)}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="ad-field">
                  <span>{t('Layout source')}</span>
                  <select value={layoutSource} onChange={(e) => setLayoutSource(e.target.value as PreferredSource)}>
                    {LAYOUT_SOURCES.map(([id, label]) => (
                      <option key={id} value={id}>
                        {t(label)}
                      </option>
                    ))}
                  </select>
                </label>
              </>
            )}
            <label className="ad-field">
              <span>{t('Photo order')}</span>
              <select value={order} onChange={(e) => setOrder(e.target.value as 'date' | 'name')}>
                <option value="date">{t('Capture time')}</option>
                <option value="name">{t('File name')}</option>
              </select>
            </label>
            <label className="ad-field">
              <span>{t('Photo spacing (tight ↔ wide) — applies to all spreads')}</span>
              <input type="range" min={0} max={gapMax} value={gap} onChange={(e) => useAlbum.getState().setGapPt(Number(e.target.value), true)} />
              <span className="hint-sm">{`${gap} pt`}</span>
            </label>
            {!fill && (
              <div className="ad-field">
                <span>{t('Smart grouping')}</span>
                {check('timeBlocks', 'Blocks of time', '— split on long time gaps')}
                {check('blackWhite', 'Black & White', '— keep B&W apart from colour')}
                {check('metadata', 'Metadata', '— new block each capture day')}
              </div>
            )}
            <div className="ad-field">
              <span>{t('Photos to use')}</span>
              <div className="seg">
                <button className={source === 'all' ? 'btn on' : 'btn'} onClick={() => setSource('all')}>
                  {t('All ({n})', { n: counts.all })}
                </button>
                <button className={source === 'selected' ? 'btn on' : 'btn'} disabled={counts.selected === 0} onClick={() => setSource('selected')}>
                  {t('Selected ({n})', { n: counts.selected })}
                </button>
                <button className={source === 'starred' ? 'btn on' : 'btn'} disabled={counts.starred === 0} onClick={() => setSource('starred')}>
                  {t('Starred ★ ({n})', { n: counts.starred })}
                </button>
              </div>
              <span className="hint-sm">{t('Single-photo spreads prefer a nearby starred ★ photo.')}</span>
            </div>
            {!fill && (
              <label className="ad-check">
                <input type="checkbox" checked={starsHero} onChange={(e) => setStarsHero(e.target.checked)} />
                <span>
                  <b>{t('Stars decide the role')}</b> {t('— 5★ = main photo, largest frame of the layout')}
                </span>
              </label>
            )}
          </details>
          {!fill && hasPhotos && <div className="ad-warn">{'⚠ ' + t('The current album will be replaced with a new design (cover kept).')}</div>}
          {fill && <div className="ad-warn">{'⚠ ' + t('Fill photos into {n} existing spreads (keep layout · cover kept).', { n: inner })}</div>}
        </div>
        <div className="modal-foot">
          <button className="btn" onClick={onClose}>
            {t('Cancel')}
          </button>
          <button className="btn primary ad-run" disabled={busy || n === 0} onClick={run}>
            {busy ? t('Importing photos…') : fill ? t('Fill photos into {n} spreads', { n: inner }) : t('Auto Build ({n} spreads)', { n: used })}
          </button>
        </div>
      </div>
    </div>
  );
}
