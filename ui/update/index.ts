// What the main window needs of the self-update and store-news subsystem:
// the news store and the update check the root runs once after start. The
// update documents are not read yet, so the check finds no offer.
import { create } from 'zustand';

export interface KhoNews {
  layout?: number;
  typo?: number;
  element?: number;
  design?: number;
  font?: number;
  /** A library tab the news toast's "View" button opens. */
  tab?: string;
}

export interface KhoNewsState {
  news: KhoNews | null;
  update: unknown;
}

export const useKhoNews = create<KhoNewsState>()(() => ({ news: null, update: null }));

/** Hides the news toast. */
export function dismissKhoNews(): void {
  useKhoNews.setState({ news: null });
}

/** Looks for a newer installer and offers it through `useKhoNews`. */
export async function checkAppUpdate(): Promise<void> {}
