// The content store in the web UI: its command wrappers, the store client
// (store mode, designs, featured ranks, items made available, notices),
// the library boot and start-up sync, the pack download, the hub and its
// screen.
export * from './kho';
export * from './client';
export * from './boot';
export { PackDownloadRow, startPackUpdate, type PackKind, type SettingsStatus } from '../../store/PackDownload';
export { BUILTIN_TABS, loadHubLinks, mergeHubTabs, useHubTabs, type HubTab } from './hub';
export { HubScreen } from '../../store/HubScreen';
