// The scene of one spread as plain records: what to draw, where and in which
// order, for a surface of W × H px. `planSpread` (plan.ts) builds it from
// the document; the scene components (SpreadScene.tsx) turn it into nodes,
// on the canvas and off-screen alike. Positions are px of the surface.
import type { FadeFx, ImageMeta } from '../../model/document/types';
import type { Shadow } from '../../model/templates/types';
import type { Tone } from '../../model/templates/textRules';
import type { Run } from '../../model/text';
import type { Bands } from './bands';
import type { BlendMode, LayerFx } from '../../model/document/effects';
import type { FrameGeom } from './frames';
import type { FrameFilters, PhotoPlacement, Rect } from './photoFit';

/** The attributes of a `TextBlock` node. */
export interface TextBlockAttrs {
  text: string;
  runs?: Run[];
  font: string;
  fontSize: number;
  fontStyle: string;
  fill: string;
  letterSpacing: number;
  lineHeight: number;
  align: string;
  wrap: 'word' | 'none';
  width: number;
  height?: number;
  verticalAlign?: string;
  pageH: number;
  caps: boolean;
  hScale?: number;
  vScale?: number;
}

export interface ArcSpec {
  lines: Array<{ path: string; text: string; length: number }>;
  width: number;
  height: number;
  /** Where the arc box sits, px from the text's origin. */
  x: number;
  y: number;
  font: string;
  fontSize: number;
  fontStyle: string;
  fill: string;
  letterSpacing: number;
}

/** A text drawn live: a group at (x, y) turned about `pivot`, scaled, holding a TextBlock or arcs. */
export interface TextSpec {
  kind: 'text';
  x: number;
  y: number;
  rotDeg: number;
  /** Rotation centre, px from (x, y). */
  pivot: { x: number; y: number };
  scaleX: number;
  scaleY: number;
  opacity: number;
  /** The TextBlock's place inside the group. */
  blockX: number;
  blockY: number;
  block: TextBlockAttrs;
  arc?: ArcSpec;
  /** The box the text was given, px, in the group. */
  box: Rect;
}

export interface FrameSpec {
  kind: 'frame';
  index: number;
  geom: FrameGeom;
  rect: Rect;
  rotDeg: number;
  shape: string;
  radius: number | [number, number, number, number];
  border: { width: number; color: string } | null;
  opacity: number;
  photo?: {
    id: string;
    meta: ImageMeta;
    placement: PhotoPlacement;
    filters: FrameFilters;
    /** Photo px per inch of print at this placement, from the photo record's size. */
    ppi: number;
    lowRes: boolean;
  };
  mask?: string;
  gradient?: FadeFx;
  placeholder?: { overBgPhoto: boolean; label: string; fontSize: number };
  /** A shadow of this frame alone, drawn under it. */
  shadow?: Shadow;
}

export interface LayoutTextSpec {
  kind: 'layoutText';
  index: number;
  /** hit: only an invisible hit box (the plate shows it); image: its own baked image; crop: a cut of its plate; live: the text engine. */
  mode: 'hit' | 'image' | 'crop' | 'live';
  /** The hit box: the text box moved by the edit, px, turned by `rotDeg` about its centre. */
  hit: Rect & { rotDeg: number };
  image?: { url: string; rect: Rect; tint?: string; rotDeg: number };
  crop?: { url: string; src: Rect; dest: Rect };
  live?: TextSpec;
  /** Live only: how far the drawn origin sits from the edited position to meet the baked look, px. */
  bakedOffset?: { dx: number; dy: number };
  /** While the baked look is edited: an invisible live copy that draws the caret and selection. */
  overlay?: TextSpec;
}

/** A preset or an element: a w × h box at (x, y), scaled and turned about its top-left corner. */
export interface PlacedBox {
  x: number;
  y: number;
  w: number;
  h: number;
  scaleX: number;
  scaleY: number;
  rotDeg: number;
  /** Hit box at least 14 px on screen, centred, in the layer's own px. */
  hit: Rect;
}

export interface TypoSpec extends PlacedBox {
  kind: 'typo';
  /** Images in drawing order, each over the whole typo box. */
  images: string[];
  /** Plain texts when there is no text image. */
  texts: TextSpec[];
  /** The library record is missing some images: the library is asked once. */
  wants?: 'parts' | 'whole';
  typoId: string;
}

export interface ElementSpec extends PlacedBox {
  kind: 'element';
  opacity: number;
  image?: string;
  tone?: Tone;
  vector?: { shape: string; fill: string; stroke: string | null; strokeWidth: number; radius: number };
}

export type NodeSpec = FrameSpec | LayoutTextSpec | TextSpec | TypoSpec | ElementSpec;

export interface LayerLockState {
  position: boolean;
  content: boolean;
  all: boolean;
}

export interface LayerItem {
  type: 'layer';
  key: string;
  /** Drawn by the node itself (plain layers). */
  blend?: BlendMode;
  /** Carried by the layer's group (in a clip chain or with a style). */
  layerBlend?: BlendMode;
  fx?: LayerFx;
  lock: LayerLockState;
  node: NodeSpec;
}

export interface ChainItem {
  type: 'chain';
  key: string;
  base: LayerItem;
  members: LayerItem[];
}

export type PlateName = 'textBg' | 'fg' | 'textFg';

export interface PlateItem {
  type: 'plate';
  plate: PlateName;
  url: string;
  rect: Rect;
  holes: Rect[];
  covers: Array<{ rect: Rect; color: string }>;
  blend?: 'multiply';
}

export interface FrameShadowItem {
  type: 'frameShadow';
  key: string;
  shadow: Shadow;
  frames: Array<{ rect: Rect; rotDeg: number; shape: string; radius: number | [number, number, number, number] }>;
}

export type SceneItem = LayerItem | ChainItem | PlateItem | FrameShadowItem;

export interface ScenePlan {
  W: number;
  H: number;
  ptPx: number;
  ppi: number;
  page: string;
  background: { kind: 'photo'; meta: ImageMeta; rect: Rect } | { kind: 'image'; url: string; rect: Rect } | null;
  tint: { rects: Array<{ rect: Rect; color: string }>; opacity: number; noise: number } | null;
  covers: Array<{ key: string; rect: Rect; color: string }>;
  items: SceneItem[];
  /** What the pointer code reads: the order drawn, the frames, every layer's box, the bands. */
  zOrder: string[];
  frames: FrameGeom[];
  boxes: Map<string, LayerBox>;
  bands: Bands;
  /** Every image the plan draws (for preloading); photos are not among them. */
  urls: string[];
}

/** A layer's unrotated box (px) with its rotation and pivot. */
export interface LayerBox {
  rect: Rect;
  rotDeg: number;
  pivot: { x: number; y: number };
  /** The axis-aligned box of the rotated corners. */
  bounds: Rect;
}
