#!/usr/bin/env node
// Page speed with a full history of 20000 saved counts, measured in headless
// Chromium against the real server. Every figure is a ratio to work the page
// cannot avoid, measured in the same browser, so a slow or busy machine moves
// both sides together:
//   1. start-up at 20000 and at 1000 counts: navigation to the focus in the
//      $100 bills field, against navigation to a bare page of the same origin
//      that fetches and parses the same state reply as its document starts (the
//      fetch and parse alone are shown as well);
//   2. save: the click on Save to "Saved at", against the same POST from a
//      bare page;
//   3. one keystroke in a count field (the whole refresh), without checks and
//      with 200, against one frame (16 ms);
//   4. History "All time": the first screenful painted (against 150 ms), the
//      longest task while the rest arrives (against 100 ms), and the whole
//      table against building the same rows with plain createElement and
//      textContent in a document of its own;
//   5. the CSV export of all records, against joining the same text from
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
const cdp = require("./cdp.js");

const ROUNDS_START = 7;
const ROUNDS_SAVE = 9;
const SMALL_HISTORY = 1000;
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
function seedData(records) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tillsheet-pbench-seed-"));
  try {
    execFileSync("python3", [path.join(__dirname, "seed-data.py"), dir, String(records)]);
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
function draftWithChecks(count) {
  const checks = [];
  for (let i = 0; i < count; i++) {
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

// 1. Start-up, at each size: navigation to the focus in the $100 bills field,
// against navigation to a bare page of the same origin that fetches and
// parses the same state reply from the moment its document exists. Both
// clocks start at the navigation, which costs tens of milliseconds that no
// page can save: next to a fetch of a small history alone, it would make
// most of the ratio. Both run in a browser driven over the bare protocol
// client, so neither pays the inspector's second decode of the reply.
async function benchStart(records, target) {
  const data = seedData(records);
  await withServer({ data }, async (server) => {
    const browser = await cdp.launch();
    try {
      const page = await browser.newPage();
      await page.addInitScript(markFocus);
      await page.addInitScript(fetchStateAtOnce);
      const focus = [];
      const bareNavigation = [];
      const bare = [];
      for (let round = 0; round <= ROUNDS_START; round++) {
        // Each from a blank page, so that neither pays for leaving the other.
        await page.goto("about:blank");
        await page.goto(server.url);
        await page.waitFor(() => window.__focusAt !== undefined);
        const active = await page.evaluate(() => document.activeElement.id);
        if (active !== "n-b100") throw new Error("focus is in " + active + ", not in the $100 bills field");
        const focusAt = await page.evaluate(() => window.__focusAt);
        const token = await page.evaluate(() => /TOKEN = "([^"]+)"/.exec(document.scripts[0].textContent)[1]);
        await page.goto("about:blank");
        await page.goto(server.url + "bench-bare#" + encodeURIComponent(token));
        const atOnce = await page.waitFor(() => window.__stateParsed);
        const r = await page.evaluate(bareFetchState, token);
        for (const counts of [atOnce.counts, r.counts]) {
          if (counts !== records) throw new Error("state reply holds " + counts + " records, not " + records);
        }
        if (round === 0) continue; // the first load warms the browser and the server's file cache
        focus.push(focusAt);
        bareNavigation.push(atOnce.at);
        bare.push(r.ms);
      }
      if (page.errors.length) throw new Error("script errors: " + page.errors.join("; "));
      report(`start-up to focus, ${records} counts`,
        `${ms(median(focus))} vs navigation+fetch+parse ${ms(median(bareNavigation))}; fetch+parse alone ${ms(median(bare))}, ` +
        `${median(focus.map((f, i) => f / bare[i])).toFixed(2)}x; median of ${ROUNDS_START}`,
        median(focus.map((f, i) => f / bareNavigation[i])), target, "x", true);
    } finally {
      await browser.close();
    }
  });
}

// In the bare page, as its document starts: the state reply fetched and
// parsed, with the token from the address's fragment; notes when, in the
// page's own clock (milliseconds since the navigation started).
function fetchStateAtOnce() {
  if (location.pathname !== "/bench-bare" || location.hash.length < 2) return;
  const token = decodeURIComponent(location.hash.slice(1));
  fetch("/api/state", { headers: { "X-TS-Token": token }, cache: "no-store" })
    .then((res) => res.json())
    .then((data) => { window.__stateParsed = { at: performance.now(), counts: data.counts.length }; });
}

// In a bare page of the app's origin: the state reply fetched and parsed the
// way the page reads it, timed, with the token read from the app's own page.
async function bareFetchState(token) {
  const t0 = performance.now();
  const res = await fetch("/api/state", { headers: { "X-TS-Token": token }, cache: "no-store" });
  const data = await res.json();
  return { ms: performance.now() - t0, counts: data.counts.length };
}

// Save as the page sees it: the click on Save to "Saved at", against the same
// request body posted from a bare page of the same origin. The page's own
// request is timed too, to show how much of the click is spent around it.
async function benchSave() {
  await withServer({ data: seedData(RECORDS) }, async (server) => {
    const browser = await cdp.launch();
    try {
      const page = await browser.newPage();
      await page.addInitScript(markFocus);
      await page.addInitScript(notePosts);
      const click = [];
      const request = [];
      const bare = [];
      for (let round = 0; round <= ROUNDS_SAVE; round++) {
        await page.goto(server.url);
        await page.waitFor(() => window.__focusAt !== undefined);
        const r = await page.evaluate(saveOnce, round);
        await page.goto(server.url + "bench-bare");
        const b = await page.evaluate(barePost, r.body);
        if (round === 0) continue;
        click.push(r.click);
        request.push(r.request);
        bare.push(b);
      }
      if (page.errors.length) throw new Error("script errors: " + page.errors.join("; "));
      report("save: click to \"Saved at\" / bare POST", `${ms(median(click))} vs ${ms(median(bare))}, median of ${ROUNDS_SAVE}`,
        median(click.map((c, i) => c / bare[i])), 1.3, "x", true);
      console.log(`  of which the page's own request: ${ms(median(request))}`);
    } finally {
      await browser.close();
    }
  });
}

// Notes the body and the duration of every POST to /api/counts the page makes.
function notePosts() {
  const original = window.fetch;
  window.fetch = function (url, init) {
    const started = performance.now();
    const p = original.apply(this, arguments);
    if (url === "/api/counts" && init && init.method === "POST") {
      window.__postBody = init.body;
      window.__postHeaders = init.headers;
      p.then(() => { window.__postMs = performance.now() - started; }, () => {});
    }
    return p;
  };
}

async function saveOnce(round) {
  window.confirm = () => true;
  const field = document.getElementById("n-b20");
  field.value = String(3 + (round % 5));
  field.dispatchEvent(new Event("input", { bubbles: true }));
  const line = document.getElementById("saveState");
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const saved = new Promise((resolve) => {
    new MutationObserver((_, observer) => {
      if (line.textContent.startsWith("Saved at")) {
        observer.disconnect();
        resolve(performance.now());
      }
    }).observe(line, { childList: true, characterData: true, subtree: true });
  });
  const t0 = performance.now();
  document.getElementById("saveBtn").click();
  const t1 = await saved;
  return { click: t1 - t0, request: window.__postMs, body: window.__postBody, headers: window.__postHeaders };
}

async function barePost(body) {
  const html = await (await fetch("/", { cache: "no-store" })).text();
  const token = /TOKEN = "([^"]+)"/.exec(html)[1];
  const t0 = performance.now();
  const res = await fetch("/api/counts", {
    method: "POST", cache: "no-store", body,
    headers: { "X-TS-Token": token, "Content-Type": "application/json" },
  });
  await res.json();
  if (!res.ok) throw new Error("bare POST answered " + res.status);
  return performance.now() - t0;
}

