// The album document the web UI edits. Positions and sizes inside a spread
// are fractions of its stage; font sizes are fractions of the stage height.

export interface ImageMeta {
  id: string;
  path: string;
  name: string;
  width: number;
  height: number;
  ratio: number;
  capturedAt: string;
  thumb: string;
  isBw: boolean;
  stamp: string;
}

/**
 * Keys a record read from a file had that this version does not name. They
 * are kept here, away from the named fields, and written back unchanged
 * (after the named ones) when the record is saved.
 */
export type FileExtra = Record<string, unknown>;

export interface PhotoMeta {
  rating?: number;
  rejected?: boolean;
  label?: number;
  extra?: FileExtra;
}

export type Density = 'thua' | 'can' | 'day';
export type LayoutSource = 'all' | 'basic' | 'velmar' | 'custom';

export interface AlbumSettings {
  dpi: number;
  trimMm: number;
  safeMm: number;
  borderPt: number;
  borderColor: string;
  gapPt: number;
  layoutSource: LayoutSource | string;
  extra?: FileExtra;
}

/** Film grain of a photo: amount, cell size and roughness, 0 to 1. */
export interface GrainFx {
  amount?: number;
  size?: number;
  rough?: number;
  extra?: FileExtra;
}

/** The black-and-white channel mixer of a photo; each channel −100 to 100. */
export interface BwMix {
  on?: boolean;
  red?: number;
  yellow?: number;
  green?: number;
  cyan?: number;
  blue?: number;
  magenta?: number;
  extra?: FileExtra;
}

/** Motion blur of a photo: distance 0 to 1 along an angle in degrees. */
export interface MotionFx {
  dist?: number;
  angle?: number;
  extra?: FileExtra;
}

/** A photo frame's fade to transparent. */
export interface FadeFx {
  dir?: string;
  start?: number;
  end?: number;
  extra?: FileExtra;
}

/** How a photo sits in its frame, and the frame's photo effects. */
export interface SlotTransform {
  zoom?: number;
  panX?: number;
  panY?: number;
  fit?: string;
  rot?: number;
  flipH?: boolean;
  flipV?: boolean;
  brightness?: number;
  contrast?: number;
  blur?: number;
  grain?: GrainFx;
  bw?: BwMix;
  motion?: MotionFx;
  borderPt?: number;
  borderColor?: string;
  radiusPt?: number;
  radiiPt?: number[];
  opacity?: number;
  gradient?: FadeFx;
  extra?: FileExtra;
}

/** The look of a text, shared by layout-text edits and added texts; `runs` and `warp` are the text engine's. */
export interface TextLook {
  font?: string;
  color?: string;
  align?: string;
  valign?: string;
  tracking?: number;
  lineHeight?: number;
  caps?: string;
  bold?: boolean;
  italic?: boolean;
  vertical?: boolean;
  opacity?: number;
  runs?: unknown[];
  warp?: unknown;
  rotDeg?: number;
  scaleX?: number;
  scaleY?: number;
}

/** The edit of a layout text, by text index; an empty edit marks a styled text. */
export interface TextEdit extends TextLook {
  content?: string;
  sizeScale?: number;
  dx?: number;
  dy?: number;
  deleted?: boolean;
  zoom?: number;
  extra?: FileExtra;
}

export interface AddedText extends TextLook {
  id: string;
  content: string;
  sizeFrac: number;
  /** Box width, a fraction of the stage width. */
  boxW?: number;
  wrap?: boolean;
  x: number;
  y: number;
  fromDesign?: string;
  extra?: FileExtra;
}

export interface TypoLayer {
  id: string;
  typoId: string;
  x: number;
  y: number;
  w: number;
  /** null: the preset's own colours. */
  color?: string | null;
  /** One part of the preset shown alone. */
  part?: string;
  scaleX?: number;
  scaleY?: number;
  rotDeg?: number;
  fromDesign?: string;
  extra?: FileExtra;
}

export interface VectorShape {
  shape: string;
  fill: string;
  stroke?: string | null;
  strokeFrac: number;
  radiusFrac: number;
  extra?: FileExtra;
}

/** The colour change of an element image. */
export interface Tone {
  colorize?: string;
  hue?: number;
  sat?: number;
  light?: number;
  extra?: FileExtra;
}

export interface ElementLayer {
  id: string;
  elementId: string;
  src?: string;
  srcPath?: string;
  ratioWH: number;
  x: number;
  y: number;
  w: number;
  opacity?: number;
  vector?: VectorShape;
  tone?: Tone;
  fromTemplate?: string;
  underPhotos?: boolean;
  tplKey?: string;
  scaleX?: number;
  scaleY?: number;
  rotDeg?: number;
  fromDesign?: string;
  extra?: FileExtra;
}

export interface SlotRect {
  x?: number;
  y?: number;
  w?: number;
  h?: number;
  rotDeg?: number;
  shape?: string;
  extra?: FileExtra;
}

export interface LayerLock {
  position?: boolean;
  content?: boolean;
  all?: boolean;
  extra?: FileExtra;
}

export interface LayerGroup {
  id: string;
  name: string;
  keys: string[];
  collapsed?: boolean;
  extra?: FileExtra;
}

export interface SpreadBg {
  color?: string;
  colorB?: string;
  split?: boolean;
  opacity?: number;
  noise?: number;
  extra?: FileExtra;
}

/** The placement of a spread's background photo: zoom 1 to 4, pan as fractions. */
export interface BgTransform {
  zoom: number;
  x: number;
  y: number;
  extra?: FileExtra;
}

export interface Spread {
  id: string;
  templateId: string;
  imageIds: string[];
  transforms: Record<string, SlotTransform>;
  textEdits: Record<string, TextEdit>;
  addedTexts: AddedText[];
  typos?: TypoLayer[];
  elements?: ElementLayer[];
  margin?: number;
  padding?: number;
  isCover?: boolean;
  pages?: 1 | 2;
  tplPage?: 'left' | 'right';
  tplOnePage?: string;
  slotRects?: Record<string, SlotRect>;
  deletedSlots?: number[];
  hidden?: string[];
  zOrder?: string[];
  locks?: Record<string, LayerLock>;
  groups?: LayerGroup[];
  layerNames?: Record<string, string>;
  layerColors?: Record<string, string>;
  clip?: string[];
  clipAll?: boolean;
  fx?: Record<string, unknown>;
  blend?: Record<string, string>;
  elementsFrom?: string;
  bgImageId?: string | null;
  bgTransform?: BgTransform | null;
  bg?: SpreadBg;
  extra?: FileExtra;
}

/** The document part of the album store. */
export interface AlbumDoc {
  size: string | null;
  bgColor: string;
  density?: Density | string;
  currentIndex: number;
  spreads: Spread[];
  images: ImageMeta[];
  photoMeta: Record<string, PhotoMeta>;
  settings: AlbumSettings;
}

export type SelectedText = { kind: 'tpl'; index: number } | { kind: 'added'; id: string };

/** The selection fields `selectedKeyOf` reads. */
export interface SelectionState {
  spreads: Spread[];
  currentIndex: number;
  size: string | null;
  selectedSlot: number | null;
  selectedText: SelectedText | null;
  selectedTypo: string | null;
  selectedElement: string | null;
  multiSel: string[];
}
