"use strict";
// Loads page script files the way the page build joins them: in the fixed
// order, inside one strict-mode function scope, here in a fresh vm context.
// Tests then run exactly the code the browser runs.
//
// Each page file defines one namespace object (Money, Settings, WorkingCount,
// ...). The returned object holds each loaded namespace and, flattened, each
// member of one; a member with get/set (the page-wide state) is read and
// written through its namespace, and page.settings stands for Settings.current.
//
//   const { loadPage } = require("./load.js");
//   const page = loadPage(["money.js", "settings.js"]);
//   page.Money.toCents("1.50");      // a namespace
//   page.toCents("1.50");            // the same member, flattened
//   page.state = page.freshState();  // get/set through WorkingCount.state
//   page._eval("Evaluate.compute()"); // any expression inside the page scope
//   page._context                    // the vm global (stub document, fetch, …)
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

// Flattened names that stand for a member of another name.
const ALIASES = Object.freeze({ settings: ["Settings", "current"] });

// Top-level declarations of one file: a page file's namespace. Page files
// declare at column 0 only, so a line scan is enough.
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

// The namespaces a file takes members from at its top: `const { a, b } = Money;`.
function importedNames(source) {
  const names = [];
  const re = /^ {2}const \{[^}]*\} = ([A-Za-z_$][\w$]*);$/gm;
  let m;
  while ((m = re.exec(source)) !== null) names.push(m[1]);
  return names;
}

// The given files and, through their imports, every file they need.
function withImports(files) {
  const fileOf = new Map(ORDER.map((f) => [declaredNames(readPageFile(f))[0], f]));
  const all = new Set();
  const add = (f) => {
    if (all.has(f)) return;
    all.add(f);
    for (const name of importedNames(readPageFile(f))) {
      if (!fileOf.has(name)) throw new Error(f + " imports " + name + ", which no page file defines");
      add(fileOf.get(name));
    }
  };
  files.forEach(add);
  return all;
}

// files: names under page/js, loaded with the files they import (joined in
// the fixed order whatever order is given); options.globals: members of the
// vm's global object.
function loadPage(files, options = {}) {
  for (const f of files) {
    if (!ORDER.includes(f)) throw new Error("not a page script file: " + f);
  }
  const wanted = withImports(files);
  const chosen = ORDER.filter((f) => wanted.has(f));
  const sources = chosen.map((f) => ({ file: f, text: readPageFile(f) }));

  const body = sources.map((s) => s.text).join("\n");
  const wrapped =
    '(function () { "use strict";\n' + body +
    "\n;return function (__pageCode__, __pageValue__) { return eval(__pageCode__); };\n})()";

  const context = vm.createContext(Object.assign({}, options.globals || {}));
  const evaluator = new vm.Script(wrapped, { filename: "page-script.js" }).runInContext(context);

  const page = {};
  for (const s of sources) {
    const declared = declaredNames(s.text);
    if (declared.length !== 1) throw new Error(s.file + " declares " + declared.join(", ") + ", not one namespace");
    const name = declared[0];
    const namespace = evaluator(name);
    Object.defineProperty(page, name, { enumerable: true, value: namespace });
    for (const key of Object.keys(namespace)) flatten(page, key, namespace, key);
  }
  for (const [alias, [name, key]] of Object.entries(ALIASES)) {
    if (page[name] !== undefined) flatten(page, alias, page[name], key);
  }
  Object.defineProperty(page, "_eval", { value: (code) => evaluator(String(code)) });
  Object.defineProperty(page, "_context", { value: context });
  return page;
}

function flatten(page, name, namespace, key) {
  if (Object.hasOwn(page, name)) throw new Error("two page namespaces have a member " + name);
  const writable = Object.getOwnPropertyDescriptor(namespace, key).set !== undefined;
  Object.defineProperty(page, name, {
    enumerable: true,
    get: () => namespace[key],
    set: writable ? (v) => { namespace[key] = v; } : undefined,
  });
}

// A value from the page as plain data of this realm.
function plain(v) {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

module.exports = { loadPage, plain, declaredNames, importedNames, readPageFile, ORDER, JS_DIR };
