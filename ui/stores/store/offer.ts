// The update check: the latest installer from the update server compared
// with the running version, offered once unless the user put that version
// off; and the rules the update dialog shows it by (short label, release
// notes, sizes, percentage and time left).
import { create } from 'zustand';
import { getVersion } from '../../platform/bridge';
import { core, type LatestInfo } from '../../commands/commands';
import { readStored, STORAGE_KEYS, writeStored } from '../../platform/webStorage';

/** Counts of new store items by kind, and the library tab "View" opens. */
export interface KhoNews {
  counts: Partial<Record<'layout' | 'typo' | 'element' | 'design' | 'font', number>>;
  open: { kind: 'album' | 'typo' | 'element'; cat: string } | null;
}

export interface KhoNewsState {
  /** The offer the update dialog shows while it is set. */
  update: LatestInfo | null;
  /** The store news the banner shows while it is set. */
  news: KhoNews | null;
}

export const useKhoNews = create<KhoNewsState>()(() => ({ update: null, news: null }));

// The vendor's download server, the same one the core's update documents
// come from (update::kServer); this edition publishes none, so the address
// never resolves.
export const DOWNLOAD_SERVER = 'https://download.velmar.invalid';

/** Whether the web view reports a Mac; elsewhere the installer is downloaded here. */
export const isMacPlatform = (ua: string = typeof navigator === 'undefined' ? '' : navigator.userAgent) =>
  ua.toLowerCase().includes('mac');

/** The page the installer can be fetched from by hand. */
export const downloadUrl = () => `${DOWNLOAD_SERVER}/${isMacPlatform() ? 'mac' : 'linux'}`;

/** Offers a newer installer through `useKhoNews`, unless that version was put off. */
export async function checkAppUpdate(): Promise<void> {
  const [info, version] = await Promise.all([
    core.latest_installer_info().catch(() => null),
    getVersion().catch(() => ''),
  ]);
  if (!info || !version || !isNewerVersion(info.version, version)) return;
  if (readStored(STORAGE_KEYS.updateDismissed) === info.version) return;
  useKhoNews.setState({ update: info });
}

/** Hides the offer for this run. */
export function hideAppUpdate(): void {
  useKhoNews.setState({ update: null });
}

/** Hides the offer and does not offer the same version again. */
export function dismissAppUpdate(): void {
  const shown = useKhoNews.getState().update;
  if (shown) writeStored(STORAGE_KEYS.updateDismissed, shown.version);
  useKhoNews.setState({ update: null });
}

function versionParts(v: string): number[] | null {
  const parts: number[] = [];
  for (const p of v.trim().replace(/^[vV]/, '').split('.')) {
    // Leading blanks and a sign, then digits; what follows them is ignored.
    const n = parseInt(p, 10);
    if (Number.isNaN(n)) return null;
    parts.push(n);
  }
  return parts;
}

/** Whether version a is newer than b; false when either has a part that is not a number. */
export function isNewerVersion(a: string, b: string): boolean {
  const x = versionParts(a), y = versionParts(b);
  if (!x || !y) return false;
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const p = x[i] ?? 0, q = y[i] ?? 0;
    if (p !== q) return p > q;
  }
  return false;
}

// From this minor and patch on, a 0.x version carries the label.
const LABELS: ReadonlyArray<readonly [number, number, string]> = [
  [168, 0, '1.0'],
  [169, 49, '1.2'],
];

/** The short label a version is offered under ("0.169.49" → "1.2"). */
export function marketingVersion(version: string): string {
  const t = version.trim();
  const m = /^0\.(\d+)\.(\d+)/.exec(t);
  if (!m) return t;
  const minor = Number(m[1]), patch = Number(m[2]);
  if (minor < 168) return t;
  let label = t;
  for (const [rm, rp, l] of LABELS) if (minor > rm || (minor === rm && patch >= rp)) label = l;
  return label;
}

export interface ReleaseNotes {
  lead: string;
  bullets: string[];
}

const BUILTIN_1_2: ReleaseNotes = {
  lead: 'Trợ lý AI cùng hơn 100 mẫu mới đã sẵn sàng.',
  bullets: [
    'Trợ lý AI (bản thử nghiệm): sửa chữ, gợi ý chữ, dựng trang theo phong cách mẫu, tìm font từ ảnh',
    'Mẫu mới: +36 Phóng sự · +55 Truyền thông · +17 Typo · +1 Bìa',
    'Đổi màu hoạ tiết, kéo sắp xếp tờ, bo từng góc ô ảnh',
  ],
};
const DEFAULT_LEAD = 'Bản cập nhật mới đã sẵn sàng.';
const BULLET = /^[-–—•]\s*/u;
const DOWNLOAD_LINE = /^tải về/iu;
const HEADING_LINE = /^bản\s+[\d.]+\s*(?:[—:-]\s*)?có gì mới:?$/iu;
const MAX_BULLETS = 8;
const MAX_LEAD = 240;

/** The lead text and the bullets of the release notes. */
export function formatReleaseNotes(notes: string | null | undefined, label: string): ReleaseNotes {
  const lines = (notes ?? '')
    .replace(/\\n/g, '\n')
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
  if (!lines.length) return label === '1.2' ? { lead: BUILTIN_1_2.lead, bullets: [...BUILTIN_1_2.bullets] } : { lead: DEFAULT_LEAD, bullets: [] };
  const bullets: string[] = [];
  const lead: string[] = [];
  for (const l of lines) {
    if (BULLET.test(l)) {
      if (bullets.length < MAX_BULLETS) bullets.push(l.replace(BULLET, ''));
    } else if (!DOWNLOAD_LINE.test(l) && !HEADING_LINE.test(l)) {
      lead.push(l);
    }
  }
  return { lead: lead.join(' ').slice(0, MAX_LEAD), bullets };
}

const MIB = 1_048_576;

/** A size in MB as Vietnamese number text: "." between thousands, "," before the one decimal. */
export function formatMb(bytes: number): string {
  const decimals = bytes >= 100 * MIB ? 0 : 1;
  const [int, frac] = (bytes / MIB).toFixed(decimals).split('.');
  const grouped = int!.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return frac && Number(frac) !== 0 ? `${grouped},${frac}` : grouped;
}

/** Whole percent received, at most 100. */
export const percentOf = (done: number, total: number) => (total > 0 ? Math.min(100, Math.floor((done / total) * 100)) : 0);

/** Seconds left at the rate so far, or null before the first byte and the first second. */
export function secondsLeft(done: number, total: number, elapsedS: number): number | null {
  if (done <= 0 || elapsedS < 1) return null;
  return Math.round(Math.max(1, ((total - done) / done) * elapsedS));
}
