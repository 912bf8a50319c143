// The side panel's tab bar, and the editor's side column of the window
// until the main window layout places the tab pages itself.
import type { ReactNode } from 'react';
import { t } from './controls';
import { LayersPanel } from './LayersPanel';
import { PropertiesPanel } from './PropertiesPanel';

export type SideTab = 'photos' | 'layers' | 'layout' | 'ai';

const TABS: { id: SideTab; label: string; icon: string; title?: string }[] = [
  { id: 'photos', label: 'PHOTOS', icon: '▦' },
  { id: 'layers', label: 'LAYERS', icon: '☰' },
  { id: 'layout', label: 'LAYOUT', icon: '▣' },
  { id: 'ai', label: 'AI', icon: '✦', title: 'AI assistant' },
];

export interface SideTabBarProps {
  value: SideTab;
  onPick(tab: SideTab): void;
  /** Tabs the host does not show. */
  hidden?: readonly SideTab[];
  /** Tabs shown but not choosable. */
  disabled?: readonly SideTab[];
  /** Put before the tabs (a collapse button). */
  lead?: ReactNode;
}

export function SideTabBar({ value, onPick, hidden = [], disabled = [], lead }: SideTabBarProps) {
  return (
    <div className="pn-tabs" role="tablist">
      {lead}
      {TABS.filter((x) => !hidden.includes(x.id)).map((x) => (
        <button
          key={x.id}
          type="button"
          role="tab"
          data-tab={x.id}
          aria-selected={x.id === value}
          className={'pn-tab' + (x.id === value ? ' on' : '')}
          title={x.title ? t(x.title) : undefined}
          disabled={disabled.includes(x.id)}
          onClick={() => onPick(x.id)}
        >
          <span className="pn-tab-icon">{x.icon}</span>
          {t(x.label)}
        </button>
      ))}
    </div>
  );
}

const modKey = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform) ? '⌘B' : 'Ctrl+B';

export interface EditorSideProps {
  tab: SideTab;
  setTab(t: SideTab): void;
  collapsed: boolean;
  setCollapsed(v: boolean): void;
  /** The AI tab's page; without one the tab is not shown. */
  ai?: ReactNode;
}

/** The editor column: the Layers, Layout and AI pages under the tab bar; folded away to a button while collapsed. */
export function EditorSide({ tab, setTab, collapsed, setCollapsed, ai }: EditorSideProps) {
  const shown: SideTab = tab === 'layers' ? 'layers' : tab === 'ai' && ai ? 'ai' : 'layout';
  if (collapsed)
    return (
      <button type="button" className="pn-side-open" title={t('Open editor panel ({key})', { key: modKey })} onClick={() => setCollapsed(false)}>
        {`‹ ${t('Editor')}`}
      </button>
    );
  const fold = (
    <button type="button" className="pn-b pn-fold" title={t('Collapse editor panel ({key})', { key: modKey })} onClick={() => setCollapsed(true)}>
      ›
    </button>
  );
  return (
    <div className="pn-side">
      <SideTabBar value={shown} onPick={setTab} hidden={ai ? ['photos'] : ['photos', 'ai']} lead={fold} />
      <div className="pn-page">{shown === 'layers' ? <LayersPanel /> : shown === 'ai' ? null : <PropertiesPanel />}</div>
      {/* The AI page stays mounted while another tab is shown, so that a running suggestion keeps its state. */}
      {ai && (
        <div className="pn-page" hidden={shown !== 'ai'}>
          {ai}
        </div>
      )}
    </div>
  );
}
