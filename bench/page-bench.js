#!/usr/bin/env node
// Page speed with a full history of 20000 saved counts, measured in headless
// Chromium against the real server. Every figure is a ratio to work the page
// cannot avoid, measured in the same page, so a slow or busy machine moves
// both sides together:
//   1. start-up: navigation to the focus in the $100 bills field, against
//      JSON.parse of the same state reply;
//   2. one keystroke in a count field (the whole refresh) with 200 checks,
//      against one frame (16 ms);
//   3. the History tab with "All time", against building the same rows with
//      plain createElement/textContent;
//   4. the CSV export of all records, against joining the same text from
//      ready-made cells.
//
// usage: node bench/page-bench.js <tillsheet binary> [records]
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const BIN = path.resolve(process.argv[2] || process.env.TILLSHEET_BIN || "build/tillsheet");
const RECORDS = Number(process.argv[3] || 20000);
process.env.TILLSHEET_BIN = BIN; // read by the harness when it is loaded
const { startServer } = require("../tests/e2e/harness.js");
const { chromium } = require("playwright-core");

const ROUNDS_START = 7;
const KEYSTROKES = 60;
const ROUNDS_HISTORY = 5;
const ROUNDS_CSV = 5;
const CHECKS = 200;

const CHROMIUM_ARGS = [
  "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const pct = (xs, p) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const ms = (x) => x.toFixed(1) + " ms";
const results = [];

function report(name, detail, value, target, unit, atMost) {
  const ok = atMost ? value <= target : value < target;
  results.push(ok);
  const shown = unit === "x" ? value.toFixed(2) + "x" : ms(value);
  const goal = (atMost ? "<= " : "< ") + (unit === "x" ? target + "x" : target + " ms");
  console.log(`${name.padEnd(34)} ${shown.padStart(9)}   target ${goal.padEnd(9)} ${ok ? "ok" : "MISSED"}   (${detail})`);
}

// The history: the seeding script of the data benchmark (records shaped and
// laid out as the server stores them), moved in time so that the newest record
// is an hour old, as in a register that is in daily use.
function seedData() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tillsheet-pbench-seed-"));
  try {
    execFileSync("python3", [path.join(__dirname, "seed-data.py"), dir, String(RECORDS)]);
    const text = fs.readFileSync(path.join(dir, "data.json"), "utf8");
    let last = 0;
    for (const m of text.matchAll(/"ts": (\d+)/g)) last = Math.max(last, Number(m[1]));
    const shift = Date.now() - 3600000 - last;
    return text.replace(/"ts": (\d+)/g, (_, ts) => '"ts": ' + (Number(ts) + shift));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// A working count in progress with 200 checks, some of them blank, as draft.json holds it.
function draftWithChecks() {
  const checks = [];
  for (let i = 0; i < CHECKS; i++) {
    checks.push({ ref: i % 10 === 9 ? "" : "Check #" + (1000 + i), amount: i % 25 === 24 ? "" : (12 + i * 3.17).toFixed(2) });
  }
  return {
    counts: { b100: 3, b50: 4, b20: 27, b10: 18, b5: 22, b1: 41, c25: 80, c10: 45, c5: 30, c1: 112, r25: 2 },
    drawer: "Front Desk", cashier: "Maria Lopez", type: "Closing",
    bank: "200.00", sales: "2,345.67", checkSales: "41,000.00", paidOuts: "12.50",
    checks, note: "", keepBank: true, finished: false, editedAfterReveal: false, savedAt: 0,
  };
}

async function withBrowser(fn) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tillsheet-pbench-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 1120, height: 860 },
    args: CHROMIUM_ARGS,
    acceptDownloads: true,
  });
  try {
    return await fn(context);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function withServer(seed, fn) {
  const server = await startServer(seed);
  try {
    return await fn(server);
  } finally {
    await server.stop();
    fs.rmSync(server.home, { recursive: true, force: true });
  }
}

// Notes the moment the $100 bills field takes the focus, in the page's own
// clock (milliseconds since the navigation started).
function markFocus() {
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function (...args) {
    const r = focus.apply(this, args);
    if (window.__focusAt === undefined && document.activeElement && document.activeElement.id === "n-b100") {
      window.__focusAt = performance.now();
      performance.mark("focus-n-b100");
    }
    return r;
  };
}

async function openStarted(context, url) {
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  let token = "";
  page.on("request", (req) => {
    const t = req.headers()["x-ts-token"];
    if (t) token = t;
  });
  await page.addInitScript(markFocus);
  await page.goto(url);
  await page.waitForFunction(() => window.__focusAt !== undefined, null, { timeout: 120000 });
  return { page, errors, token: () => token };
}

// 1. Start-up: navigation to the focus, against JSON.parse of the state reply.
async function benchStart(context, url) {
  const { page, errors, token } = await openStarted(context, url);
  const ratios = [];
  const focus = [];
  const parse = [];
  const fetchJson = [];
  const fetchStream = [];
  for (let round = 0; round <= ROUNDS_START; round++) {
    if (round > 0) {
      await page.goto(url);
      await page.waitForFunction(() => window.__focusAt !== undefined, null, { timeout: 120000 });
    }
    const r = await page.evaluate(async (tok) => {
      const res = await fetch("/api/state", { headers: { "X-TS-Token": tok }, cache: "no-store" });
      const text = await res.text();
      const times = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        const data = JSON.parse(text);
        times.push(performance.now() - t0);
        if (!Array.isArray(data.counts)) throw new Error("state reply without counts");
      }
      times.sort((a, b) => a - b);
      // Where the rest of the start-up goes: the same request read the way the
      // page reads it (res.json()) and read as a stream of decoded chunks.
      let t0 = performance.now();
      await (await fetch("/api/state", { headers: { "X-TS-Token": tok }, cache: "no-store" })).json();
      const fetchJson = performance.now() - t0;
      t0 = performance.now();
      const reader = (await fetch("/api/state", { headers: { "X-TS-Token": tok }, cache: "no-store" })).body.getReader();
      const decoder = new TextDecoder();
      const parts = [];
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(decoder.decode(value, { stream: true }));
      }
      parts.push(decoder.decode());
      JSON.parse(parts.join(""));
      const fetchStream = performance.now() - t0;
      return { focusAt: window.__focusAt, parse: times[2], fetchJson, fetchStream, bytes: text.length,
        counts: JSON.parse(text).counts.length, active: document.activeElement.id };
    }, token());
    if (r.active !== "n-b100") throw new Error("focus is in " + r.active + ", not in the $100 bills field");
    if (r.counts !== RECORDS) throw new Error("state reply holds " + r.counts + " records, not " + RECORDS);
    if (round === 0) continue; // the first load warms the browser and the server's file cache
    focus.push(r.focusAt);
    parse.push(r.parse);
    fetchJson.push(r.fetchJson);
    fetchStream.push(r.fetchStream);
    ratios.push(r.focusAt / r.parse);
  }
  if (errors.length) throw new Error("script errors: " + errors.join("; "));
  report("start-up to focus / JSON.parse", `${ms(median(focus))} vs ${ms(median(parse))}, median of ${ROUNDS_START}`,
    median(ratios), 3, "x", true);
  console.log(`  of which the state reply alone: fetch + res.json() ${ms(median(fetchJson))}` +
    ` (${(median(fetchJson) / median(parse)).toFixed(2)}x), fetch read as a stream + JSON.parse ${ms(median(fetchStream))}` +
    ` (${(median(fetchStream) / median(parse)).toFixed(2)}x)`);
}

