#!/usr/bin/env node
// Checks the 26 UI locale tables in locales/ against the English one.
//
//   node tests/locales/check_locales.mjs              check every table
//   node tests/locales/check_locales.mjs --self-test  prove the checks catch broken tables
//
// A table must be a flat JSON object of non-empty strings without repeated keys, hold
// exactly the English keys (plural keys with exactly its language's categories), use the
// same {placeholders} as English and keep the product names as they are written.

import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const SCRIPT_DIR = dirname(fileURLToPath(import.meta.url));
const REPO_ROOT = resolve(SCRIPT_DIR, "..", "..");
const LOCALES_DIR = join(REPO_ROOT, "locales");

// The UI languages in menu order, with the plural categories each table carries.
const ONE_OTHER = ["one", "other"];
const ONE_MANY_OTHER = ["one", "many", "other"];
const ALL_SIX = ["zero", "one", "two", "few", "many", "other"];
const OTHER = ["other"];
const ONE_TWO_OTHER = ["one", "two", "other"];
const ONE_FEW_MANY_OTHER = ["one", "few", "many", "other"];

const LANGUAGES = new Map([
  ["en", ONE_OTHER],
  ["es", ONE_MANY_OTHER],
  ["ar", ALL_SIX],
  ["ko", OTHER],
  ["ja", OTHER],
  ["zh", OTHER],
  ["zh-TW", OTHER],
  ["de", ONE_OTHER],
  ["fr", ONE_MANY_OTHER],
  ["it", ONE_MANY_OTHER],
  ["pt", ONE_MANY_OTHER],
  ["tr", ONE_OTHER],
  ["he", ONE_TWO_OTHER],
  ["el", ONE_OTHER],
  ["fi", ONE_OTHER],
  ["no", ONE_OTHER],
  ["hu", ONE_OTHER],
  ["da", ONE_OTHER],
  ["sv", ONE_OTHER],
  ["pl", ONE_FEW_MANY_OTHER],
  ["nl", ONE_OTHER],
  ["vi", OTHER],
  ["ru", ONE_FEW_MANY_OTHER],
  ["uk", ONE_FEW_MANY_OTHER],
  ["id", OTHER],
  ["th", OTHER],
]);

const PLURAL_CATEGORIES = ["zero", "one", "two", "few", "many", "other"];
const PLURAL_KEY = /^(.+)_(zero|one|two|few|many|other)$/;
const PLACEHOLDER = /\{(\w+)\}/g;
// Longest first: "Parlwise Brisel" is counted before its parts.
const PRODUCT_NAMES = ["Parlwise Brisel", "Parlwise", "Brisel"];

// The pages pick plural forms with the locale tag they also use for numbers.
function localeTag(code) {
  if (code === "zh") return "zh-CN";
  if (code === "no") return "nb";
  return code;
}

// ---------------------------------------------------------------------------
// A strict JSON reader that keeps every member of every object in order, so
// repeated keys stay visible (JSON.parse keeps only the last one).

class JsonSyntaxError extends Error {}

