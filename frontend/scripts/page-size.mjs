// Prints the stored (brotli, quality 11, 4 MiB window, as the embedding step stores them) and
// plain size of every built page file, what each window loads at start, and the totals.
//   node scripts/page-size.mjs <dist folder>
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = process.argv[2] ?? "dist";
const files = [
  ...readdirSync(dist).filter((name) => name.endsWith(".html")),
  ...readdirSync(join(dist, "assets")).map((name) => `assets/${name}`),
];
const stored = (bytes) =>
  brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;
const sizes = new Map(files.map((file) => {
  const bytes = readFileSync(join(dist, file));
  return [file, { plain: bytes.length, stored: stored(bytes) }];
}));
for (const [file, size] of sizes) console.log(`${String(size.stored).padStart(8)} ${String(size.plain).padStart(8)}  /${file}`);
const sum = (key) => [...sizes.values()].reduce((total, size) => total + size[key], 0);
console.log(`${String(sum("stored")).padStart(8)} ${String(sum("plain")).padStart(8)}  all ${sizes.size} files`);

// What a page's shell refers to (its script, preloads, stylesheet), plain bytes.
for (const page of files.filter((file) => file.endsWith(".html"))) {
  const html = readFileSync(join(dist, page), "utf8");
  const refs = [...html.matchAll(/(?:src|href)="\/([^"]+)"/g)].map((match) => match[1]);
  const plain = [page, ...refs].reduce((total, file) => total + (sizes.get(file)?.plain ?? 0), 0);
  console.log(`${page}: loads ${plain} plain bytes at start (${refs.length} files)`);
}
