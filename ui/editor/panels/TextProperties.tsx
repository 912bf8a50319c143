// The text panel: content, character settings (whole text, or only the
// selected characters as runs), arc warp, paragraph and page alignment; its
// wiring for layout texts and added texts; the font size control; and the
// block for several selected texts.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useAlbum } from '../../stores/album/albumStore';
import type { AddedText, TextEdit } from '../../model/document/types';
import { FontPicker } from '../../views/FontPicker';
import { NumberField } from '../../views/NumberField';
import { familyOfFont, stylesOfFamily } from '../../stores/fonts/resolve';
import { useFontIndex } from '../../stores/fonts/store';
import { parseSizeCm } from '../../model/templates/sizes';
import type { TemplateText } from '../../model/templates/types';
import { getTemplate } from '../../model/templates/model';
import { normalizeRuns, scaleRuns, toLf, type Run } from '../../model/text/runs';
import { textRangeState } from '../textRange';
import { PageAlign, Section, Slider, Swatch, t, Toggle } from './controls';
import { bendOf, editZoom, quotedRange, rangeValues, routeChange, scaleForSize, shownSize, SIZE_PRESETS, sizeFieldText, stepSize, warpOfBend } from './textPanel';

export interface TextValues {
  content: string;
  font: string;
  color: string;
  tracking: number;
  lineHeight: number;
  caps: boolean;
  bold: boolean;
  italic: boolean;
  vertical: boolean;
  opacity: number;
  scaleX: number;
  scaleY: number;
  align: string;
  valign: string;
  bend: number;
}

export interface TextPropertiesProps {
  title: string;
  values: TextValues;
  layerKey: string;
  runs: Run[];
  /** The base size as a fraction of the page height, and points per unit of it. */
  baseFrac: number;
  ptPerFrac: number;
  size: { basePt: number; scale: number; onScale(scale: number): void };
  onChange(patch: Partial<TextEdit & AddedText>): void;
  onRangeStyle?(start: number, end: number, style: Partial<Run>): void;
  onReset?(): void;
  onDelete(): void;
  disabled?: boolean;
}

/** The font size control: a size in points over a base, with presets and steps. */
export function FontSizeControl({ basePt, scale, onScale, title, compact }: { basePt: number; scale: number; onScale(scale: number): void; title?: string; compact?: boolean }) {
  const size = shownSize(basePt, scale);
  const [typed, setTyped] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const apply = (v: number) => {
    const k = scaleForSize(v, basePt);
    if (k !== null) onScale(k);
  };
  const commit = () => {
    if (typed !== null && typed !== '') apply(Number(typed));
    setTyped(null);
  };
  const body = (
    <div className="pn-fsize" title={title}>
      <button type="button" className="pn-b" title={t('Smaller')} onClick={() => apply(stepSize(size, -1))}>
        −
      </button>
      <input
        className="pn-fsize-input"
        aria-label={title ?? t('Font size')}
        value={typed ?? `${size} pt`}
        onFocus={() => setTyped(String(size))}
        onChange={(e) => setTyped(sizeFieldText(e.target.value))}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
          else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            e.preventDefault();
            setTyped(null);
            apply(stepSize(size, e.key === 'ArrowUp' ? 1 : -1));
          }
        }}
      />
      <button type="button" className="pn-b" title={t('Larger')} onClick={() => apply(stepSize(size, 1))}>
        +
      </button>
      <span className="ly-menu-wrap">
        <button type="button" className="pn-b" title={t('Pick a preset size')} onClick={() => setOpen(!open)}>
          ▾
        </button>
        {open && (
          <>
            <div className="pn-backdrop" onClick={() => setOpen(false)} />
            <div className="ly-menu pn-presets">
              {SIZE_PRESETS.map((p) => (
                <button key={p} type="button" className={Math.abs(p - size) <= 0.5 ? 'on' : ''} onClick={() => (apply(p), setOpen(false))}>
                  {p}
                </button>
              ))}
            </div>
          </>
        )}
      </span>
    </div>
  );
  return compact ? body : <Section title={t('Font size')}>{body}</Section>;
}

