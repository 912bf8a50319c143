// The panels for no selection: the spread's layout settings (background,
// cover size, spacing, background photo) and the album summary with its
// print settings.
import { useState } from 'react';
import { useAlbum } from '../../stores/album/albumStore';
import { marginToPt, resolveSpreadBg, spreadLabel } from '../../model/document/model';
import { saveCustomDefaults } from '../../model/document/settings';
import { ask } from '../../platform/bridge';
import { albumSizeKind, checkPageEntry, customSizeLabel, CUSTOM_VALUE, PAGE_MAX_CM, PAGE_MIN_CM, pageEntryOf, type PageEntry } from '../../model/templates/customSize';
import { sizePresetLabel } from '../../model/templates/model';
import { parseSizeCm, isSinglePageSize } from '../../model/templates/sizes';
import { SizePicker } from '../../views/SizePicker';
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

/** Asks before the album takes another size; the design is kept and stretched. */
async function resizeTo(size: string, label: string): Promise<boolean> {
  const text = `${t('Change size to {label}?', { label })}\n\n${t('The design is kept and stretched to the new size.')}`;
  if (!(await ask(text, { title: t('Album size'), kind: 'warning' }).catch(() => false))) return false;
  useAlbum.getState().resizeKeepDesign(size);
  return true;
}

/** The custom form starts from the album's own page in cm, else from a 30 cm square spread. */
const entryOf = (size: string | null): PageEntry => pageEntryOf(size) ?? { width: '30', height: '30', pages: 2 };

function AlbumSize({ size }: { size: string | null }) {
  const kind = albumSizeKind(size);
  const [open, setOpen] = useState(false);
  const [entry, setEntry] = useState<PageEntry | null>(null);
  const form = open || kind.kind === 'cm';
  const e = entry ?? entryOf(size);
  const check = checkPageEntry(e, (text, values) => t(text, values));
  const set = (patch: Partial<PageEntry>) => setEntry({ ...e, ...patch });
  const pick = (id: string) => {
    if (id === CUSTOM_VALUE) return setOpen(true);
    const preset = albumSizeKind(id);
    void resizeTo(id, preset.kind === 'preset' ? sizePresetLabel(preset.preset) : id).then((yes) => {
      if (yes) {
        setOpen(false);
        setEntry(null);
      }
    });
  };
  const apply = () => {
    if (!check.ok) return;
    void resizeTo(check.id, customSizeLabel(check.pageCm, e.pages, (text, values) => t(text, values))).then((yes) => yes && setEntry(null));
  };
  const dims = kind.kind === 'cm' ? `${kind.entry.width} × ${kind.entry.height} cm` : kind.kind === 'px' ? `${kind.w} × ${kind.h} px` : undefined;
  return (
    <div className="pn-size">
      <div className="pn-label">{t('Size (dimensions)')}</div>
      <SizePicker
        value={form || kind.kind !== 'preset' ? CUSTOM_VALUE : kind.preset.id}
        onChange={pick}
        customLabel={t('Custom (enter values)…')}
        customDims={dims}
        customCurrent={kind.kind === 'px' ? t('Free size (px)') : undefined}
      />
      {form && (
        <div className="pn-custom-size">
          <div className="pn-hint">{t('One page (cm) · W × H · {min}–{max} cm', { min: PAGE_MIN_CM, max: PAGE_MAX_CM })}</div>
          <div className="pn-row">
            <input type="number" step={0.5} min={PAGE_MIN_CM} max={PAGE_MAX_CM} name="page-width" aria-label="W" value={e.width} onChange={(ev) => set({ width: ev.target.value })} />
            <span>×</span>
            <input type="number" step={0.5} min={PAGE_MIN_CM} max={PAGE_MAX_CM} name="page-height" aria-label="H" value={e.height} onChange={(ev) => set({ height: ev.target.value })} />
            <select name="page-count" title={t('2-page spread album or a single page (standee, poster)')} value={e.pages} onChange={(ev) => set({ pages: Number(ev.target.value) === 1 ? 1 : 2 })}>
              <option value={2}>{t('2 pages')}</option>
              <option value={1}>{t('1 page')}</option>
            </select>
            <button type="button" className="pn-btn primary" disabled={!check.ok || check.id === size} onClick={apply}>
              {t('Apply')}
            </button>
          </div>
          {!check.ok &&
            check.errors.map((err) => (
              <div key={err} className="pn-error">
                {err}
              </div>
            ))}
        </div>
      )}
    </div>
  );
}

export function AlbumSummary() {
  const size = useAlbum((s) => s.size);
  const spreads = useAlbum((s) => s.spreads);
  const images = useAlbum((s) => s.images);
  const settings = useAlbum((s) => s.settings);
  const s = () => useAlbum.getState();
  const used = new Set<string>();
  for (const sp of spreads) for (const id of sp.imageIds) if (id) used.add(id);
  const custom = albumSizeKind(size).kind === 'cm';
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
        <AlbumSize key={size ?? ''} size={size} />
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
