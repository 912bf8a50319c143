// The Layers tab: the current spread's layers top to bottom, with the kind
// filter, blend and opacity of the selection, locks, clipping and styles,
// groups, renaming, colour tags, drag reordering and the bottom bar. Every
// change is an album store action.
import { memo, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAlbum } from '../../stores/album/albumStore';
import { isGesturing, onGestureEnd } from '../../stores/album/history';
import { isKind, layerId, layerIndex, rowOf } from '../../model/document/layerKey';
import { lockOf, type LockFlag } from '../../model/document/geometry';
import { currentOrderOf, selectedKeyOf } from '../../model/document/model';
import type { Spread } from '../../model/document/types';
import { useFontIndex } from '../../stores/fonts/store';
import { missingAmong } from '../../stores/fonts/loading';
import { elementById, typoById, useElements, useTypos } from '../../stores/library/library';
import { UI_EVENT } from '../../stores/window/registry';
import { readStored, STORAGE_KEYS } from '../../platform/webStorage';
import { getTemplate } from '../../model/templates/model';
import { addTextAtDefault, removeSelection } from '../canvas';
import { useLayerStyle } from '../layerStyle/LayerStyleDialog';
import { activeFxOf, blendOf, BLEND_MODES } from '../../model/document/effects';
import { SpreadBackgroundControl } from './LayoutPanel';
import { RenameField, selectionFields, Slider, Swatch, t, Toggle } from './controls';
import {
  filterRows,
  groupedEntries,
  layerRows,
  lockWhat,
  panelSelection,
  reorderedZ,
  reorderTarget,
  ROW_TYPES,
  shiftRange,
  soloHidden,
  type LayerRow,
  type RowType,
} from './rows';
import { renderThumb, THUMB_CSS } from './thumbs';

export const LAYER_COLORS = [
  ['#e0564f', 'Đỏ'],
  ['#e08a3c', 'Cam'],
  ['#d8b93c', 'Vàng'],
  ['#5aa457', 'Lục'],
  ['#4a7fd0', 'Lam'],
  ['#8a6bd0', 'Tím'],
  ['#8a8a8a', 'Xám'],
] as const;

const KIND_TOGGLES: Record<RowType, [string, string]> = {
  photo: ['▣', 'Photo layers'],
  text: ['T', 'Text layers'],
  typo: ['Ty', 'Typo layers'],
  element: ['✿', 'Element layers'],
};

const BLEND_LABELS: Record<string, string> = {
  darken: 'Darken',
  multiply: 'Multiply',
  lighten: 'Lighten',
  screen: 'Screen',
  overlay: 'Overlay',
  'soft-light': 'Soft Light',
  'hard-light': 'Hard Light',
  saturation: 'Saturation',
  color: 'Color',
};
/** The blend options in their groups, each group after a rule. */
const BLEND_GROUPS: readonly (readonly string[])[] = [['darken', 'multiply'], ['lighten', 'screen'], ['overlay', 'soft-light', 'hard-light'], ['saturation', 'color']];

const isMac = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);
const GLYPH: Record<RowType, string> = { photo: '▣', text: 'T', typo: 'Ty', element: '✿' };

function useThumbsOn(): boolean {
  const [on, setOn] = useState(() => readStored(STORAGE_KEYS.layerThumbs) !== '0');
  useEffect(() => {
    const read = () => setOn(readStored(STORAGE_KEYS.layerThumbs) !== '0');
    window.addEventListener(UI_EVENT, read);
    return () => window.removeEventListener(UI_EVENT, read);
  }, []);
  return on;
}

/** One observer for every thumbnail of the list: near the visible part (120 px) or not. */
const watchers = new Map<Element, (seen: boolean) => void>();
let observer: IntersectionObserver | null = null;
function watchVisible(el: HTMLElement, onChange: (seen: boolean) => void): () => void {
  const root = el.closest('.ly-list');
  if (!observer || (observer.root !== root && root)) {
    observer?.disconnect();
    observer = new IntersectionObserver((entries) => entries.forEach((e) => watchers.get(e.target)?.(e.isIntersecting)), { root, rootMargin: '120px 0px' });
    for (const w of watchers.keys()) observer.observe(w);
  }
  watchers.set(el, onChange);
  observer.observe(el);
  return () => {
    watchers.delete(el);
    observer?.unobserve(el);
  };
}

