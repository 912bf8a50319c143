// The web UI stands in floors. A folder imports its own floor and the floors
// below it, never one above; the areas stand side by side and reach each
// other only through a store or a part the window installs. `./test` runs
// this file (scripts/check-imports.mjs); a broken rule fails the run and is
// named in its report.
//
// The floors, ground first:
const FLOORS = [
  // ground: the shell bridge, web storage and small DOM helpers.
  { name: 'ground', folders: ['platform'] },
  // the interface's words, kept in the language chosen in web storage.
  { name: 'words', folders: ['i18n'] },
  // the model: the album document's types and rules, geometry, layer keys,
  // the template model with its built-ins, sizes, text rules and auto
  // layout, the text engine, the import and font records. No React
  // components and no calls to the core.
  { name: 'model', folders: ['model'] },
  // the command map: one typed wrapper per core command, over the records
  // of the model, and the core's log.
  { name: 'commands', folders: ['commands'] },
  // the stores: useAlbum and its slices, history, projects and tabs, the
  // import, library, font, vendor-store and AI clients, and the registries
  // the window and the areas meet in (parts, services, actions).
  { name: 'stores', folders: ['stores'] },
  // the shared views: components more than one area draws with (icons,
  // number field, font and size pickers, the spread scene).
  { name: 'views', folders: ['views'] },
  // the areas, each one part of the window, side by side.
  {
    name: 'areas',
    folders: ['editor', 'tray', 'filmstrip', 'viewer', 'templates', 'library', 'fonts', 'ai', 'export', 'store', 'update', 'settings'],
  },
  // the window: the application root, title bar, top bar, tabs and banners,
  // the actions; it puts the areas together.
  { name: 'window', folders: ['shell', 'main.tsx'] },
];

// Imports that still break a rule, each with the reason it stands; every
// one is a debt, to be paid by a store or an installed part.
const known = (rule, reason, pairs) => pairs.map(([from, to]) => ({ rule, from: `ui/${from}`, to: `ui/${to}`, reason }));
const KNOWN = [
  ...known('areas-imports-no-higher-floor', 'the key map reads the actions every area registers, so it stays with them in the window', [
    ['editor/canvas/CanvasMenu.tsx', 'shell/keymap.ts'],
    ['editor/canvas/Overlays.tsx', 'shell/keymap.ts'],
    ['editor/canvas/StageOverlays.tsx', 'shell/keymap.ts'],
    ['filmstrip/Filmstrip.tsx', 'shell/keymap.ts'],
    ['settings/capture.ts', 'shell/keymap.ts'],
    ['settings/KeysSection.tsx', 'shell/keymap.ts'],
  ]),
  ...known('areas-imports-no-higher-floor', 'the window events and zoom steps are defined beside the window actions that raise them', [
    ['editor/canvas/Overlays.tsx', 'shell/actions/app.ts'],
    ['editor/canvas/SpreadCanvas.tsx', 'shell/actions/app.ts'],
    ['editor/panels/LayersPanel.tsx', 'shell/actions/app.ts'],
    ['settings/KeysSection.tsx', 'shell/actions/app.ts'],
  ]),
  ...known('area-uses-no-other-area', 'the photo tray opens the viewer and the comparison itself', [
    ['tray/PhotoTray.tsx', 'viewer/PhotoCompare.tsx'],
    ['tray/PhotoTray.tsx', 'viewer/PhotoViewer.tsx'],
  ]),
  ...known('area-uses-no-other-area', 'the settings screen shows the library sections directly', [
    ['settings/FontFoldersSection.tsx', 'library/resourceSections.ts'],
    ['settings/SettingsDialog.tsx', 'library/MyResourcesSection.tsx'],
    ['settings/SettingsDialog.tsx', 'library/resourceSections.ts'],
    ['settings/SettingsDialog.tsx', 'library/ResourceSectionStatus.tsx'],
    ['settings/SettingsDialog.tsx', 'library/SoftwareResourcesSection.tsx'],
  ]),
  ...known('area-uses-no-other-area', 'the library sections draw the store area\'s pack download row', [
    ['library/resourceSections.ts', 'store/PackDownload.tsx'],
    ['library/SoftwareResourcesSection.tsx', 'store/PackDownload.tsx'],
  ]),
  ...known('area-uses-no-other-area', 'the save-as-mine dialog\'s state and its library tab event live in the dialog', [
    ['editor/canvas/CanvasMenu.tsx', 'library/SaveMineDialog.tsx'],
    ['update/NewsBanner.tsx', 'library/SaveMineDialog.tsx'],
  ]),
  ...known('area-uses-no-other-area', 'the canvas menu loads the export\'s layer merge when asked', [['editor/canvas/CanvasMenu.tsx', 'export/merge.ts']]),
  ...known('area-uses-no-other-area', 'the AI panel installs its text fill into the text properties', [['ai/AiPanel.tsx', 'editor/panels/index.ts']]),
  ...known('area-uses-no-other-area', 'the export installs its renderer into the AI services', [['export/services.ts', 'ai/services.ts']]),
];

