// The selected text layers as the font finders see them: their keys, the
// content of the first one, and a found font set on all of them as one step.
import { useAlbum } from '../../stores/album/albumStore';
import { isKind, layerId, layerIndex, layerKey } from '../../model/document/layerKey';
import type { SelectionState } from '../../model/document/types';
import { getTemplate } from '../../model/templates/model';

type Selection = Pick<SelectionState, 'multiSel' | 'selectedText'>;

/** The template and added text keys of the multiple selection, else the single selected text, else none. */
export function selectedTextKeys(s: Selection = useAlbum.getState()): string[] {
  const several = (s.multiSel ?? []).filter((k) => isKind(k, 'layoutText') || isKind(k, 'addedText'));
  if (several.length) return several;
  const one = s.selectedText;
  if (!one) return [];
  return [one.kind === 'tpl' ? layerKey('layoutText', one.index) : layerKey('addedText', one.id)];
}

/** The content of the first selected text of the current spread, or "". */
export function selectedTextSample(): string {
  const s = useAlbum.getState();
  const spread = s.spreads[s.currentIndex];
  const key = selectedTextKeys(s)[0];
  if (!spread || !key) return '';
  if (isKind(key, 'addedText')) return spread.addedTexts.find((t) => t.id === layerId(key))?.content ?? '';
  const i = layerIndex(key);
  return String(spread.textEdits?.[i]?.content ?? getTemplate(spread.templateId)?.texts?.[i]?.content ?? '');
}

/** Sets the font on the selected texts; answers how many that was. */
export function applyFontToSelection(family: string): number {
  const keys = selectedTextKeys();
  if (keys.length) useAlbum.getState().styleTexts(keys, { font: family });
  return keys.length;
}
