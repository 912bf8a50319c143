// What SpreadCanvas draws around and over the stage: the bleed and gutter
// lines, the rulers and guides, the view tools' overlay with the loupe and
// the view menu, the chip or layout bar with the tips, and the background
// photo adjuster.
import Konva from 'konva';
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { Group, Line, Rect } from 'react-konva';
import { useAlbum } from '../../stores/album/albumStore';
import { beginGesture, endGesture } from '../../stores/album/history';
import { spreadLabel } from '../../model/document/model';
import type { BgTransform, ImageMeta } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { useSaveMine } from '../../stores/library/mine';
import { comboLabel, defaultKeymap, isMacPlatform } from '../../stores/window/keymap';
import { frameThrottle } from '../frameThrottle';
import { bgPhotoRect, clampBgTransform } from '../../views/scene/photoFit';
import { zoomIn, zoomOut } from '../../stores/window/registry';
import { bleedLines, guideKept, loupeView, rulerNumberStep, type Guides } from './view';

const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);

// ---------------------------------------------------------------- bleed and gutter

export function BleedOverlay({ W, H, pxPerCm, pages, trimMm, safeMm }: { W: number; H: number; pxPerCm: number; pages: number; trimMm: number; safeMm: number }) {
  const b = bleedLines(trimMm, safeMm, pxPerCm, pages);
  const frame = (inset: number, stroke: string, dash: number[], opacity: number) => (
    <Rect x={inset + 0.5} y={inset + 0.5} width={W - 2 * inset - 1} height={H - 2 * inset - 1} stroke={stroke} strokeWidth={1} dash={dash} opacity={opacity} listening={false} />
  );
  return (
    <Group name="bleed-overlay" listening={false}>
      {b.gutter !== undefined && <Rect x={W / 2 - b.gutter / 2} y={0} width={b.gutter} height={H} fill="#000" opacity={0.1} />}
      {b.gutter !== undefined && <Line points={[W / 2, 0, W / 2, H]} stroke="#00000055" strokeWidth={1} />}
      {b.trim !== undefined && frame(b.trim, '#ef4444', [7, 5], 0.75)}
      {b.safe !== undefined && frame(b.safe, '#10b981', [4, 4], 0.65)}
    </Group>
  );
}

// ---------------------------------------------------------------- rulers and guides

const RULER = 18;

function Ruler({ axis, length, pxPerCm, offset }: { axis: 'x' | 'y'; length: number; pxPerCm: number; offset: number }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const c = ref.current;
    if (!c) return;
    const dpr = window.devicePixelRatio || 1;
    const long = Math.max(1, Math.round(length + offset));
    const [w, h] = axis === 'x' ? [long, RULER] : [RULER, long];
    c.width = w * dpr;
    c.height = h * dpr;
    c.style.width = `${w}px`;
    c.style.height = `${h}px`;
    const g = c.getContext('2d')!;
    g.scale(dpr, dpr);
    g.clearRect(0, 0, w, h);
    g.strokeStyle = 'rgba(255,255,255,0.45)';
    g.fillStyle = 'rgba(255,255,255,0.7)';
    g.font = '9px sans-serif';
    const per = pxPerCm > 0 ? pxPerCm : 40;
    const step = rulerNumberStep(per);
    g.beginPath();
    for (let k = 0; k * per * 0.5 <= length; k++) {
      const p = offset + k * per * 0.5 + 0.5;
      const major = k % 2 === 0;
      const size = major ? 8 : 4;
      if (axis === 'x') {
        g.moveTo(p, RULER);
        g.lineTo(p, RULER - size);
      } else {
        g.moveTo(RULER, p);
        g.lineTo(RULER - size, p);
      }
      const cm = k / 2;
      if (major && cm % step === 0) {
        if (axis === 'x') g.fillText(String(cm), p + 2, 9);
        else {
          g.save();
          g.translate(9, p + 2);
          g.rotate(Math.PI / 2);
          g.fillText(String(cm), 0, 0);
          g.restore();
        }
      }
    }
    g.stroke();
  }, [axis, length, pxPerCm, offset]);
  return <canvas ref={ref} />;
}

