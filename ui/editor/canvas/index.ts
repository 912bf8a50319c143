// The spread canvas, and how its pieces fit.
//
// 1. The scene (../scene) knows nothing of the stage. `planSpread` (plan.ts)
//    turns the document into a ScenePlan for a surface of W × H px: the page,
//    background, tint and text covers, then `items` bottom to top — plates
//    with their holes, frame shadows, layer groups ("zw-" + key) with their
//    node spec, style (LayerFxGroup) and blend, and clip chains (ClipChain).
//    It also answers the frames, every layer's box and the bands, which the
//    pointer code and the handles read. The maths it rests on are plain
//    modules beside it: photoFit, filters, bands, effects, frames, boxes,
//    texts, tone, plateMeasure, commits.
// 2. `SpreadScene` (SpreadScene.tsx) turns a plan into nodes. Pictures come
//    through `SceneResources` (hooks for photos and images) and the pointer
//    through an optional `SceneInteraction`; without one nothing listens.
//    The export renders off-screen with the same components: its own
//    resources (export previews, already decoded, `immediate` caches), no
//    interaction, a stage at print size, then `stage.toCanvas()`.
// 3. `SpreadCanvas` (SpreadCanvas.tsx) is the editor's view: it fits the
//    stage, plans the current spread (or the layout previewed on it, or the
//    picture held while a new layout loads), passes the canvas's resources
//    (thumbnail, then display image; the decoded-image cache) and
//    interaction (interaction.ts), and draws the view's overlays around it
//    (Overlays.tsx). Its keys are actions of the window's registry (keys.ts).
//    The view zoom first scales the drawn stage on screen and draws it at its
//    new size once the zoom rests; the stage's W × H (and so every position
//    the pointer code reads off it) is the drawn size.
// 4. Edits always go through album store actions: `commits.ts` says which
//    action a move or a transform of a node writes.
// 5. The pointer: after every draw `canvasScene()` (canvasScene.ts) holds
//    the plan on screen with its picker (hitTest.ts: boxes, opaque pixels,
//    text lines, the marquee, the frame and element under a point) and the
//    snapping field (snap.ts). The nodes answer their own presses and clicks
//    (interaction.ts); the host adds its rules on top (stagePointer.ts:
//    Alt-click cycling, the plain click, the marquee, the background, the
//    layers a right click takes). Handles.tsx puts the handles on the
//    selection (handles.ts: which, per layer kind); StageOverlays.tsx draws
//    the marquee, the drop hint, the multi-selection box, frame drawing, a
//    photo moving between frames (photoMove.ts) and handles off the stage;
//    SnapGuides.tsx the snap lines and distance badges. Drops are
//    drops.ts, menus CanvasMenu.tsx (menuState.ts), in-place text editing
//    TextEditors.tsx over textEdit.ts. Group gestures follow the pointer
//    with `dragGesture` (gesture.ts). Every gesture is one undo step.
export { SpreadCanvas } from './SpreadCanvas';
export { canvasView, removeSelection, spaceReleased } from './keys';
export { addTextAtDefault, defaultTextPlace, EDIT_TEXT_EVENT } from './addText';
export { EDIT_TAB_EVENT, applyCommit, canvasInteraction, selectKey } from './interaction';
export { BG_EDIT_EVENT } from './Overlays';
export { canvasScene } from './canvasScene';
export { commitTextEdit, editTypoPartAsText, startTextEdit, useTextEdit, useTextRange } from './textEdit';
