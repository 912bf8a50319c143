// The web UI stands in floors. A folder imports its own floor and the floors
// below it, never one above; the areas stand side by side and reach each
// other only through a store or a part the window installs. `./test` runs
// this file (scripts/check-imports.mjs); a broken rule fails the run and is
// named in its report. Tests are held to the same rules: a test sits beside
// its module, or on the floor of the highest module it reaches.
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
  // import, library, font and vendor-store clients, and the registries the
  // window and the areas meet in (parts, services, actions, the key map).
  { name: 'stores', folders: ['stores'] },
  // the shared views: components more than one area draws with (icons,
  // number field, font and size pickers, the spread scene).
  { name: 'views', folders: ['views'] },
  // the areas, each one part of the window, side by side.
  {
    name: 'areas',
    folders: ['editor', 'tray', 'filmstrip', 'viewer', 'templates', 'library', 'ai', 'export', 'store', 'update', 'settings'],
  },
  // the window: the application root, title bar, top bar, tabs and banners,
  // the actions; it puts the areas together.
  { name: 'window', folders: ['shell', 'main.tsx'] },
];

const folderPath = (folders) => `^ui/(${folders.join('|')})(/|$)`;
const below = (i) => FLOORS.slice(0, i + 1).flatMap((f) => f.folders);
const AREAS = FLOORS.find((f) => f.name === 'areas').folders;

// The component, drawing and store libraries, seen only to tell who uses them.
const UI_LIBRARIES = '^node_modules/(react|react-dom|react-konva|konva|use-image|zustand)/';

const floorRules = FLOORS.slice(0, -1).map((floor, i) => ({
  name: `${floor.name}-imports-no-higher-floor`,
  comment: `${floor.name} (${floor.folders.join(', ')}) may import only: ${below(i).join(', ')}`,
  severity: 'error',
  from: { path: folderPath(floor.folders) },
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
      name: 'model-holds-no-component-or-store',
      comment: 'the model is plain rules: no React, no canvas scene, no store; those live in the stores and the views',
      severity: 'error',
      from: { path: '^ui/model/' },
      to: { path: UI_LIBRARIES },
    },
    {
      name: 'area-uses-no-other-area',
      comment: 'an area reaches another only through a store or a part the window installs (installRootParts)',
      severity: 'error',
      from: { path: `^ui/(${AREAS.join('|')})/` },
      to: { path: `^ui/(${AREAS.join('|')})/`, pathNot: '^ui/$1/' },
    },
    {
      name: 'no-import-cycle',
      comment: 'modules import one another without a cycle',
      severity: 'error',
      from: { path: '^ui/' },
      to: { circular: true },
    },
  ],
  options: {
    includeOnly: ['^ui/', UI_LIBRARIES],
    doNotFollow: { path: '^node_modules/' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.json'] },
  },
};