// 3. One keystroke in a count field: the input handler and the refresh it runs.
async function benchKeystroke(context, url, checks) {
  const { page, errors } = await openStarted(context, url);
  const r = await page.evaluate(async ({ n, checks }) => {
    const field = document.getElementById("n-b20");
    if (document.querySelectorAll("#checkBody tr").length !== checks) throw new Error("the draft's checks are not shown");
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
  }, { n: KEYSTROKES, checks });
  if (errors.length) throw new Error("script errors: " + errors.join("; "));
  const expected = "$" + (20 + ((KEYSTROKES - 1) % 9)) * 20 + ".00";
  if (r.amount !== expected) throw new Error("the refresh did not run: $20 line shows " + r.amount);
  report(`keystroke, ${checks} checks (handler)`, `median of ${KEYSTROKES}; p95 ${ms(pct(r.handler, 95))}`,
    median(r.handler), 16, "ms", false);
  report(`keystroke, ${checks} checks + layout`, `median of ${KEYSTROKES}; p95 ${ms(pct(r.withLayout, 95))}`,
    median(r.withLayout), 16, "ms", false);
}

// In the app: leaves the History tab (or its "All time" choice) and comes
// back, then follows the frames until every row is there. Times are from the
// click or the choice to the end of the frame that painted them.
async function showHistory({ action, rows }) {
  // The rows come in several tables (the first holds histBody); the tables'
  // collapsed sizing rows are not rows of the history.
  const shown = () => {
    let n = 0;
    for (const b of document.querySelectorAll(".hist-wrap tbody")) if (b.className !== "probe") n += b.rows.length;
    return n;
  };
  const allRows = () => Array.from(document.querySelectorAll(".hist-wrap tbody"))
    .filter((b) => b.className !== "probe").flatMap((b) => Array.from(b.rows));
  const range = document.getElementById("fRange");
  const choose = (value) => {
    range.value = value;
    range.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(0);
  }));
  const settle = async () => {
    for (let last = -1, same = 0; same < 3;) {
      await painted();
      same = shown() === last ? same + 1 : 0;
      last = shown();
    }
  };
  if (action === "tab") document.getElementById("tabCount").click();
  else choose("7");
  await settle();

  const tasks = [];
  const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries()));
  observer.observe({ type: "longtask" });
  const frames = [];
  const t0 = performance.now();
  if (action === "tab") document.getElementById("tabHistory").click();
  else choose("all");
  for (;;) {
    const t = await painted();
    const n = shown();
    frames.push({ t: t - t0, n });
    if (n >= rows) break;
    if (t - t0 > 120000) throw new Error("History never showed " + rows + " rows");
  }
  await painted();
  tasks.push(...observer.takeRecords());
  observer.disconnect();
  // A screenful: the rows that reach into the window once the table is whole.
  const all = allRows();
  let screen = 0;
  while (screen < all.length && all[screen].getBoundingClientRect().top < window.innerHeight) screen++;
  const first = frames.find((f) => f.n >= screen);
  const longest = tasks.filter((e) => e.startTime + e.duration > t0).reduce((m, e) => Math.max(m, e.duration), 0);
  return { first: first.t, complete: frames[frames.length - 1].t, longest, screen };
}

