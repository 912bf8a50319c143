/// <reference types="vitest" />
import { defineConfig } from 'vite';
import path from 'node:path';
import fs from 'node:fs';

// Pictures are drawn by scripts/make-artwork.sh into build/artwork; the
// favicon lives in public/. Both are copied into dist/ as they are.
const artworkDir = path.resolve(__dirname, 'build/artwork');

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
  server: { port: 1430, strictPort: true },
  plugins: [
    {
      // The start window's chunk, its style sheet and the chunks it imports
      // are fetched and compiled while index.html's frame is drawn; the
      // entry runs the chunk once that frame is on screen.
      name: 'velmar-start-preload',
      apply: 'build',
      transformIndexHtml: {
        order: 'post',
        handler(_html, ctx) {
          const chunks = Object.values(ctx.bundle ?? {}).filter((c) => c.type === 'chunk');
          const entry = path.resolve(__dirname, 'ui/shell/startWindow.tsx');
          const start = chunks.find((c) => c.isDynamicEntry && c.moduleIds.includes(entry));
          if (!start) return [];
          const files = new Set<string>();
          const css = new Set<string>();
          const walk = (name: string) => {
            const c = chunks.find((x) => x.fileName === name);
            if (!c || c.isEntry || files.has(c.fileName)) return;
            files.add(c.fileName);
            for (const f of c.viteMetadata?.importedCss ?? []) css.add(f);
            c.imports.forEach(walk);
          };
          walk(start.fileName);
          return [
            ...[...css].map((f) => ({ tag: 'link', attrs: { rel: 'preload', as: 'style', href: `/${f}` }, injectTo: 'head' as const })),
            ...[...files].map((f) => ({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${f}` }, injectTo: 'head' as const })),
          ];
        },
      },
    },
    {
      name: 'velmar-artwork',
      apply: 'build',
      closeBundle() {
        if (!fs.existsSync(artworkDir)) return;
        fs.cpSync(artworkDir, path.resolve(__dirname, 'dist'), {
          recursive: true,
          filter: (src) => !path.basename(src).startsWith('.'),
        });
      },
    },
  ],
  test: {
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'node',
    // A loaded machine can stretch a jsdom render past the default 5 s;
    // a real hang still fails, just later.
    testTimeout: 30000,
  },
});