function readJson(text) {
  let pos = 0;

  const fail = (what) => {
    const line = text.slice(0, pos).split("\n").length;
    throw new JsonSyntaxError(`${what} at line ${line}`);
  };
  const skipSpace = () => {
    while (pos < text.length && " \t\n\r".includes(text[pos])) pos++;
  };
  const expect = (ch) => {
    if (text[pos] !== ch) fail(`expected '${ch}'`);
    pos++;
  };

  const readString = () => {
    expect('"');
    let out = "";
    for (;;) {
      if (pos >= text.length) fail("unterminated string");
      const ch = text[pos++];
      if (ch === '"') return out;
      if (ch < " ") fail("control character in string");
      if (ch !== "\\") {
        out += ch;
        continue;
      }
      const esc = text[pos++];
      const simple = { '"': '"', "\\": "\\", "/": "/", b: "\b", f: "\f", n: "\n", r: "\r", t: "\t" };
      if (esc in simple) {
        out += simple[esc];
      } else if (esc === "u") {
        const hex = text.slice(pos, pos + 4);
        if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail("bad \\u escape");
        out += String.fromCharCode(parseInt(hex, 16));
        pos += 4;
      } else {
        fail("bad escape");
      }
    }
  };

  const readValue = () => {
    skipSpace();
    const ch = text[pos];
    if (ch === "{") return readObject();
    if (ch === "[") return readArray();
    if (ch === '"') return { type: "string", value: readString() };
    const literal = /^(true|false|null|-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?)/.exec(text.slice(pos));
    if (!literal) fail("unexpected character");
    pos += literal[0].length;
    const word = literal[0];
    const type = word === "null" ? "null" : word === "true" || word === "false" ? "boolean" : "number";
    return { type, value: word };
  };

  const readArray = () => {
    expect("[");
    const items = [];
    skipSpace();
    if (text[pos] === "]") {
      pos++;
      return { type: "array", items };
    }
    for (;;) {
      items.push(readValue());
      skipSpace();
      if (text[pos] === "]") {
        pos++;
        return { type: "array", items };
      }
      expect(",");
    }
  };

  const readObject = () => {
    expect("{");
    const members = [];
    skipSpace();
    if (text[pos] === "}") {
      pos++;
      return { type: "object", members };
    }
    for (;;) {
      skipSpace();
      const key = readString();
      skipSpace();
      expect(":");
      members.push({ key, value: readValue() });
      skipSpace();
      if (text[pos] === "}") {
        pos++;
        return { type: "object", members };
      }
      expect(",");
    }
  };

  const root = readValue();
  skipSpace();
  if (pos !== text.length) fail("text after the end of the document");
  return root;
}

// ---------------------------------------------------------------------------
// Checks. Each appends what it finds wrong to a list of problem texts; a table whose
// list stays empty passed.

// Reads raw table text into a Map of key to text, collecting structural problems.
// A member whose value is not a string maps to null, so it is not reported missing too.
function parseTable(raw, problems) {
  let root;
  try {
    root = readJson(raw);
  } catch (err) {
    if (!(err instanceof JsonSyntaxError)) throw err;
    problems.push(`not valid JSON: ${err.message}`);
    return null;
  }
  if (root.type !== "object") {
    problems.push(`the table is a JSON ${root.type}, not an object`);
    return null;
  }
  const table = new Map();
  for (const { key, value } of root.members) {
    if (table.has(key)) {
      problems.push(`key "${key}": appears more than once`);
      continue;
    }
    if (value.type !== "string") {
      problems.push(`key "${key}": value is a JSON ${value.type}, not a string`);
      table.set(key, null);
      continue;
    }
    table.set(key, value.value);
  }
  return table;
}

function placeholdersOf(text) {
  return new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]));
}

function formatSet(set) {
  return set.size === 0 ? "none" : [...set].sort().map((n) => `{${n}}`).join(", ");
}

function sameSet(a, b) {
  return a.size === b.size && [...a].every((x) => b.has(x));
}

function times(n) {
  return n === 1 ? "once" : `${n} times`;
}

function countOf(text, name) {
  return text.split(name).length - 1;
}

// Counts each product name as written, the longer names first so that the
// parts of "Parlwise Brisel" are not counted again on their own.
function productNameCounts(text) {
  const counts = {};
  let rest = text;
  for (const name of PRODUCT_NAMES) {
    counts[name] = countOf(rest, name);
    rest = rest.split(name).join("\u0000");
  }
  return counts;
}

// The plural bases are the English keys that exist only as plural forms.
function pluralBasesOf(english) {
  const bases = new Set();
  for (const key of english.keys()) {
    const m = PLURAL_KEY.exec(key);
    if (m) bases.add(m[1]);
  }
  return bases;
}

function checkText(key, text, englishText, allowedPlaceholders, optionalPlaceholder, problems) {
  if (text.trim() === "") {
    problems.push(`key "${key}": empty text`);
    return;
  }
  const found = placeholdersOf(text);
  const required = new Set([...allowedPlaceholders].filter((n) => n !== optionalPlaceholder));
  const extra = [...found].filter((n) => !allowedPlaceholders.has(n));
  const missing = [...required].filter((n) => !found.has(n));
  if (extra.length > 0 || missing.length > 0) {
    problems.push(
      `key "${key}": placeholders ${formatSet(found)} differ from English ${formatSet(allowedPlaceholders)}`,
    );
  }
  if (/[{}]/.test(text.replace(PLACEHOLDER, ""))) {
    problems.push(`key "${key}": stray brace outside a placeholder`);
  }
  const want = productNameCounts(englishText);
  const have = productNameCounts(text);
  for (const name of PRODUCT_NAMES) {
    if (want[name] !== have[name]) {
      problems.push(`key "${key}": "${name}" appears ${times(have[name])}, in English ${times(want[name])}`);
    }
  }
}

