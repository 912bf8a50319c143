// The hub: a modal screen of tabs with a picture or banner, short texts and
// buttons that open the vendor's pages. Server texts are drawn as text
// only, and every link goes through the shell's URL opener, which opens
// web, mail and telephone addresses and nothing else.
import { useState } from 'react';
import { translateUi } from '../i18n';
import { openUrl } from '../platform/bridge';
import { browserStorage } from '../platform/webStorage';
import { hubDescription, hubShownAtStart, setHubShownAtStart, useHubTabs, type HubButton, type HubTab } from '../stores/store/hub';

export interface HubScreenProps {
  onClose(): void;
}

function Buttons({ tab }: { tab: HubTab }) {
  const open = (b: HubButton) => void openUrl(b.href).catch(() => {});
  if (!tab.primary && !tab.secondary) return null;
  return (
    <div className="hub-actions">
      {tab.primary && (
        <button className="btn primary" onClick={() => open(tab.primary!)}>
          {tab.primary.label}
        </button>
      )}
      {tab.secondary && (
        <button className="btn" onClick={() => open(tab.secondary!)}>
          {tab.secondary.label}
        </button>
      )}
    </div>
  );
}

// A CSS url() of an address the merge rules let through (no blank, quote,
// parenthesis or angle bracket), so it cannot close the value early.
const backgroundOf = (image: string) => (image ? { backgroundImage: `url("${image}")` } : undefined);

function TabBody({ tab }: { tab: HubTab }) {
  if (tab.layout === 'light') {
    return (
      <div className="hub-light">
        <div className="hub-picture" role="img" aria-label={hubDescription(tab)} style={backgroundOf(tab.image)}>
          {!tab.baked && (
            <div className="hub-picture-text">
              {tab.kicker && <div className="hub-kicker">{tab.kicker}</div>}
              {tab.title && <div className="hub-title">{tab.title}</div>}
              {tab.subtitle && <div className="hub-subtitle">{tab.subtitle}</div>}
              {tab.body && <p className="hub-text">{tab.body}</p>}
            </div>
          )}
        </div>
        <Buttons tab={tab} />
      </div>
    );
  }
  return (
    <div className={tab.image ? 'hub-banner with-picture' : 'hub-banner'} style={backgroundOf(tab.image)}>
      {tab.title && <h2 className="hub-title">{tab.title}</h2>}
      {tab.body && <p className="hub-text">{tab.body}</p>}
      <Buttons tab={tab} />
    </div>
  );
}

export function HubScreen({ onClose }: HubScreenProps) {
  const tabs = useHubTabs((s) => s.tabs);
  const [selected, setSelected] = useState(0);
  const [atStart, setAtStart] = useState(() => hubShownAtStart(browserStorage()));
  const tab = tabs[Math.min(selected, tabs.length - 1)];
  return (
    <div
      className="modal-overlay hub-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal hub" role="dialog" aria-modal="true" aria-label={translateUi('Resource Hub')}>
        <div className="modal-head">
          <span>{translateUi('Resource Hub')}</span>
          <button className="btn icon" aria-label={translateUi('Close')} onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="set-tabs hub-tabs" role="tablist">
          {tabs.map((t, i) => (
            <button
              key={t.id}
              role="tab"
              aria-selected={t === tab}
              className={t === tab ? 'set-tab hub-tab on' : 'set-tab hub-tab'}
              onClick={() => setSelected(i)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div className="hub-body" data-tab={tab?.id}>
          {tab && <TabBody tab={tab} />}
        </div>
        <div className="modal-foot hub-foot">
          <label className="hub-startup">
            <input
              type="checkbox"
              checked={atStart}
              onChange={(e) => {
                setAtStart(e.target.checked);
                setHubShownAtStart(e.target.checked, browserStorage());
              }}
            />
            {translateUi('Show when the app opens')}
          </label>
          <button className="btn" onClick={onClose}>
            {translateUi('Close')}
          </button>
        </div>
      </div>
    </div>
  );
}
