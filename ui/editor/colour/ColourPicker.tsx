// The one colour control of the editor: a swatch button (`ColourSwatch`)
// that opens `ColourPopover` with the design's colours, a saturation/value
// square, a hue bar, a hex field and an eyedropper over the rendered page.
// Drags preview at most once per frame and count as one undo step.
import Konva from 'konva';
import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { useAlbum, type AlbumState } from '../../stores/album/albumStore';
import { activeStage, beginGesture, endGesture } from '../../stores/album/history';
import { translateUi } from '../../i18n';
import { frameThrottle } from '../frameThrottle';
import { getTemplate } from '../../model/templates/model';
import { rgbToHex } from '../../stores/album/history';
import { hexToHsv, hsvToHex, pagePalette, parseHex, popoverPlace, swatchAnchor, swatchColours, type Hsv } from './colour';

const t = (text: string) => translateUi(text);

/** The colours the current design uses, in the order they are offered. */
export function designColours(s: Pick<AlbumState, 'spreads' | 'currentIndex' | 'bgColor' | 'settings'>): string[] {
  const sp = s.spreads[s.currentIndex];
  const out: Array<string | undefined> = [];
  if (sp) {
    const layout = getTemplate(sp.templateId);
    (layout?.texts ?? []).forEach((tx, i) => out.push((sp.textEdits[i]?.color as string | undefined) ?? (tx.color as string | undefined)));
    for (const a of sp.addedTexts) out.push(a.color);
    for (const y of sp.typos ?? []) out.push(y.color ?? undefined);
    out.push(sp.bg?.color);
  }
  out.push(s.bgColor, s.settings.borderColor);
  return out.filter((c): c is string => !!c);
}

/** The current stage drawn about 96 px wide, as colours. */
function stagePalette(): string[] {
  const st = activeStage<Konva.Stage>();
  const w = st?.width() ?? 0;
  if (!st || !(w > 0)) return [];
  try {
    const c = st.toCanvas({ pixelRatio: Math.min(1, 96 / w) });
    const g = c.getContext('2d');
    if (!g || !c.width || !c.height) return [];
    return pagePalette(g.getImageData(0, 0, c.width, c.height).data);
  } catch {
    return [];
  }
}

export interface SwatchProps {
  value: string;
  onChange(colour: string): void;
  className?: string;
  title?: string;
  style?: CSSProperties;
}

export function ColourSwatch({ value, onChange, className = 'swatch', title, style }: SwatchProps) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const latest = useRef(onChange);
  latest.current = onChange;
  return (
    <>
      <button
        type="button"
        className={`${className} cin-btn`}
        title={title ?? t('Color')}
        style={{ ...style, background: value }}
        onClick={(e) => {
          if (at) return setAt(null);
          const r = e.currentTarget.getBoundingClientRect();
          setAt(swatchAnchor(r, window.innerHeight));
        }}
      />
      {at && <ColourPopover at={at} value={value} onChange={(c) => latest.current(c)} onClose={() => setAt(null)} />}
    </>
  );
}

export interface PopoverProps {
  at: { x: number; y: number };
  value: string;
  onChange(colour: string): void;
  onClose(): void;
}

