// The keyboard tab: the two interface options and the rebindable shortcuts.
import { useEffect, useState } from 'react';
import { translateUi } from '../i18n';
import { UI_EVENT } from '../stores/window/registry';
import { comboLabel, defaultKeymap, KEY_ACTIONS, loadKeymap, saveKeymap, type Keymap } from '../stores/window/keymap';
import { browserStorage, readStored, STORAGE_KEYS, writeStored, type StorageKey } from '../platform/webStorage';
import { captureStep } from './capture';

const tr = translateUi;

interface Options {
  swapSides: boolean;
  thumbs: boolean;
}

function readOptions(): Options {
  const s = browserStorage();
  return { swapSides: readStored(STORAGE_KEYS.swapSides, s) === '1', thumbs: readStored(STORAGE_KEYS.layerThumbs, s) !== '0' };
}

function InterfaceOptions() {
  const [opts, setOpts] = useState(readOptions);
  // The swap shortcut and other places change these too.
  useEffect(() => {
    const reread = () => setOpts(readOptions());
    window.addEventListener(UI_EVENT, reread);
    return () => window.removeEventListener(UI_EVENT, reread);
  }, []);
  const store = (key: StorageKey, on: boolean) => {
    writeStored(key, on ? '1' : '0', browserStorage());
    window.dispatchEvent(new Event(UI_EVENT));
  };
  return (
    <div className="set-block">
      <div className="set-head">{tr('Interface')}</div>
      <label className="ad-check">
        <input type="checkbox" checked={opts.swapSides} onChange={(e) => store(STORAGE_KEYS.swapSides, e.target.checked)} />
        {tr('Swap side panels (library on the right, editor on the left)')}
      </label>
      <label className="ad-check">
        <input type="checkbox" checked={opts.thumbs} onChange={(e) => store(STORAGE_KEYS.layerThumbs, e.target.checked)} />
        {tr('Thumbnails in the Layers panel (turn off on slow computers)')}
      </label>
    </div>
  );
}

function Shortcuts() {
  const [map, setMap] = useState<Keymap>(() => loadKeymap());
  const [capturing, setCapturing] = useState<string | null>(null);
  const [warn, setWarn] = useState('');

  useEffect(() => {
    if (!capturing) return;
    const onKey = (e: KeyboardEvent) => {
      // The press belongs to the capture alone: no shortcut, no default.
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      const step = captureStep(map, capturing, e);
      if (step.kind === 'ignore') return;
      if (step.kind === 'warn') return setWarn(step.text);
      if (step.kind === 'bound') {
        saveKeymap(step.map);
        setMap(step.map);
      }
      setCapturing(null);
      setWarn('');
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [capturing, map]);

  return (
    <div className="set-block">
      <div className="set-head">{tr('Keyboard shortcuts')}</div>
      <div className="hint-sm">{tr('Click a shortcut, then press the new key combination. Press Esc to cancel.')}</div>
      <div className="key-list">
        {KEY_ACTIONS.map((a) => (
          <div className="key-row" key={a.id} data-action={a.id}>
            <span className="key-name">{tr(a.label)}</span>
            <button
              type="button"
              className={capturing === a.id ? 'key-cap capturing' : 'key-cap'}
              title={tr('Click, then press a key combination')}
              onClick={() => {
                setCapturing((c) => (c === a.id ? null : a.id));
                setWarn('');
              }}
            >
              {capturing === a.id ? tr('Press a key…') : comboLabel(map[a.id] ?? '')}
            </button>
          </div>
        ))}
      </div>
      {warn && <div className="set-warn">{warn}</div>}
      <div className="set-row">
        <span className="hint-sm">
          {tr('Copy/Paste, Select all, Group, zoom, arrow-nudge and holding Space (hand tool while editing a page) stay fixed.')}
        </span>
        <button
          type="button"
          className="btn"
          onClick={() => {
            const d = defaultKeymap();
            saveKeymap(d);
            setMap(d);
            setCapturing(null);
            setWarn('');
          }}
        >
          {tr('Reset to defaults')}
        </button>
      </div>
    </div>
  );
}

export function KeysSection() {
  return (
    <section className="set-section">
      <InterfaceOptions />
      <Shortcuts />
    </section>
  );
}