function checkPluralCategories(code, expected, problems) {
  let intlCategories;
  try {
    intlCategories = new Intl.PluralRules(localeTag(code)).resolvedOptions().pluralCategories;
  } catch (err) {
    problems.push(`Intl.PluralRules("${localeTag(code)}") failed: ${err.message}`);
    return;
  }
  const platform = new Set(intlCategories);
  if (!sameSet(platform, new Set(expected))) {
    problems.push(
      `plural categories of "${code}" are ${expected.join(", ")}, ` +
        `but Intl.PluralRules("${localeTag(code)}") gives ${PLURAL_CATEGORIES.filter((c) => platform.has(c)).join(", ")}`,
    );
  }
}

// Checks one member of a table against the English text(s) it translates.
function checkMember(key, text, english, pluralBases, pluralForms, problems) {
  const m = PLURAL_KEY.exec(key);
  if (m && pluralBases.has(m[1])) {
    // A plural form may use any placeholder of the English forms and may leave {count} out.
    pluralForms.get(m[1]).add(m[2]);
    const englishForms = [...english.keys()].filter((k) => k.startsWith(`${m[1]}_`));
    const allowed = new Set(englishForms.flatMap((k) => [...placeholdersOf(english.get(k))]));
    checkText(key, text, english.get(`${m[1]}_other`) ?? "", allowed, "count", problems);
    return;
  }
  if (!english.has(key)) {
    problems.push(`key "${key}": not in the English table`);
    return;
  }
  const englishText = english.get(key);
  checkText(key, text, englishText, placeholdersOf(englishText), null, problems);
}

function checkPluralCoverage(pluralForms, expectedCategories, problems) {
  const want = new Set(expectedCategories);
  for (const [base, forms] of pluralForms) {
    if (!sameSet(forms, want)) {
      const have = PLURAL_CATEGORIES.filter((c) => forms.has(c));
      problems.push(
        `key "${base}": plural categories ${have.join(", ") || "none"}, expected ${expectedCategories.join(", ")}`,
      );
    }
  }
}

// Checks one table's raw text against the parsed English table.
function checkTable(code, raw, english) {
  const expectedCategories = LANGUAGES.get(code);
  if (!expectedCategories) return [`"${code}" is not one of the 26 UI languages`];
  const problems = [];
  checkPluralCategories(code, expectedCategories, problems);

  const table = parseTable(raw, problems);
  if (!table) return problems;

  const pluralBases = pluralBasesOf(english);
  const pluralForms = new Map([...pluralBases].map((base) => [base, new Set()]));
  for (const [key, text] of table) {
    if (text !== null) checkMember(key, text, english, pluralBases, pluralForms, problems);
  }
  for (const key of english.keys()) {
    const m = PLURAL_KEY.exec(key);
    if (!(m && pluralBases.has(m[1])) && !table.has(key)) problems.push(`key "${key}": missing`);
  }
  checkPluralCoverage(pluralForms, expectedCategories, problems);
  return problems;
}

// ---------------------------------------------------------------------------
// Running over the files of locales/.

function readTableFile(file) {
  const bytes = readFileSync(file);
  try {
    return { raw: new TextDecoder("utf-8", { fatal: true }).decode(bytes) };
  } catch {
    return { error: "not valid UTF-8" };
  }
}

