// The side panel that follows the selection: it picks the panel for the
// selected layer or layers, puts the lock note above a locked one, and with
// nothing selected shows the layout panel and the album summary. Also the
// group, typo and element panels and the element colour control.
import { useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAlbum } from '../../stores/album/albumStore';
import { lockOf, isContentLocked, type LockFlag } from '../../model/document/geometry';
import { isKind, layerId, layerIndex, layerKey } from '../../model/document/layerKey';
import { selectedKeyOf } from '../../model/document/model';
import type { ElementLayer, Tone, VectorShape } from '../../model/document/types';
import { editElementInPhotoshop } from '../../stores/import/externalEdit';
import { typoById, useTypos } from '../../stores/library/library';
import { parseSizeCm } from '../../model/templates/sizes';
import { PageAlign, Section, selectionFields, ShapeButtons, Slider, Swatch, t, Toggle } from './controls';
import { groupCountLine, groupCounts, lockNote, pageHeightPt, panelFor } from './dispatch';
import { LayoutPanel } from './LayoutPanel';
import { FramePanel, MultiPhotoProperties, PhotoProperties } from './PhotoProperties';
import { AddedTextPanel, LayoutTextPanel, SeveralTexts } from './TextProperties';


export function PropertiesPanel({ textView }: { textView?: boolean }) {
  const sel = useAlbum(useShallow(selectionFields));
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const size = useAlbum((s) => s.size);
  const framePhoto = sel.selectedSlot !== null && !!spread?.imageIds[sel.selectedSlot];
  const kind = panelFor({ ...sel, framePhoto, textView });
  const single = kind === 'group' || kind === 'layout' || kind === 'pickText' ? null : selectedKeyOf({ ...sel, spreads: spread ? [spread] : [], currentIndex: 0, size });
  const note = single && spread ? lockNote(lockOf(spread, single)) : null;
  const disabled = !!note?.disabled;
  let body;
  switch (kind) {
    case 'pickText':
      body = <div className="pn-hint">{t('Select a text on the spread to edit it — or add one from the Layout tab.')}</div>;
      break;
    case 'group':
      body = <GroupPanel keys={sel.multiSel} />;
      break;
    case 'typo':
      body = <TypoPanel id={sel.selectedTypo!} disabled={disabled} />;
      break;
    case 'element':
      body = <ElementPanel id={sel.selectedElement!} disabled={disabled} />;
      break;
    case 'text':
      body = sel.selectedText!.kind === 'tpl' ? <LayoutTextPanel index={sel.selectedText!.index} disabled={disabled} /> : <AddedTextPanel id={sel.selectedText!.id} disabled={disabled} />;
      break;
    case 'photo':
      body = <PhotoProperties i={sel.selectedSlot!} disabled={disabled} />;
      break;
    case 'emptyFrame':
      body = (
        <div className="pn-panel">
          <div className="pn-head">{t('Frame')}</div>
          <div className="pn-hint">{t('Empty frame — drag a photo from the tray below.')}</div>
          <div className="pn-hint">{t('The frame itself can be moved and resized right away — drag it, or use the handles.')}</div>
        </div>
      );
      break;
    case 'frame':
      body = <FramePanel i={sel.selectedSlot!} disabled={disabled} />;
      break;
    default:
      body = <LayoutPanel />;
  }
  return (
    <div className="pn-props" data-panel={kind}>
      {note && single && (
        <div className="pn-lock">
          <span>{'🔒 ' + t(note.text)}</span>
          <button
            type="button"
            className="pn-btn"
            onClick={() => {
              for (const f of ['position', 'content', 'all'] as LockFlag[]) useAlbum.getState().setLayerLock([single], f, false);
            }}
          >
            {t('Unlock')}
          </button>
        </div>
      )}
      {body}
    </div>
  );
}

const GROUP_ALIGN = [
  ['⇤', 'Left edge', 'left'],
  ['↔', 'Horizontal center', 'hcenter'],
  ['⇥', 'Right edge', 'right'],
  ['⊤', 'Top edge', 'top'],
  ['↕', 'Vertical center', 'vmiddle'],
  ['⊥', 'Bottom edge', 'bottom'],
] as const;

