// Small layout records for the tests of the template and document models.
import type { Template, TemplateSlot } from './types';

export function slot(x: number, y: number, w: number, h: number, ratio = 2): TemplateSlot {
  return { x, y, w, h, ratioWH: (w / h) * ratio };
}

export function layout(id: string, slots: Array<[number, number, number, number]>, extra: Partial<Template> = {}): Template {
  const ratioWH = extra.ratioWH ?? 2;
  const s = slots.map(([x, y, w, h]) => slot(x, y, w, h, ratioWH));
  return { id, size: '*', name: id, ratioWH, slots: s, texts: [], slotCount: s.length, source: 'basic', ...extra };
}

/** Evenly split frames in one row. */
export function row(id: string, n: number, extra: Partial<Template> = {}): Template {
  return layout(
    id,
    Array.from({ length: n }, (_, i) => [i / n, 0, 1 / n, 1] as [number, number, number, number]),
    extra,
  );
}

/** A uniform source that replays the given values in turn. */
export function replay(...values: number[]): () => number {
  let i = 0;
  return () => values[i++ % values.length];
}