export function RulerOverlay(props: {
  stage: { left: number; top: number; W: number; H: number };
  pxPerCm: number;
  guides: Guides;
  setGuides: (g: Guides) => void;
}) {
  const { stage, guides, setGuides } = props;
  const [ghost, setGhost] = useState<{ axis: 'v' | 'h'; frac: number } | null>(null);
  const drag = (axis: 'v' | 'h', index: number | null) => (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const fracOf = (ev: MouseEvent) => (axis === 'v' ? (ev.clientX - stage.left) / stage.W : (ev.clientY - stage.top) / stage.H);
    const move = (ev: MouseEvent) => setGhost({ axis, frac: fracOf(ev) });
    const up = (ev: MouseEvent) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      setGhost(null);
      const f = fracOf(ev);
      const list = [...guides[axis]];
      if (index !== null) list.splice(index, 1);
      if (guideKept(f)) list.push(f);
      setGuides({ ...guides, [axis]: list });
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  const remove = (axis: 'v' | 'h', index: number) => (e: ReactMouseEvent) => {
    e.preventDefault();
    const list = guides[axis].filter((_, i) => i !== index);
    setGuides({ ...guides, [axis]: list });
  };
  const line = (axis: 'v' | 'h', frac: number, key: string, extra: Record<string, unknown> = {}) => (
    <div
      key={key}
      className={`cv-guide cv-guide-${axis}`}
      style={axis === 'v' ? { left: stage.left + frac * stage.W - 1, top: stage.top, height: stage.H } : { top: stage.top + frac * stage.H - 1, left: stage.left, width: stage.W }}
      {...extra}
    />
  );
  return (
    <>
      <div className="cv-ruler cv-ruler-top" style={{ left: 0, top: Math.max(0, stage.top - RULER) }} title={t('Drag down to create a horizontal guide')} onMouseDown={drag('h', null)}>
        <Ruler axis="x" length={stage.W} pxPerCm={props.pxPerCm} offset={stage.left} />
      </div>
      <div className="cv-ruler cv-ruler-left" style={{ top: 0, left: Math.max(0, stage.left - RULER) }} title={t('Drag right to create a vertical guide')} onMouseDown={drag('v', null)}>
        <Ruler axis="y" length={stage.H} pxPerCm={props.pxPerCm} offset={stage.top} />
      </div>
      <div className="cv-ruler-corner" style={{ left: Math.max(0, stage.left - RULER), top: Math.max(0, stage.top - RULER) }} title="cm" />
      {guides.v.map((f, i) => line('v', f, `v${i}`, { onMouseDown: drag('v', i), onContextMenu: remove('v', i) }))}
      {guides.h.map((f, i) => line('h', f, `h${i}`, { onMouseDown: drag('h', i), onContextMenu: remove('h', i) }))}
      {ghost && line(ghost.axis, ghost.frac, 'ghost', { className: `cv-guide cv-guide-${ghost.axis} ghost` })}
    </>
  );
}

// ---------------------------------------------------------------- view tools

export function ViewToolOverlay(props: {
  stage: () => Konva.Stage | null;
  scroller: () => HTMLElement | null;
  actualZoom: number;
}) {
  const tool = useAlbum((s) => s.tool);
  const loupe = useAlbum((s) => s.loupe);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [lens, setLens] = useState<{ x: number; y: number } | null>(null);
  const lensRef = useRef<HTMLCanvasElement>(null);
  const mac = isMacPlatform();

  useEffect(() => {
    if (!lens) return;
    const draw = frameThrottle((x: number, y: number) => {
      const st = props.stage();
      const c = lensRef.current;
      if (!st || !c) return;
      const s = useAlbum.getState();
      const dia = { s: 200, m: 320, l: 460 }[s.loupe.size] ?? 460;
      const v = loupeView(x, y, dia, s.loupe.centered, s.loupe.zoom, props.actualZoom, s.viewZoom, { w: window.innerWidth, h: window.innerHeight });
      const box = st.container().getBoundingClientRect();
      const sx = x - box.left - v.region / 2;
      const sy = y - box.top - v.region / 2;
      const wrap = c.parentElement!;
      wrap.style.left = `${v.cx - dia / 2}px`;
      wrap.style.top = `${v.cy - dia / 2}px`;
      wrap.style.width = wrap.style.height = `${dia}px`;
      c.width = dia;
      c.height = dia;
      const g = c.getContext('2d')!;
      g.clearRect(0, 0, dia, dia);
      try {
        const img = st.toCanvas({ x: sx, y: sy, width: v.region, height: v.region, pixelRatio: v.k });
        g.drawImage(img, 0, 0, dia, dia);
      } catch {
        // a failed render shows nothing
      }
    });
    const move = (e: MouseEvent) => draw(e.clientX, e.clientY);
    const up = () => setLens(null);
    draw(lens.x, lens.y);
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    return () => {
      draw.cancel();
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [lens !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const down = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    if (tool === 'hand') {
      const el = props.scroller();
      if (!el) return;
      const start = { x: e.clientX, y: e.clientY, l: el.scrollLeft, t: el.scrollTop };
      const move = (ev: MouseEvent) => {
        el.scrollLeft = start.l - (ev.clientX - start.x);
        el.scrollTop = start.t - (ev.clientY - start.y);
      };
      const up = () => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', up);
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', up);
    } else if (tool === 'loupe') setLens({ x: e.clientX, y: e.clientY });
  };
  const click = (e: ReactMouseEvent) => {
    if (tool !== 'zoom' || e.button !== 0 || e.detail > 1) return;
    const s = useAlbum.getState();
    s.setViewZoom(s.zoomOut !== e.altKey ? zoomOut(s.viewZoom) : zoomIn(s.viewZoom));
  };
  const key = (k: string) => comboLabel(k, mac);
  const choose = (z: number) => () => {
    useAlbum.getState().setViewZoom(z);
    setMenu(null);
  };
  const zoom = useAlbum((s) => s.viewZoom);
  return (
    <>
      <div
        className={`view-tool-overlay vt-${tool}`}
        onMouseDown={down}
        onClick={click}
        onDoubleClick={() => tool === 'zoom' && useAlbum.getState().setViewZoom(1)}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ x: e.clientX, y: e.clientY });
        }}
      />
      {lens && (
        <div className="cv-loupe">
          <canvas ref={lensRef} />
          <span className="cv-loupe-label">{`${Math.round(loupe.zoom)}%`}</span>
        </div>
      )}
      {menu && (
        <>
          <div className="tool-backdrop" onMouseDown={() => setMenu(null)} />
          <div className="tool-menu" style={{ left: menu.x, top: menu.y, position: 'fixed' }}>
            <MenuItem label={t('Zoom to Fit')} hint={key('ctrl+0')} onClick={choose(1)} />
            <MenuItem label={t('Zoom to 100%')} hint={key('ctrl+1')} onClick={choose(props.actualZoom)} />
            <MenuItem label={t('Zoom In')} hint={key('ctrl+=')} onClick={choose(zoomIn(zoom))} />
            <MenuItem label={t('Zoom Out')} hint={key('ctrl+-')} onClick={choose(zoomOut(zoom))} />
          </div>
        </>
      )}
    </>
  );
}