// In the bare document: the same rows from their texts with plain DOM calls,
// timed to the end of the frame that painted them.
async function buildPlainRows() {
  const body = window.__baseBody;
  body.textContent = "";
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const t0 = performance.now();
  for (const texts of window.__rowTexts) {
    const tr = document.createElement("tr");
    for (const text of texts) {
      const td = document.createElement("td");
      td.textContent = text;
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
  return new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now() - t0);
    channel.port2.postMessage(0);
  }));
}

// 4 and 5. The History tab with "All time" and the CSV export of every record.
async function benchHistory(context, url) {
  const { page, errors } = await openStarted(context, url);
  await page.evaluate(() => {
    document.getElementById("tabHistory").click();
    const range = document.getElementById("fRange");
    range.value = "all";
    range.dispatchEvent(new Event("change", { bubbles: true }));
  });
  // The rows of every table of the history, not their collapsed sizing rows.
  const rows = ".hist-wrap tbody:not(.probe) > tr";
  await page.waitForFunction(([sel, n]) => document.querySelectorAll(sel).length === n, [rows, RECORDS], { timeout: 120000 });
  // The baseline's cell texts: exactly what the page shows.
  const texts = await page.$$eval(rows, (trs) => trs.map((row) => Array.from(row.cells, (c) => c.textContent)));

  // The baseline builds the same rows in a document of its own that has the
  // app's style sheet, so neither layout includes the other's table.
  const basePage = await context.newPage();
  await basePage.goto(url + "bench-bare");
  await basePage.evaluate(async (rowTexts) => {
    const html = await (await fetch("/", { cache: "no-store" })).text();
    const style = document.createElement("style");
    style.textContent = /<style>([\s\S]*?)<\/style>/.exec(html)[1];
    document.head.appendChild(style);
    const table = document.createElement("table");
    table.className = "grid hist";
    window.__baseBody = table.appendChild(document.createElement("tbody"));
    document.body.appendChild(table);
    window.__rowTexts = rowTexts;
  }, texts);

  const shown = { tab: [], range: [] };
  for (let round = 0; round <= ROUNDS_HISTORY; round++) {
    for (const action of ["tab", "range"]) {
      await page.bringToFront();
      const r = await page.evaluate(showHistory, { action, rows: RECORDS });
      if (round > 0) shown[action].push(r);
    }
    await basePage.bringToFront();
    const b = await basePage.evaluate(buildPlainRows);
    if (round > 0) shown.base = (shown.base || []).concat([b]);
  }
  await basePage.close();
  for (const [action, what] of [["tab", "tab switch"], ["range", "\"All time\" chosen"]]) {
    const runs = shown[action];
    report(`History ${what}: first screen`, `${runs[0].screen} rows; median of ${ROUNDS_HISTORY}`,
      median(runs.map((r) => r.first)), 150, "ms", true);
    report(`  longest task while rows arrive`, `median of ${ROUNDS_HISTORY}`,
      median(runs.map((r) => r.longest)), 100, "ms", true);
    report(`  whole table / plain rows`, `${ms(median(runs.map((r) => r.complete)))} vs ${ms(median(shown.base))}`,
      median(runs.map((r, i) => r.complete / shown.base[i])), 2, "x", true);
  }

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
  const data = seedData(RECORDS);
  console.log(`page speed, ${RECORDS} saved counts (data.json ${(data.length / 1e6).toFixed(1)} MB), ${os.cpus().length} CPUs, load ${os.loadavg()[0].toFixed(2)}`);

  await benchStart(RECORDS, 2);
  await benchStart(SMALL_HISTORY, 3);
  await benchSave();
  for (const checks of [0, CHECKS]) {
    await withServer({ data, draft: draftWithChecks(checks) }, (server) => withBrowser(async (context) => {
      await benchKeystroke(context, server.url, checks);
    }));
  }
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
