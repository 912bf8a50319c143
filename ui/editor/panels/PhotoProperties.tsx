// The photo panel (how a photo sits in its frame, its effects and print
// resolution), the corner radius control, the black-and-white mixer, the
// panel for several frames, and the frame panel of layout mode.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useAlbum } from '../../stores/album/albumStore';
import { beginGesture, endGesture } from '../../stores/album/history';
import { frameRectOf, stageCmOf } from '../../model/document/model';
import { mixedValue } from '../../model/document/geometry';
import { isContentLocked } from '../../model/document/geometry';
import { layerKey } from '../../model/document/layerKey';
import type { BwMix, ImageMeta, SlotTransform, Spread } from '../../model/document/types';
import { NumberField } from '../../views/NumberField';
import { BW_CHANNELS } from '../../views/scene/filters';
import { photoPlacement } from '../../views/scene/photoFit';
import { CollapsibleGroup, PageAlign, Section, ShapeButtons, Slider, Swatch, t, Toggle } from './controls';
import { SpreadBackgroundControl } from './LayoutPanel';
import { alignToAnchor, clampCorner, CORNER_PRESETS, cornerPreset, frameEffectivePpi, LOW_PRINT_PPI, matchingPreset, navigatorBox, panBy, type AnchorEdge } from './photoPanel';

const DEFAULT_TF: SlotTransform = { zoom: 1, panX: 0, panY: 0 };

/** The frame's transform with a patch over it; fields patched to undefined are removed. */
export function patchTransform(i: number, patch: Partial<SlotTransform>): void {
  const s = useAlbum.getState();
  const sp = s.spreads[s.currentIndex];
  if (!sp) return;
  const next: Record<string, unknown> = { ...DEFAULT_TF, ...(sp.transforms[String(i)] ?? {}), ...patch };
  for (const k of Object.keys(next)) if (next[k] === undefined) delete next[k];
  s.setSlotTransform(i, next as SlotTransform);
}

const BW_COLORS: Record<(typeof BW_CHANNELS)[number], [string, string]> = {
  red: ['Red', '#e5484d'],
  yellow: ['Yellow', '#f5c542'],
  green: ['Green', '#46a758'],
  cyan: ['Cyan', '#3fc6d6'],
  blue: ['Blue', '#3e63dd'],
  magenta: ['Magenta', '#d6409f'],
};

/** Frame size in cm and the effective PPI of its photo. */
export function frameFacts(spread: Spread, size: string | null, i: number, img: ImageMeta | undefined) {
  const r = frameRectOf(spread, size, i);
  const cm = stageCmOf(spread, size);
  const wcm = r && cm ? (r.w ?? 0) * cm.w : 0;
  const hcm = r && cm ? (r.h ?? 0) * cm.h : 0;
  const ppi = img && wcm > 0 && hcm > 0 ? frameEffectivePpi(wcm, hcm, img.width, img.height, spread.transforms[String(i)]) : null;
  return { wcm, hcm, ppi, aspect: r && cm && r.h ? ((r.w ?? 0) * cm.w) / ((r.h ?? 1) * cm.h) : 1 };
}

function PhotoNavigator({ i, img, t: tf, aspect, trimMm, frameWcm }: { i: number; img: ImageMeta; t: SlotTransform; aspect: number; trimMm: number; frameWcm: number }) {
  const box = navigatorBox(aspect);
  const p = photoPlacement({ x: 0, y: 0, w: box.w, h: box.h }, img.width, img.height, tf);
  const over = p.ox > 0.5 || p.oy > 0.5;
  const start = useRef<{ x: number; y: number; px: number; py: number } | null>(null);
  const dw = p.photoW * p.scale;
  const dh = p.photoH * p.scale;
  const filter = [tf.brightness ? `brightness(${1 + tf.brightness})` : '', tf.contrast ? `contrast(${1 + tf.contrast / 100})` : ''].filter(Boolean).join(' ');
  const trim = trimMm > 0 && frameWcm > 0 ? (trimMm / 10 / frameWcm) * box.w : 0;
  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!over) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    start.current = { x: e.clientX, y: e.clientY, px: tf.panX ?? 0, py: tf.panY ?? 0 };
    beginGesture();
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    const s0 = start.current;
    if (!s0) return;
    patchTransform(i, { panX: panBy(s0.px, e.clientX - s0.x, p.ox), panY: panBy(s0.py, e.clientY - s0.y, p.oy) });
  };
  const up = () => {
    if (!start.current) return;
    start.current = null;
    endGesture();
  };
  return (
    <div className="pn-nav" style={{ width: 196, padding: 22 }}>
      <div
        className="pn-nav-frame"
        style={{ width: box.w, height: box.h, cursor: over ? 'grab' : 'default' }}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
      >
        <img
          src={img.thumb}
          alt=""
          draggable={false}
          style={{
            position: 'absolute',
            left: p.cx - dw / 2,
            top: p.cy - dh / 2,
            width: dw,
            height: dh,
            transform: `rotate(${p.rot}deg) scale(${p.flipH ? -1 : 1}, ${p.flipV ? -1 : 1})`,
            filter: filter || undefined,
          }}
        />
        {trim > 0 && <div className="pn-nav-trim" style={{ inset: trim }} />}
      </div>
      <div className="pn-hint">{t(over ? 'Drag to reposition the photo' : 'The whole photo is visible')}</div>
    </div>
  );
}

