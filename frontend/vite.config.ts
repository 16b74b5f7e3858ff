// Builds the two pages (index.html for the window "main", overlay.html for the
// window "pet") into dist/, which the native build embeds as a GResource and
// serves from the app's own scheme. `npm test` runs every src/**/*.test.ts(x)
// with Vitest; a test that needs a DOM asks for jsdom in its first line.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  // Pages are served from the root of the app's origin, so absolute asset
  // paths resolve the same way in the window and on the development server.
  base: '/',
  clearScreen: false,
  esbuild: { jsx: 'automatic' },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // WebKitGTK 2.40 and later run current JavaScript.
    target: 'es2022',
    sourcemap: false,
    // The sprite sheet and other images ship as files, never inlined as data
    // URLs, so the bundle stays text and the images stay cacheable.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: 'index.html',
        overlay: 'overlay.html',
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    restoreMocks: true,
    // A safety net against a hung test, not a speed check: the machine is
    // shared and slow under load.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
