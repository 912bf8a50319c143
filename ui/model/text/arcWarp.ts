// Text bent along an arc: one circular path per line, stacked outwards
// from the first, inside a box that holds the bent text.

export interface Warp {
  style?: string;
  bend?: number;
}

/** A warp bends the text when it is an arc with |bend| of at least 1. */
export function isWarpActive(w: unknown): boolean {
  const warp = w as Warp | null | undefined;
  return !!warp && typeof warp === 'object' && warp.style === 'arc' && typeof warp.bend === 'number' && Math.abs(warp.bend) >= 1;
}

export interface ArcLine {
  /** SVG path: a move-to and one elliptical arc, relative to the box. */
  path: string;
  /** Length of the path the line's text runs along. */
  length: number;
}

export interface ArcWarp {
  lines: ArcLine[];
  /** The vertical the arcs are centred on, from the box's left. */
  centerX: number;
  width: number;
  height: number;
}

const TWO_PI = Math.PI * 2;
const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);
const fmt = (v: number) => String(Math.round(v * 100) / 100 || 0);

/**
 * The arcs of a text of line widths `widths` (px) in a box `boxW` wide, at
 * size `fs` with line pitch `lh`, bent by `bend` (−100 to 100; positive
 * bulges up).
 */
export function arcWarpPaths(widths: readonly number[], boxW: number, fs: number, lh: number, bend: number): ArcWarp {
  const b = clamp(bend / 100, -1, 1);
  const s = Math.max(1, ...widths);
  const R0 = s / Math.max(0.001, Math.abs(b) * Math.PI);
  const up = b > 0;
  const u = Math.max(boxW, s) / 2;
  const p = up ? R0 : -R0;
  const arcs = widths.map((w, i) => {
    const R = up ? Math.max(fs * 0.5, R0 - i * lh) : R0 + i * lh;
    const text = clamp(w / R, 0.001, TWO_PI - 0.001);
    const path = clamp((w + 0.6 * fs) / R, 0.001, TWO_PI - 0.001);
    return { R, text, path, length: w + 0.6 * fs };
  });
  // A point at angle φ from the arc's middle.
  const at = (R: number, phi: number) => ({ x: u + R * Math.sin(phi), y: up ? p - R * Math.cos(phi) : p + R * Math.cos(phi) });
  let top = Infinity;
  let bottom = -Infinity;
  let left = Infinity;
  let right = -Infinity;
  for (const a of arcs) {
    const mid = at(a.R, 0).y;
    const end = at(a.R, a.text / 2).y;
    top = Math.min(top, mid, end);
    bottom = Math.max(bottom, mid, end);
    const half = a.path / 2;
    const reach = half >= Math.PI / 2 ? a.R : a.R * Math.sin(half);
    left = Math.min(left, u - reach);
    right = Math.max(right, u + reach);
  }
  const x0 = Math.min(0, left - 0.2 * fs);
  const x1 = Math.max(2 * u, right + 0.2 * fs);
  const y0 = top - 0.85 * fs;
  const y1 = bottom + 0.3 * fs;
  const lines = arcs.map((a) => {
    const half = a.path / 2;
    const from = at(a.R, -half);
    const to = at(a.R, half);
    const large = a.path > Math.PI ? 1 : 0;
    const sweep = up ? 1 : 0;
    const R = fmt(a.R);
    return {
      path: `M ${fmt(from.x - x0)} ${fmt(from.y - y0)} A ${R} ${R} 0 ${large} ${sweep} ${fmt(to.x - x0)} ${fmt(to.y - y0)}`,
      length: a.length,
    };
  });
  return { lines, centerX: u - x0, width: x1 - x0, height: y1 - y0 };
}
