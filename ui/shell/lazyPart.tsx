// Parts of the window that its first frame does not show (dialogs, the AI
// page, the viewer, the slide show) live in chunks of their own: the start
// screen draws without parsing them, and each loads when it is first drawn
// or, at the latest, right after the first frame, so that opening it later
// does not wait.
import { lazy, Suspense, type ComponentType } from 'react';

const loaders: Array<() => Promise<unknown>> = [];

/** A component drawn from a chunk loaded by `load`; nothing shows until it is there. */
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  const once = () => (pending ??= load());
  loaders.push(once);
  const Lazy = lazy(async () => ({ default: await once() }));
  const Part = (props: P) => (
    <Suspense fallback={null}>
      <Lazy {...props} />
    </Suspense>
  );
  return Part;
}

/** Loads every lazy part's chunk, for after the first frame. */
export function preloadLazyParts(): void {
  for (const load of loaders) load().catch(() => {});
}