const folderPath = (folders) => `^ui/(${folders.join('|')})(/|$)`;
const below = (i) => FLOORS.slice(0, i + 1).flatMap((f) => f.folders);
const AREAS = FLOORS.find((f) => f.name === 'areas').folders;

function withKnown(rule) {
  // A known import leaves its own file out of the rule and gets a rule of
  // its own that allows just the known targets.
  const known = KNOWN.filter((k) => k.rule === rule.name);
  if (!known.length) return [rule];
  const froms = [...new Set(known.map((k) => k.from))];
  const esc = (s) => '^' + s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$';
  return [
    { ...rule, from: { ...rule.from, pathNot: [...[].concat(rule.from.pathNot ?? []), ...froms.map(esc)] } },
    ...froms.map((from) => ({
      ...rule,
      // the top folder stays the first group, for rules that name it again as $1
      from: { ...rule.from, path: esc(from).replace(/^\^ui\/([^/]+)\//, '^ui/($1)/') },
      to: { ...rule.to, pathNot: [...[].concat(rule.to.pathNot ?? []), ...known.filter((k) => k.from === from).map((k) => esc(k.to))] },
    })),
  ];
}

// A test or bench may set its module up through a higher floor: nothing
// imports a test, so it closes no cycle and carries nothing up.
const TESTS = '\\.(test|bench)\\.tsx?$';

const floorRules = FLOORS.slice(0, -1).map((floor, i) => ({
  name: `${floor.name}-imports-no-higher-floor`,
  comment: `${floor.name} (${floor.folders.join(', ')}) may import only: ${below(i).join(', ')}`,
  severity: 'error',
  from: { path: folderPath(floor.folders), pathNot: TESTS },
  to: { path: '^ui/', pathNot: folderPath(below(i)) },
}));

module.exports = {
  forbidden: [
    ...floorRules,
    {
      name: 'model-calls-no-core',
      comment: 'the model is pure: what it needs of the core is passed in, or the caller lives in a store',
      severity: 'error',
      from: { path: '^ui/model/' },
      to: { path: '^ui/platform/bridge\\.ts$' },
    },
    {
      name: 'area-uses-no-other-area',
      comment: 'an area reaches another only through a store or a part the window installs (installRootParts)',
      severity: 'error',
      from: { path: `^ui/(${AREAS.join('|')})/`, pathNot: TESTS },
      to: { path: `^ui/(${AREAS.join('|')})/`, pathNot: '^ui/$1/' },
    },
    {
      name: 'no-import-cycle',
      comment: 'modules import one another without a cycle',
      severity: 'error',
      from: { path: '^ui/' },
      to: { circular: true },
    },
  ].flatMap(withKnown),
  options: {
    includeOnly: '^ui/',
    exclude: { path: '(^|/)node_modules/' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.json'] },
  },
};