// 2. One keystroke in a count field: the input handler and the refresh it runs.
async function benchKeystroke(context, url) {
  const { page, errors } = await openStarted(context, url);
  const r = await page.evaluate(async (n) => {
    const field = document.getElementById("n-b20");
    if (document.querySelectorAll("#checkBody tr").length !== 200) throw new Error("the draft's checks are not shown");
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const handler = [];
    const withLayout = [];
    for (let i = 0; i < n; i++) {
      await frame();
      field.value = String(20 + (i % 9));
      const t0 = performance.now();
      field.dispatchEvent(new Event("input", { bubbles: true }));
      const t1 = performance.now();
      void document.body.offsetHeight; // the style and layout the next frame must do
      const t2 = performance.now();
      handler.push(t1 - t0);
      withLayout.push(t2 - t0);
    }
    return { handler, withLayout, amount: document.getElementById("t-b20").textContent };
  }, KEYSTROKES);
  if (errors.length) throw new Error("script errors: " + errors.join("; "));
  const expected = "$" + (20 + ((KEYSTROKES - 1) % 9)) * 20 + ".00";
  if (r.amount !== expected) throw new Error("the refresh did not run: $20 line shows " + r.amount);
  report("keystroke refresh (input handler)", `median of ${KEYSTROKES}; p95 ${ms(pct(r.handler, 95))}`,
    median(r.handler), 16, "ms", false);
  report("keystroke refresh + style/layout", `median of ${KEYSTROKES}; p95 ${ms(pct(r.withLayout, 95))}`,
    median(r.withLayout), 16, "ms", false);
}