const ALIGNS = [
  ['left', '⯇', 'Align left'],
  ['center', '≡', 'Align center'],
  ['right', '⯈', 'Align right'],
  ['justify', '☰', 'Justify'],
] as const;
const VALIGNS = [
  ['top', '⊤', 'Align top'],
  ['middle', '↕', 'Align middle'],
  ['bottom', '⊥', 'Align bottom'],
] as const;

export function TextProperties(p: TextPropertiesProps) {
  const v = p.values;
  const range = textRangeState();
  const index = useFontIndex((s) => s.index);
  const content = toLf(v.content);
  const inRange = !!p.onRangeStyle && range.key === p.layerKey && range.start < range.end && range.end <= content.length;
  const box = useRef<HTMLTextAreaElement>(null);

  // a range belongs to the text it was made in
  useEffect(() => {
    if (textRangeState.getState().key !== p.layerKey) textRangeState.getState().clear();
  }, [p.layerKey]);

  const rv = useMemo(() => (inRange ? rangeValues(p.runs, range.start, range.end, p.baseFrac) : null), [inRange, p.runs, range.start, range.end, p.baseFrac]);
  const font = rv?.font ?? v.font;
  const color = rv?.color ?? v.color;
  const tracking = rv?.tracking ?? v.tracking;
  const bold = rv?.bold ?? v.bold;
  const italic = rv?.italic ?? v.italic;
  const family = familyOfFont(font, index);
  const styles = useMemo(() => stylesOfFamily(family, index), [family, index]);
  // A family's own name is drawn in its regular face, which comes first.
  const face = styles.find((x) => x.name === font) ?? (font === family ? styles[0] : undefined);

  const change = (patch: Record<string, unknown>) => {
    const { range: r, whole } = routeChange(patch, inRange);
    if (Object.keys(r).length && p.onRangeStyle) p.onRangeStyle(range.start, range.end, r as Partial<Run>);
    if (Object.keys(whole).length) p.onChange(whole as Partial<TextEdit & AddedText>);
  };

  return (
    <fieldset className="pn-panel pn-text" disabled={p.disabled}>
      <div className="pn-head">{p.title}</div>
      <Section title={t('Content')}>
        <textarea
          ref={box}
          className="pn-content"
          rows={2}
          aria-label={t('Content')}
          value={v.content}
          onChange={(e) => p.onChange({ content: e.target.value })}
          onSelect={(e) => {
            const el = e.currentTarget;
            if (el.selectionStart !== el.selectionEnd) textRangeState.getState().set(p.layerKey, el.selectionStart, el.selectionEnd);
            else if (textRangeState.getState().key === p.layerKey) textRangeState.getState().clear();
          }}
        />
        {inRange ? (
          <div className="pn-range">
            {t('Styling only')} <b>{quotedRange(content.slice(range.start, range.end))}</b>
            <button type="button" className="pn-x" title={t('Style the whole text again')} onClick={() => textRangeState.getState().clear()}>
              ×
            </button>
          </div>
        ) : p.onRangeStyle ? (
          <div className="pn-hint">{t('Tip: select part of the text to change only that part\'s font or colour.')}</div>
        ) : null}
        {rv && rv.differs.length > 0 && <div className="pn-hint">{t('Selection has {what}', { what: rv.differs.map((d) => t(d)).join(', ') })}</div>}
      </Section>
      <Section title={t('Character')}>
        <FontPicker value={font} onPick={(f) => change({ font: f })} />
        <select
          className="fp-styles"
          aria-label={t('Font style')}
          title={styles.length ? t('Font style') : t("This font isn't installed, so its styles can't be listed.")}
          disabled={styles.length === 0}
          value={styles.length ? (face?.name ?? '(other)') : 'Regular'}
          onChange={(e) => change({ font: e.target.value })}
        >
          {styles.length === 0 && <option value="Regular">{t('Regular')}</option>}
          {styles.length > 0 && !face && <option value="(other)">(other)</option>}
          {styles.map((s) => (
            <option key={s.name} value={s.name}>
              {s.label}
            </option>
          ))}
        </select>
        {inRange ? (
          <FontSizeControl
            compact
            title={t('Font size of the selected part (pt)')}
            basePt={(rv?.sizeFrac ?? p.baseFrac) * p.ptPerFrac}
            scale={1}
            onScale={(k) => p.onRangeStyle?.(range.start, range.end, { sizeFrac: ((rv?.sizeFrac ?? p.baseFrac) * p.ptPerFrac * k) / p.ptPerFrac })}
          />
        ) : (
          <FontSizeControl basePt={p.size.basePt} scale={p.size.scale} onScale={p.size.onScale} />
        )}
        <div className="pn-grid">
          <NumberField icon="↕A" title={t('Leading — line spacing, as a multiple of the font size')} value={v.lineHeight} min={0.6} max={4} step={0.02} onChange={(x) => change({ lineHeight: x })} />
          <NumberField icon="VA" title={t('Tracking — letter spacing (Photoshop units, /1000)')} value={tracking * 1000} min={-200} max={2000} step={5} onChange={(x) => change({ tracking: x / 1000 })} />
          <NumberField icon="⇕T" title={t('Vertical scale')} value={v.scaleY * 100} min={10} max={400} step={1} suffix="%" onChange={(x) => change({ scaleY: x / 100 })} />
          <NumberField icon="⇔T" title={t('Horizontal scale')} value={v.scaleX * 100} min={10} max={400} step={1} suffix="%" onChange={(x) => change({ scaleX: x / 100 })} />
          <NumberField icon="◑" title={t('Text opacity')} value={v.opacity * 100} min={0} max={100} step={1} suffix="%" onChange={(x) => change({ opacity: x / 100 })} />
        </div>
        <div className="pn-row pn-btns">
          <Toggle on={bold} title={t('Bold')} onClick={() => change({ bold: !bold })}>
            <b>B</b>
          </Toggle>
          <Toggle on={italic} title={t('Italic')} onClick={() => change({ italic: !italic })}>
            <i>I</i>
          </Toggle>
          <Toggle on={v.caps} title={t('All caps (TT)')} onClick={() => change({ caps: v.caps ? 'none' : 'all' })}>
            TT
          </Toggle>
          <Toggle on={v.vertical} title={t('Vertical text — one character per line')} onClick={() => change({ vertical: !v.vertical })}>
            ⇕
          </Toggle>
          <Swatch value={color} title={t('Text color')} label={t('Color')} onChange={(c) => change({ color: c })} />
        </div>
      </Section>
      <Section title={t('Warp (Arc)')}>
        <Slider
          label=""
          title={t('Bend — curve the text along an arc, like Photoshop Warp Text › Arc')}
          value={v.bend}
          min={-100}
          max={100}
          shown=""
          onChange={(b) => p.onChange({ warp: warpOfBend(b) })}
          onDoubleClick={() => p.onChange({ warp: undefined })}
        />
        <NumberField icon="" title={t('Bend %')} value={v.bend} min={-100} max={100} step={1} suffix="%" onChange={(b) => p.onChange({ warp: warpOfBend(b) })} />
      </Section>
      <Section title={t('Paragraph')}>
        <div className="pn-row pn-btns">
          {ALIGNS.map(([a, icon, title]) => (
            <Toggle key={a} on={v.align === a} title={t(title)} onClick={() => p.onChange({ align: a })}>
              {icon}
            </Toggle>
          ))}
          {VALIGNS.map(([a, icon, title]) => (
            <Toggle key={a} on={v.valign === a} title={t(title)} onClick={() => p.onChange({ valign: a })}>
              {icon}
            </Toggle>
          ))}
        </div>
      </Section>
      <PageAlign />
      <div className="pn-row">
        {p.onReset && (
          <button type="button" className="pn-btn" onClick={p.onReset}>
            {'↺ ' + t('Restore original text')}
          </button>
        )}
        <button type="button" className="pn-btn danger" onClick={p.onDelete}>
          {t('Delete this text')}
        </button>
      </div>
    </fieldset>
  );
}

