// The numeric field of the text property panels (size, leading, tracking,
// scales): what is typed applies at once when it is a number in range, and
// is clamped into range when the field is left or Enter is pressed.
import { useState, type KeyboardEvent } from 'react';

export interface NumberFieldProps {
  /** A short text shown before the field. */
  icon: string;
  title: string;
  value: number;
  min: number;
  max: number;
  step: number;
  suffix?: string;
  onChange(value: number): void;
}

/** The number a typed text means, or null. */
export function parseTyped(text: string): number | null {
  const t = text.trim();
  if (!t) return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);
const shown = (v: number) => (Number.isFinite(v) ? String(Math.round(v * 100) / 100) : '0');

export function NumberField({ icon, title, value, min, max, step, suffix, onChange }: NumberFieldProps) {
  const [typed, setTyped] = useState<string | null>(null);

  const commit = () => {
    if (typed === null) return;
    const v = parseTyped(typed);
    if (v !== null) onChange(clamp(v, min, max));
    setTyped(null);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') commit();
    else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      const base = parseTyped(typed ?? '') ?? (Number.isFinite(value) ? value : min);
      setTyped(null);
      onChange(clamp(base + (e.key === 'ArrowUp' ? step : -step), min, max));
    }
  };

  return (
    <label className="fp-num" title={title}>
      <span className="fp-num-icon">{icon}</span>
      <input
        type="text"
        inputMode="decimal"
        aria-label={title}
        value={typed ?? shown(value)}
        onChange={(e) => {
          setTyped(e.target.value);
          const v = parseTyped(e.target.value);
          if (v !== null && v >= min && v <= max) onChange(v);
        }}
        onBlur={commit}
        onKeyDown={onKey}
      />
      {suffix ? <span className="fp-num-suffix">{suffix}</span> : null}
    </label>
  );
}
