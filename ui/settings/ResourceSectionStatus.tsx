// The message line and the progress bar under the two resource groups of the settings screen.
import { useResourceSection } from './resourceSections';

/** The message and the progress bar under the two resource groups. */
export function ResourceSectionStatus() {
  const message = useResourceSection((s) => s.message);
  const progress = useResourceSection((s) => s.progress);
  return (
    <>
      {progress && progress.total > 0 && (
        <div className="res-progress">
          <div className="bar">
            <div className="fill" style={{ width: `${Math.round((progress.done / progress.total) * 100)}%` }} />
          </div>
          <span>{`${progress.done}/${progress.total}`}</span>
        </div>
      )}
      {message && <div className="ok-msg">{message}</div>}
    </>
  );
}
