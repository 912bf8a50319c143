// The records the AI assistant's web UI passes between its modules and the
// core: prompt parts and replies of the AI commands, the page's text slots
// and the blocks sent to the AI, the answers once read, and the suggestion
// a page is given.
import type { AiCheap, AiFontCatalog, AiFontEntry, AiImage, AiPart, AiReply } from '../commands/commands';
import type { Box } from '../model/templates/types';

export type { AiCheap, AiFontCatalog, AiFontEntry, AiImage, AiPart, AiReply, Box };

// ---------------------------------------------------------------- the core's AI commands

/** An image request as the call layer takes it. */
export interface AiImageRequest {
  prompt: string;
  images: AiPart[];
  aspect: string;
  size: string;
  tag?: string | null;
}

// ---------------------------------------------------------------- the page and the prompts

/** One visible, non-empty text of a page. */
export interface TextSlot {
  key: string;
  content: string;
  sizeFrac: number;
  upper: boolean;
  wrap: boolean;
  rotDeg: number;
  cx: number;
  cy: number;
  mixed: boolean;
  font: string;
  boxW: number;
  boxH: number;
  lineH: number;
  tracking: number;
  altFont?: string;
  altItalic: boolean;
}

/** A text block as the AI is told of it (keys in the order sent). */
export interface PromptBlock {
  id: string;
  vai_tro: string;
  mau_goc: string;
  so_dong: number;
  ky_tu_moi_dong: number[];
  tong_ky_tu: number;
  in_hoa: boolean;
  tu_xuong_dong: boolean;
  ngon_ngu: 'vi' | 'en';
  co_chu_xen: boolean;
  nhom?: string;
}

/** A font described by its traits, as the AI names it. */
export interface FontDesc {
  kind: string;
  weight: string;
}

// ---------------------------------------------------------------- answers once read

export interface FillBlock {
  key: string;
  text: string;
  emphasis: string[];
  warn: string[];
  font?: FontDesc;
  vi?: string;
}

export interface FillOption {
  name: string;
  blocks: FillBlock[];
}

export interface FillResult {
  analysis: string;
  concept: string;
  conceptVi: string;
  titles: string[];
  options: FillOption[];
}

export interface SpaceBlock {
  role: string;
  box: Box;
  text: string;
  color: string;
  font: FontDesc;
  emphasis: string[];
  warn: string[];
  on: boolean;
  vi?: string;
}

export interface SpaceOption {
  name: string;
  blocks: SpaceBlock[];
}

export interface SpaceResult {
  analysis: string;
  concept: string;
  conceptVi: string;
  titles: string[];
  forbidden: Box[];
  options: SpaceOption[];
}

export interface SampleBackground {
  box: Box;
  photo: boolean;
  color: string;
}

export interface SamplePhoto {
  box: Box;
  bw: boolean;
  form?: string;
}

export interface SampleText {
  id: string;
  box: Box;
  role: string;
  text: string;
  rot: 90 | -90 | 0;
  align: string;
  upper: boolean;
  color: string;
  kind: string;
  weight: string;
  width: string;
  tracking: number;
  style: string;
  fx: string[];
  mixWords: string[];
  mixKind: string;
  group: string;
}

export interface SampleDecor {
  id: string;
  box: Box;
  kind: string;
  color: string;
  desc: string;
}

/** A sample design as the AI read it. */
export interface SampleSpec {
  style: string;
  bgs: SampleBackground[];
  photos: SamplePhoto[];
  texts: SampleText[];
  decor: SampleDecor[];
}

// ---------------------------------------------------------------- suggestions

export type SuggestMode = 'fill' | 'space';

/** A suggestion for one page: what was asked, the answer, and the fonts found for it. */
export interface AiSuggestion {
  mode: SuggestMode;
  /** The spread it was made for; applying it anywhere else is refused. */
  spreadId: string;
  /** The page rendering sent to the AI (text ideas). */
  page?: string;
  slots: TextSlot[];
  blocks: PromptBlock[];
  result: FillResult;
  space?: SpaceResult;
  /** Width / height of the page rendering (2 when it could not be measured). */
  aspect: number;
  /** Candidate store fonts by option and block: up to 3 names each. */
  fonts: string[][][];
}
