// Ids of the web UI: prefix, "_", the load time and a counter, both in base
// 36. Unique within one run of the UI and practically unique across runs.

export type IdPrefix = 'sp' | 'el' | 'tx' | 'ty' | 'gr' | 'ds' | 'at';

export const ID_TIME = Date.now().toString(36);
let counter = 0;

export function newId(prefix: IdPrefix): string {
  counter += 1;
  return `${prefix}_${ID_TIME}${counter.toString(36)}`;
}

export function previewElementId(layoutId: string, position: number): string {
  return `pv_${layoutId}_${position}`;
}