function MenuItem({ label, hint, onClick }: { label: string; hint?: string; onClick: () => void }) {
  return (
    <button className="tool-menu-item" onClick={onClick}>
      <span>{label}</span>
      {hint && <span className="tool-menu-key">{hint}</span>}
    </button>
  );
}

// ---------------------------------------------------------------- chip, layout bar and tips

export function CanvasChrome({ top, layoutMode }: { top: number; layoutMode: boolean }) {
  const spreads = useAlbum((s) => s.spreads);
  const current = useAlbum((s) => s.currentIndex);
  const swap = useAlbum((s) => s.swapSource);
  const [tip, setTip] = useState(false);
  const spread = spreads[current];
  const hasCover = !!spreads[0]?.isCover;
  const label = spreadLabel(spreads, current, (x) => t(x));
  const count = spreads.length - (hasCover ? 1 : 0);
  const mac = isMacPlatform();
  const map = defaultKeymap();
  const nextKey = comboLabel(map.nextLayout ?? 'l', mac);
  let tipText: ReactNode[] = [
    <b key="c">{t('Click')}</b>,
    ` ${t('to select ·')} `,
    <b key="d">{t('drag')}</b>,
    ` ${t('to move ·')} `,
    <b key="dc">{t('double-click')}</b>,
    ` ${t('to crop ·')} `,
    <b key="n">{layoutMode ? nextKey : `SPACE / ${nextKey}`}</b>,
    ` ${t('to change layout ·')} `,
  ];
  if (layoutMode) tipText = [...tipText, <b key="s">SPACE</b>, ` ${t('+ drag to pan · wheel to scroll ·')} `];
  tipText = [...tipText, <b key="b">{comboLabel('ctrl+h', mac)}</b>, ` ${t('bleed/gutter')}`];
  return (
    <div className="cv-chrome" style={{ top }}>
      {layoutMode ? (
        <div className="cv-layoutbar">
          <button className="btn sm" title={t('Back to normal mode (Esc)')} onClick={() => useAlbum.getState().clearSelection()}>
            ←
          </button>
          <span className="cv-label">{label}</span>
          {spread?.isCover && (
            <>
              <button className={`btn sm${(spread.pages ?? 2) === 1 ? ' on' : ''}`} title={t('Front cover — 1 page')} onClick={() => useAlbum.getState().setCoverPages(1)}>
                {t('1 page')}
              </button>
              <button className={`btn sm${(spread.pages ?? 2) === 2 ? ' on' : ''}`} title={t('Wrap cover — spans 2 pages (front + back)')} onClick={() => useAlbum.getState().setCoverPages(2)}>
                {t('2 pages')}
              </button>
            </>
          )}
          <button className="btn sm cv-save-mine" title={t('Save to Mine: this page as a layout, or the selected layers as a typo / element')} onClick={() => useSaveMine.getState().show()}>
            {`⭳ ${t('Save')}`}
          </button>
        </div>
      ) : (
        <div className="cv-chip">
          <span className="cv-label">{label}</span>
          <span className="cv-count">/{count}</span>
        </div>
      )}
      <button className={`btn sm cv-help${tip ? ' on' : ''}`} title={t('Shortcuts & gestures')} onClick={() => setTip(!tip)}>
        ?
      </button>
      {tip && (
        <div className="cv-tip" onClick={() => setTip(false)}>
          {tipText}
        </div>
      )}
      {swap && <div className="cv-swap-hint">{t('Swap photo: click the target slot · Esc to cancel')}</div>}
    </div>
  );
}

