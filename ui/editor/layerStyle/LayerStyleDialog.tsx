// The Layer Style dialog: stroke, drop shadow, outer glow, colour and
// gradient overlays of the layers it was opened for, written live (once per
// animation frame) so the canvas shows every change; Cancel puts back
// exactly the styles the layers had. Opened from the canvas's context menus
// and the layers panel through `useLayerStyle`.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { create } from 'zustand';
import { useAlbum } from '../../stores/album/albumStore';
import { rowOf } from '../../model/document/layerKey';
import { translateUi } from '../../i18n';
import { frameThrottle } from '../frameThrottle';
import { FX_DEFAULTS, FX_KINDS, fxOn, type FxKind, type LayerFx } from '../../model/document/effects';

export interface LayerStyleState {
  /** The layers being styled; none while closed. */
  keys: string[] | null;
  show(keys: string[]): void;
  close(): void;
}

export const useLayerStyle = create<LayerStyleState>()((set) => ({
  keys: null,
  show: (keys) => {
    const styleable = keys.filter((k) => !!rowOf(k));
    if (styleable.length) set({ keys: styleable });
  },
  close: () => set({ keys: null }),
}));

const t = (text: string) => translateUi(text);

export const FX_LABELS: Record<FxKind, string> = {
  stroke: 'Stroke',
  shadow: 'Drop Shadow',
  glow: 'Outer Glow',
  color: 'Color Overlay',
  gradient: 'Gradient Overlay',
};

/** A typed value kept in range, with at most two decimals. */
export function clampTyped(text: string, min: number, max: number): number | null {
  const v = Number(String(text).replace(',', '.'));
  if (!Number.isFinite(v)) return null;
  return Math.round(Math.min(max, Math.max(min, v)) * 100) / 100;
}

/** The style after ticking a kind: an existing entry flips, a missing one starts from the defaults. */
export function toggleKind(style: LayerFx, kind: FxKind): LayerFx {
  const e = style[kind];
  return { ...style, [kind]: e ? { ...e, on: !fxOn(e) } : { ...FX_DEFAULTS[kind] } };
}

/** The style after changing one parameter of a kind, which switches the kind on. */
export function setParam(style: LayerFx, kind: FxKind, field: string, value: unknown): LayerFx {
  return { ...style, [kind]: { ...FX_DEFAULTS[kind], ...(style[kind] ?? {}), [field]: value, on: true } };
}

function Slider(props: { label: string; value: number; min: number; max: number; step?: number; unit: string; scale?: number; onChange: (v: number) => void }) {
  const k = props.scale ?? 1;
  const shown = Math.round(props.value * k * 100) / 100;
  const [text, setText] = useState(String(shown));
  useEffect(() => setText(String(shown)), [shown]);
  return (
    <label className="ls-row">
      <span className="ls-label">{t(props.label)}</span>
      <input type="range" min={props.min} max={props.max} step={props.step ?? 1} value={shown} onChange={(e) => props.onChange(Number(e.target.value) / k)} />
      <input
        type="number"
        className="ls-num"
        value={text}
        min={props.min}
        max={props.max}
        step={props.step ?? 1}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          const v = clampTyped(text, props.min, props.max);
          if (v === null) setText(String(shown));
          else props.onChange(v / k);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
        }}
      />
      <span className="ls-unit">{props.unit}</span>
    </label>
  );
}

