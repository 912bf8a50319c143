// The AI panel: the content of the editor side column's AI tab, with its
// five modes: "Edit text" and "Text ideas" (suggestions for the current
// page, shown, chosen among and applied here), "Build from sample",
// "Find font" (from a picture or by name) and "History". Files dropped on
// the panel become the sample of Build from sample.
import { useEffect, useReducer, useRef, useState, type DragEvent } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { undo } from '../stores/album/history';
import { spreadLabel } from '../model/document/model';
import { FontNameBody } from './FontSearch';
import { applyFontToSelection, installFoundFont, selectedTextKeys, selectedTextSample, type FontSearchResult } from './fontSearch';
import { FontImageBody } from './fontImage/FontImageBody';
import { translateUi } from '../i18n';
import { dragPaths, dropFilePaths } from '../stores/import/importClient';
import { carriesFiles, LIB_FILE_DROP } from '../platform/fileDrop';
import { aiBrand, setAiBrand } from './brand';
import { initAiProvider, runAiOperation } from './call';
import { fontDisplayName } from './cleanup';
import { setAiPageLabel } from './history';
import { roleName, useAiSuggest, type AiPanelMode } from './index';
import { addedNote, appliedNote, fillTexts, isSamplePath, sampleFiles, spaceTexts, suggestLabel, textRows, usedFontNote } from './panel';
import { AiHistoryPanel } from './sample/AiHistoryPanel';
import { BuildFromSamplePanel } from './sample/BuildFromSamplePanel';
import { applySpace, applySuggestion, contentPhotos, pageTextSlots, runSuggest } from './suggest';
import type { AiSuggestion, SuggestMode } from './types';

const t = translateUi;
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

// New history rows carry the label of the page being edited.
setAiPageLabel(() => {
  const s = useAlbum.getState();
  return s.spreads.length ? spreadLabel(s.spreads, s.currentIndex, translateUi) : '';
});


const TABS: { mode: AiPanelMode; label: string; title: string }[] = [
  { mode: 'fill', label: 'Edit text', title: 'AI rewrites the text boxes on this page' },
  { mode: 'space', label: 'Text ideas', title: 'AI suggests titles, text and hashtags for the empty space, never over faces' },
  { mode: 'learn', label: 'Build from sample', title: 'Drop a sample design — AI rebuilds this page in its style' },
  { mode: 'font', label: 'Find font', title: 'Find a font from a picture or by name and use it on the selected text' },
  { mode: 'history', label: 'History', title: 'Every AI run: time, page, API' },
];

type Align = 'left' | 'center' | 'right';

/** Choices the user made on one suggestion; cleared when a new one is asked for. */
interface Choices {
  fonts: Record<string, string>;
  ticks: Record<string, boolean>;
  edits: Record<string, string>;
  title: string | null;
  open: string | null;
  align: Record<number, Align>;
  expanded: boolean;
}
/** The user's edited texts of one option's lines, by line. */
function editsOf(ch: Choices, option: number, lines: number): Record<number, string> {
  const out: Record<number, string> = {};
  for (let i = 0; i < lines; i++) {
    const k = `${option}:${i}`;
    if (Object.prototype.hasOwnProperty.call(ch.edits, k)) out[i] = ch.edits[k]!;
  }
  return out;
}

const NO_CHOICES: Choices = { fonts: {}, ticks: {}, edits: {}, title: null, open: null, align: {}, expanded: false };

function FontButtons({ fonts, chosen, onPick }: { fonts: readonly string[]; chosen: string | undefined; onPick(f: string): void }) {
  if (!fonts.length) return null;
  const current = chosen ?? fonts[0];
  return (
    <div className="ai-fonts">
      {fonts.map((f) => (
        <button key={f} type="button" className={'pn-b ai-font' + (f === current ? ' on' : '')} style={{ fontFamily: `"${f}"` }} onClick={() => onPick(f)}>
          {fontDisplayName(f)}
        </button>
      ))}
    </div>
  );
}

