// A side panel of the window holding the AI panel's Build-from-sample and
// History modes (and the font search from an image), until the editor
// panel's AI tab holds them. It opens from the action "AI assistant"; a
// sample image dropped onto it becomes the new sample.
import { useRef, useState, type DragEvent } from 'react';
import { useAiDock } from './dock';
import { carriesFiles, LIB_FILE_DROP } from '../../platform/fileDrop';
import { translateUi } from '../../i18n';
import { dragPaths, dropFilePaths } from '../../stores/import/importClient';
import { FontImageBody } from '../fontImage/FontImageBody';
import { applyFontToSelection, selectedTextKeys } from '../fontImage/selection';
import { useAlbum } from '../../stores/album/albumStore';
import { spreadLabel } from '../../model/document/model';
import { setAiPageLabel } from '../history';
import { roleName, useAiSuggest, type AiPanelMode } from '../index';
import { AiHistoryPanel } from './AiHistoryPanel';

export { useAiDock };
import { BuildFromSamplePanel } from './BuildFromSamplePanel';

const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);

// New history rows carry the label of the page being edited.
setAiPageLabel(() => {
  const s = useAlbum.getState();
  return s.spreads.length ? spreadLabel(s.spreads, s.currentIndex, translateUi) : '';
});
const SAMPLE_FILE = /\.(jpe?g|png|webp)$/i;

type DockMode = Extract<AiPanelMode, 'learn' | 'font' | 'history'>;
const TABS: ReadonlyArray<readonly [DockMode, string, string]> = [
  ['learn', 'Build from sample', 'Drop a sample design — AI rebuilds this page in its style'],
  ['font', 'Find font', 'Find a font from a picture or by name and use it on the selected text'],
  ['history', 'History', 'Every AI run: time, page, API'],
];

/** The first sample image of a drop, as a local path. */
async function droppedSample(files: File[]): Promise<string | null> {
  if (!files.length) return (await dragPaths()).map((d) => d.path).find((p) => SAMPLE_FILE.test(p)) ?? null;
  const first = files.find((f) => (f.type ?? '').startsWith('image/') || SAMPLE_FILE.test(f.name));
  if (!first) return null;
  return (await dropFilePaths([first]))[0] ?? null;
}

function FontTab({ active }: { active: boolean }) {
  const n = useAlbum((s) => selectedTextKeys(s).length);
  return (
    <div className="aid-font">
      <div className="hint-sm">{n > 0 ? t('{n} text layers selected', { n }) : t('No text selected — fonts are only installed')}</div>
      <FontImageBody active={active} onPick={n > 0 ? (f) => void applyFontToSelection(f) : null} />
    </div>
  );
}

export function AiSampleDock() {
  const open = useAiDock((s) => s.open);
  const stored = useAiSuggest((s) => s.mode);
  const mode: DockMode = stored === 'history' || stored === 'font' ? stored : 'learn';
  const [over, setOver] = useState(false);
  const [seen, setSeen] = useState<ReadonlySet<DockMode>>(new Set());
  const depth = useRef(0);
  if (!open)
    return (
      <button type="button" className="aid-open btn" title={t('AI assistant') + ' (Ctrl+Shift+A)'} onClick={() => useAiDock.getState().toggle()}>
        ✦ AI
      </button>
    );
  if (!seen.has(mode)) setSeen(new Set([...seen, mode]));

  const claim = (e: DragEvent) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    (e.nativeEvent as unknown as Record<string, unknown>)[LIB_FILE_DROP] = true;
  };
  // In Find font the picture area takes its own drops.
  const samples = mode !== 'font';
  const onDragEnter = (e: DragEvent) => {
    if (!samples || !carriesFiles(e)) return;
    claim(e);
    depth.current++;
    setOver(true);
  };
  const onDragLeave = () => {
    depth.current = Math.max(0, depth.current - 1);
    if (depth.current === 0) setOver(false);
  };
  const onDragOver = (e: DragEvent) => {
    if (samples && carriesFiles(e)) claim(e);
  };
  const onDrop = (e: DragEvent) => {
    if (!samples || !carriesFiles(e)) return;
    claim(e);
    depth.current = 0;
    setOver(false);
    const files = Array.from(e.dataTransfer?.files ?? []);
    void droppedSample(files).then(
      (path) => path && useAiSuggest.setState({ mode: 'learn', drop: path }),
      () => {},
    );
  };

  return (
    <aside className={'aid' + (over ? ' drop' : '')} onDragEnter={onDragEnter} onDragLeave={onDragLeave} onDragOver={onDragOver} onDrop={onDrop}>
      <div className="aid-head">
        <b>{t('AI assistant')}</b>
        <button type="button" className="btn icon" title={t('Close')} onClick={() => useAiDock.getState().close()}>
          ×
        </button>
      </div>
      <div className="aid-tabs">
        {TABS.map(([m, label, title]) => (
          <button key={m} type="button" className={'aid-tab' + (m === mode ? ' on' : '')} title={t(title)} onClick={() => useAiSuggest.setState({ mode: m })}>
            {t(label)}
          </button>
        ))}
      </div>
      <div className="aid-body">
        {seen.has('learn') && (
          <div hidden={mode !== 'learn'}>
            <BuildFromSamplePanel roleName={roleName} />
          </div>
        )}
        {seen.has('font') && (
          <div hidden={mode !== 'font'}>
            <FontTab active={mode === 'font'} />
          </div>
        )}
        {mode === 'history' && <AiHistoryPanel />}
      </div>
      {over && <div className="aid-hint">{t('Drop the sample design here')}</div>}
    </aside>
  );
}