export function ColourPopover({ at, value, onChange, onClose }: PopoverProps) {
  const [hsv, setHsv] = useState<Hsv>(() => hexToHsv(value));
  const [hex, setHex] = useState(value);
  const [picking, setPicking] = useState(false);
  const latest = useRef(onChange);
  latest.current = onChange;
  const preview = useMemo(() => frameThrottle((c: string) => latest.current(c)), []);
  useEffect(() => () => preview.cancel(), [preview]);
  const swatches = useMemo(() => swatchColours(designColours(useAlbum.getState()), stagePalette()), []);
  const place = popoverPlace(at, window.innerWidth, window.innerHeight);

  // A value changed from outside: the hex text follows, the HSV too unless it already gives that colour.
  useEffect(() => {
    setHex(value);
    setHsv((h) => (hsvToHex(h) === parseHex(value) ? h : hexToHsv(value)));
  }, [value]);

  const choose = (c: string) => {
    preview.cancel();
    latest.current(c);
    setHex(c);
    setHsv((h) => (hsvToHex(h) === c ? h : hexToHsv(c)));
  };

  const drag = (kind: 'sv' | 'hue') => (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const el = e.currentTarget;
    el.setPointerCapture?.(e.pointerId);
    beginGesture();
    let cur = hsv;
    const apply = (ev: { clientX: number; clientY: number }, live: boolean) => {
      const r = el.getBoundingClientRect();
      const x = Math.max(0, Math.min(1, (ev.clientX - r.left) / Math.max(1, r.width)));
      const y = Math.max(0, Math.min(1, (ev.clientY - r.top) / Math.max(1, r.height)));
      cur = kind === 'sv' ? { ...cur, s: x, v: 1 - y } : { ...cur, h: Math.min(359.9, x * 360) };
      setHsv(cur);
      const c = hsvToHex(cur);
      setHex(c);
      if (live) preview(c);
    };
    apply(e, true);
    const move = (ev: PointerEvent) => apply(ev, true);
    const up = () => {
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      el.removeEventListener('pointercancel', up);
      preview.cancel();
      latest.current(hsvToHex(cur));
      endGesture();
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
    el.addEventListener('pointercancel', up);
  };

  const colour = hsvToHex(hsv);
  if (picking)
    return createPortal(
      <Eyedropper
        onPreview={(c) => preview(c)}
        onPick={(c) => {
          setPicking(false);
          choose(c);
        }}
        onCancel={() => {
          setPicking(false);
          preview.cancel();
          const back = parseHex(hex);
          if (back) latest.current(back);
        }}
      />,
      document.body,
    );
  return createPortal(
    <>
      <div className="cpop-backdrop" onMouseDown={onClose} />
      <div className="cpop" style={{ left: place.left, top: place.top }} onMouseDown={(e) => e.stopPropagation()}>
        {swatches.length > 0 && (
          <>
            <div className="cpop-head">{t('Colours in this design')}</div>
            <div className="cpop-swatches">
              {swatches.map((c) => (
                <button key={c} type="button" className={`cpop-sw${c === parseHex(value) ? ' on' : ''}`} title={c.toUpperCase()} style={{ background: c }} onClick={() => choose(c)} />
              ))}
            </div>
          </>
        )}
        <div className="cpop-sv" style={{ background: hsvToHex({ h: hsv.h, s: 1, v: 1 }) }} onPointerDown={drag('sv')}>
          <div className="cpop-sv-w" />
          <div className="cpop-sv-b" />
          <div className="cpop-knob" style={{ left: `${hsv.s * 100}%`, top: `${(1 - hsv.v) * 100}%`, background: colour }} />
        </div>
        <div className="cpop-hue" onPointerDown={drag('hue')}>
          <div className="cpop-hue-knob" style={{ left: `${(hsv.h / 360) * 100}%` }} />
        </div>
        <div className="cpop-row">
          <input
            className="cpop-hex"
            value={hex}
            spellCheck={false}
            onChange={(e) => {
              setHex(e.target.value);
              const c = parseHex(e.target.value);
              if (c) {
                preview.cancel();
                latest.current(c);
                setHsv(hexToHsv(c));
              }
            }}
          />
          <button type="button" className="cpop-eye cin-btn" title={t('Pick a colour from the page')} onClick={() => setPicking(true)}>
            ⌖
          </button>
        </div>
      </div>
    </>,
    document.body,
  );
}

const PIPETTE =
  "url(\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><path d='M2 21l1.5-4.5L14 6l4 4L7.5 20.5z' fill='white' stroke='black' stroke-width='1.2'/><path d='M15 3l6 6-2 2-6-6z' fill='black'/></svg>\") 2 21, crosshair";

interface Sampler {
  data: Uint8ClampedArray;
  w: number;
  h: number;
  rect: DOMRect;
}

/** The page drawn once at pixel ratio 1, to read colours off. */
function makeSampler(): Sampler | null {
  const st = activeStage<Konva.Stage>();
  if (!st || !(st.width() > 0)) return null;
  try {
    const c = st.toCanvas({ pixelRatio: 1 });
    const g = c.getContext('2d', { willReadFrequently: true });
    if (!g) return null;
    return { data: g.getImageData(0, 0, c.width, c.height).data, w: c.width, h: c.height, rect: st.container().getBoundingClientRect() };
  } catch {
    return null;
  }
}

/** The colour at a client point, or null outside the page. */
export function sampleAt(s: Sampler, x: number, y: number): string | null {
  const r = s.rect;
  if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) return null;
  const px = Math.min(s.w - 1, Math.floor(((x - r.left) * s.w) / r.width));
  const py = Math.min(s.h - 1, Math.floor(((y - r.top) * s.h) / r.height));
  const i = (py * s.w + px) * 4;
  return rgbToHex(s.data[i]!, s.data[i + 1]!, s.data[i + 2]!);
}

function Eyedropper({ onPreview, onPick, onCancel }: { onPreview(c: string): void; onPick(c: string): void; onCancel(): void }) {
  const sampler = useMemo(makeSampler, []);
  const [chip, setChip] = useState<{ x: number; y: number; c: string | null } | null>(null);
  const last = useRef<string | null>(null);
  const open = useRef(false);
  const done = useRef(false);
  const preview = useRef(onPreview);
  preview.current = onPreview;
  const move = useMemo(
    () =>
      frameThrottle((x: number, y: number, held: boolean) => {
        const c = sampler ? sampleAt(sampler, x, y) : null;
        setChip({ x, y, c });
        if (held && c) {
          last.current = c;
          preview.current(c);
        }
      }),
    [sampler],
  );
  const close = () => {
    move.cancel();
    if (open.current) endGesture();
    open.current = false;
  };
  const leave = (c: string | null) => {
    if (done.current) return;
    done.current = true;
    close();
    if (c) onPick(c);
    else onCancel();
  };
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      leave(null);
    };
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('keydown', key, true);
      move.cancel();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div
      className="eyedrop-layer"
      style={{ position: 'fixed', inset: 0, cursor: PIPETTE, zIndex: 10000 }}
      onMouseMove={(e) => move(e.clientX, e.clientY, (e.buttons & 1) === 1)}
      onMouseDown={(e) => {
        if (e.button === 2) return leave(null);
        if (e.button !== 0) return;
        beginGesture();
        open.current = true;
        const c = sampler ? sampleAt(sampler, e.clientX, e.clientY) : null;
        if (c) {
          last.current = c;
          onPreview(c);
        }
      }}
      onMouseUp={(e) => {
        if (e.button !== 0) return;
        const c = (sampler ? sampleAt(sampler, e.clientX, e.clientY) : null) ?? last.current;
        leave(c);
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div className="eyedrop-hint">{t('Hold and drag over the page to sample · release to pick · Esc to cancel')}</div>
      {chip && (
        <div className={`eyedrop-chip${chip.c ? '' : ' off'}`} style={{ left: chip.x + 14, top: chip.y + 12 }}>
          {chip.c ? (
            <>
              <span className="eyedrop-dot" style={{ background: chip.c }} />
              {chip.c.toUpperCase()}
            </>
          ) : (
            t('Outside the page')
          )}
        </div>
      )}
    </div>
  );
}
