// The export dialog: what to export and how (a size preset, the spreads and
// the cover, the format, spreads or single pages, DPI, JPEG level, bleed and
// crop marks, the file-name prefix and the parent folder), the resulting
// file sizes with a megapixel warning, the missing photos and fonts asked
// about, the export run with progress and cancel, and its result.
//
// An export goes on when the dialog is closed: its progress and result then
// show in the main window through the album store, and the dialog opened
// again shows the export under way.
import { useEffect, useMemo, useRef, useState } from 'react';
import { create } from 'zustand';
import { useAlbum } from '../document/albumStore';
import { useHealth } from '../document/health';
import type { Spread } from '../document/types';
import { addTextFonts, ensureAlbumFonts, missingAmong, useFontIndex } from '../fonts';
import { translateUi } from '../i18n';
import { ask, documentDir, open as openDialog } from '../shell/bridge';
import { core } from '../shell/commands';
import { readStored, STORAGE_KEYS, writeStored } from '../shell/webStorage';
import { getTemplate } from '../templates/model';
import { isSinglePageSize, isSocialSize, isStandeeSize, parseSizeCm } from '../templates/sizes';
import { releaseExportCache } from './exportImage';
import { exportAlbum, type CancelToken, type ExportFormat } from './pipeline';
import {
  commitDpi,
  defaultPrefix,
  DPI_CHOICES,
  filePrefix,
  DPI_MAX,
  DPI_MIN,
  jpegLevelLabel,
  jpegQualityOfLevel,
  MAX_JPEG_LEVEL,
  MP_BLOCK,
  MP_WARN,
  parseSpreadRange,
  prefixProblem,
  SIZE_PRESETS,
  storedJpegLevel,
  type PresetId,
} from './settings';
import { numberedSpreads, selectionOf, sizeSummary } from './sizeLines';

type RunState = 'idle' | 'running' | 'done' | 'error';

/** The export under way, if any: one at a time, seen again by a dialog opened meanwhile. */
interface ExportRunState {
  token: CancelToken | null;
  done: number;
  total: number;
}
const useExportRun = create<ExportRunState>()(() => ({ token: null, done: 0, total: 0 }));

const t = translateUi;
const errText = (e: unknown) => (e instanceof Error ? e.message : String(e)).replace(/^Error:\s*/, '');
const lastPart = (p: string) => p.split(/[\\/]/).pop() || p;

/** The fonts the spreads' texts name: their layouts' texts, text edits and added texts. */
function spreadFontNames(spreads: readonly Spread[]): Set<string> {
  const names = new Set<string>();
  for (const sp of spreads) {
    for (const text of getTemplate(sp.templateId)?.texts ?? []) addTextFonts(names, text);
    for (const e of Object.values(sp.textEdits ?? {})) addTextFonts(names, e);
    for (const a of sp.addedTexts ?? []) addTextFonts(names, a);
  }
  return names;
}

/** The warning of an export that could not read some photos. */
export function missingPhotosWarning(missing: readonly string[]): string {
  if (!missing.length) return '';
  const shown = missing.slice(0, 8).map(lastPart).join(', ');
  return `${t("⚠ {n} photos couldn't be read and are missing from the export (moved or deleted?):", { n: missing.length })}\n${shown}${missing.length > 8 ? ' …' : ''}`;
}

