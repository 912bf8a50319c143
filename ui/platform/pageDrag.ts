// Drags that started in this page. The page's own drags carry custom types
// ("application/x-…"), some of them file paths; a drag from another program
// can carry the same types with paths of its choosing, so custom data is
// read only from a drag that this page started.

let fromPage = false;

/** Follows the drags the page starts; answers the remover. */
export function installPageDragTracking(win: Window = window): () => void {
  const start = () => (fromPage = true);
  const end = () => (fromPage = false);
  win.addEventListener('dragstart', start, true);
  win.addEventListener('dragend', end, true);
  return () => {
    win.removeEventListener('dragstart', start, true);
    win.removeEventListener('dragend', end, true);
    fromPage = false;
  };
}

/** Whether the drag in progress started in this page. */
export function dragStartedHere(): boolean {
  return fromPage;
}

/**
 * The data of one of the page's own drag types, or "" when the drag did not
 * start in this page (or does not carry that type).
 */
export function pageDragData(e: Pick<DragEvent, 'dataTransfer'>, type: string): string {
  if (!fromPage) return '';
  try {
    return e.dataTransfer?.getData(type) ?? '';
  } catch {
    return '';
  }
}
