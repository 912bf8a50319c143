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

export interface PhotoMeta {
  rating?: number;
  rejected?: boolean;
  label?: number;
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
  [key: string]: unknown;
}

export interface SlotTransform {
  zoom?: number;
  panX?: number;
  panY?: number;
  fit?: string;
  rot?: number;
  flipH?: boolean;
  flipV?: boolean;
  [key: string]: unknown;
}

export interface TextEdit {
  content?: string;
  font?: string;
  color?: string;
  sizeScale?: number;
  dx?: number;
  dy?: number;
  deleted?: boolean;
  rotDeg?: number;
  scaleX?: number;
  scaleY?: number;
  runs?: unknown[];
  [key: string]: unknown;
}

export interface AddedText {
  id: string;
  content: string;
  x: number;
  y: number;
  sizeFrac: number;
  fromDesign?: string;
  [key: string]: unknown;
}

export interface TypoLayer {
  id: string;
  typoId: string;
  x: number;
  y: number;
  w: number;
  fromDesign?: string;
  [key: string]: unknown;
}

export interface VectorShape {
  shape: string;
  fill: string;
  stroke?: string | null;
  strokeFrac: number;
  radiusFrac: number;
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
  fromTemplate?: string;
  underPhotos?: boolean;
  tplKey?: string;
  fromDesign?: string;
  [key: string]: unknown;
}

export interface SlotRect {
  x?: number;
  y?: number;
  w?: number;
  h?: number;
  rotDeg?: number;
  shape?: string;
  [key: string]: unknown;
}

export interface LayerLock {
  position?: boolean;
  content?: boolean;
  all?: boolean;
}

export interface LayerGroup {
  id: string;
  name: string;
  keys: string[];
  collapsed?: boolean;
}

export interface SpreadBg {
  color?: string;
  colorB?: string;
  split?: boolean;
  opacity?: number;
  noise?: number;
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
  bgTransform?: { zoom: number; x: number; y: number } | null;
  bg?: SpreadBg;
  [key: string]: unknown;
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