// 3 and 4. The History tab with "All time" and the CSV export of every record.
async function benchHistory(context, url) {
  const { page, errors } = await openStarted(context, url);

  // "All time" is chosen once; afterwards each round leaves the tab and shows it
  // again, which re-renders it from scratch (the old rows are thrown away first).
  const rows = await page.evaluate(() => {
    document.getElementById("tabHistory").click();
    const range = document.getElementById("fRange");
    range.value = "all";
    range.dispatchEvent(new Event("change", { bubbles: true }));
    const body = document.getElementById("histBody");
    // The baseline's cell texts: exactly what the page shows.
    window.__rowTexts = Array.from(body.rows, (row) => Array.from(row.cells, (c) => c.textContent));
    // The baseline table sits beside the real one and gets the same treatment:
    // hidden with the tab, cleared and filled when shown.
    const table = document.createElement("table");
    table.className = "grid hist";
    window.__baseBody = table.appendChild(document.createElement("tbody"));
    body.closest("table").after(table);
    return window.__rowTexts.length;
  });
  if (rows !== RECORDS) throw new Error("All time shows " + rows + " rows, not " + RECORDS);

  const page_ = [];
  const base = [];
  const pageLayout = [];
  const baseLayout = [];
  for (let round = 0; round <= ROUNDS_HISTORY; round++) {
    const r = await page.evaluate(async () => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const tab = document.getElementById("tab-history");
      const out = {};

      document.getElementById("tabCount").click();
      await frame();
      let t0 = performance.now();
      document.getElementById("tabHistory").click();
      out.page = performance.now() - t0;
      void document.body.offsetHeight;
      out.pageLayout = performance.now() - t0;
      out.rows = document.getElementById("histBody").rows.length;

      tab.hidden = true;
      await frame();
      t0 = performance.now();
      tab.hidden = false;
      const body = window.__baseBody;
      body.textContent = "";
      for (const texts of window.__rowTexts) {
        const tr = document.createElement("tr");
        for (const text of texts) {
          const td = document.createElement("td");
          td.textContent = text;
          tr.appendChild(td);
        }
        body.appendChild(tr);
      }
      out.base = performance.now() - t0;
      void document.body.offsetHeight;
      out.baseLayout = performance.now() - t0;
      return out;
    });
    if (r.rows !== RECORDS) throw new Error("the History tab shows " + r.rows + " rows, not " + RECORDS);
    if (round === 0) continue;
    page_.push(r.page);
    base.push(r.base);
    pageLayout.push(r.pageLayout);
    baseLayout.push(r.baseLayout);
  }
  const ratios = page_.map((p, i) => p / base[i]);
  const layoutRatios = pageLayout.map((p, i) => p / baseLayout[i]);
  report("History \"All time\" / plain rows", `${ms(median(page_))} vs ${ms(median(base))}, median of ${ROUNDS_HISTORY}`,
    median(ratios), 2, "x", true);
  report("  the same with style/layout", `${ms(median(pageLayout))} vs ${ms(median(baseLayout))}`,
    median(layoutRatios), 2, "x", true);
  await page.evaluate(() => window.__baseBody.closest("table").remove());

  // The CSV export: the click (records filtered and sorted, text built, file
  // made and offered) against joining the same text from ready-made cells into
  // the same kind of file. Rounds alternate between the two.
  const exportOnce = async () => {
    const [download, t] = await Promise.all([
      page.waitForEvent("download", { timeout: 120000 }),
      page.evaluate(async () => {
        await new Promise((resolve) => requestAnimationFrame(() => resolve()));
        const t0 = performance.now();
        document.getElementById("exportCsv").click();
        return performance.now() - t0;
      }),
    ]);
    const text = fs.readFileSync(await download.path(), "utf8");
    await download.delete();
    return { t, text };
  };
  const { text: csv } = await exportOnce(); // warms up; its file gives the baseline's cells
  const lines = csv.split("\r\n").length;
  if (lines !== RECORDS + 1) throw new Error("the CSV has " + lines + " lines, not " + (RECORDS + 1));
  await page.evaluate((text) => {
    // The fields as written (quotes kept), so that joining them gives back the very same text.
    window.__csv = text;
    window.__cells = text.split("\r\n").map((line) => {
      const out = [];
      let start = 0;
      let quoted = false;
      for (let i = 0; i < line.length; i++) {
        const ch = line[i];
        if (ch === '"') quoted = !quoted;
        else if (ch === "," && !quoted) {
          out.push(line.slice(start, i));
          start = i + 1;
        }
      }
      out.push(line.slice(start));
      return out;
    });
  }, csv);

  const exportTimes = [];
  const joinTimes = [];
  for (let round = 0; round < ROUNDS_CSV; round++) {
    const { t, text } = await exportOnce();
    if (text !== csv) throw new Error("two exports of the same records differ");
    exportTimes.push(t);
    joinTimes.push(await page.evaluate(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const cells = window.__cells;
      const t0 = performance.now();
      const lines = new Array(cells.length);
      for (let i = 0; i < cells.length; i++) lines[i] = cells[i].join(",");
      const joined = lines.join("\r\n");
      const blob = new Blob([joined], { type: "text/csv" });
      const t = performance.now() - t0;
      if (joined !== window.__csv || blob.size === 0) throw new Error("the baseline does not give the same text");
      return t;
    }));
  }
  if (errors.length) throw new Error("script errors: " + errors.join("; "));
  report("CSV export / plain join", `${ms(median(exportTimes))} vs ${ms(median(joinTimes))}, median of ${ROUNDS_CSV}`,
    median(exportTimes.map((t, i) => t / joinTimes[i])), 2, "x", true);
}

async function main() {
  if (!fs.existsSync(BIN)) throw new Error("no tillsheet binary at " + BIN);
  const data = seedData();
  console.log(`page speed, ${RECORDS} saved counts (data.json ${(data.length / 1e6).toFixed(1)} MB), ${os.cpus().length} CPUs, load ${os.loadavg()[0].toFixed(2)}`);

  await withServer({ data }, (server) => withBrowser(async (context) => {
    await benchStart(context, server.url);
  }));
  await withServer({ data, draft: draftWithChecks() }, (server) => withBrowser(async (context) => {
    await benchKeystroke(context, server.url);
  }));
  await withServer({ data }, (server) => withBrowser(async (context) => {
    await benchHistory(context, server.url);
  }));
  const missed = results.filter((ok) => !ok).length;
  console.log(missed ? `${missed} of ${results.length} targets missed` : `all ${results.length} targets met`);
  if (missed) process.exitCode = 1; // as the data benchmark does, so `make bench` fails
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(2);
});
