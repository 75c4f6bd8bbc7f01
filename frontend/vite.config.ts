import { resolve } from "node:path";
import { defineConfig } from "vite";

// Four page shells, one shared script ("styles": the UI runtime, the bridge, localisation with the
// English table, and the stylesheet), an icon module, one script per page and one script per other
// locale table (loaded when a page switches to it), all under /assets/ with a content hash. Code
// that only the main window uses lives in src/main/ and stays in the main window's own script.
const root = import.meta.dirname;
const testPages = process.env.BRISEL_TEST_PAGES === "1";

export default defineConfig({
  base: "/",
  define: { __BRISEL_TEST_PAGES__: JSON.stringify(testPages) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: resolve(root, "index.html"),
        overlay: resolve(root, "overlay.html"),
        briselbar: resolve(root, "briselbar.html"),
        scratchpad: resolve(root, "scratchpad.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: {
          includeDependenciesRecursively: false,
          groups: [
            { name: "icons", test: /\/src\/shared\/icons/, priority: 2 },
            {
              name: "styles",
              test: /\/node_modules\/|\/src\/shared\/|\/locales\/en\.json$|preload-helper/,
              priority: 1,
            },
          ],
        },
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["./vitest.setup.ts"],
  },
});