export function GroupPanel({ keys }: { keys: string[] }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  if (!spread) return null;
  const s = () => useAlbum.getState();
  const counts = groupCounts(keys);
  const texts = keys.filter((k) => isKind(k, 'layoutText') || isKind(k, 'addedText'));
  const frames = keys.filter((k) => isKind(k, 'frame')).map(layerIndex);
  const withPhoto = frames.filter((i) => !!spread.imageIds[i]);
  const elements = keys.filter((k) => isKind(k, 'element')).map(layerId);
  return (
    <div className="pn-panel pn-groupp">
      <div className="pn-head">{t('Group · {n} layers', { n: keys.length })}</div>
      <div className="pn-hint">{groupCountLine(counts, t)}</div>
      <div className="pn-hint">{t('Drag the purple box to move the group · Shift-click to add/remove.')}</div>
      <Section title={t('Align (to page edges)')}>
        <div className="pn-row pn-btns">
          {GROUP_ALIGN.map(([icon, title, mode]) => (
            <button key={mode} type="button" className="pn-b" title={t(title)} onClick={() => s().alignGroup(mode)}>
              {icon}
            </button>
          ))}
        </div>
      </Section>
      <Section title={t('Distribute evenly (needs ≥ 3 items)')}>
        <div className="pn-row pn-btns">
          <button type="button" className="pn-btn" disabled={keys.length < 3} title={t('Equal HORIZONTAL spacing between items (keep the outermost)')} onClick={() => s().distributeGroup('h')}>
            {'⇹ ' + t('Horizontal')}
          </button>
          <button type="button" className="pn-btn" disabled={keys.length < 3} title={t('Equal VERTICAL spacing between items (keep the outermost)')} onClick={() => s().distributeGroup('v')}>
            {'⇳ ' + t('Vertical')}
          </button>
        </div>
      </Section>
      {texts.length > 0 && <SeveralTexts keys={texts} />}
      {withPhoto.length >= 2 && <MultiPhotoProperties frames={withPhoto} />}
      {elements.length > 0 && <ElementColourControl ids={elements} />}
      {withPhoto.length === 1 && (
        <div className="pn-row pn-btns">
          <button type="button" className="pn-btn" title={t('Fill frames for the whole group')} onClick={() => s().adjustGroupPhotos({ fit: 'cover', zoom: 1, panX: 0, panY: 0 })}>
            {t('Fill')}
          </button>
          <button type="button" className="pn-btn" title={t('Fit the whole photo for the group')} onClick={() => s().adjustGroupPhotos({ fit: 'contain', zoom: 1, panX: 0, panY: 0 })}>
            {t('Fit')}
          </button>
        </div>
      )}
      <button type="button" className="pn-btn" onClick={() => s().clearSelection()}>
        {t('Clear group (Esc)')}
      </button>
    </div>
  );
}

