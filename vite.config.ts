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