function checkAll() {
  const present = new Set(
    readdirSync(LOCALES_DIR)
      .filter((name) => name.endsWith(".json"))
      .map((name) => name.slice(0, -".json".length)),
  );
  const codes = [...LANGUAGES.keys(), ...[...present].filter((c) => !LANGUAGES.has(c)).sort()];

  const englishFile = readTableFile(join(LOCALES_DIR, "en.json"));
  const englishProblems = [];
  const english = englishFile.raw === undefined ? null : parseTable(englishFile.raw, englishProblems);
  if (!english || englishProblems.length > 0) {
    console.error("locales/en.json: the English table cannot be read; nothing else is checked");
    for (const p of englishProblems) console.error(`  ${p}`);
    console.log(`0 passed, ${codes.length} failed`);
    return 1;
  }

  let passed = 0;
  let failed = 0;
  for (const code of codes) {
    const file = join(LOCALES_DIR, `${code}.json`);
    const shown = relative(REPO_ROOT, file);
    let problems;
    if (!present.has(code)) {
      problems = ["file missing"];
    } else {
      const { raw, error } = readTableFile(file);
      problems = error ? [error] : checkTable(code, raw, english);
    }
    if (problems.length === 0) {
      passed++;
      continue;
    }
    failed++;
    for (const p of problems) console.error(`${shown}: ${p}`);
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Self-test: broken tables held in memory must each be caught.

function selfTest() {
  const english = new Map([
    ["common.save", "Save"],
    ["error.save", "Could not save {file}: {error}"],
    ["tray.quit", "Quit Parlwise Brisel"],
    ["snippets.count_one", "{count} snippet"],
    ["snippets.count_other", "{count} snippets"],
  ]);
  const table = (pairs) =>
    `{\n${pairs.map(([k, v]) => `  ${JSON.stringify(k)}: ${typeof v === "string" ? JSON.stringify(v) : v.raw}`).join(",\n")}\n}\n`;
  const good = [
    ["common.save", "Speichern"],
    ["error.save", "{file} konnte nicht gespeichert werden: {error}"],
    ["tray.quit", "Parlwise Brisel beenden"],
    ["snippets.count_one", "{count} Textbaustein"],
    ["snippets.count_other", "{count} Textbausteine"],
  ];
  const replace = (key, value) => good.map(([k, v]) => [k, k === key ? value : v]);

  const cases = [
    { name: "a correct table", code: "de", raw: table(good), caught: false },
    { name: "a key twice", code: "de", raw: table([...good, ["common.save", "Sichern"]]), caught: true },
    {
      name: "a missing placeholder",
      code: "de",
      raw: table(replace("error.save", "Speichern fehlgeschlagen: {error}")),
      caught: true,
    },
    {
      name: "a renamed placeholder",
      code: "de",
      raw: table(replace("error.save", "{datei} konnte nicht gespeichert werden: {error}")),
      caught: true,
    },
    {
      name: "wrong plural categories",
      code: "pl",
      raw: table(good),
      caught: true,
    },
    {
      name: "Arabic plural forms whose singular leaves {count} out",
      code: "ar",
      raw: table([
        ...good.filter(([k]) => !k.startsWith("snippets.count")),
        ...ALL_SIX.map((c) => [`snippets.count_${c}`, c === "one" ? "مقتطف واحد" : "{count} مقتطف"]),
      ]),
      caught: false,
    },
    { name: "a missing key", code: "de", raw: table(good.slice(1)), caught: true },
    { name: "an extra key", code: "de", raw: table([...good, ["common.unknown", "x"]]), caught: true },
    { name: "a changed product name", code: "de", raw: table(replace("tray.quit", "Brisel beenden")), caught: true },
    { name: "an empty text", code: "de", raw: table(replace("common.save", " ")), caught: true },
    { name: "a value that is not a string", code: "de", raw: table(replace("common.save", { raw: "42" })), caught: true },
    { name: "a nested object", code: "de", raw: table(replace("common.save", { raw: '{"a": "b"}' })), caught: true },
    { name: "an array root", code: "de", raw: '["Speichern"]\n', caught: true },
    { name: "text after the object", code: "de", raw: `${table(good)}{}`, caught: true },
  ];

  let passed = 0;
  let failed = 0;
  for (const c of cases) {
    const problems = checkTable(c.code, c.raw, english);
    const caught = problems.length > 0;
    if (caught === c.caught) {
      passed++;
    } else {
      failed++;
      const detail = caught ? `reported: ${problems.join("; ")}` : "was not caught";
      console.error(`self-test: ${c.name}: ${detail}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

const args = process.argv.slice(2);
if (args.length > 1 || (args.length === 1 && args[0] !== "--self-test")) {
  console.error("usage: node tests/locales/check_locales.mjs [--self-test]");
  process.exit(2);
}
process.exit(args[0] === "--self-test" ? selfTest() : checkAll());
