// The layout record every spread points to by `templateId`, and the layout
// file it is read from.

export interface Shadow {
  dx: number;
  dy: number;
  blur: number;
  grow?: number;
  color?: string;
  opacity?: number;
}

export interface TemplateSlot {
  x: number;
  y: number;
  w: number;
  h: number;
  /** Frame aspect in real units. */
  ratioWH: number;
  rotDeg?: number;
  mask?: string;
  /** The mask as image data, once a library layout is loaded. */
  maskUrl?: string;
  shadow?: Shadow;
  [key: string]: unknown;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface TextRun {
  text?: string;
  font?: string;
  sizeFrac?: number;
  leading?: number;
  baselineShift?: number;
  [key: string]: unknown;
}

export interface TemplateText {
  x: number;
  y: number;
  w: number;
  h: number;
  content?: string;
  font?: string;
  color?: string;
  fontSizeFrac?: number;
  runs?: TextRun[];
  rotDeg?: number;
  rotBox?: { cx: number; cy: number; w: number; h: number };
  paraBox?: Box;
  img?: Box;
  imgSrc?: string;
  band?: string;
  wrap?: boolean;
  warp?: unknown;
  align?: string;
  valign?: string;
  tracking?: number;
  caps?: string | boolean;
  bold?: boolean;
  italic?: boolean;
  vertical?: boolean;
  opacity?: number;
  [key: string]: unknown;
}

export interface TemplateElement {
  src: string;
  x: number;
  y: number;
  w: number;
  h: number;
  ratioWH?: number;
  band: 'bg' | 'fg';
  zKey: string;
  [key: string]: unknown;
}

export type TemplateSource = 'basic' | 'velmar' | 'custom';

export interface Template {
  id: string;
  size: string;
  name: string;
  ratioWH: number;
  slots: TemplateSlot[];
  texts?: TemplateText[];
  elements?: TemplateElement[];
  zOrder?: string[];
  slotCount: number;
  source?: TemplateSource;
  kind?: string;
  stub?: boolean;
  mockup?: boolean;
  canvasPx?: { w: number; h: number };
  slotShadow?: Shadow;
  bg?: string;
  fg?: string;
  textBg?: string;
  textFg?: string;
  bgHasText?: boolean;
  pageFit?: boolean;
  /** A library layout's images were loaded once (see libraryLoad.ts). */
  bakedTried?: boolean;
}

/** The layout file "{id}.json" as the layout builder writes it. */
export interface LayoutFile {
  added?: string;
  bgHasText?: boolean;
  canvas?: { w?: number; h?: number; ratioWH?: number };
  elements?: unknown[];
  fg?: boolean;
  photoSlots?: Array<Record<string, unknown>>;
  source?: string;
  textBg?: boolean;
  textFg?: boolean;
  texts?: Array<Record<string, unknown>>;
  zOrder?: unknown;
  slotShadow?: unknown;
  stub?: boolean;
  kind?: string;
  [key: string]: unknown;
}
