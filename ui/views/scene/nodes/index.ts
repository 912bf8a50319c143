// The scene graph's own node classes, registered under their class names so
// that the canvas (through react-konva) and the export renderer build them
// alike: TextBlock, ClipChain, LayerFxGroup.
import { installTransformerSuppression } from './surface';

export { TextBlock, textBlockRequest, offsetTopOf } from './TextBlock';
export { ClipChain } from './ClipChain';
export { LayerFxGroup } from './LayerFxGroup';

installTransformerSuppression();