/** The row's thumbnail canvas: drawn once near the visible part of the list, after a short rest, never during a gesture. */
const RowThumb = memo(function RowThumb({ row }: { row: LayerRow }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const px = Math.round(THUMB_CSS * Math.min(window.devicePixelRatio || 1, 2.5));
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopGesture: (() => void) | null = null;
    let alive = true;
    const draw = () => {
      if (isGesturing()) {
        stopGesture ??= onGestureEnd(() => {
          stopGesture?.();
          stopGesture = null;
          draw();
        });
        return;
      }
      void renderThumb(row, px).then((c) => {
        if (!alive || !c || !ref.current) return;
        const g = ref.current.getContext('2d');
        g?.clearRect(0, 0, px, px);
        g?.drawImage(c, 0, 0);
      });
    };
    const stopWatch = watchVisible(el, (seen) => {
      if (timer) clearTimeout(timer);
      timer = seen ? setTimeout(draw, 120) : null;
    });
    return () => {
      alive = false;
      stopWatch();
      if (timer) clearTimeout(timer);
      stopGesture?.();
    };
  }, [row, px]);
  return <canvas ref={ref} className="ly-thumb" width={px} height={px} style={{ width: THUMB_CSS, height: THUMB_CSS }} />;
});

interface RowProps {
  row: LayerRow;
  spread: Spread;
  indent: boolean;
  thumbs: boolean;
  renaming: boolean;
  onClick(row: LayerRow, e: React.MouseEvent): void;
  onPress(row: LayerRow, e: ReactPointerEvent<HTMLDivElement>): void;
  onRename(key: string | null): void;
  onEye(row: LayerRow, alt: boolean): void;
}

const Row = memo(function Row({ row, spread, indent, thumbs, renaming, onClick, onPress, onRename, onEye }: RowProps) {
  const [colorMenu, setColorMenu] = useState(false);
  const lock = lockOf(spread, row.key);
  const what = lockWhat(lock, t);
  const fx = !!activeFxOf(spread, row.key);
  const clipped = (spread.clip ?? []).includes(row.key);
  const showThumb = thumbs && row.type !== 'text' && (!!row.vector || !!row.thumb);
  const s = () => useAlbum.getState();
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div
      className={'ly-row' + (row.selected ? ' sel' : '') + (row.hidden ? ' off' : '') + (indent ? ' indent' : '') + (clipped ? ' clipped' : '')}
      data-key={row.key}
      title={row.name ?? row.label}
      style={row.color ? { boxShadow: `inset 3px 0 0 ${row.color}` } : undefined}
      onClick={(e) => onClick(row, e)}
      onPointerDown={(e) => onPress(row, e)}
    >
      <button
        type="button"
        className="ly-eye"
        title={`${t(row.hidden ? 'Show layer' : 'Hide layer')} · ${t('Alt+click = show this layer only')}`}
        onClick={(e) => {
          stop(e);
          onEye(row, e.altKey);
        }}
      >
        {row.hidden ? '◌' : '👁'}
      </button>
      {clipped && (
        <span className="ly-clip" title={t('Clipped to the layer below')}>
          ↓
        </span>
      )}
      {showThumb ? (
        <RowThumb row={row} />
      ) : (
        <span className={'ly-glyph' + (row.type === 'text' ? ' text' : '')} style={row.type === 'text' && row.textColor ? { color: row.textColor } : undefined}>
          {GLYPH[row.type]}
        </span>
      )}
      {renaming ? (
        <RenameField
          initial={row.name ?? row.label}
          onDone={(name) => {
            if (name !== null) s().renameLayer(row.key, name);
            onRename(null);
          }}
        />
      ) : (
        <span
          className={'ly-label' + (row.name ? ' named' : '')}
          title={t('Double-click to rename')}
          onDoubleClick={(e) => {
            stop(e);
            onRename(row.key);
          }}
        >
          {row.name ?? row.label}
        </span>
      )}
      {fx && (
        <button
          type="button"
          className="ly-fx"
          title={t('Layer Style…')}
          onClick={(e) => {
            stop(e);
            useLayerStyle.getState().show([row.key]);
          }}
        >
          fx
        </button>
      )}
      {what && (
        <button
          type="button"
          className="ly-lock"
          title={t('Locked ({what}) — click to unlock', { what })}
          onClick={(e) => {
            stop(e);
            for (const f of ['position', 'content', 'all'] as LockFlag[]) s().setLayerLock([row.key], f, false);
          }}
        >
          🔒
        </button>
      )}
      {row.missingFont && (
        <span className="ly-warn" title={t('Missing font — text is using a fallback. Install the font, then reopen.')}>
          ⚠
        </span>
      )}
      <span className="ly-tag-wrap">
        <button
          type="button"
          className="ly-tag"
          title={t('Color label')}
          style={row.color ? { background: row.color } : undefined}
          onClick={(e) => {
            stop(e);
            setColorMenu(!colorMenu);
          }}
        />
        {colorMenu && (
          <>
            <div className="pn-backdrop" onClick={(e) => (stop(e), setColorMenu(false))} />
            <div className="ly-menu ly-colors" onClick={stop}>
              {LAYER_COLORS.map(([c, tip]) => (
                <button key={c} type="button" className="ly-swatch" title={tip} style={{ background: c }} onClick={() => (s().setLayerColor(row.key, c), setColorMenu(false))} />
              ))}
              <button type="button" className="ly-swatch none" title={t('No color')} onClick={() => (s().setLayerColor(row.key, ''), setColorMenu(false))}>
                ✕
              </button>
            </div>
          </>
        )}
      </span>
    </div>
  );
});

