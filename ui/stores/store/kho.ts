// The content store's commands as the store client calls them: one thin
// wrapper each, answering the command's result or rejecting with its error
// text unchanged.
import { Channel } from '../../platform/bridge';
import { core, type KhoFail, type UpdProgress } from '../../commands/commands';

/** The kinds the library boot syncs, in this order. */
export const KHO_KINDS = ['layout', 'typo', 'element'] as const;
export type KhoKind = (typeof KHO_KINDS)[number];

export const khoLocal = (kind: string) => core.kho_local({ kind });
export const khoSync = (kind: string) => core.kho_sync({ kind });
export const khoScanDesigns = () => core.kho_scan_designs();
export const khoFeatured = () => core.kho_featured();
export const khoSetLegacy = (kind: string, dir: string | null) => core.kho_set_legacy({ kind, dir });
export const khoScanLayouts = () => core.kho_scan_layouts();
export const khoScanTypos = () => core.kho_scan_typos();
export const khoScanElements = () => core.kho_scan_elements();
export const khoFontCatalog = () => core.kho_font_catalog();
export const khoFontData = (file: string) => core.kho_font_data({ file });

/**
 * Makes store items available on disk; `progress` hears every {done, total}
 * record. Resolves to the items that failed, each with its error code.
 */
export async function khoEnsure(
  kind: string,
  ids: string[],
  progress?: (done: number, total: number) => void,
): Promise<KhoFail[]> {
  const onEvent = new Channel<UpdProgress>((m) => progress?.(m.done, m.total));
  try {
    return await core.kho_ensure({ kind, ids, onEvent });
  } finally {
    onEvent.close();
  }
}
