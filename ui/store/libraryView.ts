// The content store as the library area reads it (its panel and its
// settings groups): one view over the store client, installed once at start.
import { useCallback } from 'react';
import { installLibraryServices, type StoreView } from '../library/services';
import { checkStoreUpdates } from './boot';
import { featuredRank, isKhoId, khoEnabled, khoErrorText, useKhoDesigns, useKhoFeatured, warmKho } from './client';

export const storeView: StoreView = {
  useDesigns: () => useKhoDesigns((s) => s.items),
  useFeaturedRank: () => {
    const byKind = useKhoFeatured((s) => s.byKind);
    return useCallback((kind: string, id: string) => featuredRank(byKind, kind, id), [byKind]);
  },
  enabled: khoEnabled,
  isStoreId: isKhoId,
  warm: warmKho,
  checkUpdates: checkStoreUpdates,
  errorText: khoErrorText,
};

export function installStoreView(): void {
  installLibraryServices({ store: storeView });
}
