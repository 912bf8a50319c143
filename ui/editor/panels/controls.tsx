// Controls the editor panels share: a labelled slider whose drag is one undo
// step, a colour swatch, a toggle button, the collapsible group, and the
// "Align to page" block.
import { useState, type ReactNode } from 'react';
import { useAlbum, type AlbumState } from '../../stores/album/albumStore';
import { FRAME_SHAPES } from '../../model/document/geometry';
import { beginGesture, endGesture } from '../../stores/album/history';
import { translateUi } from '../../i18n';
import { readStored, writeStored, STORAGE_KEYS, type StorageKey } from '../../platform/webStorage';

export const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);

export interface SliderProps {
  label: string;
  value: number | null;
  min: number;
  max: number;
  step?: number;
  /** The value as shown beside the slider; "—" while the value is mixed. */
  shown?: string;
  title?: string;
  disabled?: boolean;
  onChange(v: number): void;
  /** A "×" button after the slider. */
  reset?: { title: string; onClick(): void; disabled?: boolean };
  onDoubleClick?(): void;
  className?: string;
}

/**
 * A slider: a press and its release bracket one gesture, so a whole drag is
 * one undo step; a mixed value (null) puts the knob in the middle.
 */
export function Slider(p: SliderProps) {
  const mid = (p.min + p.max) / 2;
  const v = p.value ?? mid;
  const end = () => {
    endGesture();
    window.removeEventListener('pointerup', end, true);
    window.removeEventListener('pointercancel', end, true);
  };
  return (
    <label className={'pn-slider' + (p.className ? ' ' + p.className : '')} title={p.title}>
      <span className="pn-slider-label">{p.label}</span>
      <input
        type="range"
        min={p.min}
        max={p.max}
        step={p.step ?? 1}
        value={v}
        disabled={p.disabled}
        aria-label={p.label}
        onPointerDown={() => {
          beginGesture();
          window.addEventListener('pointerup', end, true);
          window.addEventListener('pointercancel', end, true);
        }}
        onChange={(e) => p.onChange(Number(e.target.value))}
        onDoubleClick={p.onDoubleClick}
      />
      <span className="pn-slider-value">{p.value === null ? '—' : (p.shown ?? String(Math.round(v * 100) / 100))}</span>
      {p.reset && (
        <button type="button" className="pn-x" title={p.reset.title} disabled={p.disabled || p.reset.disabled} onClick={p.reset.onClick}>
          ×
        </button>
      )}
    </label>
  );
}

/** A colour swatch that opens the system colour chooser; the chosen colour is written at once. `mixed` (several layers that differ) shows "—" beside it. */
export function Swatch({ value, title, label, disabled, mixed, onChange }: { value: string; title: string; label?: string; disabled?: boolean; mixed?: boolean; onChange(hex: string): void }) {
  const hex = /^#[0-9a-f]{6}$/i.test(value) ? value.toLowerCase() : '#222222';
  return (
    <label className="pn-swatch" title={title}>
      {label && <span>{label}</span>}
      <input type="color" value={hex} disabled={disabled} aria-label={title} onChange={(e) => onChange(e.target.value)} />
      {mixed && <span className="pn-mixed">—</span>}
    </label>
  );
}

export function Toggle({ on, title, disabled, onClick, children, className }: { on: boolean; title: string; disabled?: boolean; onClick(): void; children: ReactNode; className?: string }) {
  return (
    <button type="button" className={'pn-tg' + (on ? ' on' : '') + (className ? ' ' + className : '')} aria-pressed={on} title={title} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

const groupKey = (id: string) => (STORAGE_KEYS.panelGroupPrefix + id) as StorageKey;

/** A group with a header that opens and closes it; the state is remembered per group id. */
export function CollapsibleGroup({ id, title, defaultOpen = true, badge, children }: { id: string; title: string; defaultOpen?: boolean; badge?: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(() => {
    const v = readStored(groupKey(id));
    return v === '1' ? true : v === '0' ? false : defaultOpen;
  });
  return (
    <div className={'pn-group' + (open ? ' open' : '')} data-group={id}>
      <button
        type="button"
        className="pn-group-head"
        aria-expanded={open}
        onClick={() => {
          writeStored(groupKey(id), open ? '0' : '1');
          setOpen(!open);
        }}
      >
        <span>{open ? '▾' : '▸'}</span>
        <span>{title}</span>
        {badge && <span className="pn-dot" />}
      </button>
      {open && <div className="pn-group-body">{children}</div>}
    </div>
  );
}

export function Section({ title, children, className }: { title?: string; children: ReactNode; className?: string }) {
  return (
    <div className={'pn-sec' + (className ? ' ' + className : '')}>
      {title && <div className="pn-sec-title">{title}</div>}
      {children}
    </div>
  );
}

const PAGE_ALIGN = [
  ['⇤', 'Left edge of page', 'left'],
  ['↔', 'Horizontal center of page', 'hcenter'],
  ['⇥', 'Right edge of page', 'right'],
  ['⊤', 'Top edge of page', 'top'],
  ['↕', 'Vertical center of page', 'vmiddle'],
  ['⊥', 'Bottom edge of page', 'bottom'],
] as const;

/** The "Align to page" block: the selection moved to an edge or the centre of its page. */
export function PageAlign({ disabled }: { disabled?: boolean }) {
  return (
    <Section title={t('Align to page')}>
      <div className="pn-row pn-btns">
        {PAGE_ALIGN.map(([icon, title, mode]) => (
          <button key={mode} type="button" className="pn-b" title={t(title)} disabled={disabled} onClick={() => useAlbum.getState().alignGroup(mode)}>
            {icon}
          </button>
        ))}
      </div>
    </Section>
  );
}

const SHAPE_TITLES: Record<string, string> = { rect: 'Rectangle', rounded: 'Rounded', ellipse: 'Ellipse', circle: 'Circle', arch: 'Arch', heart: 'Heart', hexagon: 'Hexagon', diamond: 'Diamond' };

/** One button per shape (frames offer the first eight, vector shapes all ten). */
export function ShapeButtons({ value, onPick, frames }: { value: string; onPick(shape: string): void; frames?: boolean }) {
  const shapes = frames ? FRAME_SHAPES.slice(0, 8) : FRAME_SHAPES;
  return (
    <div className="pn-row pn-btns">
      {shapes.map((sh) => (
        <Toggle key={sh.id} on={value === sh.id} title={SHAPE_TITLES[sh.id] ? t(SHAPE_TITLES[sh.id]!) : ''} onClick={() => onPick(sh.id)}>
          {sh.glyph}
        </Toggle>
      ))}
    </div>
  );
}

/** A name being edited: Enter and leaving store it, Escape cancels. */
export function RenameField({ initial, onDone }: { initial: string; onDone(name: string | null): void }) {
  const [v, setV] = useState(initial);
  return (
    <input
      className="ly-name-input"
      autoFocus
      value={v}
      onChange={(e) => setV(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onDone(v.trim());
        else if (e.key === 'Escape') onDone(null);
        e.stopPropagation();
      }}
      onBlur={() => onDone(v.trim())}
    />
  );
}

/** The selection fields the panels follow. */
export const selectionFields = (s: AlbumState) => ({
  multiSel: s.multiSel,
  selectedSlot: s.selectedSlot,
  selectedText: s.selectedText,
  selectedTypo: s.selectedTypo,
  selectedElement: s.selectedElement,
  spreadSelected: s.spreadSelected,
});