export function CornerRadiusControl({ tf, onPatch, disabled }: { tf: SlotTransform; onPatch(p: Partial<SlotTransform>): void; disabled?: boolean }) {
  const [each, setEach] = useState(false);
  const radii = tf.radiiPt && tf.radiiPt.length === 4 ? tf.radiiPt : null;
  const differ = !!radii && !radii.every((r) => r === radii[0]);
  const matched = matchingPreset(tf);
  return (
    <div className="pn-corners">
      <div className="pn-row">
        <Slider
          label={t('Radius:')}
          value={differ ? null : Math.min(80, radii ? radii[0]! : (tf.radiusPt ?? 0))}
          min={0}
          max={80}
          disabled={disabled}
          onChange={(v) => onPatch({ radiusPt: v, radiiPt: undefined })}
          reset={{ title: t('Square corners'), onClick: () => onPatch({ radiusPt: undefined, radiiPt: undefined }) }}
        />
        <Toggle on={each} title={t('Round each corner')} disabled={disabled} onClick={() => setEach(!each)}>
          ⌜⌟
        </Toggle>
      </div>
      {each && (
        <div className="pn-row pn-corner-fields">
          {(['↖', '↗', '↘', '↙'] as const).map((c, k) => (
            <label key={c} title={t('Corner {c} (pt)', { c })}>
              {c}
              <input
                type="number"
                min={0}
                max={999}
                aria-label={t('Corner {c} (pt)', { c })}
                value={radii ? radii[k] : (tf.radiusPt ?? 0)}
                disabled={disabled}
                onChange={(e) => {
                  const base = radii ? [...radii] : [0, 1, 2, 3].map(() => tf.radiusPt ?? 0);
                  base[k] = clampCorner(Number(e.target.value));
                  onPatch({ radiiPt: base });
                }}
              />
            </label>
          ))}
        </div>
      )}
      <div className="pn-row pn-btns">
        {CORNER_PRESETS.map((pr) => (
          <Toggle key={pr} on={matched === pr} disabled={disabled} title={t(pr)} onClick={() => onPatch(cornerPreset(tf, pr))}>
            {t(pr)}
          </Toggle>
        ))}
      </div>
    </div>
  );
}

export function BlackWhiteMixer({ bw, onPatch, note, disabled }: { bw: BwMix | undefined; onPatch(p: Partial<BwMix> | null): void; note?: string; disabled?: boolean }) {
  const on = !!bw?.on;
  const any = BW_CHANNELS.some((c) => (bw?.[c] ?? 0) !== 0);
  return (
    <div className={'pn-bw' + (on ? '' : ' dim')}>
      <div className="pn-row">
        <label className="pn-check">
          <input type="checkbox" checked={on} disabled={disabled} onChange={(e) => onPatch(e.target.checked ? { on: true } : null)} />
          {t('Enable Black & White')}
        </label>
        <button type="button" className="pn-x" title={t('Reset all colours to 0')} disabled={disabled || !any} onClick={() => onPatch({ red: 0, yellow: 0, green: 0, cyan: 0, blue: 0, magenta: 0 })}>
          ↺
        </button>
      </div>
      {note && <div className="pn-hint">{note}</div>}
      {BW_CHANNELS.map((c) => (
        <div key={c} className="pn-bw-row" style={{ ['--bw' as string]: BW_COLORS[c][1] }}>
          <Slider label={t(BW_COLORS[c][0])} value={bw?.[c] ?? 0} min={-100} max={100} shown="" disabled={disabled} onChange={(v) => onPatch({ [c]: v, on: true })} onDoubleClick={() => onPatch({ [c]: 0 })} />
          <NumberField icon="" title={t(BW_COLORS[c][0])} value={bw?.[c] ?? 0} min={-100} max={100} step={1} onChange={(v) => onPatch({ [c]: Math.round(v), on: true })} />
        </div>
      ))}
    </div>
  );
}