/** The single selected layer's opacity and how to change it, or why there is none. */
function opacityOf(spread: Spread, keys: string[]): { value: number; set(v: number): void } | { title: string } {
  if (keys.length !== 1) return { title: 'Select a single layer to change its opacity.' };
  const key = keys[0]!;
  const s = () => useAlbum.getState();
  const id = layerId(key);
  if (isKind(key, 'frame')) {
    const i = layerIndex(key);
    const tf = spread.transforms[String(i)];
    return { value: tf?.opacity ?? 1, set: (v) => s().setSlotTransform(i, { zoom: 1, panX: 0, panY: 0, ...(s().spreads[s().currentIndex]?.transforms[String(i)] ?? {}), opacity: v }) };
  }
  if (isKind(key, 'element')) {
    const e = (spread.elements ?? []).find((x) => x.id === id);
    return { value: e?.opacity ?? 1, set: (v) => s().updateElement(id, { opacity: v }) };
  }
  if (isKind(key, 'layoutText')) return { value: spread.textEdits[id]?.opacity ?? 1, set: (v) => s().editTplText(Number(id), { opacity: v }) };
  if (isKind(key, 'addedText')) {
    const a = spread.addedTexts.find((x) => x.id === id);
    return { value: a?.opacity ?? 1, set: (v) => s().updateAddedText(id, { opacity: v }) };
  }
  return { title: "Typo layers don't have an opacity setting yet." };
}

interface Drag {
  key: string;
  index: number;
  startY: number;
  dy: number;
  target: number;
  rowH: number;
  started: boolean;
  centres: number[];
}