function Colour({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <label className="ls-row">
      <span className="ls-label">{t(label)}</span>
      <input type="color" value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

/** The controls a shadow and a glow share: colour and opacity, then the kind's own, then spread and size. */
function CastControls(props: {
  kind: 'shadow' | 'glow';
  entry: { color: string; opacity: number; spread: number; size: number };
  param: (kind: FxKind, field: string) => (v: unknown) => void;
  children?: ReactNode;
}) {
  const { kind, entry, param } = props;
  return (
    <>
      <Colour label="Color" value={entry.color} onChange={param(kind, 'color')} />
      <Slider label="Opacity" value={entry.opacity} min={0} max={100} unit="%" scale={100} onChange={param(kind, 'opacity')} />
      {props.children}
      <Slider label="Spread (effect)" value={entry.spread} min={0} max={100} unit="%" onChange={param(kind, 'spread')} />
      <Slider label="Size" value={entry.size} min={0} max={100} step={0.5} unit="pt" onChange={param(kind, 'size')} />
    </>
  );
}

export function LayerStyleDialog() {
  const keys = useLayerStyle((s) => s.keys);
  return keys ? <LayerStyleBody keys={keys} /> : null;
}

function LayerStyleBody({ keys }: { keys: string[] }) {
  const close = useLayerStyle((s) => s.close);
  // What every layer had when the dialog opened, for Cancel.
  const before = useMemo(() => {
    const s = useAlbum.getState();
    const fx = s.spreads[s.currentIndex]?.fx ?? {};
    return new Map(keys.map((k) => [k, (fx[k] as LayerFx | undefined) ?? null]));
  }, [keys]);
  const [style, setStyle] = useState<LayerFx>(() => ({ ...(before.get(keys[0]) ?? {}) }));
  const [panel, setPanel] = useState<FxKind>(() => FX_KINDS.find((k) => fxOn(style[k])) ?? 'stroke');
  const write = useRef(frameThrottle((s: LayerFx) => useAlbum.getState().setLayerFx(keys, s as Record<string, unknown>))).current;
  useEffect(() => () => write.cancel(), [write]);

  const change = (s: LayerFx) => {
    setStyle(s);
    write(s);
  };
  const param = (kind: FxKind, field: string) => (v: unknown) => change(setParam(style, kind, field, v));
  const ok = () => {
    write.flush();
    close();
  };
  const cancel = () => {
    write.cancel();
    const s = useAlbum.getState();
    for (const [k, v] of before) s.setLayerFx([k], v as Record<string, unknown> | null);
    close();
  };
  const e = <K extends FxKind>(kind: K) => ({ ...FX_DEFAULTS[kind], ...(style[kind] ?? {}) }) as (typeof FX_DEFAULTS)[K];
  const stroke = e('stroke');
  const shadow = e('shadow');
  const glow = e('glow');
  const color = e('color');
  const gradient = e('gradient');
  return (
    <div className="modal-overlay" onMouseDown={(ev) => ev.target === ev.currentTarget && ok()}>
      <div className="modal ls-dialog" role="dialog" aria-label={t('Layer Style')}>
        <div className="modal-head">{t('Layer Style')}</div>
        <div className="modal-body ls-body">
          <div className="ls-kinds">
            {FX_KINDS.map((k) => (
              <div key={k} className={`ls-kind${panel === k ? ' on' : ''}`}>
                <input
                  type="checkbox"
                  checked={fxOn(style[k])}
                  onChange={() => {
                    change(toggleKind(style, k));
                    setPanel(k);
                  }}
                />
                <button className="ls-kind-label" onClick={() => setPanel(k)}>
                  {t(FX_LABELS[k])}
                </button>
              </div>
            ))}
          </div>
          <div className="ls-panel">
            {panel === 'stroke' && (
              <>
                <Slider label="Size" value={stroke.size} min={0.5} max={40} step={0.5} unit="pt" onChange={param('stroke', 'size')} />
                <label className="ls-row">
                  <span className="ls-label">{t('Position')}</span>
                  <select value={stroke.pos} onChange={(ev) => param('stroke', 'pos')(ev.target.value)}>
                    <option value="outside">{t('Outside')}</option>
                    <option value="inside">{t('Inside')}</option>
                    <option value="center">{t('Center')}</option>
                  </select>
                </label>
                <Colour label="Color" value={stroke.color} onChange={param('stroke', 'color')} />
                <Slider label="Opacity" value={stroke.opacity} min={0} max={100} unit="%" scale={100} onChange={param('stroke', 'opacity')} />
              </>
            )}
            {panel === 'shadow' && (
              <CastControls kind="shadow" entry={shadow} param={param}>
                <Slider label="Angle" value={shadow.angle} min={-180} max={180} unit="°" onChange={param('shadow', 'angle')} />
                <Slider label="Distance" value={shadow.distance} min={0} max={100} step={0.5} unit="pt" onChange={param('shadow', 'distance')} />
              </CastControls>
            )}
            {panel === 'glow' && <CastControls kind="glow" entry={glow} param={param} />}
            {panel === 'color' && (
              <>
                <Colour label="Color" value={color.color} onChange={param('color', 'color')} />
                <Slider label="Opacity" value={color.opacity} min={0} max={100} unit="%" scale={100} onChange={param('color', 'opacity')} />
              </>
            )}
            {panel === 'gradient' && (
              <>
                <div className="ls-gradient" style={{ background: `linear-gradient(to right, ${gradient.from}, ${gradient.to})` }} />
                <Colour label="From" value={gradient.from} onChange={param('gradient', 'from')} />
                <Colour label="To" value={gradient.to} onChange={param('gradient', 'to')} />
                <Slider label="Angle" value={gradient.angle} min={-180} max={180} unit="°" onChange={param('gradient', 'angle')} />
                <Slider label="Opacity" value={gradient.opacity} min={0} max={100} unit="%" scale={100} onChange={param('gradient', 'opacity')} />
              </>
            )}
            <div className="hint-sm">{t('Effects print exactly as shown. Sizes are in points, like photo borders.')}</div>
          </div>
        </div>
        <div className="modal-foot">
          <button className="btn" onClick={() => change({})}>
            {t('Clear effects')}
          </button>
          <span className="ls-grow" />
          <button className="btn" onClick={cancel}>
            {t('Cancel')}
          </button>
          <button className="btn primary" onClick={ok}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}
