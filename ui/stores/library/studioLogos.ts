// The studio's two logos (dark for light backgrounds, light for dark ones),
// kept by the core in a folder of its own: the store the logo card and the
// Mine tab's strip show.
import { create } from 'zustand';
import { open } from '../../platform/bridge';
import { core, type StudioLogos } from '../../commands/commands';
import { loadElementImage } from './library';

export type LogoKind = 'dark' | 'light';
export const LOGO_KINDS: readonly LogoKind[] = ['dark', 'light'];

export interface StudioLogo {
  kind: LogoKind;
  path: string;
  src: string;
  ratioWH: number;
}

export interface StudioLogosState {
  logos: Partial<Record<LogoKind, StudioLogo>>;
  loaded: boolean;
  busy: boolean;
  load(): Promise<void>;
  /** Asks for an image and saves it as that logo; the error text, or null. */
  upload(kind: LogoKind): Promise<string | null>;
  clear(kind: LogoKind): Promise<void>;
}

/** Width over height of an image, 1 when it does not load or has no size. */
export function imageRatio(src: string): Promise<number> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth > 0 && img.naturalHeight > 0 ? img.naturalWidth / img.naturalHeight : 1);
    img.onerror = () => resolve(1);
    img.src = src;
  });
}

async function logosOf(reply: StudioLogos): Promise<Partial<Record<LogoKind, StudioLogo>>> {
  const out: Partial<Record<LogoKind, StudioLogo>> = {};
  for (const kind of LOGO_KINDS) {
    const path = reply[kind];
    if (!path) continue;
    const src = await loadElementImage(path);
    if (!src) continue;
    out[kind] = { kind, path, src, ratioWH: await imageRatio(src) };
  }
  return out;
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export const useStudioLogos = create<StudioLogosState>()((set) => ({
  logos: {},
  loaded: false,
  busy: false,
  load: async () => {
    try {
      set({ logos: await logosOf(await core.studio_logos()), loaded: true });
    } catch {
      set({ loaded: true });
    }
  },
  upload: async (kind) => {
    const src = await open({ multiple: false, filters: [{ name: 'Logo', extensions: ['png', 'jpg', 'jpeg'] }] });
    if (!src) return null;
    set({ busy: true });
    try {
      set({ logos: await logosOf(await core.studio_logo_save({ kind, src })) });
      return null;
    } catch (e) {
      return errText(e);
    } finally {
      set({ busy: false });
    }
  },
  clear: async (kind) => {
    try {
      set({ logos: await logosOf(await core.studio_logo_clear({ kind })) });
    } catch {
      // the logo stays shown as it was
    }
  },
}));