function Seg({ on, disabled, onClick, children }: { on: boolean; disabled?: boolean; onClick: () => void; children: string }) {
  return (
    <button type="button" className={`btn ex-seg${on ? ' on' : ''}`} aria-pressed={on} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const spreads = useAlbum((s) => s.spreads);
  const size = useAlbum((s) => s.size);
  const settings = useAlbum((s) => s.settings);
  const social = isSocialSize(size);
  const single = isSinglePageSize(size);
  const run = useExportRun();

  const [format, setFormat] = useState<ExportFormat>('jpg');
  const [rangeMode, setRangeMode] = useState<'all' | 'range'>('all');
  const [rangeText, setRangeText] = useState('');
  const [coverChoice, setCoverChoice] = useState<'auto' | 'yes' | 'no'>('auto');
  const [dpi, setDpi] = useState(() => (social ? 96 : isStandeeSize(size) ? 150 : settings.dpi || 300));
  const [dpiText, setDpiText] = useState(String(dpi));
  const [level, setLevel] = useState(() => storedJpegLevel(readStored(STORAGE_KEYS.exportJpgLevel)));
  const [prefix, setPrefix] = useState(() => defaultPrefix(readStored(STORAGE_KEYS.exportPrefix)));
  const [folder, setFolder] = useState(() => readStored(STORAGE_KEYS.exportFolder) ?? '');
  const [preset, setPreset] = useState<PresetId>(social || isStandeeSize(size) ? 'custom' : 'exact');
  const [fileType, setFileType] = useState<'spread' | 'page'>('spread');
  const [bleedMm, setBleedMm] = useState(0);
  const [cropMarks, setCropMarks] = useState(false);
  const [state, setState] = useState<RunState>('idle');
  const [result, setResult] = useState('');
  const [warning, setWarning] = useState('');
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      releaseExportCache();
    };
  }, []);

  // The user's Documents folder when none was chosen yet (not stored).
  useEffect(() => {
    if (folder) return;
    let on = true;
    documentDir().then(
      (d) => {
        if (on && d) setFolder((f) => f || d);
      },
      () => {},
    );
    return () => {
      on = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const { cover, numbered } = useMemo(() => numberedSpreads(spreads), [spreads]);
  const count = numbered.length;
  const includeCover = coverChoice === 'auto' ? rangeMode === 'all' : coverChoice === 'yes';
  const numbers = rangeMode === 'all' ? Array.from({ length: count }, (_, i) => i + 1) : parseSpreadRange(rangeText, count);
  const selection = useMemo(() => selectionOf({ spreads, numbers, includeCover }), [spreads, numbers?.join(), includeCover]); // eslint-disable-line react-hooks/exhaustive-deps
  const splitPages = format !== 'pdf' && fileType === 'page';
  const summary = selection ? sizeSummary({ selection, size, dpi, bleedMm, splitPages }) : null;
  const verdict = summary?.verdict ?? 'ok';
  const running = !!run.token;
  const rangeBad = rangeMode === 'range' && rangeText.trim() !== '' && !numbers;
  // The names are checked by the rule the export writes them with, before
  // anything is made: a prefix the rule changes shows the name it gives.
  const badPrefix = prefixProblem(prefix);
  const shownPrefix = filePrefix(prefix);

  const commitDpiText = () => {
    const next = commitDpi(dpiText, dpi);
    setDpiText(String(next));
    if (next !== dpi) {
      setDpi(next);
      setPreset('custom');
    }
  };
  const choosePreset = (id: PresetId) => {
    setPreset(id);
    const p = SIZE_PRESETS.find((x) => x.id === id)!;
    if (id !== 'custom') {
      setDpi(p.dpi);
      setDpiText(String(p.dpi));
      setBleedMm(p.bleedMm);
      if (p.bleedMm === 0) setCropMarks(false);
    }
  };
  const chooseBleed = (mm: number) => {
    setBleedMm(mm);
    setPreset('custom');
    if (mm === 0) setCropMarks(false);
  };
  const chooseFolder = async () => {
    const picked = await openDialog({ directory: true, multiple: false }).catch(() => null);
    if (typeof picked === 'string' && picked) {
      setFolder(picked);
      writeStored(STORAGE_KEYS.exportFolder, picked);
    }
  };

  const start = async () => {
    if (badPrefix) return;
    if (!folder) {
      window.alert(t('Choose a save folder first.'));
      return;
    }
    if (!selection) {
      window.alert(t('Invalid spread range — e.g. 1,2,5-7'));
      return;
    }
    const health = useHealth.getState();
    const missingCount = (health.missingPhotos?.length ?? 0) + (health.unloadedPhotos?.length ?? 0);
    if (missingCount > 0 && !(await ask(t("{n} photos can't be found and will print as empty frames. Export anyway?", { n: missingCount }), { kind: 'warning' }).catch(() => false))) return;
    await ensureAlbumFonts().catch(() => {});
    const index = useFontIndex.getState().index;
    const missingFonts = index.length ? missingAmong(spreadFontNames(selection.map((s) => s.spread)), index) : [];
    if (
      missingFonts.length &&
      !(await ask(t('These fonts are not on this machine: {names}. The print will use a fallback (serif) for them. Export anyway?', { names: missingFonts.join(', ') }), { kind: 'warning' }).catch(() => false))
    )
      return;

    const token: CancelToken = { cancelled: false };
    const album = useAlbum.getState();
    const total = selection.length;
    useExportRun.setState({ token, done: 0, total });
    setWarning('');
    setResult('');
    setState('running');
    album.setExportResult(null);
    album.setExportProgress({ done: 0, total });
    const missing = new Set<string>();
    try {
      const dir = await exportAlbum(
        selection.map((s) => s.spread),
        album.images,
        album.bgColor,
        {
          format,
          dpi,
          quality: jpegQualityOfLevel(level),
          prefix,
          folder,
          pageCm: parseSizeCm(size),
          pageMode: fileType,
          bleedMm,
          cropMarks,
          borderPt: album.settings.borderPt,
          borderColor: album.settings.borderColor,
          names: selection.map((s) => s.name),
          singlePage: single,
        },
        (done, all) => {
          useExportRun.setState({ done, total: all });
          useAlbum.getState().setExportProgress({ done, total: all });
        },
        token,
        (p) => missing.add(p),
      );
      const warn = missingPhotosWarning([...missing]);
      if (alive.current) {
        setResult(dir);
        setWarning(warn);
        setState('done');
      }
      useAlbum.getState().setExportResult({ folder: dir, warn: warn || undefined });
    } catch (e) {
      const text = errText(e);
      if (text === 'cancelled') {
        if (alive.current) setState('idle');
      } else {
        if (alive.current) {
          setResult(text);
          setState('error');
        }
        useAlbum.getState().setExportResult({ folder: '', warn: `${t('Export failed:')} ${text}` });
      }
    } finally {
      useAlbum.getState().setExportProgress(null);
      useExportRun.setState({ token: null, done: 0, total: 0 });
    }
  };

  const openFolder = () => {
    core.open_folder({ path: result }).catch((e) => window.alert(errText(e)));
  };

  const done = run.token ? run.done : 0;
  const total = run.token ? run.total : 0;
  const pct = Math.round((done / Math.max(1, total)) * 100);
  const seg = <T,>(value: T, current: T, set: (v: T) => void, label: string, disabled = false) => (
    <Seg key={String(value)} on={value === current} disabled={disabled} onClick={() => set(value)}>
      {label}
    </Seg>
  );

  return (
    <div className="modal-overlay" onMouseDown={(ev) => ev.target === ev.currentTarget && onClose()}>
      <div className="modal ex-dialog" role="dialog" aria-label={t('Export album')}>
        <div className="modal-head">
          <span>{t('Export album · {n} items', { n: selection?.length ?? 0 })}</span>
          <button
            type="button"
            className="btn icon ex-close"
            title={running ? t('Runs in the background — closing keeps the export going') : t('Close')}
            onClick={onClose}
          >
            ✕
          </button>
        </div>
        <div className="modal-body ex-body">
          <div className="ex-row">
            <div className="ex-label">{t('Print lab — always confirm with the lab before large print runs')}</div>
            <div className="ex-segs" data-field="preset">
              {SIZE_PRESETS.map((p) =>
                seg(p.id, preset, choosePreset, p.id === 'custom' ? t(p.label) : t(p.label) + t(' · {dpi} DPI · bleed {bleed}mm · sRGB', { dpi: p.dpi, bleed: p.bleedMm }), running),
              )}
            </div>
          </div>

          <div className="ex-cols">
            <div className="ex-row">
              <div className="ex-label">{t('Export range')}</div>
              <div className="ex-segs" data-field="range">
                {seg<'all' | 'range'>('all', rangeMode, setRangeMode, t('All spreads ({n})', { n: count }), running)}
                {seg<'all' | 'range'>('range', rangeMode, setRangeMode, t('Select range…'), running)}
              </div>
              {rangeMode === 'range' && (
                <>
                  <input className="ex-range" type="text" value={rangeText} placeholder={t('e.g. 1,2,5-7')} onChange={(e) => setRangeText(e.target.value)} disabled={running} />
                  <div className="hint-sm">{t('Spread numbers as on the page label — the cover is chosen on the right')}</div>
                  {rangeBad && <div className="err-msg">{`${t('Invalid spread range — e.g. 1,2,5-7')} (1–${count})`}</div>}
                </>
              )}
            </div>
            <div className="ex-row">
              <div className="ex-label">{t('Album cover')}</div>
              <div className="ex-segs" data-field="cover">
                {seg(true, includeCover, () => setCoverChoice('yes'), t('Include cover'), !cover || running)}
                {seg(false, includeCover, () => setCoverChoice('no'), t('No cover'), !cover || running)}
              </div>
            </div>
          </div>

          <div className="ex-cols">
            <div className="ex-row">
              <div className="ex-label">{t('Format')}</div>
              <div className="ex-segs" data-field="format">
                {seg<ExportFormat>('jpg', format, setFormat, 'JPG', running)}
                {seg<ExportFormat>('png', format, setFormat, 'PNG', running)}
                {seg<ExportFormat>('pdf', format, setFormat, 'PDF', running)}
              </div>
            </div>
            {!social && (
              <div className="ex-row">
                <div className="ex-label">{t('Image file type')}</div>
                <div className="ex-segs" data-field="filetype">
                  {seg<'spread' | 'page'>('spread', fileType, setFileType, t('Per spread (2 pages joined)'), format === 'pdf' || running)}
                  {seg<'spread' | 'page'>('page', fileType, setFileType, t('Single page (split spread)'), format === 'pdf' || running)}
                </div>
              </div>
            )}
          </div>

          <div className="ex-cols">
            <div className="ex-row">
              <div className="ex-label">{t('DPI')}</div>
              <input
                className="ex-dpi"
                type="number"
                min={DPI_MIN}
                max={DPI_MAX}
                list="vr-dpi-options"
                title={t('Type any DPI (30–1200) or pick a common one')}
                value={dpiText}
                disabled={running}
                onChange={(e) => setDpiText(e.target.value)}
                onBlur={commitDpiText}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') commitDpiText();
                }}
              />
              <datalist id="vr-dpi-options">
                {DPI_CHOICES.map((d) => (
                  <option key={d} value={d} />
                ))}
              </datalist>
            </div>
            <div className="ex-row">
              <div className="ex-label">{t('JPG quality (0–12, like Photoshop)')}</div>
              <select
                className="ex-level"
                value={level}
                disabled={format === 'png' || running}
                title={format === 'png' ? t('PNG is lossless') : undefined}
                onChange={(e) => {
                  const v = Number(e.target.value);
                  setLevel(v);
                  writeStored(STORAGE_KEYS.exportJpgLevel, String(v));
                }}
              >
                {Array.from({ length: MAX_JPEG_LEVEL + 1 }, (_, i) => MAX_JPEG_LEVEL - i).map((l) => (
                  <option key={l} value={l}>{`${l} · ${jpegLevelLabel(l)}`}</option>
                ))}
              </select>
            </div>
          </div>

          {summary && (
            <div className="ex-sizes">
              {summary.lines.map((l) => (
                <div key={`${l.label}|${l.text}`} className="ex-size-line">
                  <b>{l.label}</b>: {l.text}
                </div>
              ))}
              <div className={`ex-mp ${summary.verdict}`}>
                {t('Largest file: {mp} MP', { mp: Math.round(summary.mp) })}
                {summary.verdict === 'warn' && ` — ${t('over {n} MP: slow, needs a lot of memory. Lower the DPI if the machine is weak.', { n: MP_WARN })}`}
                {summary.verdict === 'block' && ` — ${t('over {n} MP: too large to export. Lower the DPI.', { n: MP_BLOCK })}`}
              </div>
            </div>
          )}

          <div className="ex-cols">
            <div className="ex-row">
              <div className="ex-label">{t('Bleed (trim margin)')}</div>
              <div className="ex-segs" data-field="bleed">
                {seg(0, bleedMm, chooseBleed, t('None'), running)}
                {seg(3, bleedMm, chooseBleed, '3mm', running)}
                {seg(5, bleedMm, chooseBleed, '5mm', running)}
              </div>
            </div>
            <div className="ex-row">
              <div className="ex-label">{t('Crop marks')}</div>
              <div className="ex-segs" data-field="crop" title={bleedMm === 0 ? t('Needs bleed > 0') : undefined}>
                {seg(false, cropMarks, setCropMarks, t('Off'), bleedMm === 0 || running)}
                {seg(true, cropMarks, setCropMarks, t('On'), bleedMm === 0 || running)}
              </div>
            </div>
          </div>

          <div className="ex-row">
            <div className="ex-label">{t('Filename prefix')}</div>
            <input
              className="ex-prefix"
              type="text"
              value={prefix}
              disabled={running}
              onChange={(e) => {
                setPrefix(e.target.value);
                writeStored(STORAGE_KEYS.exportPrefix, e.target.value);
              }}
            />
            {badPrefix ? (
              <div className="err-msg ex-prefix-error">{t(badPrefix)}</div>
            ) : (
              shownPrefix !== prefix && <div className="hint-sm ex-prefix-names">{t('Files are named {name}', { name: shownPrefix + (format === 'pdf' ? 'album.pdf' : format === 'png' ? 'Bia.png' : 'Bia.jpg') })}</div>
            )}
          </div>

          <div className="ex-row">
            <div className="ex-label">{t('Save folder')}</div>
            <div className="ex-folder-row">
              <input className="ex-folder" type="text" readOnly value={folder} placeholder={t('Not selected…')} />
              <button type="button" className="btn ex-choose" disabled={running} onClick={() => void chooseFolder()}>
                {t('Choose…')}
              </button>
            </div>
            <div className="hint-sm">{t('Each export gets its own new folder Export_YYYY-MM-DD (2)… · never overwrites · sRGB color')}</div>
          </div>
          <div className="hint-sm">{t('Print uses the full-resolution layout backgrounds from the layout library automatically.')}</div>

          {running && (
            <div className="ex-progress">
              <div className="bar">
                <div className="fill" style={{ width: `${pct}%` }} />
              </div>
              <div className="ex-progress-text">{`${done}/${total} — ${pct}%`}</div>
            </div>
          )}
          {state === 'done' && !running && (
            <div className="ex-result">
              <div className="ok-msg">
                {t('✓ Exported to:')} <span className="ex-result-folder">{result}</span>
              </div>
              <button type="button" className="btn ex-open" onClick={openFolder}>
                {t('Open folder')}
              </button>
              {warning && <div className="ex-warning">{warning}</div>}
            </div>
          )}
          {state === 'error' && !running && <div className="err-msg ex-error">{`${t('Error:')} ${result}`}</div>}
        </div>
        <div className="modal-foot">
          {running ? (
            <button
              type="button"
              className="btn ex-cancel"
              onClick={() => {
                const tok = useExportRun.getState().token;
                if (tok) tok.cancelled = true;
              }}
            >
              {t('Cancel')}
            </button>
          ) : (
            <>
              <button type="button" className="btn" onClick={onClose}>
                {t('Close')}
              </button>
              <button type="button" className="btn primary ex-start" disabled={!selection || verdict === 'block' || !!badPrefix} onClick={() => void start()}>
                {t('Export album')}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
