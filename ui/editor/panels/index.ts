// The editor's side panels: the Layers tab (LayersPanel) and the properties
// panel that follows the selection (PropertiesPanel, the Layout tab), with
// the panels it picks from. Pure rules live beside them: rows.ts (the layer
// rows and list rules, also used by the canvas's "Select layer" menus),
// dispatch.ts, textPanel.ts, photoPanel.ts, thumbs.ts.
export { LayersPanel } from './LayersPanel';
export { PropertiesPanel } from './PropertiesPanel';
export { layerRows, type LayerRow, type RowLookups } from './rows';
export { installAiFill } from './TextProperties';