export function TypoPanel({ id, disabled }: { id: string; disabled?: boolean }) {
  const p = useAlbum((s) => s.spreads[s.currentIndex]?.typos?.find((x) => x.id === id));
  useTypos((s) => s.typos);
  if (!p) return null;
  const T = typoById(p.typoId);
  const s = () => useAlbum.getState();
  const textPart = /^t\d+$/.test(p.part ?? '');
  const editText = !!(p as { editText?: boolean }).editText;
  return (
    <fieldset className="pn-panel pn-typo" disabled={disabled}>
      <div className="pn-head">{t('Typo') + (T ? ` · ${t('{n} texts', { n: T.texts.length })}` : '')}</div>
      <Slider label={t('Size ({pct}%)', { pct: Math.round(p.w * 100) })} value={p.w} min={0.05} max={1} step={0.01} shown="" onChange={(w) => s().updateTypo(id, { w })} />
      {textPart ? (
        <Section title={t('Text')}>
          <button type="button" className="pn-btn primary" onClick={() => s().typoPartToText(id)}>
            {t('Edit text / font')}
          </button>
          <div className="pn-hint">{t('Editing uses fonts installed on this machine — a missing font falls back to another.')}</div>
        </Section>
      ) : !p.part ? (
        <>
          <Section title={t('Color')}>
            <div className="pn-row pn-btns">
              <Toggle on={!p.color} title={t('Original')} onClick={() => s().updateTypo(id, { color: null })}>
                {t('Original')}
              </Toggle>
              <Swatch value={p.color ?? '#ffffff'} title={t('Color')} onChange={(c) => s().updateTypo(id, { color: c })} />
            </div>
            <div className="pn-hint">{t('“Original” = keep each text\'s color · pick a color = flood one color.')}</div>
          </Section>
          {T?.textPath || T?.text ? (
            <Section title={t('Text')}>
              {editText ? (
                <>
                  <button type="button" className="pn-btn" onClick={() => s().updateTypo(id, { editText: false } as never)}>
                    {t('Revert to original design')}
                  </button>
                  <div className="pn-hint">{t('Editing uses fonts installed on this machine — a missing font falls back to another.')}</div>
                </>
              ) : (
                <>
                  <button type="button" className="pn-btn primary" onClick={() => s().updateTypo(id, { editText: true } as never)}>
                    {t('Edit text / font')}
                  </button>
                  <div className="pn-hint">{t('Original design is kept exactly (font baked). Turn on to edit — needs the font installed.')}</div>
                </>
              )}
            </Section>
          ) : null}
        </>
      ) : null}
      <PageAlign />
      <button type="button" className="pn-btn danger" onClick={() => s().removeTypo(id)}>
        {t('Delete typo')}
      </button>
    </fieldset>
  );
}

function ShapeProperties({ el, pageHpt }: { el: ElementLayer; pageHpt: number }) {
  const v = el.vector!;
  const s = () => useAlbum.getState();
  const set = (patch: Partial<VectorShape>) => s().updateElement(el.id, { vector: { ...v, ...patch } });
  const ph = pageHpt > 0 ? pageHpt : 1000;
  const strokePt = Math.round(v.strokeFrac * ph * 2) / 2;
  const hasFill = !!v.fill && v.fill !== 'none';
  const hasStroke = !!v.stroke && v.stroke !== 'none';
  return (
    <Section>
      <ShapeButtons value={v.shape} onPick={(shape) => set({ shape })} />
      <div className="pn-row">
        <label className="pn-check">
          <input type="checkbox" checked={hasFill} onChange={(e) => set({ fill: e.target.checked ? '#d9cbb8' : 'none' })} />
          {t('Colour fill')}
        </label>
        {hasFill && <Swatch value={v.fill} title={t('Fill colour')} onChange={(c) => set({ fill: c })} />}
      </div>
      <div className="pn-row">
        <label className="pn-check">
          <input type="checkbox" checked={hasStroke} onChange={(e) => set({ stroke: e.target.checked ? '#222222' : 'none' })} />
          {t('Stroke')}
        </label>
        {hasStroke && <Swatch value={v.stroke ?? '#222222'} title={t('Stroke colour')} onChange={(c) => set({ stroke: c })} />}
      </div>
      {hasStroke && <Slider label={t('Stroke width')} value={strokePt} min={0.5} max={30} step={0.5} shown={`${strokePt} pt`} onChange={(pt) => set({ strokeFrac: pt / ph })} />}
      {(v.shape === 'rect' || v.shape === 'rounded') && (
        <Slider label={t('Corner radius')} value={Math.round(v.radiusFrac * 100)} min={0} max={50} shown={`${Math.round(v.radiusFrac * 100)}%`} onChange={(p) => set({ radiusFrac: Math.min(0.5, p / 100) })} />
      )}
    </Section>
  );
}

