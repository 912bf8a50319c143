// A layout's own stacking order of frames, elements and texts, bottom first,
// as layer keys with indexes ("s0", "e2", "t1").
import { isKind, kindOf, layerId, type LayerKind } from '../document/layerKey';

const LAYOUT_KINDS: ReadonlySet<LayerKind | undefined> = new Set<LayerKind>(['frame', 'element', 'layoutText']);
const isLayoutKey = (k: string) => LAYOUT_KINDS.has(kindOf(k)) && /^\d+$/.test(layerId(k));

/** The order when it is usable: only layout keys, each once, at least one frame. */
export function validZOrder(z: unknown): string[] | undefined {
  if (!Array.isArray(z)) return undefined;
  const seen = new Set<string>();
  const out: string[] = [];
  for (const k of z) {
    if (typeof k !== 'string' || !isLayoutKey(k) || seen.has(k)) continue;
    seen.add(k);
    out.push(k);
  }
  return out.some((k) => isKind(k, 'frame')) ? out : undefined;
}

export interface ZRanks {
  rank: Map<string, number>;
  minFrame: number;
  maxFrame: number;
}

export function zRanks(order: string[]): ZRanks {
  const rank = new Map<string, number>();
  order.forEach((k, i) => rank.set(k, i));
  let minFrame = Infinity;
  let maxFrame = -Infinity;
  for (const [k, r] of rank) {
    if (!isKind(k, 'frame')) continue;
    minFrame = Math.min(minFrame, r);
    maxFrame = Math.max(maxFrame, r);
  }
  return { rank, minFrame, maxFrame };
}

/** "under" below every frame, "top" above every frame, "mid" between. */
export function elementPlace(order: string[] | undefined, key: string): 'under' | 'mid' | 'top' | undefined {
  if (!order) return undefined;
  const { rank, minFrame, maxFrame } = zRanks(order);
  const r = rank.get(key);
  if (r === undefined) return undefined;
  if (r < minFrame) return 'under';
  if (r > maxFrame) return 'top';
  return 'mid';
}
