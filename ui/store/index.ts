// What the main window needs of the content store's UI: the one transient
// notice, which the frame shows as a toast. The same text is not repeated
// within 20 s, and a notice hides by itself after 8 s.
import { create } from 'zustand';

export const NOTICE_SHOWN_MS = 8000;
export const NOTICE_REPEAT_MS = 20_000;

export interface KhoNoticeState {
  text: string | null;
  clear(): void;
}

export const useKhoNotice = create<KhoNoticeState>()((set) => ({ text: null, clear: () => set({ text: null }) }));

const lastShown = new Map<string, number>();
let hideTimer: ReturnType<typeof setTimeout> | undefined;

export function khoNotice(text: string, now: number = Date.now()): void {
  const last = lastShown.get(text);
  if (last !== undefined && now - last < NOTICE_REPEAT_MS) return;
  lastShown.set(text, now);
  useKhoNotice.setState({ text });
  if (hideTimer !== undefined) clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    if (useKhoNotice.getState().text === text) useKhoNotice.setState({ text: null });
  }, NOTICE_SHOWN_MS);
}
