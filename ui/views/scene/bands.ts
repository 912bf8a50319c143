// Which layers of a spread sink below the photos or below the layout's baked
// text image. A layout that comes with a foreground picture and text
// pictures is drawn in bands (text background, photos, foreground, text
// foreground, the rest); a layer that a photo covers, or that sits under a
// text of the picture, must go into the band below it to keep looking the
// way the layout was designed. Shared by the canvas and the export renderer.
import { isKind } from '../../model/document/layerKey';
import type { Rect } from './photoFit';

export interface BandInputs {
  /** The spread's layer keys, bottom first. */
  z: readonly string[];
  /** The layer's rectangle in spread coordinates, if it has one. */
  rect(key: string): Rect | undefined;
  /** A shown photo frame above the layer overlaps it, or the layout puts the layer between its photos. */
  behindPhoto(key: string): boolean;
  textHidden(key: string): boolean;
  /** The layout has a baked text image in use. */
  textOverlay: boolean;
  /** Only for a layout with a text-background image and its own z order. */
  lift?: {
    /** A layout text that is not in the foreground band. */
    bgText(key: string): boolean;
    /** A frame that holds a photo and is neither deleted nor hidden. */
    photoShown(key: string): boolean;
  };
}

export interface Bands {
  sunk: Set<string>;
  under: Set<string>;
}

/** Each reaches strictly into the other on both axes; touching edges do not overlap. */
export function rectsOverlap(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

export function layerBands(p: BandInputs): Bands {
  const sunk = new Set<string>();
  const under = new Set<string>();
  const { z } = p;
  const overlapsAny = (r: Rect, keys: Iterable<string>) => {
    for (const k of keys) {
      const o = p.rect(k);
      if (o && rectsOverlap(r, o)) return true;
    }
    return false;
  };
  for (let i = z.length - 1; i >= 0; i--) {
    const key = z[i];
    if (isKind(key, 'frame')) continue;
    const r = p.rect(key);
    const text = isKind(key, 'layoutText');
    let sinks = p.behindPhoto(key);
    if (!sinks && r && p.textOverlay && !text) sinks = overlapsAny(r, sunk);
    if (!sinks && r && p.textOverlay && p.lift && text && p.lift.bgText(key)) {
      const lift = p.lift;
      sinks = overlapsAny(
        r,
        z.slice(0, i).filter((k) => isKind(k, 'frame') && lift.photoShown(k)),
      );
    }
    if (sinks) sunk.add(key);
  }
  if (!p.textOverlay) return { sunk, under };
  for (let i = z.length - 1; i >= 0; i--) {
    const key = z[i];
    if (isKind(key, 'frame') || isKind(key, 'layoutText') || sunk.has(key)) continue;
    const r = p.rect(key);
    if (!r) continue;
    const above = z.slice(i + 1).filter((k) => under.has(k) || (isKind(k, 'layoutText') && !sunk.has(k) && !p.textHidden(k)));
    if (overlapsAny(r, above)) under.add(key);
  }
  return { sunk, under };
}