function Meanings({ items }: { items: { role: string; vi?: string }[] }) {
  const shown = items.filter((x) => x.vi);
  if (!shown.length) return null;
  return (
    <div className="ai-meanings">
      <div className="pn-sec-title">{t('Meaning in Vietnamese')}</div>
      {shown.map((x, i) => (
        <div key={i} className="ai-meaning">
          <b>{roleName(x.role)}</b> {x.vi}
        </div>
      ))}
    </div>
  );
}

function TextModes({ mode }: { mode: SuggestMode }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const images = useAlbum((s) => s.images);
  const size = useAlbum((s) => s.size);
  const [concept, setConcept] = useState('');
  const [lang, setLang] = useState<'vi' | 'en'>('en');
  const [brand, setBrand] = useState(() => aiBrand());
  const [brandShown, setBrandShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const [sug, setSug] = useState<AiSuggestion | null>(null);
  const [ch, setCh] = useState<Choices>(NO_CHOICES);
  const busyRef = useRef(false);

  const slotCount = spread ? pageTextSlots(spread, size).length : 0;
  const photoCount = spread ? contentPhotos(spread).length : 0;
  void images;
  const here = !!sug && !!spread && sug.spreadId === spread.id && sug.mode === mode;
  const disabled = busy || (mode === 'fill' && slotCount === 0) || photoCount === 0;

  const suggest = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    setNote('');
    setCh(NO_CHOICES);
    setAiBrand(brand);
    try {
      const got = await runAiOperation(mode === 'fill' ? 'Edit text' : 'Text ideas', (op) => runSuggest({ mode, concept, lang }, op));
      setSug(got);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const set = (patch: Partial<Choices>) => setCh((c) => ({ ...c, ...patch }));
  const pickFont = (k: string, f: string) => setCh((c) => ({ ...c, fonts: { ...c.fonts, [k]: f } }));
  const undoNote = () => {
    undo();
    setNote(t('Undone.'));
  };

  const applyFill = async (oi: number, only?: number) => {
    if (!sug) return;
    const option = sug.result.options[oi];
    if (!option) return;
    const texts = fillTexts(option, sug.blocks, sug.slots, ch.title);
    const picks: Record<string, string | undefined> = {};
    const blocks = option.blocks
      .map((b, j) => ({ key: b.key, text: texts[j]!, emphasis: b.emphasis, j }))
      .filter((b) => only === undefined || b.j === only);
    for (const b of blocks) picks[b.key] = ch.fonts[`${oi}:${b.j}`] ?? sug.fonts[oi]?.[b.j]?.[0];
    setError('');
    try {
      const r = await applySuggestion(sug, blocks, picks);
      setNote(appliedNote(r.applied, r.shrunk));
    } catch (e) {
      setError(messageOf(e));
    }
  };

  const addSpace = async (oi: number) => {
    if (!sug?.space) return;
    const option = sug.space.options[oi];
    if (!option) return;
    const texts = spaceTexts(option, editsOf(ch, oi, option.blocks.length), ch.title);
    const on = option.blocks.map((b, i) => ch.ticks[`${oi}:${i}`] ?? b.on);
    const picks: Record<number, string | undefined> = {};
    option.blocks.forEach((_, i) => (picks[i] = ch.fonts[`${oi}:${i}`]));
    setError('');
    try {
      const r = await applySpace(sug, oi, picks, { on, texts, align: ch.align[oi] ?? 'center' });
      setNote(addedNote(r));
    } catch (e) {
      setError(messageOf(e));
    }
  };

  const changed = !!sug && sug.mode === mode && !!spread && sug.spreadId !== spread.id;
  const shownError = changed ? t('The page changed — suggest again for this page.') : error;
  const shownSug = here && !changed ? sug : null;
  const result = shownSug ? (shownSug.mode === 'space' ? shownSug.space : shownSug.result) : null;

  return (
    <div className="ai-text" data-mode={mode}>
      <div className="ai-ask pn-row">
        <input
          className="ai-concept"
          value={concept}
          placeholder={t('Concept (optional)')}
          onChange={(e) => setConcept(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !busyRef.current) void suggest();
          }}
        />
        <div className="ai-lang pn-btns">
          <button type="button" className={'pn-tg' + (lang === 'vi' ? ' on' : '')} onClick={() => setLang('vi')}>
            VN
          </button>
          <button type="button" className={'pn-tg' + (lang === 'en' ? ' on' : '')} onClick={() => setLang('en')}>
            ENG
          </button>
        </div>
        <button type="button" className={'pn-tg ai-brand-tg' + (brandShown ? ' on' : '')} title={t('Brand')} onClick={() => setBrandShown((v) => !v)}>
          @
        </button>
      </div>
      {brandShown && <input className="ai-brand" value={brand} placeholder={t('Studio name')} title={t('Brand')} onChange={(e) => setBrand(e.target.value)} />}
      <button type="button" className="pn-btn primary wide ai-suggest" disabled={disabled} title={t('{n} photos', { n: photoCount })} onClick={() => void suggest()}>
        {suggestLabel(busy, here)}
      </button>
      {shownError && <div className="ai-error">{shownError}</div>}
      {note && (
        <div className="ai-note">
          {note}
          {note !== t('Undone.') && (
            <>
              {' '}
              <button type="button" className="ai-undo" onClick={undoNote}>
                {t('Undo')}
              </button>
            </>
          )}
        </div>
      )}
      {shownSug && result && (
        <div className="ai-result">
          {result.analysis && (
            <p className={'ai-analysis' + (ch.expanded ? ' open' : '')} title={result.analysis} onClick={() => set({ expanded: !ch.expanded })}>
              {result.analysis}
            </p>
          )}
          {result.titles.length > 0 && (
            <div className="ai-titles">
              {result.titles.map((ti) => (
                <button key={ti} type="button" className={'pn-b ai-title' + (ch.title === ti ? ' on' : '')} title={t('Use this title in every option')} onClick={() => set({ title: ch.title === ti ? null : ti })}>
                  {ti}
                </button>
              ))}
            </div>
          )}
          {shownSug.mode === 'fill'
            ? shownSug.result.options.map((o, oi) => {
                const texts = fillTexts(o, shownSug.blocks, shownSug.slots, ch.title);
                return (
                  <div key={oi} className="ai-option pn-sec" data-option={oi}>
                    <div className="pn-row ai-option-head">
                      <b>{o.name}</b>
                      <button type="button" className="pn-btn ai-apply" onClick={() => void applyFill(oi)}>
                        {t('Apply')}
                      </button>
                    </div>
                    {o.blocks.map((_b, j) => {
                      const k = `${oi}:${j}`;
                      const fonts = shownSug.fonts[oi]?.[j] ?? [];
                      const font = ch.fonts[k] ?? fonts[0];
                      return (
                        <div key={j} className={'ai-line' + (ch.open === k ? ' open' : '')}>
                          <div className="ai-line-main" title={texts[j]} onClick={() => set({ open: ch.open === k ? null : k })}>
                            <span className="ai-role">{roleName(shownSug.blocks[j]?.vai_tro)}</span>
                            <span className="ai-line-text" style={font ? { fontFamily: `"${font}"` } : undefined}>
                              {texts[j]}
                            </span>
                          </div>
                          {ch.open === k && (
                            <>
                              <FontButtons fonts={fonts} chosen={ch.fonts[k]} onPick={(f) => pickFont(k, f)} />
                              <button type="button" className="pn-btn ai-apply-one" onClick={() => void applyFill(oi, j)}>
                                {t('Apply this box')}
                              </button>
                            </>
                          )}
                        </div>
                      );
                    })}
                    <Meanings items={o.blocks.map((b, j) => ({ role: shownSug.blocks[j]?.vai_tro ?? '', vi: b.vi }))} />
                  </div>
                );
              })
            : shownSug.space?.options.map((o, oi) => {
                const align = ch.align[oi] ?? 'center';
                const texts = spaceTexts(o, editsOf(ch, oi, o.blocks.length), ch.title);
                return (
                  <div key={oi} className="ai-option pn-sec" data-option={oi}>
                    <div className="pn-row ai-option-head">
                      <b>{o.name}</b>
                      <div className="pn-btns ai-align" role="radiogroup" aria-label={t('Alignment')}>
                        {(['left', 'center', 'right'] as const).map((a) => (
                          <button
                            key={a}
                            type="button"
                            role="radio"
                            aria-checked={align === a}
                            className={'pn-tg' + (align === a ? ' on' : '')}
                            title={t(a === 'left' ? 'Align left' : a === 'center' ? 'Align center' : 'Align right')}
                            onClick={() => setCh((c) => ({ ...c, align: { ...c.align, [oi]: a } }))}
                          >
                            {a === 'left' ? '⇤' : a === 'center' ? '↔' : '⇥'}
                          </button>
                        ))}
                      </div>
                      <button type="button" className="pn-btn ai-add" disabled={!o.blocks.length} onClick={() => void addSpace(oi)}>
                        {t('Add')}
                      </button>
                    </div>
                    {o.blocks.map((b, i) => {
                      const k = `${oi}:${i}`;
                      const fonts = shownSug.fonts[oi]?.[i] ?? [];
                      const font = ch.fonts[k] ?? fonts[0];
                      return (
                        <div key={i} className={'ai-line' + (ch.open === k ? ' open' : '')}>
                          <div className="ai-line-main">
                            <input
                              type="checkbox"
                              className="ai-tick"
                              title={t('Add this line')}
                              checked={ch.ticks[k] ?? b.on}
                              onChange={(e) => setCh((c) => ({ ...c, ticks: { ...c.ticks, [k]: e.target.checked } }))}
                            />
                            <span className="ai-role">{roleName(b.role)}</span>
                          </div>
                          <textarea
                            className="ai-line-edit"
                            rows={textRows(texts[i]!)}
                            value={texts[i]}
                            style={font ? { fontFamily: `"${font}"` } : undefined}
                            onFocus={() => set({ open: k })}
                            onChange={(e) => setCh((c) => ({ ...c, edits: { ...c.edits, [k]: e.target.value } }))}
                          />
                          {b.warn.length > 0 && <div className="ai-warn">{b.warn.join(' · ')}</div>}
                          {ch.open === k && <FontButtons fonts={fonts} chosen={ch.fonts[k]} onPick={(f) => pickFont(k, f)} />}
                        </div>
                      );
                    })}
                    <Meanings items={o.blocks.map((b) => ({ role: b.role, vi: b.vi }))} />
                  </div>
                );
              })}
        </div>
      )}
    </div>
  );
}

/** Find font: from a picture or by name. */
function FontMode({ active }: { active: boolean }) {
  const [sub, setSub] = useState<'image' | 'name'>('image');
  const [name, setName] = useState('');
  const [search, setSearch] = useState<{ font: string; sample: string; run: number } | null>(null);
  // Redrawn when the selection changes, for the count below (one value per subscription: a fresh
  // array from a selector would redraw for ever).
  useAlbum((s) => s.multiSel);
  useAlbum((s) => s.selectedText);
  const count = selectedTextKeys().length;

  const find = () => {
    const font = name.trim();
    if (!font) return;
    setSearch((s) => ({ font, sample: selectedTextSample(), run: (s?.run ?? 0) + 1 }));
  };
  const use = async (c: FontSearchResult) => {
    const installed = await installFoundFont(c);
    return usedFontNote(c.family, installed, applyFontToSelection(c.family));
  };

  return (
    <div className="ai-font-mode">
      <div className="pn-row pn-btns ai-subtabs">
        <button type="button" data-sub="image" className={'pn-tg' + (sub === 'image' ? ' on' : '')} onClick={() => setSub('image')}>
          {t('From image')}
        </button>
        <button type="button" data-sub="name" className={'pn-tg' + (sub === 'name' ? ' on' : '')} onClick={() => setSub('name')}>
          {t('By name')}
        </button>
      </div>
      <div className="pn-hint ai-font-status">{count > 0 ? t('{n} text layers selected', { n: count }) : t('No text selected — fonts are only installed')}</div>
      <div hidden={sub !== 'image'}>
        <FontImageBody active={active && sub === 'image'} onPick={count > 0 ? (f) => void applyFontToSelection(f) : null} />
      </div>
      <div hidden={sub !== 'name'} className="ai-by-name">
        <div className="pn-row">
          <input
            className="ai-font-name"
            value={name}
            placeholder={t('Font name, e.g. SVN-Riesling')}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && find()}
          />
          <button type="button" className="pn-btn ai-font-find" disabled={!name.trim()} onClick={find}>
            {t('Find font')}
          </button>
        </div>
        {search && (
          <FontNameBody
            font={search.font}
            sample={search.sample}
            run={search.run}
            use={use}
            useLabel={count > 0 ? t('Use') : t('Install')}
            doneLabel={count > 0 ? t('Used ✓') : undefined}
          />
        )}
      </div>
    </div>
  );
}

