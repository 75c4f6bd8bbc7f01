import { resolve } from "node:path";
import { defineConfig } from "vite";

// Four page shells, one shared script ("styles", which also carries the stylesheet and the 26
// locale tables read from ../locales), an icon module and one script per page, all under /assets/
// with a content hash.
const root = import.meta.dirname;
const testPages = process.env.BRISEL_TEST_PAGES === "1";

export default defineConfig({
  base: "/",
  define: { __BRISEL_TEST_PAGES__: JSON.stringify(testPages) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    // The shared script carries all 26 locale tables (about 700 kB before compression).
    chunkSizeWarningLimit: 1024,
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
              test: /\/node_modules\/|\/src\/shared\/|\/locales\/[^/]+\.json$/,
              priority: 1,
            },
          ],
        },
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
