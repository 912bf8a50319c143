// The store news banner at the top right of the window: what the store just
// added, "View" to open the library at the first new item's category, and
// "Close".
import { translateUi } from '../i18n';
import { LIBRARY_TAB_EVENT } from '../stores/library/mine';
import { dismissKhoNews, formatNewsCounts } from '../stores/store/news';
import { useKhoNews, type KhoNews } from '../stores/store/offer';

export { LIBRARY_TAB_EVENT };
/** The library panel is given this long to appear before it is told where to go. */
export const VIEW_DELAY_MS = 60;

export interface NewsBannerProps {
  /** Opens the library panel; absent while no library panel is in the window. */
  openLibrary?: () => void;
}

export function viewNews(open: NonNullable<KhoNews['open']>, openLibrary: () => void, win: Window = window): void {
  dismissKhoNews();
  openLibrary();
  setTimeout(() => win.dispatchEvent(new CustomEvent(LIBRARY_TAB_EVENT, { detail: open })), VIEW_DELAY_MS);
}

export function NewsBanner({ openLibrary }: NewsBannerProps) {
  const news = useKhoNews((s) => s.news);
  const list = news ? formatNewsCounts(news.counts) : '';
  if (!news || !list) return null;
  const open = news.open;
  return (
    <div className="news-toast" role="status">
      <div>{translateUi('The Velmar library just added {list}.', { list })}</div>
      <div className="news-actions">
        {open && openLibrary && (
          <button className="btn primary" onClick={() => viewNews(open, openLibrary)}>
            {translateUi('View')}
          </button>
        )}
        <button className="btn" onClick={dismissKhoNews}>
          {translateUi('Close')}
        </button>
      </div>
    </div>
  );
}
