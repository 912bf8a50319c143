// The font finder from a picture: a dropped, pasted or chosen picture with
// lettering; the fonts found for each block, with a button to use or add
// each one. The "Find font from image" dialog and the AI panel's font tab
// show it.
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { runAiOperation } from '../call';
import { translateUi } from '../../i18n';
import { dragPaths, dropFilePaths } from '../../stores/import/importClient';
import { open as openDialog, openUrl } from '../../platform/bridge';
import { LIB_FILE_DROP } from '../../platform/fileDrop';
import { cssFont } from '../../model/text';
import { findFontsInImage, imageFileUri, toJpegUri, type BlockResult, type Candidate, type FontImageResult, type Stage } from './find';
import { installWebFont } from './web';

const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);
const IMAGE_FILE = /\.(jpe?g|png|webp|bmp|gif)$/i;

const STAGES: Record<Stage, string> = {
  read: 'AI is reading the lettering…',
  kho: 'Looking in the font library…',
  web: 'Checking Google Fonts…',
  compare: 'AI is comparing the fonts…',
  install: 'Adding the font to the library…',
};

const SOURCES: Record<Candidate['src'], string> = { kho: 'In the font library', may: 'On this computer', google: 'Google Fonts · ' };

const readAsDataUri = (file: Blob) =>
  new Promise<string>((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsDataURL(file);
  });

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface FontImageBodyProps {
  onPick: ((font: string) => void) | null;
  active: boolean;
}

function Rows({ r, onPick }: { r: BlockResult; onPick: ((font: string) => void) | null }) {
  const [used, setUsed] = useState<string | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const line = Array.from(r.block.text.split('\n')[0] ?? '')
    .slice(0, 40)
    .join('');
  const choose = async (c: Candidate) => {
    setError(null);
    try {
      if (c.src === 'google' && c.web) {
        setInstalling(c.name);
        await installWebFont(c.web);
      }
      onPick?.(c.name);
      setUsed(c.name);
    } catch (e) {
      setError(errText(e));
    } finally {
      setInstalling(null);
    }
  };
  const label = (c: Candidate) => {
    if (used === c.name) return t('Used ✓');
    if (installing === c.name) return t('Installing…');
    if (c.src === 'google') return onPick ? t('Download & use') : t('Add to library');
    return t('Use this font');
  };
  return (
    <div className="fim-block">
      {r.crop && <img className="fim-crop" src={r.crop} alt="" title={r.block.text} draggable={false} />}
      {r.installed && <div className="ok-msg">{t('{f} was not in the library — downloaded and added to the font library.', { f: r.installed })}</div>}
      {r.rows.map((c) => (
        <div key={c.name} className={'fim-row' + (c.same ? ' same' : '')} data-font={c.name}>
          <div className="fim-sample" style={{ font: cssFont(c.draw, 22) }}>
            {line}
          </div>
          <div className="fim-meta">
            <b>{c.name}</b>
            {c.same ? <span className="fim-badge">{t('Same font')}</span> : c.named ? <span className="fim-badge dim">{t('Named by AI')}</span> : null}
            <span className="hint-sm">{c.src === 'google' ? t(SOURCES.google) + t('free') : t(SOURCES[c.src])}</span>
            {c.score !== undefined && (
              <span className="hint-sm" title={t('How closely the strokes overlap the lettering in the picture')}>
                {t('{n}% match', { n: Math.round(c.score * 100) })}
              </span>
            )}
          </div>
          <button type="button" className="btn fim-use" disabled={!!installing || (c.src !== 'google' && !onPick) || used === c.name} onClick={() => void choose(c)}>
            {label(c)}
          </button>
        </div>
      ))}
      {r.unknown.length > 0 && (
        <div className="fim-unknown hint-sm">
          {t('Possibly the original font (not in the library, not free on Google):')}{' '}
          {r.unknown.map((n) => (
            <button key={n} type="button" className="ai-link" onClick={() => void openUrl(`https://www.google.com/search?q=${encodeURIComponent(`${n} font`)}`).catch(() => {})}>
              {n}
            </button>
          ))}
        </div>
      )}
      {error && <div className="err-msg">{error}</div>}
    </div>
  );
}

