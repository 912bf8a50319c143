// The New-album wizard in two steps: a name, an album size (a preset or a
// custom size) and the print settings, then the first decoration settings.
// Creating hands them to the project creation, which asks where to save.
import { useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { DEFAULT_SETTINGS, loadCustomDefaults, saveCustomDefaults } from '../model/document/settings';
import type { AlbumSettings } from '../model/document/types';
import { translateUi as t } from '../i18n';
import { message } from '../platform/bridge';
import { checkCustomSize, convertUnit, CUSTOM_VALUE, PAGE_MAX_CM, PAGE_MIN_CM, PRINT_DPIS, sizeNote, SIZE_UNITS, switchPages, type CustomSize, type SizeUnit } from '../model/templates/customSize';
import { templateHooks } from './hooks';
import { SizePicker } from '../views/SizePicker';
import { parseSizeCm, isSinglePageSize } from '../model/templates/sizes';

export const WIZARD_DEFAULT_SIZE = '25x35';
export const WIZARD_DEFAULT_SPREADS = 10;
export const WIZARD_DEFAULT_CUSTOM: CustomSize = { width: '60', height: '30', pages: 2, unit: 'cm' };

/** The spread count entered: an integer within 1..50, 1 when it is not a number. */
export function spreadCountOf(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.max(1, Math.min(50, n)) : 1;
}

const clampNum = (v: unknown, lo: number, hi: number): number => {
  const n = Number(v);
  return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : 0;
};

/** The settings the wizard creates with: millimetres within 0..30, points within 0..200, non-numbers 0. */
export function wizardSettings(s: AlbumSettings): AlbumSettings {
  return {
    ...s,
    dpi: Number(s.dpi) || DEFAULT_SETTINGS.dpi,
    trimMm: clampNum(s.trimMm, 0, 30),
    safeMm: clampNum(s.safeMm, 0, 30),
    borderPt: clampNum(s.borderPt, 0, 200),
    gapPt: clampNum(s.gapPt, 0, 200),
  };
}

const LAYOUT_SETS: ReadonlyArray<readonly [string, string]> = [
  ['all', 'All layout sets'],
  ['basic', 'Basic'],
  ['velmar', 'Velmar (PSD)'],
  ['custom', 'My templates'],
];

/** The creation of the album: the project area's when it is in the window, else an album without a file yet. */
async function createAlbum(name: string, size: string, spreads: number, settings: AlbumSettings, bgColor: string): Promise<boolean> {
  const create = templateHooks().createProject;
  if (create) return create(name, size, spreads, { settings, bgColor });
  useAlbum.getState().createAlbum(size, spreads, { settings, bgColor });
  return true;
}

export function NewAlbumWizard({ onClose, onCreated }: { onClose(): void; onCreated?(): void }) {
  const [step, setStep] = useState<1 | 2>(1);
  const [name, setName] = useState('');
  const [size, setSize] = useState(WIZARD_DEFAULT_SIZE);
  const [custom, setCustom] = useState(false);
  const [cs, setCs] = useState<CustomSize>(WIZARD_DEFAULT_CUSTOM);
  const [settings, setSettings] = useState<AlbumSettings>(() => ({ ...DEFAULT_SETTINGS }));
  const [spreads, setSpreads] = useState(String(WIZARD_DEFAULT_SPREADS));
  const [bgColor, setBgColor] = useState('#ffffff');
  const [busy, setBusy] = useState(false);

  const check = custom ? checkCustomSize(cs, (text, values) => t(text, values)) : null;
  const sizeId = custom ? (check?.ok ? check.id : null) : size;
  const set = <K extends keyof AlbumSettings>(key: K, v: AlbumSettings[K]) => setSettings((s) => ({ ...s, [key]: v }));

  const pickSize = (id: string) => {
    if (id === CUSTOM_VALUE) {
      if (!custom) setSettings(loadCustomDefaults());
      setCustom(true);
    } else {
      if (custom) setSettings({ ...DEFAULT_SETTINGS });
      setCustom(false);
      setSize(id);
    }
  };
  const next = () => {
    if (sizeId) setStep(2);
  };
  const closeIfIdle = () => {
    if (!busy) onClose();
  };

  const create = async () => {
    if (busy) return;
    if (!sizeId) {
      setStep(1);
      return;
    }
    const made = wizardSettings(settings);
    if (custom) saveCustomDefaults(made);
    setBusy(true);
    try {
      if (await createAlbum(name, sizeId, spreadCountOf(spreads), made, bgColor)) {
        onCreated?.();
        onClose();
      }
    } catch (e) {
      await message(`${t('Could not create project:')} ${e instanceof Error ? e.message : String(e)}`, { kind: 'error' }).catch(() => {});
    } finally {
      setBusy(false);
    }
  };

  const page = sizeId ? parseSizeCm(sizeId) : null;
  const single = sizeId ? isSinglePageSize(sizeId) : false;
  const shape = page ? { w: single ? page.w : page.w * 2, h: page.h } : null;
  const k = shape ? Math.min(220 / shape.w, 120 / shape.h) : 0;

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && closeIfIdle()}>
      <div className="modal wz" role="dialog" aria-label={t('New album')}>
        <div className="modal-head">
          <span>{t('New album')}</span>
          <span className="hint-sm">
            {t('Step {step}/2', { step })}
            {' · '}
            {step === 1 ? t('Album size') : t('Decoration')}
          </span>
        </div>
        {step === 1 ? (
          <div className="modal-body wz-body">
            <label className="wz-field">
              <span>{t('Album name')}</span>
              <input
                type="text"
                name="album-name"
                autoFocus
                value={name}
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') next();
                }}
              />
            </label>
            <div className="wz-field">
              <span>{t('Album size')}</span>
              <SizePicker
                variant="wz"
                value={custom ? CUSTOM_VALUE : size}
                onChange={pickSize}
                customLabel={t('Custom…')}
                customCurrent={custom && sizeId ? sizeId : undefined}
              />
            </div>
            {shape && (
              <div className="wz-preview">
                <span className="wz-shape" style={{ width: shape.w * k, height: shape.h * k }}>
                  {!single && <span className="wz-spine" />}
                </span>
                <span className="hint-sm wz-note">{sizeNote(sizeId!, (text, values) => t(text, values))}</span>
              </div>
            )}
            {custom && (
              <div className="wz-custom">
                <label className="wz-field">
                  <span>{t('Unit')}</span>
                  <select name="unit" value={cs.unit} onChange={(e) => setCs((c) => convertUnit(c, e.target.value as SizeUnit))}>
                    {SIZE_UNITS.map((u) => (
                      <option key={u} value={u}>
                        {u}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="wz-field">
                  <span>{t('Print DPI')}</span>
                  <select name="dpi" value={settings.dpi} onChange={(e) => set('dpi', Number(e.target.value))}>
                    {PRINT_DPIS.map((d) => (
                      <option key={d} value={d}>
                        {d}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="wz-field">
                  <span>{t('Pages')}</span>
                  <select name="pages" value={cs.pages} onChange={(e) => setCs((c) => switchPages(c, Number(e.target.value) === 1 ? 1 : 2))}>
                    <option value={2}>{t('2-page spread album')}</option>
                    <option value={1}>{t('Single page (standee, poster)')}</option>
                  </select>
                </label>
                <div className="wz-field">
                  <span>{cs.pages === 2 ? t('Spread size (width × height)') : t('Page size (width × height)')}</span>
                  <div className="wz-wh">
                    <input name="custom-w" type="number" value={cs.width} onChange={(e) => setCs((c) => ({ ...c, width: e.target.value }))} />
                    <span>×</span>
                    <input name="custom-h" type="number" value={cs.height} onChange={(e) => setCs((c) => ({ ...c, height: e.target.value }))} />
                    <span>{cs.unit}</span>
                  </div>
                  <span className="hint-sm">{t('Each page {min}–{max} cm', { min: PAGE_MIN_CM, max: PAGE_MAX_CM })}</span>
                  {check && !check.ok && check.errors.map((err) => (
                    <span key={err} className="wz-error">
                      {err}
                    </span>
                  ))}
                </div>
                <label className="wz-field">
                  <span>{t('Safe zone')}</span>
                  <input name="safe" type="number" min={0} max={30} value={settings.safeMm} onChange={(e) => set('safeMm', e.target.value as unknown as number)} />
                </label>
                <label className="wz-field">
                  <span>{t('Trim (edge cut)')}</span>
                  <input name="trim" type="number" min={0} max={30} value={settings.trimMm} onChange={(e) => set('trimMm', e.target.value as unknown as number)} />
                </label>
              </div>
            )}
            <label className="wz-field">
              <span>{t('Initial spreads')}</span>
              <input name="spreads" type="number" min={1} max={50} value={spreads} onChange={(e) => setSpreads(e.target.value)} />
              <span className="hint-sm">{t('= {pages} pages · lab minimum 20 pages', { pages: 2 * spreadCountOf(spreads) })}</span>
            </label>
          </div>
        ) : (
          <div className="modal-body wz-body">
            <div className="wz-h">{t('Layout background')}</div>
            <label className="wz-field wz-inline">
              <span>{t('Page background color')}</span>
              <input name="bg" type="color" value={bgColor} onChange={(e) => setBgColor(e.target.value)} />
            </label>
            <div className="wz-h">{t('Photos on the page')}</div>
            <label className="wz-field wz-inline">
              <span>{t('Border around photos')}</span>
              <input name="border" type="number" min={0} max={200} value={settings.borderPt} onChange={(e) => set('borderPt', e.target.value as unknown as number)} />
              <span>pt</span>
              <input type="color" title={t('Border color')} aria-label={t('Border color')} value={settings.borderColor} onChange={(e) => set('borderColor', e.target.value)} />
            </label>
            <label className="wz-field wz-inline">
              <span>{t('Gap between photos')}</span>
              <input name="gap" type="number" min={0} max={200} value={settings.gapPt} onChange={(e) => set('gapPt', e.target.value as unknown as number)} />
              <span>pt</span>
            </label>
            <label className="wz-field">
              <span>{t('Suggested layout set')}</span>
              <select name="layout-source" value={settings.layoutSource} onChange={(e) => set('layoutSource', e.target.value)}>
                {LAYOUT_SETS.map(([id, label]) => (
                  <option key={id} value={id}>
                    {t(label)}
                  </option>
                ))}
              </select>
            </label>
          </div>
        )}
        <div className="wz-foot-note hint-sm">{t('The project is saved as a .album file — auto-saved as you design.')}</div>
        <div className="modal-foot">
          {step === 1 ? (
            <>
              <button className="btn" onClick={closeIfIdle}>
                {t('Cancel')}
              </button>
              <button className="btn primary wz-next" disabled={!sizeId} onClick={next}>
                {t('Continue') + ' →'}
              </button>
            </>
          ) : (
            <>
              <button className="btn" disabled={busy} onClick={() => setStep(1)}>
                {'← ' + t('Back')}
              </button>
              <button className="btn primary wz-create" disabled={busy} onClick={() => void create()}>
                {busy ? t('Creating…') : t('Create & choose save location')}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
