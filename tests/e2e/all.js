// Every end-to-end test file in one Node process, one after another. Each file
// run by `node --test` is a process of its own that starts its own Chromium;
// here the harness's one browser serves them all (each test still gets a fresh
// context), which saves a fifth of the suite's time. One file alone:
// `node --test tests/e2e/history.test.js`.
"use strict";

const fs = require("node:fs");
const path = require("node:path");

for (const name of fs.readdirSync(__dirname).filter((n) => n.endsWith(".test.js")).sort()) {
  require(path.join(__dirname, name));
}