const GRADIENT_DIRS = [
  ['down', '↓', 'Fade downward'],
  ['up', '↑', 'Fade upward'],
  ['left', '←', 'Fade leftward'],
  ['right', '→', 'Fade rightward'],
  ['radial', '◎', 'Fade from center'],
] as const;

/** The effects of one frame (or, given `frames`, of several: each change writes only its field). */
function Effects({ tf, patch, album, disabled, borderColorMixed }: { tf: SlotTransform; patch(p: Partial<SlotTransform> | ((t: SlotTransform) => SlotTransform)): void; album: { borderPt: number; borderColor: string }; disabled?: boolean; borderColorMixed?: boolean }) {
  const g = tf.gradient;
  const grain = { amount: 0, size: 0.25, rough: 0.5, ...(tf.grain ?? {}) };
  return (
    <>
      <Section title={t('Border · Radius · Opacity')}>
        <div className="pn-row">
          <Slider
            label={t('Border:')}
            value={tf.borderPt ?? album.borderPt}
            min={0}
            max={30}
            step={0.5}
            shown={`${tf.borderPt ?? album.borderPt} pt`}
            disabled={disabled}
            onChange={(v) => patch({ borderPt: v })}
            reset={{ title: t('Use album settings'), disabled: tf.borderPt === undefined && tf.borderColor === undefined, onClick: () => patch({ borderPt: undefined, borderColor: undefined }) }}
          />
          <Swatch value={tf.borderColor ?? album.borderColor} title={t('Border color')} disabled={disabled} mixed={borderColorMixed} onChange={(c) => patch({ borderColor: c })} />
        </div>
        <CornerRadiusControl tf={tf} onPatch={patch} disabled={disabled} />
        <Slider
          label={t('Opacity:')}
          value={Math.round((tf.opacity ?? 1) * 100)}
          min={5}
          max={100}
          shown={`${Math.round((tf.opacity ?? 1) * 100)}%`}
          disabled={disabled}
          onChange={(v) => patch({ opacity: v / 100 })}
          reset={{ title: t('100%'), onClick: () => patch({ opacity: undefined }) }}
        />
      </Section>
      <Section title={t('Gradient (fade to transparent)')}>
        <div className="pn-row pn-btns">
          {GRADIENT_DIRS.map(([dir, icon, title]) => (
            <Toggle key={dir} on={g?.dir === dir} disabled={disabled} title={t(title)} onClick={() => patch((x) => ({ ...x, gradient: { start: 0.4, end: 1, ...(x.gradient ?? {}), dir } }))}>
              {icon}
            </Toggle>
          ))}
          <button type="button" className="pn-b" title={t('Turn off gradient')} disabled={disabled || !g} onClick={() => patch({ gradient: undefined })}>
            {t('Off')}
          </button>
        </div>
        {g && (
          <>
            <Slider label={t('Start:')} value={Math.round((g.start ?? 0.4) * 100)} min={0} max={100} shown={`${Math.round((g.start ?? 0.4) * 100)}%`} disabled={disabled} onChange={(v) => patch((x) => ({ ...x, gradient: { ...(x.gradient ?? {}), start: v / 100 } }))} />
            <Slider label={t('Clear at:')} value={Math.round((g.end ?? 1) * 100)} min={0} max={100} shown={`${Math.round((g.end ?? 1) * 100)}%`} disabled={disabled} onChange={(v) => patch((x) => ({ ...x, gradient: { ...(x.gradient ?? {}), end: v / 100 } }))} />
            <div className="pn-hint">{t('The photo fades to transparent, blending into the page or the photo behind it.')}</div>
          </>
        )}
      </Section>
      <Section title={t('Gaussian Blur')}>
        <Slider
          label={t('Blur radius:')}
          value={Math.round((tf.blur ?? 0) * 100)}
          min={0}
          max={100}
          disabled={disabled}
          onChange={(v) => patch({ blur: v > 0 ? v / 100 : undefined })}
          reset={{ title: t('Sharp (no blur)'), onClick: () => patch({ blur: undefined }) }}
        />
      </Section>
      <Section title={t('Motion Blur')}>
        <Slider
          label={t('Angle:')}
          value={tf.motion?.angle ?? 0}
          min={-90}
          max={90}
          shown={`${tf.motion?.angle ?? 0}°`}
          disabled={disabled}
          onChange={(v) => patch((x) => ({ ...x, motion: { dist: 0, ...(x.motion ?? {}), angle: v } }))}
          reset={{ title: t('No motion blur'), onClick: () => patch({ motion: undefined }) }}
        />
        <Slider label={t('Distance:')} value={Math.round((tf.motion?.dist ?? 0) * 100)} min={0} max={100} disabled={disabled} onChange={(v) => patch((x) => ({ ...x, motion: { angle: 0, ...(x.motion ?? {}), dist: v / 100 } }))} />
      </Section>
      <Section>
        <div className="pn-row">
          <span className="pn-sec-title">{t('Grain:')}</span>
          <button type="button" className="pn-x" title={t('No grain')} disabled={disabled || !tf.grain} onClick={() => patch({ grain: undefined })}>
            ×
          </button>
        </div>
        {(
          [
            ['amount', 'Amount'],
            ['size', 'Grain size'],
            ['rough', 'Roughness'],
          ] as const
        ).map(([k, label]) => (
          <Slider key={k} label={t(label)} value={Math.round(grain[k] * 100)} min={0} max={100} disabled={disabled} onChange={(v) => patch((x) => ({ ...x, grain: { amount: 0, size: 0.25, rough: 0.5, ...(x.grain ?? {}), [k]: v / 100 } }))} />
        ))}
      </Section>
    </>
  );
}

