// What the benchmarks that drive the real executable share: the build folder
// from the command line, a private environment for the application, and the
// clean-up however the run ends.
import path from 'node:path';
import { newApp } from '../../tests/e2e/lib/app.mjs';

/** Runs `main(app)` against `<build-dir>/velmar-design-album` (argument 1, default "build"). */
export function runWithApp(main) {
  const build = path.resolve(process.argv[2] ?? 'build');
  const cleanups = [];
  const ctx = { binary: path.join(build, 'velmar-design-album'), cleanup: (f) => cleanups.push(f) };
  Promise.resolve()
    .then(() => main(newApp(ctx, ctx.binary)))
    .catch((e) => {
      console.error(e);
      process.exitCode = 1;
    })
    .finally(async () => {
      // The figures stand whatever the clean-up meets (a session already gone, a folder the closing app still writes to).
      for (const c of cleanups.reverse()) {
        try {
          await c();
        } catch (e) {
          console.error(`clean-up: ${e?.message ?? e}`);
        }
      }
      process.exit();
    });
}
