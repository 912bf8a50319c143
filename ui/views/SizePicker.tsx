// The size picker: a button showing the chosen album size and a list of the
// offered sizes laid over the page, used by the New-album wizard and the album
// properties. Keyboard: arrows, Enter or space open and choose, Escape and
// Tab close.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { translateUi as t } from '../i18n';
import { CUSTOM_VALUE, listPlacement, pickerRows, rowValue, sizeIcon, stepRow, type ListPlace, type PickerRow } from '../model/templates/customSize';
import { sizePresetLabel, type SizePreset } from '../model/templates/model';

export interface SizePickerProps {
  value: string;
  onChange(id: string): void;
  /** The value that stands for the custom row. */
  customValue?: string;
  customLabel?: string;
  customDims?: string;
  customCurrent?: string;
  variant?: 'panel' | 'wz';
}

function SizeIcon({ id }: { id: string | null }) {
  const icon = id ? sizeIcon(id) : null;
  return (
    <span className="sz-icon">
      {icon && (
        <span className="sz-shape" style={{ width: icon.w, height: icon.h }}>
          {icon.spine && <span className="sz-spine" />}
        </span>
      )}
    </span>
  );
}

function PresetText({ preset }: { preset: SizePreset }) {
  return (
    <>
      {preset.ratio && <span className="sz-ratio">{preset.ratio}</span>}
      <span className="sz-name">{preset.name}</span>
      <span className="sz-dims">{preset.dims}</span>
    </>
  );
}

export function SizePicker({ value, onChange, customValue = CUSTOM_VALUE, customLabel = t('Custom…'), customDims, customCurrent, variant = 'panel' }: SizePickerProps) {
  const rows = pickerRows();
  const [openAt, setOpenAt] = useState<ListPlace | null>(null);
  const [hi, setHi] = useState(-1);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const isCustom = value === customValue;
  const preset = rows.find((r): r is Extract<PickerRow, { kind: 'preset' }> => r.kind === 'preset' && r.preset.id === value)?.preset;
  const valueOf = (r: PickerRow) => (r.kind === 'custom' ? customValue : rowValue(r));
  const currentRow = () => {
    const at = rows.findIndex((r) => r.kind !== 'head' && valueOf(r) === value);
    return at >= 0 ? at : rows.findIndex((r) => r.kind !== 'head');
  };

  const show = () => {
    const b = button.current?.getBoundingClientRect();
    if (!b) return;
    setOpenAt(listPlacement({ left: b.left, top: b.top, bottom: b.bottom, width: b.width }, { width: window.innerWidth, height: window.innerHeight }));
    setHi(currentRow());
  };
  const hide = () => setOpenAt(null);
  const choose = (i: number) => {
    const r = rows[i];
    if (!r || r.kind === 'head') return;
    hide();
    const v = valueOf(r)!;
    if (r.kind === 'custom' || v !== value) onChange(v);
  };

  useEffect(() => {
    if (!openAt) return;
    const outside = (e: Event) => {
      const n = e.target as Node | null;
      if (n && (list.current?.contains(n) || button.current?.contains(n))) return;
      hide();
    };
    window.addEventListener('mousedown', outside, true);
    window.addEventListener('resize', hide);
    window.addEventListener('scroll', outside, true);
    return () => {
      window.removeEventListener('mousedown', outside, true);
      window.removeEventListener('resize', hide);
      window.removeEventListener('scroll', outside, true);
    };
  }, [openAt]);
  useLayoutEffect(() => {
    if (openAt && hi >= 0) list.current?.querySelector(`[data-row="${hi}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [openAt, hi]);

  const onKey = (e: KeyboardEvent) => {
    if (!openAt) {
      if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(e.key)) {
        e.preventDefault();
        show();
      }
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      hide();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setHi((at) => stepRow(rows, at, e.key === 'ArrowDown' ? 1 : -1));
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      choose(hi);
    } else if (e.key === 'Tab') hide();
  };

  const title = preset ? sizePresetLabel(preset) : isCustom ? [customCurrent ?? customLabel, customDims].filter(Boolean).join(' · ') : '';
  return (
    <div className={`size-picker ${variant}`}>
      <button ref={button} type="button" className="sz-button" title={title} aria-haspopup="listbox" aria-expanded={!!openAt} onClick={() => (openAt ? hide() : show())} onKeyDown={onKey}>
        <SizeIcon id={preset ? preset.id : null} />
        {preset ? (
          <PresetText preset={preset} />
        ) : (
          <>
            <span className="sz-name">{isCustom ? (customCurrent ?? customLabel) : value}</span>
            {isCustom && customDims && <span className="sz-dims">{customDims}</span>}
          </>
        )}
        <span className="sz-caret">▾</span>
      </button>
      {openAt && (
        <div
          ref={list}
          className="sz-list"
          role="listbox"
          style={{ left: openAt.left, width: openAt.width, top: openAt.top, bottom: openAt.bottom, maxHeight: openAt.maxHeight }}
        >
          {rows.map((r, i) =>
            r.kind === 'head' ? (
              <div key={i} className="sz-head">
                {t(r.label)}
              </div>
            ) : (
              <div
                key={i}
                data-row={i}
                role="option"
                aria-selected={valueOf(r) === value}
                className={['sz-row', i === hi ? 'hi' : '', valueOf(r) === value ? 'on' : ''].join(' ')}
                onMouseEnter={() => setHi(i)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(i)}
              >
                <SizeIcon id={r.kind === 'preset' ? r.preset.id : null} />
                {r.kind === 'preset' ? <PresetText preset={r.preset} /> : <span className="sz-name">{customLabel}</span>}
              </div>
            ),
          )}
        </div>
      )}
    </div>
  );
}
