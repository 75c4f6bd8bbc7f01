import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { TestProject } from "vitest/node";
import { build } from "vite";

// Builds the pages once, without the desktop tests' probe, into a temporary folder that the page
// tests serve, and names the folder that keeps their screenshots.
export default async function setup(project: TestProject) {
  const root = resolve(import.meta.dirname, "../..");
  const dist = await mkdtemp(join(tmpdir(), "brisel-pages-"));
  const artifacts = resolve(process.env.BRISEL_PAGE_ARTIFACTS ?? join(root, "../build/ci/test-artifacts/pages"));
  await mkdir(artifacts, { recursive: true });
  process.env.BRISEL_TEST_PAGES = "0";
  await build({ root, logLevel: "warn", build: { outDir: dist, emptyOutDir: true } });
  project.provide("dist", dist);
  project.provide("artifacts", artifacts);
  return async () => {
    await rm(dist, { recursive: true, force: true });
  };
}

declare module "vitest" {
  export interface ProvidedContext {
    dist: string;
    artifacts: string;
  }
}
