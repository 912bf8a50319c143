// The content store in the web UI: its command wrappers, the store client
// (store mode, designs, featured ranks, items made available, notices),
// the library boot and start-up sync, the hub's tabs. The pack download
// row and the hub's screen are the store area's (ui/store/).
export * from './kho';
export * from './client';
export * from './boot';
export { BUILTIN_TABS, loadHubLinks, mergeHubTabs, useHubTabs, type HubTab } from './hub';
