// Export-size pictures of photos from the core (`get_export_image`): one
// request per path and size while it is under way, shared by whoever asks
// meanwhile. A settled request is not kept here: the core keeps its own
// export-preview cache, and an album's worth of decoded previews held by the
// page would grow with every spread of a long export.
import { core } from '../commands/commands';

const pending = new Map<string, Promise<string>>();

/** A JPEG data URI of the photo fitted to `maxPx` on its long side (the core's default when null). */
export function getExportImage(path: string, maxPx: number | null = null): Promise<string> {
  const key = `${maxPx ?? ''}|${path}`;
  const hit = pending.get(key);
  if (hit) return hit;
  const p = core.get_export_image({ path, maxPx }).finally(() => pending.delete(key));
  pending.set(key, p);
  return p;
}

/** Forgets the requests under way and asks the core to empty its export-preview cache. */
export function releaseExportCache(): void {
  pending.clear();
  core.release_export_cache().catch(() => {});
}