export function PhotoProperties({ i, inFrame, disabled }: { i: number; inFrame?: boolean; disabled?: boolean }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const size = useAlbum((s) => s.size);
  const images = useAlbum((s) => s.images);
  const settings = useAlbum((s) => s.settings);
  const spreads = useAlbum((s) => s.spreads);
  if (!spread) return null;
  const img = images.find((m) => m.id === spread.imageIds[i]);
  if (!img) return null;
  const tf: SlotTransform = { ...DEFAULT_TF, ...(spread.transforms[String(i)] ?? {}) };
  const facts = frameFacts(spread, size, i, img);
  const low = facts.ppi !== null && facts.ppi < LOW_PRINT_PPI;
  const rect = frameRectOf(spread, size, i);
  const s = () => useAlbum.getState();
  const patch = (p: Partial<SlotTransform> | ((x: SlotTransform) => SlotTransform)) => (typeof p === 'function' ? s().setSlotTransform(i, p(tf)) : patchTransform(i, p));
  const usedIn = spreads.reduce((n, sp) => n + sp.imageIds.filter((id) => id === img.id).length, 0);
  return (
    <fieldset className="pn-panel pn-photo" disabled={disabled}>
      {inFrame ? (
        <div className="pn-sec-title">{t('Photo in frame')}</div>
      ) : (
        <div className="pn-head" title={low ? t('Print will be blurry — {ppi} PPI (should be ≥ 200)', { ppi: facts.ppi }) : undefined}>
          {img.name}
          {low && <span className="pn-warn"> ⚠</span>}
        </div>
      )}
      <div className="pn-sec-title">{t('Design')}</div>
      <PhotoNavigator i={i} img={img} t={tf} aspect={facts.aspect} trimMm={settings.trimMm} frameWcm={facts.wcm} />
      <Slider
        label={t('Scale:')}
        value={Math.round((tf.zoom ?? 1) * 100)}
        min={100}
        max={600}
        shown={`${Math.round((tf.zoom ?? 1) * 100)}%`}
        onChange={(v) => patchTransform(i, { zoom: v / 100 })}
        reset={{ title: t('Reset to 100%'), onClick: () => patchTransform(i, { zoom: 1, panX: 0, panY: 0 }) }}
      />
      <Slider
        label={t('Rotation:')}
        value={Math.round(rect?.rotDeg ?? 0)}
        min={-180}
        max={180}
        shown={`${Math.round(rect?.rotDeg ?? 0)}°`}
        onChange={(v) => s().setSlotRect(i, { ...(spread.slotRects?.[i] ?? {}), rotDeg: Math.round(v) })}
        reset={{ title: t('Reset to 0°'), onClick: () => s().setSlotRect(i, { ...(spread.slotRects?.[i] ?? {}), rotDeg: 0 }) }}
      />
      <div className="pn-row pn-btns">
        <button type="button" className="pn-b" title={t('Rotate photo 90° in frame')} onClick={() => s().rotateSlot(i)}>
          ⟳ 90°
        </button>
        <button type="button" className="pn-b" title={t('Flip horizontal')} onClick={() => s().flipSlot(i, 'h')}>
          ⇋
        </button>
        <button type="button" className="pn-b" title={t('Flip vertical')} onClick={() => s().flipSlot(i, 'v')}>
          ⇵
        </button>
        <button type="button" className="pn-b" title={t('Fill frame / fit whole photo')} onClick={() => s().setSlotFit(i, tf.fit === 'contain' ? 'cover' : 'contain')}>
          {t(tf.fit === 'contain' ? 'Fill' : 'Fit')}
        </button>
      </div>
      <CollapsibleGroup id="photo-fx" title={t('Effects')}>
        <Effects tf={tf} patch={patch} album={settings} />
      </CollapsibleGroup>
      <CollapsibleGroup id="photo-bw" title={t('Black & White')} defaultOpen={false} badge={!!tf.bw?.on}>
        <BlackWhiteMixer bw={tf.bw} onPatch={(p) => patchTransform(i, { bw: p === null ? undefined : { ...(tf.bw ?? {}), ...p } })} />
      </CollapsibleGroup>
      <CollapsibleGroup id="photo-info" title={t('Photo info')}>
        <div className="pn-kv">
          <span>{t('Frame W×H')}</span>
          <b>{facts.wcm > 0 ? `${facts.wcm.toFixed(1)} × ${facts.hcm.toFixed(1)} cm` : '—'}</b>
          <span>{t('Effective PPI')}</span>
          <b style={low ? { color: '#f59e0b' } : undefined}>{facts.ppi ?? '—'}</b>
          <span>{t('Original size')}</span>
          <b>{`${img.width} × ${img.height} px`}</b>
          <span>{t('Used')}</span>
          <b>{`${usedIn}×`}</b>
        </div>
      </CollapsibleGroup>
      <div className="pn-row">
        <button type="button" className="pn-btn" title={t('Key S — then click the target frame to swap two photos (or drag a photo onto another frame)')} onClick={() => s().beginSwap(i)}>
          {'⇄ ' + t('Swap photo… (S)')}
        </button>
        <button type="button" className="pn-btn danger" onClick={() => s().clearSlot(i)}>
          {t('Remove photo from frame')}
        </button>
      </div>
    </fieldset>
  );
}

