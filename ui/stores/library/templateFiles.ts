// Saved page and album templates put back onto the album, in their plain
// form: the design's spreads with the album's photos filled into their
// frames in order, as one undoable step. The templates area installs its own
// fuller routines (photo planners by capture time, refitting to another page
// shape) in place of these through the library services.
import { useAlbum } from '../album/albumStore';
import { readRecord, SPREAD } from '../../model/document/fileRecords';
import { newId } from '../../model/document/ids';
import { isKind, layerIndex } from '../../model/document/layerKey';
import type { Spread } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { ask, message } from '../../platform/bridge';
import { getTemplate } from '../../model/templates/model';
import { readDesignFile } from './wrappers';

type DesignKind = 'page-template' | 'album-template';

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const tell = (text: string) => message(text).catch(() => {});

/** A design file's spreads when it holds the kind asked for; null (after telling the user why) otherwise. */
export async function readDesignDoc(path: string, kind: DesignKind): Promise<{ spreads: Spread[]; bgColor?: string } | null> {
  let doc: { kind?: unknown; spreads?: unknown; bgColor?: unknown };
  try {
    doc = JSON.parse(await readDesignFile(path));
  } catch (e) {
    await tell(`${translateUi("Couldn't read the album template:")} ${errText(e)}`);
    return null;
  }
  const spreads = doc && doc.kind === kind && Array.isArray(doc.spreads) ? doc.spreads.filter((s) => s && typeof s === 'object') : [];
  if (!spreads.length) {
    await tell(translateUi(kind === 'page-template' ? 'This file is not a page template.' : 'This file is not a valid album template.'));
    return null;
  }
  return {
    spreads: spreads.map((s) => ({ ...(readRecord(s, SPREAD) as Spread), id: newId('sp') })),
    bgColor: typeof doc.bgColor === 'string' ? doc.bgColor : undefined,
  };
}

/** The frames of a spread that take photos, in order: its layout's frames, then drawn ones. */
function frameIndexes(s: Spread): number[] {
  const own = getTemplate(s.templateId)?.slotCount ?? s.imageIds.length;
  const gone = new Set(s.deletedSlots ?? []);
  const hidden = new Set((s.hidden ?? []).filter((k) => isKind(k, 'frame')).map(layerIndex));
  const extra = Object.keys(s.slotRects ?? {})
    .map(Number)
    .filter((i) => i >= own)
    .sort((a, b) => a - b);
  return [...Array.from({ length: own }, (_, i) => i), ...extra].filter((i) => !gone.has(i) && !hidden.has(i));
}

/** Fills the spreads' frames with the photos in order; the photos that found no frame are counted. */
function fillFrames(spreads: Spread[], photos: string[]): { spreads: Spread[]; leftover: number } {
  let next = 0;
  const out = spreads.map((s) => {
    const ids: string[] = [];
    for (const i of frameIndexes(s)) {
      while (ids.length <= i) ids.push('');
      if (next < photos.length) ids[i] = photos[next++]!;
    }
    return { ...s, imageIds: ids, transforms: {}, bgImageId: null };
  });
  return { spreads: out, leftover: photos.length - next };
}

async function tellLeftover(n: number): Promise<void> {
  if (n > 0) await tell(translateUi("{n} photos didn't fit the template and stay in the photo tray.", { n }));
}

/** A saved page onto the current spread, keeping the spread's photos unless asked not to. */
export async function applyPageTemplateFile(path: string, withoutPhotos: boolean): Promise<boolean> {
  const s = useAlbum.getState();
  const current = s.spreads[s.currentIndex];
  if (!current) {
    await tell(translateUi('Create an album first.'));
    return false;
  }
  const doc = await readDesignDoc(path, 'page-template');
  if (!doc) return false;
  const keep = withoutPhotos ? [] : frameIndexes(current).map((i) => current.imageIds[i]).filter((id): id is string => !!id);
  const { spreads, leftover } = fillFrames([doc.spreads[0]!], keep);
  useAlbum.getState().setSpreadDesign(useAlbum.getState().currentIndex, spreads[0]!);
  await tellLeftover(leftover);
  return true;
}

/** A saved album design onto every spread, the album's photos placed in their current order. */
export async function applyAlbumTemplateFile(path: string): Promise<boolean> {
  const doc = await readDesignDoc(path, 'album-template');
  if (!doc) return false;
  if (!useAlbum.getState().spreads.length) {
    await tell(translateUi('Create an album first.'));
    return false;
  }
  const yes = await ask(translateUi('Replace the design of every page with this template? Your photos are kept and re-placed. (Ctrl+Z to undo)'), {
    title: translateUi('Apply album template'),
    kind: 'warning',
  }).catch(() => false);
  if (!yes) return false;
  const s = useAlbum.getState();
  const used: string[] = [];
  for (const sp of s.spreads) for (const id of [sp.bgImageId, ...sp.imageIds]) if (id && !used.includes(id)) used.push(id);
  const rejected = new Set(Object.entries(s.photoMeta).filter(([, m]) => m.rejected).map(([id]) => id));
  for (const im of s.images) if (!used.includes(im.id) && !rejected.has(im.id)) used.push(im.id);
  const { spreads, leftover } = fillFrames(doc.spreads, used);
  useAlbum.getState().replaceDesign(spreads, doc.bgColor);
  await tellLeftover(leftover);
  return true;
}
