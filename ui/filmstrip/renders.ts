// The spread pictures the filmstrip, the spread grid and the slide show
// show come from the export area's off-screen renderer. The export area
// installs its functions here when it joins the window; until then the
// strip and the grid keep their quick mock-ups and the slide show reports
// that no renderer is there.
import type { RefObject } from 'react';
import type { ImageMeta, Spread } from '../model/document/types';
import type { Template } from '../model/templates/types';

export interface SpreadImageOptions {
  images: readonly ImageMeta[];
  bgColor: string;
  pageCm: { w: number; h: number } | null;
  singlePage: boolean;
  borderPt: number;
  borderColor: string;
  targetW: number;
}

export interface SpreadImage {
  dataUrl: string;
  w: number;
  h: number;
}

export interface SpreadRenders {
  /** The spread's 480-px thumbnail URL once rendered (a hook). */
  useSpreadThumb(spread: Spread | undefined, width?: unknown, el?: RefObject<Element | null> | null): string | undefined;
  renderSpreadImage(spread: Spread, o: SpreadImageOptions): Promise<SpreadImage>;
  ensureSpreadFonts(layout: Template | undefined, spread: Spread): Promise<void>;
}

export const NO_RENDERER = 'no spread renderer';

const none: SpreadRenders = {
  useSpreadThumb: () => undefined,
  renderSpreadImage: () => Promise.reject(new Error(NO_RENDERER)),
  ensureSpreadFonts: () => Promise.resolve(),
};

let renders: SpreadRenders = none;

/** Installed once at start-up, before the first render of the window. */
export function installSpreadRenders(r: Partial<SpreadRenders>): void {
  renders = { ...renders, ...r };
}

export function spreadRenders(): SpreadRenders {
  return renders;
}

/** Test helper. */
export function resetSpreadRendersForTests(): void {
  renders = none;
}

/** The spread's thumbnail through the installed renderer (a hook: call it unconditionally). */
export function useSpreadThumb(spread: Spread | undefined, el?: RefObject<Element | null> | null): string | undefined {
  return renders.useSpreadThumb(spread, undefined, el);
}