/** One value over several frames: the common one, or null when they differ. */
function common<T>(values: T[]): T | null {
  const m = mixedValue(values);
  return m.mixed ? null : (m.value ?? null);
}

export function MultiPhotoProperties({ frames }: { frames: number[] }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const settings = useAlbum((s) => s.settings);
  if (!spread) return null;
  const open = frames.filter((i) => spread.imageIds[i] && !isContentLocked(spread, layerKey('frame', i)));
  const skipped = frames.filter((i) => spread.imageIds[i]).length - open.length;
  const tfs = open.map((i) => ({ ...DEFAULT_TF, ...(spread.transforms[String(i)] ?? {}) }));
  const s = () => useAlbum.getState();
  const patch = (p: Partial<SlotTransform> | ((x: SlotTransform) => SlotTransform)) => {
    if (typeof p === 'function') return s().patchSlotTransforms(open, p);
    s().patchSlotTransforms(open, (x) => {
      const next: Record<string, unknown> = { ...x, ...p };
      for (const k of Object.keys(next)) if (next[k] === undefined) delete next[k];
      return next as SlotTransform;
    });
  };
  const zoom = common(tfs.map((x) => x.zoom ?? 1));
  const rot = common(open.map((i) => Math.round(spread.slotRects?.[i]?.rotDeg ?? 0)));
  const fit = common(tfs.map((x) => x.fit ?? 'cover'));
  // a view of the frames' common values for the shared effects block
  const shown: SlotTransform = {
    ...DEFAULT_TF,
    borderPt: common(tfs.map((x) => x.borderPt)) ?? undefined,
    borderColor: common(tfs.map((x) => x.borderColor)) ?? undefined,
    radiusPt: common(tfs.map((x) => x.radiusPt)) ?? undefined,
    opacity: common(tfs.map((x) => x.opacity)) ?? undefined,
    gradient: tfs.every((x) => x.gradient) ? tfs[0]!.gradient : undefined,
    blur: common(tfs.map((x) => x.blur)) ?? undefined,
    motion: common(tfs.map((x) => x.motion)) ?? undefined,
    grain: common(tfs.map((x) => x.grain)) ?? undefined,
  };
  const bwDiffer = mixedValue(tfs.map((x) => x.bw ?? null)).mixed;
  return (
    <div className="pn-panel pn-multi">
      <div className="pn-head">{t('Photos · {n} frames', { n: open.length })}</div>
      {skipped > 0 && <div className="pn-hint">{t('{n} locked frame(s) are skipped.', { n: skipped })}</div>}
      <div className="pn-hint">{t('Each change applies only that setting to every selected frame. — = the frames differ.')}</div>
      <Slider label={t('Scale:')} value={zoom === null ? null : Math.round(zoom * 100)} min={100} max={600} shown={zoom === null ? '—' : `${Math.round(zoom * 100)}%`} onChange={(v) => patch({ zoom: v / 100 })} reset={{ title: t('Reset to 100%'), onClick: () => patch({ zoom: 1, panX: 0, panY: 0 }) }} />
      <Slider label={t('Rotation:')} value={rot} min={-180} max={180} shown={rot === null ? '—' : `${rot}°`} onChange={(v) => s().setSlotsAngle(open, Math.round(v))} reset={{ title: t('Reset to 0°'), onClick: () => s().setSlotsAngle(open, 0) }} />
      <div className="pn-row pn-btns">
        <button type="button" className="pn-b" title={t('Rotate photo 90° in frame')} onClick={() => patch((x) => ({ ...x, rot: ((x.rot ?? 0) + 90) % 360, zoom: 1, panX: 0, panY: 0 }))}>
          ⟳ 90°
        </button>
        <button type="button" className="pn-b" title={t('Flip horizontal')} onClick={() => patch((x) => ({ ...x, flipH: !x.flipH }))}>
          ⇋
        </button>
        <button type="button" className="pn-b" title={t('Flip vertical')} onClick={() => patch((x) => ({ ...x, flipV: !x.flipV }))}>
          ⇵
        </button>
        <Toggle on={fit === 'cover'} title={t('Fill frames for the whole group')} onClick={() => patch({ fit: 'cover', zoom: 1, panX: 0, panY: 0 })}>
          {t('Fill')}
        </Toggle>
        <Toggle on={fit === 'contain'} title={t('Fit the whole photo for the group')} onClick={() => patch({ fit: 'contain', zoom: 1, panX: 0, panY: 0 })}>
          {t('Fit')}
        </Toggle>
      </div>
      <CollapsibleGroup id="multi-photo-fx" title={t('Effects')}>
        <Effects tf={shown} patch={patch} album={settings} borderColorMixed={mixedValue(tfs.map((x) => x.borderColor ?? settings.borderColor)).mixed} />
      </CollapsibleGroup>
      <CollapsibleGroup id="multi-photo-bw" title={t('Black & White')} defaultOpen={false} badge={tfs.some((x) => x.bw?.on)}>
        <BlackWhiteMixer
          bw={tfs[0]?.bw}
          note={bwDiffer ? t('Frames have different Black & White settings — a change applies only that slider.') : undefined}
          onPatch={(p) => patch((x) => (p === null ? { ...x, bw: undefined } : { ...x, bw: { on: false, ...(x.bw ?? {}), ...p } }))}
        />
      </CollapsibleGroup>
    </div>
  );
}


