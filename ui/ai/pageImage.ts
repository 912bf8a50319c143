// The page picture the AI is shown, until the export area's off-screen
// renderer is installed in its place: the editor's stage, which draws the
// spread being edited at the size of the window, scaled to the width asked
// for. Any other spread, or no stage, has no picture.
import type Konva from 'konva';
import { useAlbum } from '../document/albumStore';
import { activeStage } from '../document/history';
import type { Spread } from '../document/types';

export async function stagePageJpeg(spread: Spread, width: number): Promise<string> {
  const s = useAlbum.getState();
  const stage = activeStage<Konva.Stage>();
  if (!stage || s.spreads[s.currentIndex]?.id !== spread.id || stage.width() <= 0) throw new Error('no page renderer');
  return stage.toDataURL({ mimeType: 'image/jpeg', quality: 0.78, pixelRatio: width / stage.width() });
}
