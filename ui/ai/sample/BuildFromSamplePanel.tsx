// The Build-from-sample mode of the AI panel: drop or choose a sample
// design, have it analysed, edit or rewrite its new texts, decide block by
// block what is built and how, pick fonts and build the page; undo or
// rebuild. Its state lives in learnStore.ts and outlasts the panel.
import { useEffect, useMemo } from 'react';
import { useAlbum } from '../../stores/album/albumStore';
import { spreadLabel } from '../../model/document/model';
import { cssFont } from '../../model/text';
import { translateUi } from '../../i18n';
import { fontDisplayName } from '../cleanup';
import { useAiSuggest } from '../index';
import type { SampleText } from '../types';
import {
  analyse,
  build,
  cancel,
  chooseFont,
  chooseSample,
  currentText,
  drawnAsPng,
  dropSample,
  focusBlock,
  isTicked,
  keepSampleText,
  reuseSample,
  rewrite,
  setBlockText,
  setContent,
  setLang,
  setPngChoice,
  setWhole,
  toggleTick,
  undoBuild,
  useLearn,
  type LearnState,
} from './learnStore';

const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);

export const DECOR_LABELS: Readonly<Record<string, string>> = {
  duong_ke: 'Line',
  hinh_thoi: 'Diamond',
  khung_vien: 'Frame',
  khung_bo_tron: 'Rounded frame',
  sao_4_canh: 'Sparkle',
  sao_5_canh: 'Star',
  trai_tim: 'Heart',
  cham_tron: 'Dot',
  hoa_tiet: 'Ornament',
};

const pct = (v: number) => `${(v * 100).toFixed(3)}%`;
const boxStyle = (b: { x: number; y: number; w: number; h: number }) => ({ left: pct(b.x), top: pct(b.y), width: pct(b.w), height: pct(b.h) });

/** The "VN" / "ENG" radio group. */
export function LanguagePicker({ value, onChange }: { value: 'vi' | 'en'; onChange: (v: 'vi' | 'en') => void }) {
  const one = (v: 'vi' | 'en', label: string, title: string) => (
    <button type="button" role="radio" aria-checked={value === v} className={'ai-seg' + (value === v ? ' on' : '')} title={t(title)} onClick={() => onChange(v)}>
      {label}
    </button>
  );
  return (
    <div className="ai-segs" role="radiogroup" aria-label={t('Language')}>
      {one('vi', 'VN', 'Vietnamese')}
      {one('en', 'ENG', 'English')}
    </div>
  );
}

function ContentSection({ s }: { s: LearnState }) {
  return (
    <div className="ail-content">
      <div className="ail-caption">
        <span>{t('Content to write')}</span>
        <LanguagePicker value={s.lang} onChange={setLang} />
      </div>
      <textarea className="ail-area" rows={3} value={s.content} placeholder={t('e.g. Minh & Lan · 12.10 · Forever starts today — leave empty and AI writes from the photos')} onChange={(e) => setContent(e.target.value)} />
    </div>
  );
}

function ProgressLine({ s }: { s: LearnState }) {
  const spreads = useAlbum((a) => a.spreads);
  const current = useAlbum((a) => a.spreads[a.currentIndex]?.id);
  if (!s.progress) return null;
  const index = s.target ? spreads.findIndex((x) => x.id === s.target) : -1;
  return (
    <div className="ail-progress">
      <span className="ail-spin" />
      <span>{s.progress}</span>
      {index >= 0 && s.target !== current && <small>{t('for {p} — you can keep working on other pages', { p: spreadLabel(spreads, index, translateUi) })}</small>}
      <button type="button" className="ai-link" onClick={cancel}>
        {t('Cancel')}
      </button>
    </div>
  );
}