export function LayersPanel() {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const images = useAlbum((s) => s.images);
  const size = useAlbum((s) => s.size);
  const albumBg = useAlbum((s) => s.bgColor);
  const hasStyle = useAlbum((s) => s.hasLayerStyle);
  const sel = useAlbum(useShallow(selectionFields));
  const fontIndex = useFontIndex((s) => s.index);
  const typos = useTypos((s) => s.typos);
  const elements = useElements((s) => s.elements);
  const thumbs = useThumbsOn();
  const [filter, setFilter] = useState<RowType[]>([]);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<'add' | 'attrs' | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const lastClicked = useRef<string | null>(null);
  const endedDrag = useRef(false);
  const listRef = useRef<HTMLDivElement>(null);

  const selectedKeys = useMemo(() => {
    const one = selectedKeyOf({ ...sel, spreads: useAlbum.getState().spreads, currentIndex: useAlbum.getState().currentIndex, size });
    return new Set([...sel.multiSel, ...(one ? [one] : [])]);
  }, [sel, size]);

  const rows = useMemo(() => {
    if (!spread) return [];
    // one look-up in the font index for every font the spread's texts use
    const fonts = new Set<string>();
    for (const a of spread.addedTexts) if (a.font) fonts.add(a.font);
    for (const e of Object.values(spread.textEdits)) if (e.font) fonts.add(e.font);
    for (const x of getTemplate(spread.templateId)?.texts ?? []) if (x.font) fonts.add(x.font);
    const gone = fontIndex.length > 0 ? new Set(missingAmong(fonts, fontIndex)) : new Set<string>();
    const missing = (f: string) => gone.has(f);
    return layerRows(spread, { images, size, selected: selectedKeys, fontMissing: missing, typo: typoById, element: elementById, t });
    // the library stores are read through their look-ups
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [spread, images, size, selectedKeys, fontIndex, typos, elements]);

  if (!spread) return <div className="ly-panel empty">{t('No spread.')}</div>;

  const listed = filterRows(rows, filter);
  const entries = groupedEntries(listed, spread.groups, rows);
  const listedKeys = entries.flatMap((e) => (e.kind === 'row' ? [e.row.key] : []));
  const selection = panelSelection(sel.multiSel, rows);
  const single = selection.length === 1;
  const s = () => useAlbum.getState();

  // blend of the selection
  const blends = selection.map((k) => blendOf(spread, k) ?? 'normal');
  const blendValue = blends.length === 0 ? 'normal' : blends.every((b) => b === blends[0]) ? blends[0]! : 'mixed';
  const opacity = opacityOf(spread, selection);

  // locks
  const lockOn = (f: LockFlag) => selection.length > 0 && selection.every((k) => !!lockOf(spread, k)?.[f]);
  const clippable = selection.filter((k) => rowOf(k)?.clippable);
  const clipOn = clippable.length > 0 && clippable.every((k) => (spread.clip ?? []).includes(k));
  const styleable = selection.filter((k) => !!rowOf(k)?.style);
  const fxOn = styleable.some((k) => !!activeFxOf(spread, k));
  const clipKey = isMac ? '⌘⌥G' : 'Ctrl+Alt+G';
  const groupKey = isMac ? '⌘G' : 'Ctrl+G';

  const onClick = (row: LayerRow, e: React.MouseEvent) => {
    if (endedDrag.current) {
      endedDrag.current = false;
      return;
    }
    const st = s();
    if (e.shiftKey && lastClicked.current) st.setMultiSel(shiftRange(listedKeys, lastClicked.current, row.key));
    else if (e.metaKey || e.ctrlKey) st.toggleMultiSel(row.key);
    else {
      if (st.multiSel.length) st.setMultiSel([]);
      const id = layerId(row.key);
      if (isKind(row.key, 'frame')) st.selectSlot(layerIndex(row.key));
      else if (isKind(row.key, 'layoutText')) st.selectText({ kind: 'tpl', index: Number(id) });
      else if (isKind(row.key, 'addedText')) st.selectText({ kind: 'added', id });
      else if (isKind(row.key, 'typo')) st.selectTypo(id);
      else if (isKind(row.key, 'element')) st.selectElement(id);
    }
    lastClicked.current = row.key;
  };

  const onEye = (row: LayerRow, alt: boolean) => {
    if (!alt) return s().toggleLayerHidden(row.key);
    s().setLayersHidden(soloHidden(currentOrderOf(spread), spread.hidden ?? [], row.key));
  };

  const onPress = (row: LayerRow, e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || renaming) return;
    if ((e.target as HTMLElement).closest('button, input, select')) return;
    const el = e.currentTarget;
    const list = listRef.current;
    if (!list) return;
    const rowsEls = [...list.querySelectorAll<HTMLElement>('.ly-row[data-key]')];
    const index = rowsEls.indexOf(el);
    if (index < 0) return;
    const centres = rowsEls.map((r) => r.offsetTop + r.offsetHeight / 2);
    const pointer = e.pointerId;
    let d: Drag = { key: row.key, index, startY: e.clientY, dy: 0, target: index, rowH: el.offsetHeight, started: false, centres };
    let scroll0 = list.scrollTop;
    let lastY = e.clientY;
    let raf = 0;
    const autoScroll = () => {
      raf = 0;
      const r = list.getBoundingClientRect();
      const step = lastY < r.top + 24 ? -8 : lastY > r.bottom - 24 ? 8 : 0;
      if (!step || !d.started) return;
      list.scrollTop += step;
      move(lastY);
      raf = requestAnimationFrame(autoScroll);
    };
    const move = (y: number) => {
      const dy = y - d.startY + (list.scrollTop - scroll0);
      if (!d.started && Math.abs(y - d.startY) < 4) return;
      if (!d.started) {
        d.started = true;
        el.setPointerCapture?.(pointer);
      }
      d = { ...d, dy, target: reorderTarget(d.centres, d.index, d.centres[d.index]! + dy) };
      setDrag(d);
    };
    const onMove = (ev: PointerEvent) => {
      lastY = ev.clientY;
      move(ev.clientY);
      if (d.started && !raf) raf = requestAnimationFrame(autoScroll);
    };
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
      if (raf) cancelAnimationFrame(raf);
      if (!d.started) return;
      endedDrag.current = true;
      setTimeout(() => (endedDrag.current = false), 0);
      setDrag(null);
      const full = [...currentOrderOf(spread)].reverse();
      const next = reorderedZ(full, listedKeys, d.key, d.target);
      if (next) s().setZOrder(next);
    };
    scroll0 = list.scrollTop;
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
  };

  const shiftOf = (key: string, i: number): number => {
    if (!drag || !drag.started) return 0;
    if (key === drag.key) return drag.dy;
    if (drag.index < drag.target && i > drag.index && i <= drag.target) return -drag.rowH;
    if (drag.index > drag.target && i >= drag.target && i < drag.index) return drag.rowH;
    return 0;
  };

  let rowIndex = -1;
  const bgColor = spread.bg?.color ?? albumBg;

  return (
    <div className="ly-panel">
      <div className="pn-head">{t('Layers')}</div>
      <div className="ly-filter">
        <span className="ly-filter-label">{t('Kind')}</span>
        {ROW_TYPES.map((rt) => (
          <Toggle key={rt} on={filter.includes(rt)} title={t(KIND_TOGGLES[rt][1])} onClick={() => setFilter(filter.includes(rt) ? filter.filter((x) => x !== rt) : [...filter, rt])}>
            {KIND_TOGGLES[rt][0]}
          </Toggle>
        ))}
        {filter.length > 0 && (
          <button type="button" className="pn-x" title={t('Show every kind')} onClick={() => setFilter([])}>
            ✕
          </button>
        )}
      </div>
      <div className="ly-blend">
        <select
          className="ly-blend-select"
          value={blendValue}
          disabled={selection.length === 0}
          title={t(selection.length === 0 ? 'Select a layer to change its blend mode.' : 'Blend mode')}
          onChange={(e) => s().setLayerBlend(selection, e.target.value === 'normal' ? '' : e.target.value)}
        >
          {blendValue === 'mixed' && <option value="mixed">—</option>}
          <option value="normal">{t('Normal')}</option>
          {BLEND_GROUPS.map((g, gi) => [
            <option key={'r' + gi} disabled>
              ──────
            </option>,
            ...g.filter((m) => (BLEND_MODES as readonly string[]).includes(m)).map((m) => (
              <option key={m} value={m}>
                {t(BLEND_LABELS[m]!)}
              </option>
            )),
          ])}
        </select>
        <span className="ly-op-label">{t('Opacity:')}</span>
        {'value' in opacity ? (
          <OpacityControl value={opacity.value} onChange={opacity.set} />
        ) : (
          <span className="ly-op-off" title={t(opacity.title)}>
            <input type="range" disabled min={0} max={100} value={100} aria-label={t('Opacity:')} />
          </span>
        )}
      </div>
      <div className="ly-locks">
        <span>{t('Lock:')}</span>
        {(
          [
            ['position', '✥', 'Lock position — can\'t move, resize or rotate; content can still be edited'],
            ['content', '▨', 'Lock content — photo, crop, colours and text can\'t change; it can still be moved'],
            ['all', '🔒', 'Lock all — no moving, editing or deleting; can\'t be clicked on the page'],
          ] as const
        ).map(([flag, icon, title]) => (
          <Toggle
            key={flag}
            on={lockOn(flag)}
            disabled={selection.length === 0}
            title={selection.length === 0 ? t('Select a layer to lock it.') : t(title)}
            onClick={() => s().setLayerLock(selection, flag, !lockOn(flag))}
          >
            {icon}
          </Toggle>
        ))}
        <Toggle
          on={clipOn}
          disabled={clippable.length === 0}
          title={clippable.length === 0 ? t('Select an element, typo or text layer to clip it into the layer below.') : `${t(clipOn ? 'Release clipping mask' : 'Create clipping mask')} (${clipKey})`}
          onClick={() => s().toggleClip(selection)}
        >
          ⊥
        </Toggle>
        <Toggle
          on={fxOn}
          disabled={styleable.length === 0}
          title={styleable.length === 0 ? t('Select an element, typo or text layer to add effects.') : t('Layer Style…')}
          onClick={() => useLayerStyle.getState().show(selection)}
        >
          fx
        </Toggle>
      </div>
      <div className="ly-list" ref={listRef}>
        {rows.length === 0 ? (
          <div className="pn-hint">{t('Nothing on this spread yet.')}</div>
        ) : listed.length === 0 ? (
          <div className="pn-hint">{t('No layer matches this filter.')}</div>
        ) : (
          entries.map((e) => {
            if (e.kind === 'group') return <GroupRow key={'g' + e.group.id} entry={e} />;
            rowIndex++;
            const dy = shiftOf(e.row.key, rowIndex);
            return (
              <div key={e.row.key} className={drag?.started && drag.key === e.row.key ? 'ly-drag on' : 'ly-drag'} style={dy ? { transform: `translateY(${dy}px)` } : undefined}>
                <Row row={e.row} spread={spread} indent={e.indent} thumbs={thumbs} renaming={renaming === e.row.key} onClick={onClick} onPress={onPress} onRename={setRenaming} onEye={onEye} />
              </div>
            );
          })
        )}
        <div
          className={'ly-row ly-bg' + (sel.spreadSelected ? ' sel' : '')}
          title={t('Background — click to change color / photo')}
          onClick={() => s().selectSpread()}
        >
          <span className="ly-eye placeholder" />
          <span onClick={(e) => e.stopPropagation()}>
            <Swatch value={bgColor} title={t('Background color')} onChange={(c) => s().setSpreadBg({ color: c })} />
          </span>
          {renaming === '__bg__' ? (
            <RenameField
            initial={spread.layerNames?.__bg__ ?? t('Background')}
            onDone={(name) => {
              if (name !== null) s().renameLayer('__bg__', name);
              setRenaming(null);
            }}
          />
          ) : (
            <span className="ly-label" title={t('Double-click to rename')} onDoubleClick={() => setRenaming('__bg__')}>
              {spread.layerNames?.__bg__ ?? t('Background')}
            </span>
          )}
        </div>
        {sel.spreadSelected && <SpreadBackgroundControl />}
      </div>
      <div className="ly-bar">
        <span className="ly-count">{filter.length ? t('{shown}/{total} layers', { shown: listed.length, total: rows.length }) : t('{n} layers', { n: rows.length })}</span>
        <span className="ly-bar-btns">
          <BarMenu
            icon="⎘"
            title={t('Layer attributes (copy / paste)')}
            disabled={!(single || (hasStyle && selection.length > 0))}
            open={menu === 'attrs'}
            onOpen={(o) => setMenu(o ? 'attrs' : null)}
            items={[
              ['⎘ ' + t('Copy layer attributes'), !single, () => s().copyLayerStyle(selection[0]!)],
              ['⎙ ' + t('Paste attributes onto the selected layers'), !hasStyle || selection.length === 0, () => s().pasteLayerStyle(selection)],
            ]}
          />
          <button
            type="button"
            className="pn-b"
            title={selection.length ? t('Group the selected layers ({key})', { key: groupKey }) : t('Select layers first, then group them')}
            disabled={selection.length === 0}
            onClick={() => s().groupLayers(selection)}
          >
            ▤
          </button>
          <BarMenu
            icon="＋"
            title={t('New layer')}
            open={menu === 'add'}
            onOpen={(o) => setMenu(o ? 'add' : null)}
            items={[
              [t('Text layer'), false, () => addTextAtDefault(useAlbum.getState)],
              [t('Photo frame'), false, () => s().addDrawnSlot({ x: 0.34, y: 0.3, w: 0.26, h: 0.34 })],
              [t('Draw a frame…'), false, () => s().setTool('drawSlot')],
            ]}
          />
          <button
            type="button"
            className="pn-b"
            title={single && isKind(selection[0]!, 'frame') ? t("Photo frames can't be duplicated — add a frame in layout edit mode.") : t('Duplicate layer')}
            disabled={!single || isKind(selection[0]!, 'frame')}
            onClick={() => s().duplicateLayer(selection[0]!)}
          >
            ❏
          </button>
          <button
            type="button"
            className="pn-b danger"
            title={selection.length > 1 ? t('Delete {n} selected layers', { n: selection.length }) : t('Delete selected layer')}
            disabled={selection.length === 0}
            onClick={() => deleteLayers(selection)}
          >
            🗑
          </button>
        </span>
      </div>
    </div>
  );
}

