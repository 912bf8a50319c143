// What the canvas's pointer code reads of the spread on screen, set by
// SpreadCanvas on every draw: the plan, the spread it was drawn from, the
// pickers over it, the snapping field and the units. The layers panel and
// the properties panels can pick through it too (`canvasScene()?.picker`).
import Konva from 'konva';
import { isKind, layerId } from '../../model/document/layerKey';
import { typoById } from '../../stores/library/library';
import type { Box, TemplateText } from '../../model/templates/types';
import { innerArea } from '../../views/scene/frames';
import { alphaMask } from './alphaMasks';
import { makePicker, type Picker, type PickSources } from './hitTest';
import type { Spread } from '../../model/document/types';
import type { Rect } from '../../views/scene/photoFit';
import type { ScenePlan } from '../../views/scene/types';
import type { SnapField } from './snap';

export interface CanvasScene {
  plan: ScenePlan;
  spread: Spread;
  picker: Picker;
  field: SnapField;
  W: number;
  H: number;
  /** The inner layout area, px (the padding cut from every side). */
  inner: Rect;
  pages: number;
  /** 0 when the album has no physical size. */
  pxPerCm: number;
  halfBorder: number;
  gap: number;
  /** The layout's texts as placed and drawn on this stage. */
  texts: TemplateText[];
  /** Layout text i's size before its edit's `sizeScale`, px. */
  layoutTextBase?(i: number): number;
}

let scene: CanvasScene | null = null;

export const canvasScene = (): CanvasScene | null => scene;

export function setCanvasScene(s: CanvasScene | null): void {
  scene = s;
}

/** The stage after its last commit: the spread it shows, and whether that is the current spread with every picture loaded. */
export interface StageSettled {
  spreadId: string | null;
  settled: boolean;
}

let settled: StageSettled = { spreadId: null, settled: false };

export const stageSettled = (): StageSettled => settled;

export function setStageSettled(s: StageSettled): void {
  settled = s;
}

// ---------------------------------------------------------------- building it


export interface SceneUnits {
  guides: { v: readonly number[]; h: readonly number[] };
  pages: number;
  pxPerCm: number;
  /** The album border, px. */
  borderPx: number;
  stage: () => Konva.Stage | null;
  texts: TemplateText[];
  layoutTextBase?(i: number): number;
}

/** The drawn lines of a live text, read off its node. */
function lineWidths(stage: Konva.Stage | null, key: string): { widths: number[]; align: string } | null {
  const node = stage?.findOne(`.tb-${key}`) as (Konva.Shape & { layout?: () => { lines: Array<{ width: number }> } }) | undefined;
  if (!node?.layout) return null;
  try {
    return { widths: node.layout().lines.map((l) => l.width), align: String(node.getAttr('align') ?? 'left') };
  } catch {
    return null;
  }
}

function typoInfo(spread: Spread, key: string): { textLines?: number; textBoxes?: Box[] } | null {
  const p = (spread.typos ?? []).find((t) => t.id === layerId(key));
  const T = p ? typoById(p.typoId) : undefined;
  if (!p || !T) return null;
  const texts = (T.texts ?? []) as unknown as TemplateText[];
  const m = /^t(\d+)$/.exec(String(p.part ?? ''));
  if (m) {
    const t = texts[Number(m[1])];
    return { textLines: Math.max(1, String(t?.content ?? '').split('\n').length) };
  }
  return { textBoxes: texts.filter((t) => [t.x, t.y, t.w, t.h].every((v) => typeof v === 'number')).map((t) => ({ x: t.x, y: t.y, w: t.w, h: t.h })) };
}

export function buildCanvasScene(plan: ScenePlan, spread: Spread, u: SceneUnits): CanvasScene {
  const sources: PickSources = {
    mask: alphaMask,
    lines: (key) => lineWidths(u.stage(), key),
    typo: (key) => (isKind(key, 'typo') ? typoInfo(spread, key) : null),
  };
  const hidden = new Set(spread.hidden ?? []);
  const layers = plan.zOrder
    .filter((k) => !hidden.has(k) && plan.boxes.has(k))
    .map((k) => ({ key: k, bounds: plan.boxes.get(k)!.bounds, frame: isKind(k, 'frame') }));
  const gap = Math.max(0, spread.margin ?? 0) * plan.H;
  const halfBorder = Math.max(0, u.borderPx) / 2;
  return {
    plan,
    spread,
    picker: makePicker(plan, spread, sources),
    field: { W: plan.W, H: plan.H, guides: u.guides, layers, halfBorder, gap },
    W: plan.W,
    H: plan.H,
    inner: innerArea(spread, plan.W, plan.H),
    pages: u.pages,
    pxPerCm: u.pxPerCm,
    halfBorder,
    gap,
    texts: u.texts,
    layoutTextBase: u.layoutTextBase,
  };
}
