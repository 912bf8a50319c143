// The panels for no selection: the spread's layout settings (background,
// cover size, spacing, background photo) and the album summary with its
// print settings.
import { useAlbum } from '../../document/albumStore';
import { marginToPt, resolveSpreadBg, spreadLabel } from '../../document/model';
import { saveCustomDefaults } from '../../document/settings';
import { parseSizeCm, isSinglePageSize } from '../../templates/sizes';
import { BG_EDIT_EVENT } from '../canvas';
import { Section, Slider, Swatch, t } from './controls';
import { pageHeightPt } from './dispatch';

export function SpreadBackgroundControl() {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const albumBg = useAlbum((s) => s.bgColor);
  if (!spread) return null;
  const bg = resolveSpreadBg(spread, albumBg);
  const s = () => useAlbum.getState();
  return (
    <Section title={t('Background')} className="pn-bg">
      <div className="pn-hint">{t('Double-click on the page to set the background color — left/right side, or the middle for both.')}</div>
      <Slider label={t('Opacity')} value={Math.round(bg.opacity * 100)} min={0} max={100} onChange={(v) => s().setSpreadBg({ opacity: v / 100 })} />
      <Slider label={t('Noise')} value={Math.round(bg.noise * 100)} min={0} max={100} onChange={(v) => s().setSpreadBg({ noise: v / 100 })} />
      <button type="button" className="pn-btn" title={t('Back to the album background color')} disabled={!spread.bg} onClick={() => s().resetSpreadBg()}>
        {t('Reset to album background')}
      </button>
      {!spread.bg && <div className="pn-hint">{t('Using the album background. Edit above to override this spread.')}</div>}
    </Section>
  );
}

export function LayoutPanel() {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const spreads = useAlbum((s) => s.spreads);
  const index = useAlbum((s) => s.currentIndex);
  const size = useAlbum((s) => s.size);
  if (!spread) return <AlbumSummary />;
  const s = () => useAlbum.getState();
  const page = parseSizeCm(size);
  const pageHpt = pageHeightPt(page?.h);
  const maxGap = page ? Math.max(1, Math.round(0.05 * pageHpt)) : 40;
  const gap = marginToPt(spread.margin ?? 0, size);
  const pad = spread.padding ?? 0;
  return (
    <div className="pn-panel pn-layout">
      <div className="pn-head">{`${t('Layout')} · ${spreadLabel(spreads, index, t)}`}</div>
      <SpreadBackgroundControl />
      {spread.isCover && (
        <Section title={t('Cover size')}>
          <div className="pn-row pn-btns">
            <button type="button" className={'pn-btn' + ((spread.pages ?? 2) === 1 ? ' on' : '')} onClick={() => s().setCoverPages(1)}>
              {t('1 page')}
            </button>
            <button type="button" className={'pn-btn' + ((spread.pages ?? 2) === 2 ? ' on' : '')} onClick={() => s().setCoverPages(2)}>
              {t('2 pages (wrap)')}
            </button>
          </div>
          <div className="pn-hint">{t('1 page = front cover · 2 pages = full front + back wrap.')}</div>
        </Section>
      )}
      <Section title={t('Spacing')}>
        <Slider label={t('Photo gap')} value={Math.min(gap, maxGap)} min={0} max={maxGap} shown={`${gap} pt`} onChange={(v) => s().setGapPt(v)} />
        <Slider label={t('Edge pad')} value={pad} min={0} max={0.08} step={0.002} shown={`${Math.round(pad * pageHpt)} pt`} onChange={(v) => s().setPadding(v)} />
        <button type="button" className="pn-btn" onClick={() => s().applySpacingAll()}>
          {t('Apply to whole album')}
        </button>
      </Section>
      {spread.bgImageId && (
        <Section title={t('Background photo (full-bleed)')}>
          <button type="button" className="pn-btn" title={t('Or double-click the background photo')} onClick={() => window.dispatchEvent(new CustomEvent(BG_EDIT_EVENT))}>
            {'✥ ' + t('Adjust background photo (move / zoom)')}
          </button>
          <button type="button" className="pn-btn primary" title={t('Pull the background photo into a frame to resize / edit like a normal photo')} onClick={() => s().backgroundToSlot()}>
            {'⤡ ' + t('Shrink into a frame')}
          </button>
          <button type="button" className="pn-btn" onClick={() => s().removeBackground()}>
            {t('Remove background photo')}
          </button>
        </Section>
      )}
      <AlbumSummary />
    </div>
  );
}

/** A custom size: one that is not among the built-in ids (those end in a digit pair like "25x35" or a listed one). */
const isCustomCm = (size: string | null) => !!size && /^\d+(\.\d)?x\d+(\.\d)?(cm)?$/.test(size) && !['30x30', '25x35', '25x38', '30x45', '60x120cm', '80x160cm', '80x200cm'].includes(size);

export function AlbumSummary() {
  const size = useAlbum((s) => s.size);
  const spreads = useAlbum((s) => s.spreads);
  const images = useAlbum((s) => s.images);
  const settings = useAlbum((s) => s.settings);
  const s = () => useAlbum.getState();
  const used = new Set<string>();
  for (const sp of spreads) for (const id of sp.imageIds) if (id) used.add(id);
  const custom = isCustomCm(size);
  const setSetting = (patch: Partial<typeof settings>) => {
    s().setSettings(patch);
    if (custom) saveCustomDefaults({ ...s().settings });
  };
  const twoPage = !!size && !isSinglePageSize(size);
  return (
    <div className="pn-album">
      <Section title={t('Album')}>
        <div className="pn-kv">
          <span>{t('Size')}</span>
          <b>{size ?? '—'}</b>
          <span>{t('Spreads')}</span>
          <b>{spreads.length}</b>
          <span>{t('Photos used')}</span>
          <b>{`${used.size}/${images.length}`}</b>
        </div>
      </Section>
      <Section title={t('Size & settings')}>
        <label className="pn-field">
          <span>{t('Photo border (pt)')}</span>
          <input
            type="number"
            min={0}
            step={1}
            aria-label={t('Photo border (pt)')}
            value={settings.borderPt}
            onChange={(e) => setSetting({ borderPt: Math.max(0, Number(e.target.value) || 0) })}
          />
        </label>
        <Swatch value={settings.borderColor} title={t('Border color')} label={t('Border color')} onChange={(c) => setSetting({ borderColor: c })} />
        <div className="pn-hint">{t('Applies immediately') + (custom ? t(' · remembered for custom albums.') : '.')}</div>
        {twoPage &&
          (spreads[0]?.isCover ? (
            <button type="button" className="pn-btn" onClick={() => s().removeCover()}>
              {'− ' + t('Remove album cover')}
            </button>
          ) : (
            <button type="button" className="pn-btn" onClick={() => s().addCover()}>
              {'+ ' + t('Add album cover')}
            </button>
          ))}
      </Section>
    </div>
  );
}