/** Removes the given layers: texts, typos and elements, then frames from the highest index down. */
export function deleteLayers(keys: readonly string[]): void {
  const st = useAlbum.getState();
  if (keys.length > 1) st.setMultiSel([...keys]);
  removeSelection(useAlbum.getState());
}

/** A bottom-bar button with its menu above it; a choice closes the menu. */
function BarMenu(p: { icon: string; title: string; disabled?: boolean; open: boolean; onOpen(open: boolean): void; items: [string, boolean, () => void][] }) {
  return (
    <span className="ly-menu-wrap">
      <button type="button" className="pn-b" title={p.title} disabled={p.disabled} onClick={() => p.onOpen(!p.open)}>
        {p.icon}
      </button>
      {p.open && (
        <>
          <div className="pn-backdrop" onClick={() => p.onOpen(false)} />
          <div className="ly-menu up">
            {p.items.map(([label, off, run]) => (
              <button key={label} type="button" disabled={off} onClick={() => (run(), p.onOpen(false))}>
                {label}
              </button>
            ))}
          </div>
        </>
      )}
    </span>
  );
}

function OpacityControl({ value, onChange }: { value: number; onChange(v: number): void }) {
  const pct = Math.round(value * 100);
  const [typed, setTyped] = useState<string | null>(null);
  const commit = () => {
    if (typed === null) return;
    const v = Number(typed);
    if (Number.isFinite(v)) onChange(Math.min(100, Math.max(0, Math.round(v))) / 100);
    setTyped(null);
  };
  return (
    <span className="ly-op">
      <input
        className="ly-op-num"
        inputMode="numeric"
        aria-label={t('Opacity:')}
        value={typed ?? String(pct)}
        onChange={(e) => setTyped(e.target.value.replace(/[^0-9]/g, ''))}
        onBlur={commit}
        onKeyDown={(e) => e.key === 'Enter' && commit()}
      />
      %
      <Slider label="" value={pct} min={0} max={100} shown="" onChange={(v) => onChange(v / 100)} className="ly-op-slider" />
    </span>
  );
}

