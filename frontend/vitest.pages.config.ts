import { defineConfig } from "vitest/config";

// The page tests: the built pages in a real browser behind a fake shell (tests/pages/).
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/pages/**/*.pages.ts"],
    globalSetup: ["./tests/pages/build.ts"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    maxWorkers: 2,
  },
});
