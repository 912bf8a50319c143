// What the album store needs of the import client: re-reading one photo's
// record and forgetting its display image. The import client installs its
// own routines here; until then a photo is re-read straight from the core.
import { core } from '../../commands/commands';
import type { ImageMeta } from '../../model/document/types';

export interface PhotoServices {
  reloadImage: (path: string) => Promise<ImageMeta>;
  invalidateDisplayImage: (path: string) => void;
}

let services: PhotoServices = {
  reloadImage: (path) => core.reload_image({ path }),
  invalidateDisplayImage: () => {},
};

export function installPhotoServices(s: Partial<PhotoServices>): void {
  services = { ...services, ...s };
}

export function photoServices(): PhotoServices {
  return services;
}
