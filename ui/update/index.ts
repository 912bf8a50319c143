// Self-update and store news in the web UI: the update check the root runs
// once after start, the update dialog, and the banner of new store items.
export {
  checkAppUpdate,
  dismissAppUpdate,
  downloadUrl,
  formatMb,
  formatReleaseNotes,
  hideAppUpdate,
  isNewerVersion,
  marketingVersion,
  useKhoNews,
  type KhoNews,
  type KhoNewsState,
} from '../stores/store/offer';
export { checkKhoNews, diffKhoSeen, dismissKhoNews, formatNewsCounts, setHadLocalKho, NEWS_KINDS } from '../stores/store/news';
export { UpdateDialog, UpdateOffer } from './UpdateDialog';
export { NewsBanner, LIBRARY_TAB_EVENT } from './NewsBanner';