const ptPerFracOf = (size: string | null) => {
  const h = parseSizeCm(size)?.h;
  return h ? (h / 2.54) * 72 : 0;
};

/** The text panel of a layout text. */
export function LayoutTextPanel({ index, disabled }: { index: number; disabled?: boolean }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const size = useAlbum((s) => s.size);
  if (!spread) return null;
  const tt: TemplateText | undefined = getTemplate(spread.templateId)?.texts?.[index];
  const e: TextEdit = spread.textEdits[String(index)] ?? {};
  const zoom = editZoom(e);
  const ptPerFrac = ptPerFracOf(size);
  const base = (tt?.fontSizeFrac ?? 0) * ptPerFrac;
  const content = String(e.content ?? tt?.content ?? '');
  const sizeScale = e.sizeScale ?? 1;
  const tRuns = tt?.runs as Run[] | undefined;
  const runs = e.runs
    ? scaleRuns(normalizeRuns(e.runs as Run[], content), { sizeMul: sizeScale })
    : e.content === undefined && e.font === undefined && tRuns
      ? scaleRuns(normalizeRuns(tRuns, content), { ...(e.color ? { color: e.color } : {}), sizeMul: sizeScale })
      : normalizeRuns(undefined, content);
  const s = () => useAlbum.getState();
  const capsOf = (c: unknown) => c === 'all' || c === true;
  const values: TextValues = {
    content,
    font: e.font ?? tt?.font ?? '',
    color: e.color ?? tt?.color ?? '#222222',
    tracking: e.tracking ?? tt?.tracking ?? 0,
    lineHeight: e.lineHeight ?? 1.12,
    caps: e.caps !== undefined ? e.caps === 'all' : capsOf(tt?.caps),
    bold: e.bold ?? false,
    italic: e.italic ?? false,
    vertical: e.vertical ?? false,
    opacity: e.opacity ?? 1,
    scaleX: (e.scaleX ?? 1) / zoom,
    scaleY: (e.scaleY ?? 1) / zoom,
    align: e.align ?? tt?.align ?? 'center',
    valign: e.valign ?? tt?.valign ?? 'top',
    bend: e.warp ? bendOf(e.warp) : bendOf(tt?.warp),
  };
  const hasEdit = Object.keys(e).length > 0;
  return (
    <>
      <AiFillButton />
      <TextProperties
        title={t('Text (from layout)')}
        values={values}
        layerKey={`t${index}`}
        runs={runs}
        baseFrac={(tt?.fontSizeFrac ?? 0) * sizeScale}
        ptPerFrac={ptPerFrac}
        size={{ basePt: base, scale: sizeScale * zoom, onScale: (k) => s().editTplText(index, { sizeScale: k / zoom }) }}
        onChange={(patch) => {
          const out: TextEdit = { ...(patch as TextEdit) };
          if (patch.scaleX !== undefined) out.scaleX = patch.scaleX * zoom;
          if (patch.scaleY !== undefined) out.scaleY = patch.scaleY * zoom;
          if (patch.scaleX !== undefined || patch.scaleY !== undefined) out.zoom = zoom;
          s().editTplText(index, out);
        }}
        onRangeStyle={(a, b, style) => s().styleTextRange(`t${index}`, a, b, style.sizeFrac !== undefined ? { ...style, sizeFrac: style.sizeFrac / sizeScale } : style)}
        {...(hasEdit ? { onReset: () => s().resetTplText(index) } : {})}
        onDelete={() => s().deleteTplText(index)}
        disabled={disabled}
      />
    </>
  );
}

