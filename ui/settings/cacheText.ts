// The cache settings: how a size reads, and the clean-up in its order.
import type { CacheInfo } from '../commands/commands';

/** 1.5 GB, 5 MB, 1 KB: GiB with one decimal, MiB whole, else whole KiB (never below 0). */
export function sizeText(bytes: number): string {
  const GB = 1024 ** 3;
  const MB = 1024 ** 2;
  if (bytes >= GB) return `${(bytes / GB).toFixed(1)} GB`;
  if (bytes >= MB) return `${Math.round(bytes / MB)} MB`;
  return `${Math.max(0, Math.round(bytes / 1024))} KB`;
}

export interface CleanUpDeps {
  /** The web UI's memory caches, emptied in this order (an async one is waited for). */
  memory: ReadonlyArray<() => void | Promise<void>>;
  /** Forgets the export client's memo of preview requests, when the export area has one. */
  forgetExportPreviews?(): void;
  releaseExportCache(): Promise<unknown>;
  clearCache(): Promise<CacheInfo>;
  reloadLibraries: ReadonlyArray<() => Promise<unknown>>;
}

const none: CacheInfo = { bytes: 0, files: 0 };

/** Empties every cache; answers what the core freed (a failed clear reads as nothing freed). */
export async function cleanUp(d: CleanUpDeps): Promise<CacheInfo> {
  for (const clear of d.memory) await clear();
  d.forgetExportPreviews?.();
  await d.releaseExportCache().catch(() => {});
  const freed = await d.clearCache().catch(() => none);
  for (const reload of d.reloadLibraries) await reload().catch(() => {});
  return freed;
}

/** `cache_info`, a failed call reading as an empty cache. */
export const measured = (info: () => Promise<CacheInfo>): Promise<CacheInfo> => info().catch(() => none);
