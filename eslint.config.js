// Lint for the page scripts, the JavaScript tests and benchmarks: ESLint's
// recommended rules.
"use strict";

const js = require("@eslint/js");
const globals = require("globals");
const { ORDER, declaredNames, readPageFile } = require("./tests/page/load.js");

// Each page file defines one namespace (Money, Settings, …) and takes what it
// uses from the namespaces of files before it; they are its only globals
// besides the browser's, so a bare use of another file's inner name fails
// no-undef. A file that calls into a later one (at run time, once every file
// has run) names it in a /* global */ comment at its top.
const namespaceOf = new Map(ORDER.map((f) => [f, declaredNames(readPageFile(f))[0]]));

function namespacesBefore(file) {
  const seen = {};
  for (const other of ORDER.slice(0, ORDER.indexOf(file))) seen[namespaceOf.get(other)] = "readonly";
  return seen;
}

// The files up to record.js (dom.js aside) never touch the DOM, so the page
// tests can run them in Node: they see neither the browser's globals nor Dom.
const domFree = new Set(ORDER.slice(0, ORDER.indexOf("record.js") + 1).filter((f) => f !== "dom.js"));

function pageGlobals(file) {
  if (!domFree.has(file)) return { ...globals.browser, ...namespacesBefore(file) };
  const namespaces = namespacesBefore(file);
  delete namespaces.Dom;
  return namespaces;
}

module.exports = [
  { ignores: ["build*/", "node_modules/"] },
  js.configs.recommended,
  {
    files: ["page/js/*.js"],
    languageOptions: { sourceType: "script" },
    // A namespace is used by later files.
    rules: { "no-unused-vars": ["error", { vars: "local" }] },
  },
  ...ORDER.map((file) => ({
    files: ["page/js/" + file],
    languageOptions: { globals: pageGlobals(file) },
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