/** The text panel of an added text. */
export function AddedTextPanel({ id, disabled }: { id: string; disabled?: boolean }) {
  const a = useAlbum((s) => s.spreads[s.currentIndex]?.addedTexts.find((x) => x.id === id));
  const size = useAlbum((s) => s.size);
  if (!a) return null;
  const ptPerFrac = ptPerFracOf(size);
  const s = () => useAlbum.getState();
  const values: TextValues = {
    content: a.content,
    font: a.font ?? '',
    color: a.color ?? '#222222',
    tracking: a.tracking ?? 0,
    lineHeight: a.lineHeight ?? 1.12,
    caps: a.caps === 'all',
    bold: a.bold ?? false,
    italic: a.italic ?? false,
    vertical: a.vertical ?? false,
    opacity: a.opacity ?? 1,
    scaleX: a.scaleX ?? 1,
    scaleY: a.scaleY ?? 1,
    align: a.align ?? 'center',
    valign: a.valign ?? 'top',
    bend: bendOf(a.warp),
  };
  return (
    <>
      <AiFillButton />
      <TextProperties
        title={t('Added text')}
        values={values}
        layerKey={`a${id}`}
        runs={normalizeRuns(a.runs as Run[] | undefined, toLf(a.content))}
        baseFrac={a.sizeFrac}
        ptPerFrac={ptPerFrac}
        size={{ basePt: 0.05 * ptPerFrac, scale: a.sizeFrac / 0.05, onScale: (k) => s().updateAddedText(id, { sizeFrac: k * 0.05 }) }}
        onChange={(patch) => s().updateAddedText(id, patch as Partial<AddedText>)}
        onRangeStyle={(x, y, style) => s().styleTextRange(`a${id}`, x, y, style)}
        onDelete={() => s().removeAddedText(id)}
        disabled={disabled}
      />
    </>
  );
}

