// The font names an album uses: every text with its runs, or only what is
// drawn with fonts (missing-font reports), and a sample text of a font.
import { useAlbum } from '../album/albumStore';
import { layerKey } from '../../model/document/layerKey';
import type { Spread, TextEdit } from '../../model/document/types';
import { typoById, type TypoRecord } from '../library/library';
import { getTemplate } from '../../model/templates/model';
import { drawnFromImage } from '../../model/templates/textRules';
import type { Template, TemplateText } from '../../model/templates/types';

/** Where the layouts and presets of spreads are looked up; tests pass their own. */
export interface AlbumLookups {
  layout(id: string): Pick<Template, 'texts'> | undefined;
  typo(id: string): (Pick<TypoRecord, 'texts'> & { textPath?: unknown; text?: unknown }) | undefined;
}

const libraryLookups: AlbumLookups = { layout: getTemplate, typo: typoById };

interface FontedText {
  font?: unknown;
  runs?: unknown;
}

/** Adds a text's font and the font of each of its runs. */
export function addTextFonts(set: Set<string>, text: FontedText | null | undefined): void {
  if (!text) return;
  if (typeof text.font === 'string' && text.font) set.add(text.font);
  if (Array.isArray(text.runs))
    for (const r of text.runs) {
      const f = (r as FontedText | null)?.font;
      if (typeof f === 'string' && f) set.add(f);
    }
}

/** A layout text as drawn under its edit: the edit's font, and its runs (none when it sets a font without runs). */
function layoutTextAsDrawn(text: TemplateText, edit: TextEdit | undefined): FontedText & { content: string } {
  const runs = Array.isArray(edit?.runs) ? edit.runs : edit?.font !== undefined ? undefined : text.runs;
  return { font: edit?.font ?? text.font, runs, content: edit?.content ?? text.content ?? '' };
}

function collect(spreads: readonly Spread[], drawnOnly: boolean, look: AlbumLookups): Set<string> {
  const out = new Set<string>();
  for (const sp of spreads) {
    const hidden = new Set(sp.hidden ?? []);
    (look.layout(sp.templateId)?.texts ?? []).forEach((t, i) => {
      const edit = sp.textEdits?.[i];
      if (drawnOnly && (edit?.deleted || hidden.has(layerKey('layoutText', i)) || drawnFromImage(t, edit))) return;
      addTextFonts(out, layoutTextAsDrawn(t, edit));
    });
    for (const t of sp.addedTexts ?? []) {
      if (drawnOnly && hidden.has(layerKey('addedText', t.id))) continue;
      addTextFonts(out, t);
    }
    for (const layer of sp.typos ?? []) {
      const typo = look.typo(layer.typoId);
      if (!typo) continue;
      if (drawnOnly && (layer.part || typo.textPath || typo.text)) continue;
      for (const t of typo.texts ?? []) addTextFonts(out, t);
    }
  }
  return out;
}

/** Every font the album's texts name: layout texts with their edits, added texts, placed presets. */
export function albumFontNames(spreads: readonly Spread[] = useAlbum.getState().spreads, look: AlbumLookups = libraryLookups): Set<string> {
  return collect(spreads, false, look);
}

/**
 * The fonts the album draws texts in: as `albumFontNames` without deleted
 * or hidden texts, layout texts still drawn from their picture, presets
 * showing one part and presets drawn from a text image.
 */
export function drawnFontNames(spreads: readonly Spread[] = useAlbum.getState().spreads, look: AlbumLookups = libraryLookups): Set<string> {
  return collect(spreads, true, look);
}

const usesFont = (t: FontedText, font: string) => {
  const s = new Set<string>();
  addTextFonts(s, t);
  return s.has(font);
};

/**
 * The first text of the album set in a font (its own or a run's) with
 * visible content: the current spread first, then the others in order;
 * added texts before layout texts. "" when none.
 */
export function sampleTextFor(
  font: string,
  state: { spreads: readonly Spread[]; currentIndex: number } = useAlbum.getState(),
  look: AlbumLookups = libraryLookups,
): string {
  const { spreads, currentIndex } = state;
  const order = [spreads[currentIndex], ...spreads.filter((_, i) => i !== currentIndex)];
  for (const sp of order) {
    if (!sp) continue;
    for (const t of sp.addedTexts ?? []) if (usesFont(t, font) && t.content.trim()) return t.content;
    const texts = look.layout(sp.templateId)?.texts ?? [];
    for (let i = 0; i < texts.length; i++) {
      const t = layoutTextAsDrawn(texts[i]!, sp.textEdits?.[i]);
      if (usesFont(t, font) && t.content.trim()) return t.content;
    }
  }
  return '';
}
