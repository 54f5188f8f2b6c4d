"use strict";
// Loads page script files the way the page build joins them: in the fixed
// order, inside one strict-mode function scope, here in a fresh vm context.
// Tests then run exactly the code the browser runs.
//
//   const { loadPage } = require("./load.js");
//   const page = loadPage(["money.js", "settings.js"]);
//   page.toCents("1.50");          // named functions and constants
//   page.state = page.freshState(); // get/set for page-wide variables
//   page._eval("compute()");       // any expression inside the page scope
//   page._context                   // the vm global (stub document, fetch, …)
//
// Values made inside the page come from another realm: compare objects with
// plain(v) (a JSON round trip) rather than deepStrictEqual on them directly.

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const PAGE_DIR = path.join(__dirname, "..", "..", "page");
const JS_DIR = path.join(PAGE_DIR, "js");

// The join order, from the list the build reads.
const ORDER = fs.readFileSync(path.join(PAGE_DIR, "scripts.txt"), "utf8")
  .split("\n")
  .map((line) => line.trim())
  .filter((line) => line !== "" && !line.startsWith("#"));

// Names shared between page files; always present on the returned object
// (undefined while the file that declares them is not loaded).
const KNOWN_NAMES = [
  "$", "el", "showTab", "wireTabs",
  "DENOMS", "BY_KEY", "GROUPS", "PULL_ORDER", "TYPES", "toCents", "fmt", "fmtSigned", "moneyInput",
  "clampCount", "planDrop",
  "DEFAULT_SETTINGS", "sanitizeSettings", "settings",
  "state", "freshState", "restoreDraft",
  "compute", "checkTotals", "statusClass", "resultWords", "needsNote", "saveBlocker", "isBlank",
  "statusMessage", "diffText", "dropNoteText",
  "buildRecord", "cleanRecord",
  "TOKEN", "draftTimer", "draftDirty", "api", "showError", "lostConnection", "putDraft", "saveDraftSoon",
  "saving", "buildCountTable", "fillDrawerSelect", "renderInputs", "update", "edited", "wireCountScreen",
  "buildChecks", "addCheck", "wireChecks",
  "history", "openIds", "filteredHistory", "renderHistory", "csvCell", "dollars", "csvText", "exportCsv",
  "wireHistory",
  "fillSettingsForm", "wireSettingsTab",
  "summaryText", "wireCopyPrint",
  "clientId", "heartbeat", "applySettings", "tick",
];

const IDENT = /^[A-Za-z_$][\w$]*$/;

// Top-level declarations of one file. Page files declare at column 0 only,
// so a line scan is enough.
function declaredNames(source) {
  const names = [];
  const re = /^(?:async\s+)?(?:function\s*\*?\s*|const\s+|let\s+|var\s+|class\s+)([A-Za-z_$][\w$]*)/gm;
  let m;
  while ((m = re.exec(source)) !== null) names.push(m[1]);
  return names;
}

function readPageFile(file) {
  return fs.readFileSync(path.join(JS_DIR, file), "utf8");
}

// files: names under page/js (joined in the fixed order whatever order is
// given); options.globals: members of the vm's global object.
function loadPage(files, options = {}) {
  const wanted = new Set(files);
  for (const f of wanted) {
    if (!ORDER.includes(f)) throw new Error("not a page script file: " + f);
  }
  const chosen = ORDER.filter((f) => wanted.has(f));
  const sources = chosen.map((f) => ({ file: f, text: readPageFile(f) }));

  const body = sources.map((s) => s.text).join("\n");
  const wrapped =
    '(function () { "use strict";\n' + body +
    "\n;return function (__pageCode__, __pageValue__) { return eval(__pageCode__); };\n})()";

  const context = vm.createContext(Object.assign({}, options.globals || {}));
  const evaluator = new vm.Script(wrapped, { filename: "page-script.js" }).runInContext(context);

  const page = {};
  const names = new Set(KNOWN_NAMES);
  for (const s of sources) for (const n of declaredNames(s.text)) names.add(n);
  for (const name of names) {
    if (!IDENT.test(name)) continue;
    Object.defineProperty(page, name, {
      enumerable: true,
      get: () => evaluator("typeof " + name + " !== 'undefined' ? " + name + " : undefined"),
      set: (v) => { evaluator(name + " = __pageValue__", v); },
    });
  }
  Object.defineProperty(page, "_eval", { value: (code) => evaluator(String(code)) });
  Object.defineProperty(page, "_context", { value: context });
  return page;
}

// A value from the page as plain data of this realm.
function plain(v) {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

module.exports = { loadPage, plain, declaredNames, readPageFile, ORDER, JS_DIR };