/**
 * "Suggest content (AI)": the AI panel opens in its fill mode through the
 * seam the AI area installs; without one the button is not shown.
 */
let openAiFill: (() => void) | null = null;
export function installAiFill(open: (() => void) | null): void {
  openAiFill = open;
}
function AiFillButton() {
  if (!openAiFill) return null;
  return (
    <button type="button" className="pn-btn pn-ai" title={t('AI writes content for every text box on this page')} onClick={() => openAiFill?.()}>
      {t('Suggest content (AI)')}
    </button>
  );
}

/** The block of several selected texts: alignment, font, colour and size for all of them. */
export function SeveralTexts({ keys }: { keys: string[] }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  if (!spread) return null;
  const layout = getTemplate(spread.templateId);
  const look = (k: string) => {
    if (k.startsWith('a')) return spread.addedTexts.find((x) => `a${x.id}` === k);
    const i = Number(k.slice(1));
    const e = spread.textEdits[String(i)] ?? {};
    const tt = layout?.texts?.[i];
    return { font: e.font ?? tt?.font, color: e.color ?? tt?.color, align: e.align ?? tt?.align ?? 'center' };
  };
  const looks = keys.map(look);
  const fonts = new Set(looks.map((l) => l?.font ?? ''));
  const aligns = new Set(looks.map((l) => l?.align ?? 'center'));
  const first = looks[0]?.color ?? '';
  const s = () => useAlbum.getState();
  return (
    <Section title={t('Text · {n} layers', { n: keys.length })}>
      <div className="pn-row pn-btns">
        {(
          [
            ['left', '⯇', 'Align text left (stacked texts line up on one edge)'],
            ['center', '≡', 'Center text (stacked texts line up on one axis)'],
            ['right', '⯈', 'Align text right (stacked texts line up on one edge)'],
          ] as const
        ).map(([a, icon, title]) => (
          <Toggle key={a} on={aligns.size === 1 && aligns.has(a)} title={t(title)} onClick={() => s().alignTexts(keys, a)}>
            {icon}
          </Toggle>
        ))}
      </div>
      <FontPicker value={fonts.size === 1 ? [...fonts][0]! : ''} onPick={(f) => s().styleTexts(keys, { font: f })} />
      <div className="pn-row pn-btns">
        <Swatch value={/^#[0-9a-f]{6}$/i.test(first) ? first : '#222222'} title={t('Colour for every selected text')} onChange={(c) => s().styleTexts(keys, { color: c })} />
        <button type="button" className="pn-b" title={t('Smaller (every selected text)')} onClick={() => s().styleTexts(keys, { sizeMul: 1 / 1.1 })}>
          A−
        </button>
        <button type="button" className="pn-b" title={t('Larger (every selected text)')} onClick={() => s().styleTexts(keys, { sizeMul: 1.1 })}>
          A+
        </button>
      </div>
    </Section>
  );
}
