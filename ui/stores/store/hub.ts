// The hub's tabs: built into the UI, with texts, pictures and links that
// the vendor's hub.json may change without a release. The document is
// fetched once per run and merged over the built-in tabs by fixed rules:
// links only to https addresses, pictures only from the server that serves
// the document, texts trimmed and cut, and a picture that already carries
// the old texts dropped when the texts change.
import { create } from 'zustand';
import { core } from '../../commands/commands';
import { readStored, STORAGE_KEYS, writeStored, type StorageLike } from '../../platform/webStorage';

export interface HubButton {
  label: string;
  href: string;
}

export interface HubTab {
  id: string;
  label: string;
  kicker: string;
  title: string;
  subtitle: string;
  body: string;
  /** Picture address; "" for none. */
  image: string;
  /** The same picture without the texts drawn in. */
  plainImage: string;
  /** The picture already shows the texts. */
  baked: boolean;
  layout?: 'light';
  primary?: HubButton;
  secondary?: HubButton;
}

// The vendor's own pages; this edition publishes none of its own.
export const PRODUCT_PAGE = 'https://velmar.invalid/design-album';
export const TUTORIAL_VIDEO = 'https://velmar.invalid/design-album/huong-dan';

export const BUILTIN_TABS: readonly HubTab[] = [
  {
    id: 'news',
    label: 'MỚI CẬP NHẬT',
    kicker: 'VELMAR DESIGN ALBUM  ·  V1.2',
    title: 'TRỢ LÝ AI',
    subtitle: '“VÀ HƠN 100 MẪU MỚI”',
    body: 'Trợ lý AI (bản thử nghiệm) viết chữ, dựng trang theo phong cách mẫu chỉ trong vài giây.',
    image: '/hub/news-1.2.jpg',
    plainImage: '/hub/news-1.2-plain.jpg',
    baked: true,
    layout: 'light',
    primary: { label: 'TÌM HIỂU THÊM', href: PRODUCT_PAGE },
    secondary: { label: 'XEM CẬP NHẬT', href: `${PRODUCT_PAGE}#tai-nguyen-moi` },
  },
  {
    id: 'tutorials',
    label: 'HƯỚNG DẪN',
    kicker: '',
    title: 'Hướng dẫn',
    subtitle: '',
    body: 'Video hướng dẫn thiết kế album từ A đến Z.',
    image: '',
    plainImage: '',
    baked: false,
    primary: { label: 'Xem hướng dẫn', href: TUTORIAL_VIDEO },
  },
  {
    id: 'services',
    label: 'DỊCH VỤ',
    kicker: '',
    title: 'Dịch vụ của chúng tôi',
    subtitle: '',
    body: 'Thiết kế album, chỉnh sửa ảnh, in ấn — liên hệ để được tư vấn.',
    image: '',
    plainImage: '',
    baked: false,
    // Shown only once hub.json gives it a link.
    primary: { label: 'Liên hệ', href: '' },
  },
];

const TEXT_KEYS = ['kicker', 'title', 'subtitle', 'body'] as const;
const TEXT_MAX: Record<(typeof TEXT_KEYS)[number], number> = { kicker: 80, title: 80, subtitle: 80, body: 240 };
const LABEL_MAX = 40;
const HTTPS_LINK = /^https:\/\/\S+$/;
const PICTURE_PATH = /^[^\s"'()<>]+$/;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/**
 * A button's link after an override: an empty text removes it, an https
 * address replaces it, anything else keeps the built-in one.
 */
function linkAfter(builtIn: string, override: unknown): string {
  if (typeof override !== 'string') return builtIn;
  if (override === '') return '';
  const t = override.trim();
  return HTTPS_LINK.test(t) ? t : builtIn;
}

/**
 * A picture address on the document's own server: that https origin, "/"
 * and at least one character that can close neither a URL nor a quote.
 */
function pictureOk(url: string, origin: string | null): boolean {
  if (!origin || !origin.startsWith('https://')) return false;
  if (!url.startsWith(origin + '/')) return false;
  return PICTURE_PATH.test(url.slice(origin.length + 1));
}

/** The built-in tabs with a hub.json document merged over them. */
export function mergeHubTabs(doc: unknown, origin: string | null, builtIn: readonly HubTab[] = BUILTIN_TABS): HubTab[] {
  const tabs = isObject(doc) && doc.version === 1 && isObject(doc.tabs) ? doc.tabs : null;
  return builtIn.map((base) => {
    const o = tabs && Object.hasOwn(tabs, base.id) ? tabs[base.id] : undefined;
    const tab: HubTab = { ...base };
    const ov = isObject(o) ? o : null;
    for (const which of ['primary', 'secondary'] as const) {
      const b = base[which];
      if (!b) continue;
      const href = linkAfter(b.href, ov?.[which]);
      if (href) tab[which] = { ...b, href };
      else delete tab[which];
    }
    if (!ov) return tab;
    let changed = false;
    for (const k of TEXT_KEYS) {
      const v = ov[k];
      if (typeof v !== 'string') continue;
      const t = v.trim().slice(0, TEXT_MAX[k]);
      if (t !== tab[k]) {
        tab[k] = t;
        changed = true;
      }
    }
    for (const which of ['primary', 'secondary'] as const) {
      const v = ov[`${which}Label`];
      const b = tab[which];
      if (!b || typeof v !== 'string') continue;
      const t = v.trim().slice(0, LABEL_MAX);
      if (t) tab[which] = { ...b, label: t };
    }
    const image = typeof ov.image === 'string' ? ov.image.trim() : '';
    if (image && pictureOk(image, origin)) {
      tab.image = image;
      tab.baked = ov.baked === true;
    } else if (changed && base.baked) {
      tab.image = base.plainImage;
      tab.baked = false;
    }
    return tab;
  });
}

export interface HubTabsState {
  tabs: HubTab[];
}
export const useHubTabs = create<HubTabsState>()(() => ({ tabs: mergeHubTabs(null, null) }));

let asked = false;

/** Fetches hub.json once per run and merges it over the built-in tabs; failures keep them. */
export async function loadHubLinks(): Promise<void> {
  if (asked) return;
  asked = true;
  try {
    const doc = await core.hub_links();
    if (doc === null || doc === undefined) return;
    // The document comes from the account's server; its pictures may too.
    const account = await core.account_get().catch(() => null);
    const origin = account?.baseUrl ? originOf(account.baseUrl) : null;
    useHubTabs.setState({ tabs: mergeHubTabs(doc, origin) });
  } catch {
    // the built-in tabs stay
  }
}

/** "scheme://host[:port]" of an address, or null. */
function originOf(url: string): string | null {
  const m = /^([a-z][a-z0-9+.-]*:\/\/[^/?#]+)/i.exec(url);
  return m ? m[1]! : null;
}

/** Whether the hub opens at start: any stored value but "0". */
export const hubShownAtStart = (storage?: StorageLike | null) => readStored(STORAGE_KEYS.hubAtStart, storage) !== '0';

export const setHubShownAtStart = (shown: boolean, storage?: StorageLike | null) =>
  writeStored(STORAGE_KEYS.hubAtStart, shown ? '1' : '0', storage);

/** The picture panel's description: the non-empty texts joined with " · ". */
export const hubDescription = (tab: HubTab) =>
  [tab.kicker, tab.title, tab.subtitle, tab.body].filter((t) => t !== '').join(' · ');

/** Test helper. */
export function resetHubForTests(): void {
  asked = false;
  useHubTabs.setState({ tabs: mergeHubTabs(null, null) });
}
