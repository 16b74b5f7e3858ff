// Builds the two pages (index.html for the window "main", overlay.html for the
// window "pet") into dist/, which the native build embeds as a GResource and
// serves from the app's own scheme. `npm test` runs every src/**/*.test.ts(x)
// with Vitest; a test that needs a DOM asks for jsdom in its first line.
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { spriteSheetPng } from './scripts/spritesheet.mjs';

// The main page loads its frame as a chunk of its own after the listeners have
// gone out (src/main.tsx). The frame's style sheets are in the page from the
// start, so the first paint does not wait for a second round of requests. Its
// scripts are not preloaded: the page parses a preloaded module as soon as it
// arrives, on the thread that runs the entry, and half a megabyte of frame
// held the entry's listeners back; the entry asks for the frame as it runs.
function frameStyleSheets(): Plugin {
  return {
    name: 'brivane-frame-style-sheets',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const { chunk: entry, bundle } = context;
        if (!entry || !bundle) return html;
        const styles = new Set<string>();
        for (const name of entry.dynamicImports) {
          const chunk = bundle[name];
          if (chunk?.type !== 'chunk') continue;
          for (const file of chunk.viteMetadata?.importedCss ?? []) styles.add(file);
        }
        return {
          html,
          tags: [...styles].map((file) => ({
            tag: 'link',
            attrs: { rel: 'stylesheet', crossorigin: true, href: `/${file}` },
            injectTo: 'head' as const,
          })),
        };
      },
    },
  };
}

// Vite puts the entry script first and its style sheets after it. The first
// paint waits for every sheet in the head, and the page asks the app's scheme
// for its files in document order, all answered on the GUI thread, so the
// sheets waited behind the entry script. They go first.
function styleSheetsFirst(): Plugin {
  return {
    name: 'brivane-style-sheets-first',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const sheet = /[ \t]*<link\b[^>]*\brel="stylesheet"[^>]*>\n?/g;
        const sheets = html.match(sheet);
        if (!sheets) return html;
        const rest = html.replace(sheet, '');
        const script = rest.search(/[ \t]*<script\b/);
        if (script < 0 || script > rest.indexOf('</head>')) return html;
        return rest.slice(0, script) + sheets.join('') + rest.slice(script);
      },
    },
  };
}

// Scripts a page runs before anything else in its head, each built as an
// entry of its own that imports nothing, so that it needs no other request
// and runs as a classic script as soon as it arrives, ahead of the style
// sheets and the entry's module graph: src/bridge/first_listen.ts sends the
// main page's first call that way.
const firstScripts: Record<string, string> = { 'index.html': 'src/bridge/first_listen.ts' };

function firstScript(): Plugin {
  return {
    name: 'brivane-first-script',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const source = firstScripts[context.filename.split('/').pop() ?? ''];
        if (!source || !context.bundle) return html;
        const chunk = Object.values(context.bundle).find(
          (item) => item.type === 'chunk' && item.isEntry && item.facadeModuleId?.endsWith(`/${source}`),
        );
        if (chunk?.type !== 'chunk' || chunk.imports.length > 0) throw new Error(`${source} must import nothing`);
        const first = html.search(/[ \t]*<(link|script)\b/);
        if (first < 0 || first > html.indexOf('</head>')) return html;
        const script = `    <script crossorigin src="/${chunk.fileName}"></script>\n`;
        return html.slice(0, first) + script + html.slice(first);
      },
    },
  };
}

// The pet's sprite sheet is drawn by scripts/spritesheet.mjs at build time and
// reaches the pages as `import sheet from 'virtual:pet-sprite-sheet'`: the
// build emits it as /assets/spritesheet-<hash>.png; the development server and
// the tests get it inline.
function petSpriteSheet(): Plugin {
  const id = 'virtual:pet-sprite-sheet';
  const resolved = '\0' + id;
  let building = false;
  return {
    name: 'brivane-pet-sprite-sheet',
    configResolved(config) {
      building = config.command === 'build';
    },
    resolveId(source) {
      return source === id ? resolved : null;
    },
    load(source) {
      if (source !== resolved) return null;
      const png = spriteSheetPng();
      if (!building) return `export default ${JSON.stringify(`data:image/png;base64,${png.toString('base64')}`)};`;
      const ref = this.emitFile({ type: 'asset', name: 'spritesheet.png', source: png });
      return `export default import.meta.ROLLUP_FILE_URL_${ref};`;
    },
  };
}

export default defineConfig({
  // Pages are served from the root of the app's origin, so absolute asset
  // paths resolve the same way in the window and on the development server.
  base: '/',
  clearScreen: false,
  esbuild: { jsx: 'automatic' },
  plugins: [frameStyleSheets(), styleSheetsFirst(), firstScript(), petSpriteSheet()],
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
        first_listen: firstScripts['index.html'],
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.mjs'],
    environment: 'node',
    restoreMocks: true,
    // A safety net against a hung test, not a speed check: the machine is
    // shared and slow under load.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