// ---------------------------------------------------------------- background photo adjuster

export const BG_EDIT_EVENT = 'pagemora:bg-edit';

export function BackgroundAdjuster(props: { photo: ImageMeta; W: number; H: number; stage: () => Konva.Stage | null; onDone: () => void }) {
  const { photo, W, H } = props;
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const live = useRef<BgTransform>(clampBgTransform(spread?.bgTransform, photo.width, photo.height, W, H));
  const commit = () => useAlbum.getState().setBgTransform({ ...live.current });
  const place = () => {
    const node = props.stage()?.findOne('.bg-photo');
    if (!node) return;
    const r = bgPhotoRect(photo.width, photo.height, W, H, live.current);
    node.setAttrs({ x: r.x, y: r.y, width: r.w, height: r.h });
    node.getLayer()?.batchDraw();
  };
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        props.onDone();
      }
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  });
  const wheelTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  return (
    <>
      <div
        className="cv-bg-adjust"
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          const start = { x: e.clientX, y: e.clientY, t: { ...live.current } };
          beginGesture();
          const move = (ev: MouseEvent) => {
            live.current = clampBgTransform({ ...start.t, x: start.t.x + (ev.clientX - start.x) / W, y: start.t.y + (ev.clientY - start.y) / H }, photo.width, photo.height, W, H);
            place();
          };
          const up = () => {
            window.removeEventListener('mousemove', move);
            window.removeEventListener('mouseup', up);
            commit();
            endGesture();
          };
          window.addEventListener('mousemove', move);
          window.addEventListener('mouseup', up);
        }}
        onWheel={(e) => {
          const z = live.current.zoom * (e.deltaY < 0 ? 1.06 : 1 / 1.06);
          live.current = clampBgTransform({ ...live.current, zoom: z }, photo.width, photo.height, W, H);
          place();
          if (wheelTimer.current) clearTimeout(wheelTimer.current);
          wheelTimer.current = setTimeout(commit, 250);
        }}
        onDoubleClick={props.onDone}
      />
      <div className="cv-bg-hint">
        <span>{t('Background photo: drag to move · scroll to zoom')}</span>
        <button
          className="btn sm"
          onClick={() => {
            live.current = { zoom: 1, x: 0, y: 0 };
            place();
            commit();
          }}
        >
          {t('Reset')}
        </button>
        <button className="btn sm primary" onClick={props.onDone}>
          {t('Done')}
        </button>
      </div>
    </>
  );
}