export function ElementPanel({ id, disabled }: { id: string; disabled?: boolean }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const size = useAlbum((s) => s.size);
  const el = spread?.elements?.find((x) => x.id === id);
  if (!spread || !el) return null;
  const s = () => useAlbum.getState();
  const pageHpt = pageHeightPt(parseSizeCm(size)?.h);
  const locked = isContentLocked(spread, layerKey('element', id));
  const editOutside = async () => {
    try {
      const answer = await editElementInPhotoshop(id);
      if (answer) window.alert(answer);
    } catch (e) {
      window.alert(`${t("Couldn't open image editor:")} ${e instanceof Error ? e.message : String(e)}`);
    }
  };
  return (
    <fieldset className="pn-panel pn-element" disabled={disabled}>
      <div className="pn-head">{t(el.vector ? 'Shape' : 'Element')}</div>
      {el.vector && <ShapeProperties el={el} pageHpt={pageHpt} />}
      {!el.vector && !locked && (
        <button type="button" className="pn-btn wide" onClick={() => void editOutside()}>
          {'✎ ' + t('Edit in Photoshop')}
        </button>
      )}
      <Slider label={t('Size ({pct}%)', { pct: Math.round(el.w * 100) })} value={el.w} min={0.03} max={1.5} step={0.01} shown="" onChange={(w) => s().updateElement(id, { w })} />
      <Slider label={t('Opacity ({pct}%)', { pct: Math.round((el.opacity ?? 1) * 100) })} value={el.opacity ?? 1} min={0.05} max={1} step={0.05} shown="" onChange={(o) => s().updateElement(id, { opacity: o })} />
      {!el.vector && <ElementColourControl ids={[id]} />}
      <PageAlign />
      <button type="button" className="pn-btn danger" onClick={() => s().removeElement(id)}>
        {t('Delete element')}
      </button>
    </fieldset>
  );
}

/** The colorize colour picked last in this control during the run. */
let lastColorize = '#b08850';

export function ElementColourControl({ ids }: { ids: string[] }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const [, bump] = useState(0);
  if (!spread) return null;
  const els = (spread.elements ?? []).filter((e) => ids.includes(e.id) && !e.vector && !isContentLocked(spread, layerKey('element', e.id)));
  if (els.length === 0) return null;
  const keys = els.map((e) => e.id);
  const tones = els.map((e) => e.tone ?? ({} as Tone));
  const withColor = tones.filter((x) => x.colorize);
  const all = withColor.length === els.length;
  const some = withColor.length > 0 && !all;
  const s = () => useAlbum.getState();
  const set = (patch: Tone | null) => s().setElementsTone(keys, patch);
  const mixed = (k: 'hue' | 'sat' | 'light') => {
    const vals = tones.map((x) => x[k] ?? 0);
    return vals.every((v) => v === vals[0]) ? vals[0]! : null;
  };
  return (
    <Section title={els.length > 1 ? t('Colour · {n} elements', { n: els.length }) : t('Colour')}>
      <div className="pn-row">
        <label className="pn-check" title={t('Recolour with one colour; dark stays dark, light stays light')}>
          <input
            type="checkbox"
            checked={all}
            ref={(el) => {
              if (el) el.indeterminate = some;
            }}
            onChange={(e) => set(e.target.checked ? { colorize: withColor[0]?.colorize ?? lastColorize } : { colorize: undefined })}
          />
          {t('Colorize (keep light & shadow)')}
        </label>
        {withColor.length > 0 && (
          <Swatch
            value={withColor[0]!.colorize!}
            title={t('Colorize colour')}
            onChange={(c) => {
              lastColorize = c;
              bump((n) => n + 1);
              set({ colorize: c });
            }}
          />
        )}
      </div>
      {(
        [
          ['hue', 'Hue:', 180, '°'],
          ['sat', 'Saturation:', 100, ''],
          ['light', 'Lightness:', 100, ''],
        ] as const
      ).map(([k, label, lim, unit]) => {
        const v = mixed(k);
        return (
          <Slider key={k} label={t(label)} value={v} min={-lim} max={lim} shown={v === null ? '—' : `${v}${unit}`} onChange={(x) => set({ [k]: x })} reset={{ title: t('Reset to 0'), onClick: () => set({ [k]: 0 }) }} />
        );
      })}
      <button type="button" className="pn-btn" disabled={!tones.some((x) => Object.keys(x).length > 0)} onClick={() => set(null)}>
        {'↺ ' + t('Reset colours')}
      </button>
    </Section>
  );
}