export function FontImageBody({ onPick, active }: FontImageBodyProps) {
  const [image, setImage] = useState<string | null>(null);
  const [stage, setStage] = useState<Stage | null>(null);
  const [result, setResult] = useState<FontImageResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [over, setOver] = useState(false);
  const search = useRef(0);
  const busy = stage !== null;

  const start = async (get: () => Promise<string>) => {
    const n = ++search.current;
    setResult(null);
    setError(null);
    try {
      const uri = await get();
      if (search.current !== n) return;
      setImage(uri);
      const found = await runAiOperation('Find font from image', (op) => findFontsInImage(uri, (s) => search.current === n && setStage(s), op));
      if (search.current === n) setResult(found);
    } catch (e) {
      if (search.current === n) setError(errText(e));
    } finally {
      if (search.current === n) setStage(null);
    }
  };

  useEffect(() => {
    if (!active) return;
    const paste = (e: ClipboardEvent) => {
      if (busy) return;
      const file = Array.from(e.clipboardData?.files ?? []).find((f) => f.type.startsWith('image/'));
      if (!file) return;
      e.preventDefault();
      void start(async () => toJpegUri(await readAsDataUri(file)));
    };
    window.addEventListener('paste', paste);
    return () => window.removeEventListener('paste', paste);
  });

  const choose = async () => {
    const path = await openDialog({ multiple: false, filters: [{ name: 'Ảnh', extensions: ['jpg', 'jpeg', 'png', 'webp', 'bmp'] }] }).catch(() => null);
    if (typeof path === 'string') void start(() => imageFileUri(path));
  };
  const claim = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    (e.nativeEvent as unknown as Record<string, unknown>)[LIB_FILE_DROP] = true;
  };
  const onDrop = (e: DragEvent) => {
    claim(e);
    setOver(false);
    if (busy) return;
    const files = Array.from(e.dataTransfer?.files ?? []);
    if (!files.length) {
      void start(async () => {
        const path = (await dragPaths()).map((d) => d.path).find((p) => IMAGE_FILE.test(p));
        if (!path) throw new Error(t('Drop or paste (Ctrl+V) a picture with lettering'));
        return imageFileUri(path);
      });
      return;
    }
    const file = files.find((f) => f.type.startsWith('image/') || IMAGE_FILE.test(f.name));
    if (!file) return;
    void start(async () => {
      const path = (await dropFilePaths([file]))[0];
      return path ? imageFileUri(path) : toJpegUri(await readAsDataUri(file));
    });
  };
  const reset = () => {
    search.current++;
    setImage(null);
    setResult(null);
    setError(null);
    setStage(null);
  };

  return (
    <div
      className={'fim' + (over ? ' over' : '')}
      onDragEnter={(e) => {
        claim(e);
        setOver(true);
      }}
      onDragOver={(e) => {
        claim(e);
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
    >
      {over && <div className="fim-hint">{t('Drop the picture here')}</div>}
      {!image ? (
        <button type="button" className="fim-drop" onClick={() => void choose()}>
          <span>{t('Drop or paste (Ctrl+V) a picture with lettering')}</span>
          <small>{t('or click to choose a picture…')}</small>
          <small className="hint-sm">{t('The library fonts are checked first; fonts that are not there are looked up on Google Fonts.')}</small>
        </button>
      ) : (
        <div className="fim-image">
          <img src={image} alt="" draggable={false} />
          <button type="button" className="ai-link" disabled={busy} onClick={reset}>
            {t('Another picture')}
          </button>
        </div>
      )}
      {stage && (
        <div className="ail-progress">
          <span className="ail-spin" />
          <span>{t(STAGES[stage])}</span>
        </div>
      )}
      {error && <div className="err-msg">{error}</div>}
      {result && (
        <div className="fim-result">
          {result.note && <div className="fim-note">{result.note}</div>}
          {result.blocks.length === 0 && <div className="hint-sm">{t('No lettering was found in this picture.')}</div>}
          {result.blocks.map((b, i) => (
            <Rows key={i} r={b} onPick={onPick} />
          ))}
          <div className="hint-sm">{onPick ? t('“Use” applies the font to the selected text (Ctrl+Z to undo).') : t('Select a text layer first to apply a font.')}</div>
        </div>
      )}
    </div>
  );
}
