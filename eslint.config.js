// Lint for the page scripts, the JavaScript tests and benchmarks: ESLint's
// recommended rules.
"use strict";

const js = require("@eslint/js");
const globals = require("globals");
const { ORDER, declaredNames, readPageFile } = require("./tests/page/load.js");

// The page files share one function scope: each sees the top-level names of
// the others. A file's own names are left out, or they would count as
// declared twice. The page's own `history` shadows the browser's.
const pageNames = new Map(ORDER.map((f) => [f, declaredNames(readPageFile(f))]));
const browser = Object.fromEntries(Object.entries(globals.browser).filter(([name]) => name !== "history"));

function namesBesides(file) {
  const seen = {};
  for (const [other, names] of pageNames) {
    if (other !== file) for (const name of names) seen[name] = "writable";
  }
  return seen;
}

module.exports = [
  { ignores: ["build*/", "node_modules/"] },
  js.configs.recommended,
  {
    files: ["page/js/*.js"],
    languageOptions: { sourceType: "script", globals: browser },
    // A top-level name used only by a later file is still used.
    rules: { "no-unused-vars": ["error", { vars: "local" }] },
  },
  ...ORDER.map((file) => ({
    files: ["page/js/" + file],
    languageOptions: { globals: namesBesides(file) },
  })),
  {
    files: ["tests/**/*.js", "bench/*.js", "eslint.config.js"],
    languageOptions: { sourceType: "commonjs", globals: globals.node },
  },
  {
    // Callbacks given to page.evaluate and friends run in the browser.
    files: ["tests/e2e/*.js", "bench/page-bench.js"],
    languageOptions: { globals: globals.browser },
  },
];
