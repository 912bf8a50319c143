// The "Find font from image" dialog of `useFontImage`: the font finder from a
// picture in a modal. While it is in the window the store says so, so that
// the font picker shows its "From image" button.
import { useEffect } from 'react';
import { translateUi } from '../../i18n';
import { useFontImage } from '../../stores/fonts/dialogs';
import { FontImageBody } from './FontImageBody';

export function FontImageDialog() {
  const open = useFontImage((s) => s.open);
  const onPick = useFontImage((s) => s.onPick);
  useEffect(() => {
    useFontImage.setState({ mounted: true });
    return () => useFontImage.setState({ mounted: false });
  }, []);
  if (!open) return null;
  const close = () => useFontImage.getState().close();
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="modal fim-dialog" role="dialog">
        <div className="modal-head">
          <div>
            <div className="hint-sm">{translateUi('Find a font')}</div>
            <b>{translateUi('Find font from image')}</b>
          </div>
          <button type="button" className="btn icon" title={translateUi('Close')} onClick={close}>
            ×
          </button>
        </div>
        <div className="modal-body">
          <FontImageBody
            active
            onPick={
              onPick
                ? (f) => {
                    onPick(f);
                  }
                : null
            }
          />
        </div>
      </div>
    </div>
  );
}