/** The first sample image of a drop as a local path: from the dropped files, else from the paths the shell recorded. */
async function droppedSample(files: File[]): Promise<string | null> {
  if (!files.length) return (await dragPaths()).map((d) => d.path).find(isSamplePath) ?? null;
  const first = sampleFiles(files)[0];
  if (!first) return null;
  return (await dropFilePaths([first]))[0] ?? null;
}

export function AiPanel() {
  const mode = useAiSuggest((s) => s.mode);
  const [made, setMade] = useState<ReadonlySet<AiPanelMode>>(() => new Set([mode]));
  const [over, setOver] = useState(false);
  const depth = useRef(0);
  // A closed album takes its suggestions, notes and font searches with it.
  const [closed, albumClosed] = useReducer((n: number) => n + 1, 0);
  useEffect(() => useAlbum.subscribe((s, prev) => (prev.size && !s.size ? albumClosed() : undefined)), []);

  useEffect(() => {
    void initAiProvider();
  }, []);
  useEffect(() => setMade((m) => (m.has(mode) ? m : new Set([...m, mode]))), [mode]);
  // The two text modes share one body, kept while another mode is shown so that a suggestion outlives a look at History.
  const lastText = useRef<SuggestMode>(mode === 'space' ? 'space' : 'fill');
  if (mode === 'fill' || mode === 'space') lastText.current = mode;
  const textShown = mode === 'fill' || mode === 'space';

  const claim = (e: DragEvent) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    (e.nativeEvent as unknown as Record<string, boolean>)[LIB_FILE_DROP] = true;
  };
  const onDrop = async (e: DragEvent) => {
    if (!carriesFiles(e)) return;
    claim(e);
    depth.current = 0;
    setOver(false);
    try {
      const path = await droppedSample(Array.from(e.dataTransfer?.files ?? []));
      if (path) useAiSuggest.setState({ mode: 'learn', drop: path });
    } catch {
      // a file that cannot be staged is not taken as a sample
    }
  };

  return (
    <div
      className={'ai-panel' + (over ? ' drop' : '')}
      data-mode={mode}
      onDragEnter={(e) => {
        if (!carriesFiles(e)) return;
        claim(e);
        depth.current++;
        setOver(true);
      }}
      onDragOver={(e) => carriesFiles(e) && claim(e)}
      onDragLeave={(e) => {
        if (!carriesFiles(e)) return;
        depth.current = Math.max(0, depth.current - 1);
        if (depth.current === 0) setOver(false);
      }}
      onDrop={(e) => void onDrop(e)}
    >
      <div className="ai-tabs pn-row pn-btns" role="tablist">
        {TABS.map((x) => (
          <button
            key={x.mode}
            type="button"
            role="tab"
            data-mode={x.mode}
            aria-selected={x.mode === mode}
            className={'pn-tg ai-tab' + (x.mode === mode ? ' on' : '')}
            title={t(x.title)}
            onClick={() => useAiSuggest.setState({ mode: x.mode })}
          >
            {t(x.label)}
          </button>
        ))}
      </div>
      {over && <div className="ai-drop-hint">{t('Drop the sample design here')}</div>}
      {(made.has('fill') || made.has('space') || textShown) && (
        <div hidden={!textShown} className="ai-text-host">
          <TextModes key={closed} mode={lastText.current} />
        </div>
      )}
      {mode === 'history' && <AiHistoryPanel />}
      {/* Build from sample and Find font stay mounted once made, so their work survives mode changes. */}
      {made.has('learn') && (
        <div hidden={mode !== 'learn'} className="ai-learn-host">
          <BuildFromSamplePanel roleName={roleName} />
        </div>
      )}
      {made.has('font') && (
        <div hidden={mode !== 'font'}>
          <FontMode key={closed} active={mode === 'font'} />
        </div>
      )}
    </div>
  );
}
