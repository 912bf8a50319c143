// The AI assistant of the web UI. This module holds the panel's store, where
// other panels ask for the AI panel or hand it work (the application root
// opens the editor panel's AI tab when asked), and the labels of the text
// roles; it passes on the area's modules:
//   call      the call layer: provider, operations, requests, error texts, brand
//   history   the activity history and the written-text memory
//   prompts   vocabularies, blocks and prompts
//   schemas   the reply schemas; readers  reading answers, boxes and colours
//   cleanup   text clean-up and the font ranking
//   suggest   suggestions for a page and applying them
//   services  what the area needs of other areas, installed by them
import { create } from 'zustand';
import { translateUi } from '../i18n';

export type AiPanelMode = 'fill' | 'space' | 'learn' | 'font' | 'history';

export interface AiSuggestState {
  /** Set when someone asks for the panel; the root consumes it with `close`. */
  open: boolean;
  mode: AiPanelMode;
  /** Path of a sample dropped for Build from sample, until that panel takes it. */
  drop: string | null;
  /** Id of a library sample to open in Build from sample, until that panel takes it. */
  reuse: string | null;
  /** Asks for the panel, in the given mode or else the one last used. */
  show(mode?: AiPanelMode): void;
  close(): void;
}

export const useAiSuggest = create<AiSuggestState>()((set) => ({
  open: false,
  mode: 'fill',
  drop: null,
  reuse: null,
  show: (mode) => set(mode ? { open: true, mode } : { open: true }),
  close: () => set({ open: false }),
}));

const ROLE_LABELS: Readonly<Record<string, string>> = {
  tieu_de: 'Title',
  tieu_de_phu: 'Subtitle',
  doan_van: 'Paragraph',
  cau_trich: 'Quote',
  nhan_nho: 'Small label',
  nhan_doc: 'Vertical label',
  hashtag: 'Hashtag',
  chu_ky: 'Signature',
  ngay_thang: 'Date',
  thanh_dau_trang: 'Header bar',
  chu_cai: 'Initial letter',
};

/** The translated label of a text role; "Text" for any other. */
export function roleName(role: string | null | undefined): string {
  const label = role && Object.prototype.hasOwnProperty.call(ROLE_LABELS, role) ? ROLE_LABELS[role]! : 'Text';
  return translateUi(label);
}

export * from './call';
export * from './cleanup';
export * from './history';
export * from './prompts';
export * from './readers';
export * from './schemas';
export * from './services';
export * from './suggest';
export type * from './types';
