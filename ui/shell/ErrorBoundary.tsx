// Replaces a broken interface by an error panel with a reload button.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { translateUi } from '../i18n';
import { boundaryLine, firstFrame, logToCore, messageOf } from '../commands/bootstrap';

type Translate = (english: string) => string;

type Props = { children: ReactNode; translate?: Translate };
type State = { failed: boolean; error: unknown };

export class ErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, error: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { failed: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary]', error, info.componentStack);
    logToCore(boundaryLine(messageOf(error), info.componentStack, firstFrame(error)));
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const t = this.props.translate ?? translateUi;
    return (
      <div
        role="alert"
        style={{
          position: 'fixed',
          inset: 0,
          background: '#141518',
          color: '#e6e6e6',
          fontFamily: 'var(--ui-font, system-ui, sans-serif)',
          padding: 24,
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'center',
          gap: 12,
          textAlign: 'center',
        }}
      >
        <div style={{ fontSize: 18, fontWeight: 600 }}>{t('Something went wrong')}</div>
        <div style={{ fontSize: 12, color: '#a9a9b0', maxWidth: 640, whiteSpace: 'pre-wrap' }}>
          {messageOf(this.state.error)}
        </div>
        <button className="btn primary" style={{ marginTop: 8 }} onClick={() => window.location.reload()}>
          {t('Reload the app')}
        </button>
      </div>
    );
  }
}
