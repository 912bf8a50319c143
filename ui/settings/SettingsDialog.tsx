// The settings screen: the resource libraries with the account, the
// interface options, shortcuts and external editor, and the cache. The
// application root mounts it while its settings flag is set.
import { useEffect, useState } from 'react';
import { translateUi } from '../i18n';
import { MyResourcesSection } from './MyResourcesSection';
import { ResourceSectionStatus } from './ResourceSectionStatus';
import { useResourceSection } from './resourceSections';
import { SoftwareResourcesSection } from './SoftwareResourcesSection';
import { AccountSection } from './AccountSection';
import { CacheSection } from './CacheSection';
import { EditorSection } from './EditorSection';
import { FontFoldersSection } from './FontFoldersSection';
import { KeysSection } from './KeysSection';

const tr = translateUi;

export type SettingsTab = 'libs' | 'keys' | 'album';

const TABS: ReadonlyArray<readonly [SettingsTab, string]> = [
  ['libs', 'Software resources – My resources'],
  ['keys', 'Keyboard shortcuts'],
  ['album', 'Cache'],
];

export function SettingsDialog({ onClose }: { onClose(): void }) {
  const [tab, setTab] = useState<SettingsTab>('libs');

  // A message from an earlier opening is not this one's; work still
  // running keeps its line.
  useEffect(() => {
    if (!useResourceSection.getState().busyKey) useResourceSection.setState({ message: '' });
  }, []);

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal settings-dialog" role="dialog" aria-label={tr('Settings · Resource libraries')}>
        <div className="modal-head">
          <span>{tr('Settings · Resource libraries')}</span>
          <button type="button" className="btn icon" aria-label={tr('Close')} onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="set-tabs">
          {TABS.map(([id, label]) => (
            <button key={id} type="button" data-tab={id} className={tab === id ? 'set-tab on' : 'set-tab'} onClick={() => setTab(id)}>
              {tr(label)}
            </button>
          ))}
        </div>
        <div className="modal-body">
          {tab === 'libs' && (
            <>
              <AccountSection />
              <SoftwareResourcesSection>
                <FontFoldersSection />
              </SoftwareResourcesSection>
              <MyResourcesSection onClose={onClose} />
            </>
          )}
          {tab === 'keys' && (
            <>
              <KeysSection />
              <EditorSection />
            </>
          )}
          {tab === 'album' && <CacheSection />}
          <ResourceSectionStatus />
        </div>
        <div className="modal-foot">
          <button type="button" className="btn primary" onClick={onClose}>
            {tr('Done')}
          </button>
        </div>
      </div>
    </div>
  );
}
