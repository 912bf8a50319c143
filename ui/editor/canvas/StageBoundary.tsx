// The stage's own error boundary. The stage's scene renders in the canvas
// library's reconciler, whose root only prints a render failure to the
// console and unmounts everything: the stage would stay empty with nothing
// in the log. This boundary, inside the stage, logs the failure and tells the
// canvas, which mounts the scene again and shows a short notice.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { create } from 'zustand';
import { boundaryLine, firstFrame, logToCore, messageOf } from '../../commands/bootstrap';

interface Props {
  children: ReactNode;
  onFailure(message: string): void;
}

export class StageBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[StageBoundary]', error, info.componentStack);
    logToCore(boundaryLine(messageOf(error), info.componentStack, firstFrame(error)));
    useStageFault.setState({ message: null });
    this.props.onFailure(messageOf(error));
  }

  render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}

/** A failure the end-to-end tests ask the scene's next render to throw (set only through the automation probe). */
export const useStageFault = create<{ message: string | null }>()(() => ({ message: null }));

/** Throws the requested failure once, inside the stage. */
export function StageFault(): null {
  const message = useStageFault((s) => s.message);
  if (message !== null) throw new Error(message);
  return null;
}
