// The album store's photo actions: the photo records, their ids and files,
// the tray's selection and the per-photo rating, rejected flag and label.
import { photoServices } from '../photoSeam';
import { recenterReratioed } from '../../../model/document/model';
import type { ImageMeta, PhotoMeta } from '../../../model/document/types';
import { fieldSetter, type AlbumData, type StoreContext } from './state';

export interface PhotoActions {
  addImages: (records: ImageMeta[]) => void;
  clearImages: () => void;
  removeImages: (ids: string[]) => void;
  remapImageIds: (map: Record<string, string>) => void;
  refreshImage: (path: string) => Promise<void>;
  applyRefreshedImages: (records: ImageMeta[]) => void;
  relinkElementFiles: (map: Record<string, string>, resolve: (elementId: string) => string | null | undefined) => void;
  setSelectedPhotos: (ids: string[]) => void;
  ratePhotos: (ids: string[], rating: number) => void;
  toggleRejected: (ids: string[]) => void;
  labelPhotos: (ids: string[], label: number) => void;
}

const has = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

function mapPhotoMeta(s: AlbumData, ids: string[], fn: (m: PhotoMeta) => PhotoMeta): Record<string, PhotoMeta> {
  const meta = { ...s.photoMeta };
  for (const id of ids) {
    const next = fn({ ...(meta[id] ?? {}) });
    if (Object.keys(next).length) meta[id] = next;
    else delete meta[id];
  }
  return meta;
}

export function photoActions({ set, update }: StoreContext): PhotoActions {
  const plain = fieldSetter(set);
  return {
    addImages: (records) =>
      update((s) => {
        const seen = new Set(s.images.map((i) => i.id));
        const fresh: ImageMeta[] = [];
        for (const r of records)
          if (!seen.has(r.id)) {
            seen.add(r.id);
            fresh.push(r);
          }
        return fresh.length ? { images: [...s.images, ...fresh] } : null;
      }),

    clearImages: () => set({ images: [] }),

    removeImages: (ids) =>
      update((s) => {
        if (!ids.length) return null;
        const gone = new Set(ids);
        const spreads = s.spreads.map((sp) => {
          let ids2 = sp.imageIds;
          let tfs = sp.transforms;
          sp.imageIds.forEach((id, i) => {
            if (!gone.has(id)) return;
            if (ids2 === sp.imageIds) ids2 = [...ids2];
            ids2[i] = '';
            if (has(tfs, String(i))) {
              if (tfs === sp.transforms) tfs = { ...tfs };
              delete tfs[i];
            }
          });
          const bgGone = !!sp.bgImageId && gone.has(sp.bgImageId);
          if (ids2 === sp.imageIds && !bgGone) return sp;
          const out = { ...sp, imageIds: ids2, transforms: tfs };
          if (bgGone) out.bgImageId = null;
          return out;
        });
        const photoMeta = { ...s.photoMeta };
        for (const id of ids) delete photoMeta[id];
        return {
          images: s.images.filter((i) => !gone.has(i.id)),
          spreads: spreads.some((sp, i) => sp !== s.spreads[i]) ? spreads : s.spreads,
          photoMeta,
          selectedPhotos: [],
          selectedSlot: null,
        };
      }),

    remapImageIds: (map) =>
      update((s) => {
        const keys = Object.keys(map);
        if (!keys.length) return null;
        const to = (id: string) => (has(map, id) ? map[id] : id);
        const targets = new Set(Object.values(map));
        const moves = keys.filter((k) => map[k] !== k);
        const movedAway = new Set(moves);
        const photoMeta: Record<string, PhotoMeta> = {};
        for (const [id, entry] of Object.entries(s.photoMeta)) if (!movedAway.has(id)) photoMeta[id] = entry;
        // A target that already has an entry keeps its own.
        for (const from of moves) {
          const entry = s.photoMeta[from];
          if (entry && !has(photoMeta, map[from])) photoMeta[map[from]] = entry;
        }
        const images = s.images.filter((i) => !has(map, i.id) || map[i.id] === i.id || targets.has(i.id));
        const spreads = s.spreads.map((sp) => {
          const moved = sp.imageIds.some((id) => has(map, id));
          const bgMoved = !!sp.bgImageId && has(map, sp.bgImageId);
          if (!moved && !bgMoved) return sp;
          const out = { ...sp, imageIds: sp.imageIds.map(to) };
          if (bgMoved) out.bgImageId = to(sp.bgImageId!);
          return out;
        });
        return { photoMeta, images, spreads, selectedPhotos: s.selectedPhotos.map(to) };
      }),

    refreshImage: async (path) => {
      let record: ImageMeta;
      try {
        record = await photoServices().reloadImage(path);
      } catch {
        return;
      }
      photoServices().invalidateDisplayImage(path);
      update((s) => {
        const i = s.images.findIndex((im) => im.path === path);
        if (i < 0) return null;
        const images = [...s.images];
        images[i] = record;
        return { images, imageVersions: { ...s.imageVersions, [path]: (s.imageVersions[path] ?? 0) + 1 } };
      });
    },

    applyRefreshedImages: (records) =>
      update((s) => {
        for (const r of records) photoServices().invalidateDisplayImage(r.path);
        const byPath = new Map(records.map((r) => [r.path, r]));
        const reratioed: string[] = [];
        const versions = { ...s.imageVersions };
        let any = false;
        const images = s.images.map((im) => {
          const r = byPath.get(im.path);
          if (!r) return im;
          any = true;
          versions[im.path] = (versions[im.path] ?? 0) + 1;
          if (Math.abs(Math.log((r.ratio || 1) / (im.ratio || 1))) > 0.01) reratioed.push(im.id);
          return { ...r, id: im.id };
        });
        if (!any) return null;
        const spreads = recenterReratioed(s.spreads, reratioed);
        return { images, imageVersions: versions, spreads };
      }),

    relinkElementFiles: (map, resolve) =>
      update((s) => {
        let any = false;
        const spreads = s.spreads.map((sp) => {
          if (!sp.elements?.length) return sp;
          let changed = false;
          const elements = sp.elements.map((e) => {
            const file = e.srcPath ?? (e.elementId ? resolve(e.elementId) : undefined);
            if (!file || !has(map, file) || map[file] === e.srcPath) return e;
            changed = true;
            return { ...e, srcPath: map[file] };
          });
          if (!changed) return sp;
          any = true;
          return { ...sp, elements };
        });
        return any ? { spreads } : null;
      }),

    setSelectedPhotos: plain('selectedPhotos'),

    ratePhotos: (ids, rating) =>
      update((s) => ({
        photoMeta: mapPhotoMeta(s, ids, (m) => {
          if (rating > 0) m.rating = rating;
          else delete m.rating;
          return m;
        }),
      })),

    toggleRejected: (ids) =>
      update((s) => {
        const reject = ids.some((id) => !s.photoMeta[id]?.rejected);
        return {
          photoMeta: mapPhotoMeta(s, ids, (m) => {
            if (reject) m.rejected = true;
            else delete m.rejected;
            return m;
          }),
        };
      }),

    labelPhotos: (ids, label) =>
      update((s) => {
        const all = ids.every((id) => s.photoMeta[id]?.label === label);
        return {
          photoMeta: mapPhotoMeta(s, ids, (m) => {
            if (all) delete m.label;
            else m.label = label;
            return m;
          }),
        };
      }),
  };
}