function GroupRow({ entry }: { entry: Extract<ReturnType<typeof groupedEntries>[number], { kind: 'group' }> }) {
  const [menu, setMenu] = useState(false);
  const g = entry.group;
  const s = () => useAlbum.getState();
  const members = () => {
    const sp = s().spreads[s().currentIndex];
    const all = new Set(sp ? currentOrderOf(sp) : []);
    return g.keys.filter((k) => all.has(k));
  };
  const setHidden = (hide: boolean) => {
    const sp = s().spreads[s().currentIndex];
    const hidden = new Set(sp?.hidden ?? []);
    for (const k of members()) if (hide) hidden.add(k); else hidden.delete(k);
    s().setLayersHidden([...hidden]);
  };
  return (
    <div className="ly-row ly-group" data-group={g.id} onContextMenu={(e) => (e.preventDefault(), setMenu(true))}>
      <button type="button" className="ly-eye" title={t(entry.hidden ? 'Show layer' : 'Hide layer')} onClick={() => setHidden(!entry.hidden)}>
        {entry.hidden ? '◌' : '👁'}
      </button>
      <button type="button" className="ly-caret" title={t(g.collapsed ? 'Expand group' : 'Collapse group')} onClick={() => s().setGroupCollapsed(g.id, !g.collapsed)}>
        {g.collapsed ? '▸' : '▾'}
      </button>
      <span className="ly-glyph">🗂</span>
      <span className="ly-label" title={t('Click to select every layer in the group')} onClick={() => s().setMultiSel(members())}>
        {g.name}
      </span>
      <span className="ly-count">{entry.count}</span>
      <button type="button" className="pn-x" title={t('Ungroup')} onClick={() => s().ungroupLayers(g.id)}>
        ✕
      </button>
      {menu && (
        <>
          <div className="pn-backdrop" onClick={() => setMenu(false)} />
          <div className="ly-menu">
            <button type="button" onClick={() => (s().ungroupLayers(g.id), setMenu(false))}>
              {t('Ungroup') + ` (${isMac ? '⌘⇧G' : 'Ctrl+Shift+G'})`}
            </button>
            <button type="button" onClick={() => (s().setMultiSel(members()), setMenu(false))}>
              {t('Select group layers')}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