function CmField({ label, value, onChange }: { label: string; value: number; onChange(v: number): void }) {
  const [typed, setTyped] = useState<string | null>(null);
  const commit = () => {
    if (typed !== null && Number.isFinite(Number(typed))) onChange(Number(typed));
    setTyped(null);
  };
  return (
    <label className="pn-field">
      <span>{label}</span>
      <input type="number" step={0.1} aria-label={label} value={typed ?? value.toFixed(1)} onChange={(e) => setTyped(e.target.value)} onBlur={commit} onKeyDown={(e) => e.key === 'Enter' && commit()} />
    </label>
  );
}

/** The frame panel of layout mode: the photo, the layout, the frame's shape and position, page and anchor alignment. */
export function FramePanel({ i, disabled }: { i: number; disabled?: boolean }) {
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const size = useAlbum((s) => s.size);
  const anchor = useAlbum((s) => s.alignAnchor);
  if (!spread) return null;
  const s = () => useAlbum.getState();
  const key = layerKey('frame', i);
  const r = frameRectOf(spread, size, i);
  const cm = stageCmOf(spread, size);
  const shape = r?.shape ?? 'rect';
  const own = spread.slotRects?.[i] ?? {};
  const setRect = (p: Partial<NonNullable<typeof r>>) => s().setSlotRect(i, { ...(r ?? {}), ...own, ...p });
  const anchorIndex = anchor && anchor.startsWith('s') ? Number(anchor.slice(1)) : null;
  const anchorRect = anchorIndex !== null && anchorIndex !== i ? frameRectOf(spread, size, anchorIndex) : undefined;
  const full = (x: typeof r) => ({ x: x?.x ?? 0, y: x?.y ?? 0, w: x?.w ?? 0, h: x?.h ?? 0 });
  const toAnchor = (edge: AnchorEdge) => anchorRect && setRect(alignToAnchor(full(r), full(anchorRect), edge));
  return (
    <fieldset className="pn-panel pn-frame" disabled={disabled}>
      <div className="pn-head">{t('Frame')}</div>
      {spread.imageIds[i] ? <PhotoProperties i={i} inFrame /> : <div className="pn-hint">{t('Empty frame — drag a photo from the tray below.')}</div>}
      <CollapsibleGroup id="frame-layout" title={t('Layout')} defaultOpen={false}>
        <SpreadBackgroundControl />
      </CollapsibleGroup>
      <CollapsibleGroup id="frame-shape" title={t('Frame shape & position')}>
        <div className="pn-sec-title">{t('Frame shape')}</div>
        <ShapeButtons frames value={shape} onPick={(id) => s().setSlotShape(i, id)} />
        {r && cm && (
          <>
            <div className="pn-sec-title">{t('Frame (cm — position on the spread)')}</div>
            <div className="pn-grid">
              <CmField label="X" value={(r.x ?? 0) * cm.w} onChange={(v) => setRect({ x: v / cm.w })} />
              <CmField label="Y" value={(r.y ?? 0) * cm.h} onChange={(v) => setRect({ y: v / cm.h })} />
              <CmField label="W" value={(r.w ?? 0) * cm.w} onChange={(v) => setRect({ w: v / cm.w })} />
              <CmField label="H" value={(r.h ?? 0) * cm.h} onChange={(v) => setRect({ h: v / cm.h })} />
            </div>
          </>
        )}
      </CollapsibleGroup>
      <PageAlign />
      <Section title={t('Align to anchor frame ⚓')}>
        {!anchorRect ? (
          <>
            <Toggle on={anchor === key} title={t(anchor === key ? 'Anchor — click to clear' : 'Set this frame as anchor')} onClick={() => s().setAlignAnchor(anchor === key ? null : key)}>
              {'⚓ ' + t(anchor === key ? 'Anchor — click to clear' : 'Set this frame as anchor')}
            </Toggle>
            {!anchor && <div className="pn-hint">{t('Set anchor → pick another frame → align center/top/bottom to it.')}</div>}
          </>
        ) : (
          <div className="pn-row pn-btns">
            {(
              [
                ['left', '⇤', 'Left', 'Align LEFT edge to anchor (keep vertical)'],
                ['hcenter', '↔', 'Center', 'Align HORIZONTAL center to anchor (keep vertical)'],
                ['right', '⇥', 'Right', 'Align RIGHT edge to anchor (keep vertical)'],
                ['top', '⊤', 'Top', 'Align TOP edge to anchor (keep horizontal)'],
                ['vcenter', '↕', 'Center', 'Align VERTICAL center to anchor (keep horizontal)'],
                ['bottom', '⊥', 'Bottom', 'Align BOTTOM edge to anchor (keep horizontal)'],
              ] as const
            ).map(([edge, icon, label, title]) => (
              <button key={edge} type="button" className="pn-b" title={t(title)} onClick={() => toAnchor(edge)}>
                {`${icon} ${t(label)}`}
              </button>
            ))}
            <button type="button" className="pn-b" title={t('Clear anchor frame')} onClick={() => s().setAlignAnchor(null)}>
              {'✕ ' + t('Clear anchor')}
            </button>
          </div>
        )}
      </Section>
    </fieldset>
  );
}