function BlockRow({ s, b, roleName }: { s: LearnState; b: SampleText; roleName: (r: string) => string }) {
  const text = currentText(s, b);
  const open = s.focused === b.id;
  const png = drawnAsPng(s, b);
  const busy = !!s.progress;
  const writing = s.rewriting === '*' || s.rewriting === b.id;
  const fonts = s.picks?.picks[b.id]?.fonts ?? [];
  const chosen = s.chosen[b.id] ?? fonts[0];
  const rows = Math.min(4, Math.max(1, text.split('\n').length));
  return (
    <div className={'ail-block' + (open ? ' open' : '') + (isTicked(s, b.id) ? '' : ' off')} data-block={b.id}>
      <div className="ail-block-head">
        <input type="checkbox" checked={isTicked(s, b.id)} title={t('Use this block')} onChange={() => toggleTick(b.id)} />
        <span className="ail-role">{roleName(b.role)}</span>
      </div>
      <textarea className="ail-area" rows={rows} value={s.texts[b.id] ?? ''} placeholder={b.text} onFocus={() => focusBlock(b.id)} onChange={(e) => setBlockText(b.id, e.target.value)} />
      <div className="ail-block-acts">
        <button type="button" className="ai-link" title={b.text} onClick={() => keepSampleText(b)}>
          {t('Keep sample text')}
        </button>
        <button type="button" className="ai-link" disabled={!!s.rewriting || busy} onClick={() => void rewrite(b.id)}>
          {writing ? t('Writing…') : t('Rewrite')}
        </button>
        {b.rot === 0 && (
          <button type="button" className={'ai-chip' + (png ? ' on' : '')} title={t('No font has this lettering — AI draws it as a PNG layer')} onClick={() => setPngChoice(b.id, !png)}>
            PNG
          </button>
        )}
      </div>
      {open && !png && fonts.length > 0 && (
        <div className="ail-fonts">
          {fonts.map((f) => (
            <button key={f} type="button" className={'ai-font' + (f === chosen ? ' on' : '')} style={{ font: cssFont(f, 15) }} onClick={() => chooseFont(b.id, f)}>
              {fontDisplayName(f)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function Analysed({ s, roleName }: { s: LearnState; roleName: (r: string) => string }) {
  const sample = s.sample!;
  const spec = sample.spec;
  const busy = !!s.progress;
  const currentId = useAlbum((a) => a.spreads[a.currentIndex]?.id);
  const photoCount = spec.photos.length + spec.bgs.filter((b) => b.photo).length;
  const meanings = s.lang === 'en' ? spec.texts.filter((b) => isTicked(s, b.id) && s.meanings[b.id]) : [];
  return (
    <>
      <div className="ail-sample">
        <img src={sample.uri} alt="" draggable={false} />
        {[...spec.bgs.filter((b) => b.photo), ...spec.photos].map((p, i) => (
          <div key={`p${i}`} className="ail-box photo" style={boxStyle(p.box)} />
        ))}
        {spec.decor.map((d) => (
          <div key={d.id} className={'ail-box decor' + (s.whole && isTicked(s, d.id) ? '' : ' off')} style={boxStyle(d.box)} title={t(DECOR_LABELS[d.kind] ?? 'Ornament')} />
        ))}
        {spec.texts.map((b) => (
          <div
            key={b.id}
            className={'ail-box text' + (drawnAsPng(s, b) ? ' png' : '') + (s.focused === b.id ? ' open' : '') + (isTicked(s, b.id) ? '' : ' off')}
            style={boxStyle(b.box)}
            title={`${roleName(b.role)} · ${b.text}`}
          />
        ))}
      </div>
      <div className="ail-counts">
        <span>{t('{p} photos · {n} texts · {d} ornaments', { p: photoCount, n: spec.texts.length, d: spec.decor.length })}</span>
        <button type="button" className="ai-link" title={t('Analyse the sample again')} disabled={busy} onClick={() => void analyse()}>
          {t('Read again')}
        </button>
        {' · '}
        <button type="button" className="ai-link" disabled={busy} onClick={() => void chooseSample()}>
          {t('Other sample')}
        </button>
      </div>
      <ContentSection s={s} />
      <button type="button" className="ai-link" title={t('AI writes all the text again with the content above')} disabled={busy || !!s.rewriting} onClick={() => void rewrite()}>
        {s.rewriting === '*' ? t('Writing…') : t('Rewrite all')}
      </button>
      <ProgressLine s={s} />
      {spec.decor.length > 0 && (
        <div className="ail-caption">
          <span>{t('Build')}</span>
          <div className="ai-segs" role="radiogroup" aria-label={t('Build')}>
            <button type="button" role="radio" aria-checked={s.whole} className={'ai-seg' + (s.whole ? ' on' : '')} title={t('Text + every ornament of the sample (paper clip, seal, paper tag, signature…) — AI redraws ornaments as PNG')} onClick={() => setWhole(true)}>
              {t('Text + ornaments')}
            </button>
            <button type="button" role="radio" aria-checked={!s.whole} className={'ai-seg' + (!s.whole ? ' on' : '')} title={t('Only the text blocks — no ornament is built')} onClick={() => setWhole(false)}>
              {t('Text only')}
            </button>
          </div>
        </div>
      )}
      {spec.texts.map((b) => (
        <BlockRow key={b.id} s={s} b={b} roleName={roleName} />
      ))}
      {s.whole &&
        spec.decor.map((d) => {
          const png = d.kind === 'hoa_tiet' && (s.png[d.id] ?? true);
          return (
            <div key={d.id} className={'ail-decor' + (isTicked(s, d.id) ? '' : ' off')}>
              <input type="checkbox" checked={isTicked(s, d.id)} title={t('Use this ornament')} onChange={() => toggleTick(d.id)} />
              <span className="ail-role">{t(DECOR_LABELS[d.kind] ?? 'Ornament')}</span>
              <span className="ail-swatch" style={{ background: d.color }} />
              <span className="ail-desc">{d.kind === 'hoa_tiet' ? d.desc || t('Ornament') : t('Vector shape')}</span>
              {d.kind === 'hoa_tiet' && (
                <button type="button" className={'ai-chip' + (png ? ' on' : '')} title={t('AI redraws this ornament as a PNG layer')} onClick={() => setPngChoice(d.id, !png)}>
                  PNG
                </button>
              )}
            </div>
          );
        })}
      {meanings.length > 0 && (
        <div className="ail-meanings">
          <div className="ail-caption">{t('Meaning in Vietnamese')}</div>
          {meanings.map((b) => (
            <div key={b.id}>
              <span className="ail-role">{roleName(b.role)}</span> {s.meanings[b.id]}
            </div>
          ))}
        </div>
      )}
      <div className="ail-foot">
        <button type="button" className="btn primary ail-build" title={t('Unticked blocks are not built')} disabled={busy} onClick={() => void build()}>
          {s.lastBuild ? t('Rebuild') : t('Build page')}
        </button>
        {s.error && <div className="err-msg">{s.error}</div>}
        {s.lastBuild && s.lastBuild.spreadId === currentId && (
          <div className="ok-msg ail-built">
            {t('The page was built from the sample.')}{' '}
            <button type="button" className="ai-link" onClick={undoBuild}>
              {t('Undo')}
            </button>
          </div>
        )}
      </div>
    </>
  );
}

export function BuildFromSamplePanel({ roleName }: { roleName: (role: string) => string }) {
  const s = useLearn();
  const drop = useAiSuggest((a) => a.drop);
  const reuse = useAiSuggest((a) => a.reuse);
  useEffect(() => {
    if (drop) {
      useAiSuggest.setState({ drop: null });
      void dropSample(drop);
    }
  }, [drop]);
  useEffect(() => {
    if (reuse) {
      useAiSuggest.setState({ reuse: null });
      void reuseSample(reuse);
    }
  }, [reuse]);
  const busy = !!s.progress;
  const name = useMemo(() => (s.preview ? s.preview.path.split(/[/\\]/).pop() || s.preview.path : ''), [s.preview]);

  if (s.sample) return <div className="ail">{<Analysed s={s} roleName={roleName} />}</div>;
  if (s.preview)
    return (
      <div className="ail">
        <img className="ail-preview" src={s.preview.image} alt="" draggable={false} />
        <div className="ail-counts">
          <span className="ail-file">{name}</span>
          <button type="button" className="ai-link" disabled={busy} onClick={() => void chooseSample()}>
            {t('Other sample')}
          </button>
        </div>
        <ContentSection s={s} />
        <ProgressLine s={s} />
        <button type="button" className="btn primary ail-analyse" disabled={busy} onClick={() => void analyse()}>
          {t('Analyse')}
        </button>
        {s.error && <div className="err-msg">{s.error}</div>}
      </div>
    );
  return (
    <div className="ail">
      <button type="button" className="ail-drop" disabled={busy} onClick={() => void chooseSample()}>
        <span className="ail-drop-icon">🖼</span>
        <span>{t('Drop a sample design here')}</span>
        <small>{t('or click to choose an image')}</small>
      </button>
      <ProgressLine s={s} />
      {s.error && <div className="err-msg">{s.error}</div>}
    </div>
  );
}
