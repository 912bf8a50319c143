// The canvas tool bar above the spread: the select, frame, shape, hand and
// loupe tools, with the shape menu and the loupe options menu.
import { useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { FRAME_SHAPES } from '../model/document/geometry';
import type { Loupe } from '../stores/album/store/state';
import { translateUi } from '../i18n';

const SHAPE_NAMES: Record<string, string> = {
  rect: 'Rectangle',
  rounded: 'Rounded',
  ellipse: 'Ellipse',
  circle: 'Circle',
  arch: 'Arch',
  heart: 'Heart',
  hexagon: 'Hexagon',
  diamond: 'Diamond',
};

/** The shape menu's rows: glyph and name (a kind without a name shows its key). */
export const shapeRows = () => FRAME_SHAPES.map((s) => ({ id: s.id, glyph: s.glyph, name: SHAPE_NAMES[s.id] ? translateUi(SHAPE_NAMES[s.id]!) : s.id }));

const LOUPE_SIZES: [Loupe['size'], string][] = [
  ['s', 'Small'],
  ['m', 'Medium'],
  ['l', 'Large'],
];
const LOUPE_ZOOMS = [25, 50, 100, 200, 400];

const Check = ({ on }: { on: boolean }) => <span className="tool-check">{on ? '✓' : ''}</span>;

export function CanvasTools() {
  const tool = useAlbum((s) => s.tool);
  const shapeKind = useAlbum((s) => s.shapeKind);
  const loupe = useAlbum((s) => s.loupe);
  const zoomOut = useAlbum((s) => s.zoomOut);
  const [menu, setMenu] = useState<null | 'shape' | 'loupe'>(null);
  const a = () => useAlbum.getState();
  const glyph = FRAME_SHAPES.find((s) => s.id === shapeKind)?.glyph ?? '▭';
  const pickTool = (t: string, out?: boolean) => {
    if (out !== undefined) a().setZoomOut(out);
    a().setTool(t);
    setMenu(null);
  };

  return (
    <div className="canvas-tools">
      <button className={tool === 'select' ? 'btn icon on' : 'btn icon'} title={translateUi('Select (V)')} onClick={() => a().setTool('select')}>
        ↖
      </button>
      <button className="btn icon" title={translateUi('Add a photo frame (N) — keeps the current design')} onClick={() => a().addPhotoFrame()}>
        ⊞
      </button>
      <div className="tool-wrap">
        <button
          className={tool === 'drawShape' ? 'btn icon on' : 'btn icon'}
          title={translateUi('Shape tool (U · Shift+U: next shape) — drag on the page to draw')}
          onClick={() => setMenu(menu === 'shape' ? null : 'shape')}
        >
          {glyph}
        </button>
        {menu === 'shape' && (
          <>
            <div className="tool-backdrop" onClick={() => setMenu(null)} />
            <div className="tool-menu" role="menu">
              {shapeRows().map((s) => (
                <button
                  key={s.id}
                  className="cmenu-item"
                  role="menuitem"
                  onClick={() => {
                    a().setShapeKind(s.id);
                    pickTool('drawShape');
                  }}
                >
                  <Check on={s.id === shapeKind} />
                  <span className="tool-glyph">{s.glyph}</span>
                  <span className="cmenu-label">{s.name}</span>
                </button>
              ))}
            </div>
          </>
        )}
      </div>
      <button className={tool === 'hand' ? 'btn icon on' : 'btn icon'} title={translateUi('Hand — drag to pan the view (H)')} onClick={() => a().setTool('hand')}>
        ✋
      </button>
      <div className="tool-wrap">
        <button
          className={tool === 'loupe' || tool === 'zoom' ? 'btn icon on' : 'btn icon'}
          title={translateUi('Loupe — hold the mouse to magnify (P) · click ▾ for options')}
          onClick={() => a().setTool('loupe')}
        >
          ⌕
        </button>
        <button className="btn icon tool-more" title={translateUi('Loupe options')} onClick={() => setMenu(menu === 'loupe' ? null : 'loupe')}>
          ▾
        </button>
        {menu === 'loupe' && (
          <>
            <div className="tool-backdrop" onClick={() => setMenu(null)} />
            <div className="tool-menu" role="menu">
              <button className="cmenu-item" role="menuitem" onClick={() => pickTool('loupe')}>
                <Check on={tool === 'loupe'} />
                <span className="cmenu-label">{translateUi('Loupe')}</span>
                <span className="cmenu-key">P</span>
              </button>
              <button className="cmenu-item" role="menuitem" onClick={() => pickTool('zoom', false)}>
                <Check on={tool === 'zoom' && !zoomOut} />
                <span className="cmenu-label">{translateUi('Zoom-in')}</span>
                <span className="cmenu-key">Z</span>
              </button>
              <button className="cmenu-item" role="menuitem" onClick={() => pickTool('zoom', true)}>
                <Check on={tool === 'zoom' && zoomOut} />
                <span className="cmenu-label">{translateUi('Zoom-out')}</span>
                <span className="cmenu-key">⇧Z</span>
              </button>
              <div className="cmenu-sep" />
              <button className="cmenu-item" role="menuitem" onClick={() => a().setLoupe({ centered: !loupe.centered })}>
                <Check on={loupe.centered} />
                <span className="cmenu-label">{translateUi('Use Centered Loupe')}</span>
              </button>
              <div className="tool-menu-head">{translateUi('Loupe Size')}</div>
              {LOUPE_SIZES.map(([id, label]) => (
                <button key={id} className="cmenu-item" role="menuitem" onClick={() => a().setLoupe({ size: id })}>
                  <Check on={loupe.size === id} />
                  <span className="cmenu-label">{translateUi(label)}</span>
                </button>
              ))}
              <div className="tool-menu-head">{translateUi('Loupe Zoom')}</div>
              {LOUPE_ZOOMS.map((z) => (
                <button key={z} className="cmenu-item" role="menuitem" onClick={() => a().setLoupe({ zoom: z })}>
                  <Check on={loupe.zoom === z} />
                  <span className="cmenu-label">{`${z} %`}</span>
                </button>
              ))}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
