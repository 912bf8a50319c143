// Leaving an album that is not saved: every way out (closing the window, a
// tab, opening another album over it) first saves, and while something stays
// unsaved asks Save / Don't save / Cancel. The question is the page's own
// dialog; tests put an answerer of their own in its place.
import { create } from 'zustand';
import { logToCore } from '../shell/bootstrap';

export type LeaveChoice = 'save' | 'discard' | 'cancel';

/** An album still unsaved, and why its last save failed (null when it did not fail). */
export interface UnsavedAlbum {
  name: string;
  reason: string | null;
}

export type LeaveAsker = (albums: UnsavedAlbum[]) => Promise<LeaveChoice>;

interface LeaveQuestionState {
  albums: UnsavedAlbum[] | null;
  answer: ((choice: LeaveChoice) => void) | null;
}

/** The question on screen, if any, and how to answer it. */
export const useLeaveQuestion = create<LeaveQuestionState>()(() => ({ albums: null, answer: null }));

/** Asks in the page; a second question while one is open is answered Cancel. */
const askInPage: LeaveAsker = (albums) => {
  if (useLeaveQuestion.getState().answer) return Promise.resolve('cancel');
  return new Promise((resolve) => {
    useLeaveQuestion.setState({
      albums,
      answer: (choice) => {
        useLeaveQuestion.setState({ albums: null, answer: null });
        resolve(choice);
      },
    });
  });
};

let asker: LeaveAsker = askInPage;

/** Puts another answerer in place of the page's dialog (null: the dialog again). */
export function setLeaveAsker(a: LeaveAsker | null): void {
  asker = a ?? askInPage;
}

/** Asks the question about these albums. */
export const askLeave = (albums: UnsavedAlbum[]): Promise<LeaveChoice> => asker(albums);

const described = (albums: UnsavedAlbum[]) => albums.map((a) => (a.reason ? `${a.name} (${a.reason})` : a.name)).join(', ');

/**
 * Saves with `save` (which answers the albums still unsaved); while some
 * stay unsaved, asks. Answers true to go on leaving (all saved, or the user
 * chose not to save), false to stay.
 */
export async function saveOrAsk(save: () => Promise<UnsavedAlbum[]>, ask: LeaveAsker = askLeave, log: (line: string) => void = logToCore): Promise<boolean> {
  let unsaved = await save();
  while (unsaved.length > 0) {
    const choice = await ask(unsaved);
    if (choice === 'cancel') return false;
    if (choice === 'discard') {
      log(`leave: unsaved changes given up: ${described(unsaved)}`);
      return true;
    }
    unsaved = await save();
  }
  return true;
}
