// Places in the AI panel that other parts of the web UI fill: the
// Build-from-sample panel, the history panel and the font-from-image body.
// A mode whose panel is not installed has no tab, and the Find-font mode
// has no "From image" sub-tab until its body is installed. While the
// window's AI side dock (sample/AiSampleDock) holds those panels they stay
// there, one door each; the dock's owner moves them here with
//   installAiSlot('learn', BuildFromSamplePanel);
//   installAiSlot('history', AiHistoryPanel);
//   installAiSlot('fontImage', FontImageBody);
import type { ComponentType } from 'react';
import { create } from 'zustand';

export interface AiLearnPanelProps {
  /** The translated label of a text role. */
  roleName(role: string | null | undefined): string;
  /** Whether Build from sample is the mode shown (the panel stays mounted while hidden). */
  active: boolean;
}

export interface AiFontImageProps {
  /** Called with a font family the user used; null when no text layer is selected. */
  onPick: ((family: string) => void) | null;
  /** Reacts to pasted pictures only while active. */
  active: boolean;
}

export interface AiSlots {
  learn: ComponentType<AiLearnPanelProps> | null;
  history: ComponentType<object> | null;
  fontImage: ComponentType<AiFontImageProps> | null;
}

export const useAiSlots = create<AiSlots>()(() => ({ learn: null, history: null, fontImage: null }));

/** Installs (or with null removes) the component of one place of the AI panel. */
export function installAiSlot<K extends keyof AiSlots>(slot: K, component: AiSlots[K]): void {
  useAiSlots.setState({ [slot]: component } as Partial<AiSlots>);
}
