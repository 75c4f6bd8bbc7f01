// Runs scripts/check-co-await on tests/cmake/co_await_cases.txt and checks that exactly the
// lines marked "// reported: <what>" are reported, each with its text.
"use strict";

const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const { checkText } = require("../../scripts/check-co-await");

const text = fs.readFileSync(path.join(__dirname, "co_await_cases.txt"), "utf8");
const expected = [];
text.split("\n").forEach((line, index) => {
  const marked = line.match(/\/\/ reported: (.*)$/);
  if (marked) expected.push(`${index + 1}: ${marked[1]}`);
});
const reported = checkText(text).map((finding) => `${finding.line}: ${finding.what}`);
assert.deepStrictEqual(reported, expected);
console.log(`check-co-await: ${expected.length} reported cases and the accepted ones as expected`);
