// The "Find a font" dialog and its body, which the AI panel's Find-font
// mode shows too: a search by name, its candidates previewed in the
// sample, and one click to install and use one.
import { useEffect, useRef, useState } from 'react';
import { translateUi } from '../i18n';
import { useFontSearch } from '../stores/fonts/dialogs';
import {
  categoryLabel,
  hasVietnamese,
  installAndUse,
  openFontWebSearch,
  searchFontByName,
  STAGE_LABELS,
  type FontSearchAnswer,
  type FontSearchResult,
  type FontSearchStage,
} from './fontSearch';

const t = translateUi;
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));
const DEFAULT_PREVIEW = 'Hạnh phúc mãi mãi';

export function ShareSource({ c, needVi }: { c: FontSearchResult; needVi: boolean }) {
  let main;
  if (c.local) main = <span className="fs-src">{t(c.local === 'kho' ? 'In the font library' : 'On this computer')}</span>;
  else if (c.share)
    main = (
      <span className={'fs-src' + (c.share.commercial ? '' : ' fs-lic-warn')} title={t('License as stated by {site} — check it before commercial use.', { site: c.share.site })}>
        {`${c.share.site} · ${c.license || t('license not stated')}`}
      </span>
    );
  else main = <span className="fs-src">{`Google Fonts · ${t('free')}`}</span>;
  return (
    <>
      {main}
      {needVi && !c.viet && <span className="fs-novi">{t('No Vietnamese accents')}</span>}
    </>
  );
}

export interface FontNameBodyProps {
  font: string;
  sample: string;
  /** A new value repeats the search. */
  run?: number;
  /** Uses a chosen candidate instead of installing it in place of `font`; answers the note to show. */
  use?: (c: FontSearchResult) => Promise<string>;
  useLabel?: string;
  doneLabel?: string;
}

export function FontNameBody({ font, sample, run = 0, use, useLabel, doneLabel }: FontNameBodyProps) {
  // "Search online anyway" holds for the font and run it was asked for.
  const [onlineFor, setOnlineFor] = useState<string | null>(null);
  const runKey = `${font}\n${run}`;
  const online = onlineFor === runKey;
  const [stage, setStage] = useState<FontSearchStage | null>(null);
  const [answer, setAnswer] = useState<FontSearchAnswer | null>(null);
  const [error, setError] = useState('');
  const [installing, setInstalling] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [note, setNote] = useState('');
  const gen = useRef(0);

  useEffect(() => {
    const me = ++gen.current;
    setAnswer(null);
    setError('');
    setDone(null);
    setNote('');
    setInstalling(null);
    if (!font) return;
    const live = () => gen.current === me;
    searchFontByName(font, sample, online, (s) => live() && setStage(s))
      .then((a) => live() && setAnswer(a))
      .catch((e) => live() && setError(messageOf(e)))
      .finally(() => live() && setStage(null));
  }, [font, sample, run, online]);

  const pick = async (c: FontSearchResult) => {
    setInstalling(c.family);
    setNote('');
    try {
      // eslint-disable-next-line react-hooks/rules-of-hooks -- the prop "use" is a callback, not React's use()
      if (use) setNote(await use(c));
      else {
        await installAndUse(c, font);
        setNote(
          c.local
            ? t('Text that used {m} now uses {f} (Ctrl+Z to undo).', { m: font, f: c.family })
            : t('Installed {f} — text that used {m} now uses it (Ctrl+Z to undo).', { m: font, f: c.family }),
        );
      }
      setDone(c.family);
    } catch (e) {
      setNote(messageOf(e));
    } finally {
      setInstalling(null);
    }
  };

  const line = (sample.split('\n')[0] ?? '').slice(0, 40) || DEFAULT_PREVIEW;
  const needVi = hasVietnamese(sample);
  const results = answer?.results ?? [];
  return (
    <div className="fs-body" data-font={font}>
      {stage && (
        <div className="fs-stage">
          <span className="fs-spin" />
          {t(STAGE_LABELS[stage])}
        </div>
      )}
      {error && <div className="fs-error">{error}</div>}
      {answer?.note && <div className="fs-note">{answer.note}</div>}
      {answer && !results.length && <div className="fs-empty">{t('No free font close enough was found.')}</div>}
      {results.length > 0 && (
        <div className="fs-list">
          {results.map((c) => (
            <div key={c.family} className={'fs-row' + (done === c.family ? ' done' : '')} data-family={c.family}>
              <div className="fs-preview" style={{ fontFamily: `"${c.preview}"`, fontWeight: c.weight }}>
                {line}
              </div>
              <div className="fs-meta">
                <b>{c.family}</b>
                {c.exact && <span className="fs-badge">{t('Same font')}</span>}
                {c.category && <span className="fs-cat">{t(categoryLabel(c.category))}</span>}
                <ShareSource c={c} needVi={needVi} />
              </div>
              {c.why && <div className="fs-why">{c.why}</div>}
              <button type="button" className="btn fs-use" disabled={installing !== null} onClick={() => void pick(c)}>
                {done === c.family
                  ? (doneLabel ?? t('Installed ✓'))
                  : installing !== null
                    ? t('Installing…')
                    : (useLabel ?? t('Install & use'))}
              </button>
            </div>
          ))}
        </div>
      )}
      {note && <div className="fs-done-note">{note}</div>}
      {font && (
        <div className="fs-foot">
          <button type="button" className="btn fs-web" onClick={() => void openFontWebSearch(font).catch(() => {})}>
            {t('Search the original font in the browser')}
          </button>
          {results.length > 0 && results.every((c) => !!c.local) && !stage && (
            <button type="button" className="btn fs-online" onClick={() => setOnlineFor(runKey)}>
              {t('Search online anyway')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

/** The modal "Find a font" dialog, shown while the search store holds a font. */
export function FontSearchDialog() {
  const font = useFontSearch((s) => s.font);
  const sample = useFontSearch((s) => s.sample);
  useEffect(() => {
    useFontSearch.setState({ mounted: true });
    return () => useFontSearch.setState({ mounted: false });
  }, []);
  if (font === null) return null;
  const close = () => useFontSearch.getState().close();
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="modal fs-dialog" role="dialog" aria-label={t('Find a font')}>
        <div className="modal-head fs-head">
          <div>
            <div className="fs-title">{t('Find a font')}</div>
            <div className="fs-name">{font}</div>
          </div>
          <button type="button" className="btn fs-close" title={t('Close')} onClick={close}>
            ✕
          </button>
        </div>
        <div className="modal-body">
          <FontNameBody font={font} sample={sample} />
        </div>
      </div>
    </div>
  );
}
