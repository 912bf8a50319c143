// The History mode of the AI panel: the sample library as cards (open one
// in Build from sample, delete it), then the AI runs newest first.
import { translateUi } from '../../i18n';
import { ask } from '../../platform/bridge';
import { useAiSuggest } from '../index';
import { useAiHistory, type AiHistoryRow } from '../history';
import { clearAiSamples, removeAiSample, shortDate, shortDuration, useAiSamples, type AiSample } from './library';

const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);
const vnNumber = (n: number) => new Intl.NumberFormat('vi-VN').format(n || 0);

/** The shell's yes/no box under the title "History"; a box that cannot be shown counts as No. */
async function confirmHistory(text: string): Promise<boolean> {
  try {
    return await ask(text, { title: t('History'), kind: 'warning' });
  } catch {
    return false;
  }
}

const openSample = (id: string) => useAiSuggest.setState({ mode: 'learn', reuse: id });

function SampleCard({ s }: { s: AiSample }) {
  const remove = async () => {
    if (await confirmHistory(t('Delete “{f}” from the library?', { f: s.name }))) await removeAiSample(s.id);
  };
  return (
    <div className="aih-card" title={s.name}>
      <button type="button" className="aih-thumb" title={t('Open this sample in Build from sample')} onClick={() => openSample(s.id)}>
        {s.thumb ? <img src={s.thumb} alt="" draggable={false} /> : <span className="aih-name">{s.name}</span>}
      </button>
      <button type="button" className="aih-del" title={t('Delete this sample')} onClick={() => void remove()}>
        ×
      </button>
      <div className="aih-cap">
        {(s.builds > 0 ? t('built {n}×', { n: s.builds }) : t('not built yet')) + ' · ' + shortDate(s.usedAt)}
      </div>
    </div>
  );
}

function RunRow({ r, samples }: { r: AiHistoryRow; samples: readonly AiSample[] }) {
  const sample = r.sample ? samples.find((s) => s.id === r.sample && s.thumb) : undefined;
  const tip = `${r.calls} ${t('AI calls')} · ${vnNumber(r.tokensIn)} / ${vnNumber(r.tokensOut)} token`;
  const small = [r.page, shortDate(r.at), shortDuration(r.durMs), r.images > 0 ? t('{n} images', { n: r.images }) : ''].filter(Boolean).join(' · ');
  return (
    <div className="aih-row" title={tip}>
      {sample && (
        <button type="button" className="aih-row-thumb" title={t('Open this sample in Build from sample')} onClick={() => openSample(sample.id)}>
          <img src={sample.thumb} alt="" draggable={false} />
        </button>
      )}
      <div className="aih-row-body">
        <b>{r.label}</b>
        <div className="aih-small">{small}</div>
        {r.error && <div className="aih-err err-msg">{r.error}</div>}
      </div>
    </div>
  );
}

export function AiHistoryPanel() {
  const samples = useAiSamples((s) => s.list);
  const rows = useAiHistory((s) => s.rows);
  const clearLibrary = async () => {
    if (await confirmHistory(t('Delete every sample in the library on this machine?'))) await clearAiSamples();
  };
  const clearRuns = async () => {
    if (await confirmHistory(t('Clear the AI history on this machine?'))) useAiHistory.getState().clear();
  };
  return (
    <div className="aih">
      {samples.length > 0 && (
        <>
          <div className="aih-head">
            <span>{t('Samples built ({n})', { n: samples.length })}</span>
            <button type="button" className="ai-link" onClick={() => void clearLibrary()}>
              {t('Clear library')}
            </button>
          </div>
          <div className="aih-grid">
            {samples.map((s) => (
              <SampleCard key={s.id} s={s} />
            ))}
          </div>
        </>
      )}
      <div className="aih-runs">
        {rows.map((r) => (
          <RunRow key={r.id} r={r} samples={samples} />
        ))}
      </div>
      {rows.length === 0 ? (
        <div className="aih-empty hint-sm">{t('No AI runs yet.')}</div>
      ) : (
        <button type="button" className="ai-link" onClick={() => void clearRuns()}>
          {t('Clear history')}
        </button>
      )}
    </div>
  );
}
