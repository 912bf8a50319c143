// The action registry with every area's actions registered. Read actions
// through this module, so that they are all there before anyone looks.
import './app';
import '../../editor/canvas/keys';
import '../../ai/sample/actions';

export * from '../../stores/window/registry';
