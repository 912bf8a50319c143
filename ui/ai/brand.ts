// The studio brand the AI writes in place of any other studio's: the name the
// user last gave in the AI panel, its handle, and the clean-up of the
// vendor's own brand word in texts the AI wrote.
import { readStored, STORAGE_KEYS, writeStored, type StorageLike } from '../platform/webStorage';

/** The vendor's brand word; a studio brand holding it is no brand of the studio's. */
export const VENDOR_BRAND = 'Velmar';
export const DEFAULT_STUDIO_HANDLE = '@studio';

const hasVendorBrand = (text: string) => text.toLowerCase().includes(VENDOR_BRAND.toLowerCase());

/** The studio brand: the stored name, trimmed, unless empty or the vendor's. */
export function aiBrand(storage?: Pick<StorageLike, 'getItem'> | null): string {
  const stored = (readStored(STORAGE_KEYS.aiBrand, storage) ?? '').trim();
  return stored && !hasVendorBrand(stored) ? stored : DEFAULT_STUDIO_HANDLE;
}

/** Stores the studio name as the user typed it. */
export function setAiBrand(name: string, storage?: Pick<StorageLike, 'setItem'> | null): void {
  writeStored(STORAGE_KEYS.aiBrand, name, storage);
}

/** The name trimmed, without its leading "@" signs. */
export function stripHandle(name: string): string {
  return String(name ?? '').trim().replace(/^@+/, '');
}

/** "@" and the name without any blank. */
export function studioHandle(name: string): string {
  return `@${stripHandle(name).replace(/\s+/g, '')}`;
}

/** The replacement in the sample's letter case: all capitals, all lower case, or as it is. */
export function matchCase(sample: string, replacement: string): string {
  if (sample === sample.toUpperCase()) return replacement.toUpperCase();
  if (sample === sample.toLowerCase()) return replacement.toLowerCase();
  return replacement;
}

const VENDOR_HANDLE = new RegExp(`@${VENDOR_BRAND}[\\p{L}\\p{M}\\p{N}_.]*`, 'giu');
const VENDOR_WORD = new RegExp(`${VENDOR_BRAND}([ \\t]+design)?`, 'giu');

/** The text with the vendor's brand word, and handles built on it, turned into the studio's. */
export function fixStudioName(text: string, brand: string): string {
  const name = stripHandle(brand);
  if (!text || hasVendorBrand(brand) || !name) return text;
  return text
    .replace(VENDOR_HANDLE, (m) => matchCase(m.slice(1), studioHandle(brand)))
    .replace(VENDOR_WORD, (m, tail: string | undefined) => matchCase(tail ? m.slice(0, m.length - tail.length) : m, name));
}
