// End-to-end harness: runs the real server binary on a fresh data folder and
// drives the page in headless Chromium.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { after } = require("node:test");
const { chromium } = require("playwright-core");

const REPO = path.resolve(__dirname, "..", "..");
const BIN = process.env.TILLSHEET_BIN || path.join(REPO, "build", "tillsheet");
const PREFERRED_PORT = 47321;

const CHROMIUM_ARGS = [
  "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// A server under test must never hand over to a Tillsheet that holds the
// preferred port: the port is held here by a listener that answers nothing, so
// the probe fails and every server falls back to a free port.
let portHolder = null;
async function holdPreferredPort() {
  if (portHolder) return true;
  portHolder = await new Promise((resolve) => {
    const srv = net.createServer((sock) => sock.destroy());
    srv.on("error", () => resolve(null)); // held by someone else; tried again at the next start
    srv.listen(PREFERRED_PORT, "127.0.0.1", () => {
      srv.unref();
      resolve(srv);
    });
  });
  return portHolder !== null;
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function writeSeed(file, value) {
  fs.writeFileSync(file, typeof value === "string" ? value : JSON.stringify(value));
}

// Starts the binary with its own config folder. seed.data / seed.draft are
// written as data.json / draft.json first (objects as JSON, strings as they are).
async function startServer(seed = {}) {
  const home = tempDir("tillsheet-e2e-");
  const dataDir = path.join(home, "Tillsheet");
  fs.mkdirSync(dataDir, { recursive: true });
  if (seed.data !== undefined) writeSeed(path.join(dataDir, "data.json"), seed.data);
  if (seed.draft !== undefined) writeSeed(path.join(dataDir, "draft.json"), seed.draft);

  // While another Tillsheet (another test run's, say) serves on the preferred
  // port and this run could not take it, a new server hands over to it and
  // ends at once; wait for the port to come free rather than fail.
  for (let attempt = 1; ; attempt++) {
    const held = await holdPreferredPort();
    try {
      return await launch(home, dataDir);
    } catch (e) {
      if (held || !e.handedOver || attempt >= 40) throw e;
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

async function launch(home, dataDir) {
  const proc = spawn(BIN, ["--no-open", "--stay"], {
    env: { ...process.env, XDG_CONFIG_HOME: home, HOME: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (b) => { stderr += b; });
  const exited = new Promise((resolve) => proc.once("exit", (code, signal) => resolve({ code, signal })));

  const url = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => {
      proc.kill("SIGKILL");
      reject(new Error("no URL from " + BIN + " within 15 s; stderr: " + stderr));
    }, 15000);
    proc.stdout.on("data", (b) => {
      out += b;
      const m = /^(http:\/\/127\.0\.0\.1:\d+\/)\r?\n/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      const err = new Error(BIN + " ended before serving (code " + code + ", signal " + signal + "); stderr: " + stderr);
      err.handedOver = code === 0;
      reject(err);
    });
  });

  let stopped = false;
  return {
    url,
    home,
    dataDir,
    dataFile: path.join(dataDir, "data.json"),
    draftFile: path.join(dataDir, "draft.json"),
    readData() {
      return JSON.parse(fs.readFileSync(this.dataFile, "utf8"));
    },
    readDraft() {
      return JSON.parse(fs.readFileSync(this.draftFile, "utf8"));
    },
    async stop() {
      if (stopped) return;
      stopped = true;
      if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGKILL");
      await exited;
    },
  };
}

// One browser per Node process (a test file, or every file through all.js),
// started at first use and closed once its tests are done: starting Chromium
// costs seconds, a context milliseconds.
let browser = null;
after(async () => {
  if (browser) await browser.then((b) => b.close(), () => {}); // a failed start was reported by its test
});

function sharedBrowser() {
  browser ??= chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: false,
    args: CHROMIUM_ARGS,
  });
  return browser;
}

// A fresh context in the shared browser: its own storage, permissions and
// viewport, so no scenario sees another's.
async function newContext(viewport = { width: 1120, height: 860 }) {
  return (await sharedBrowser()).newContext({ viewport });
}

// Opens the page and waits until its start-up has loaded the stored state
// (the data path replaces "Loading…"). Script errors are collected in page.errors.
async function openPage(context, url) {
  const page = context.pages()[0] || (await context.newPage());
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(url);
  await waitStarted(page);
  return page;
}

async function waitStarted(page) {
  await page.waitForFunction(() => {
    const p = document.getElementById("dataPath");
    return p && p.textContent !== "Loading…";
  });
}

// One scenario: a server (seeded), a fresh context, the page; both end afterwards.
async function withApp(seed, fn, viewport) {
  const server = await startServer(seed);
  let context = null;
  try {
    context = await newContext(viewport);
    const page = await openPage(context, server.url);
    await fn({ server, context, page });
    if (page.errors.length) throw new Error("script errors: " + page.errors.join("; "));
  } finally {
    if (context) await context.close();
    await server.stop();
  }
}

// Polls read() until ok(value) holds (or read stops throwing), for files the
// server writes in the background, such as the autosaved draft.
async function eventually(read, ok = () => true, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = read();
      if (ok(last)) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error("condition not reached; last value: " + (last instanceof Error ? last.message : JSON.stringify(last)));
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A saved count as data.json holds it: every member, with fields over the defaults.
function stored(fields) {
  return Object.assign({
    cashier: "", type: "Closing", counts: {}, checks: [], checksCents: 0, checkSalesCents: 0, cashCents: 0,
    countedCents: 0, bankCents: 0, salesCents: 0, paidOutsCents: 0, expectedCents: 0, diffCents: 0,
    status: "balanced", tolCents: 100, dropCents: 0, leaveCents: 0, keepBank: true, note: "", blind: false,
    editedAfterReveal: false,
  }, fields);
}

// A local time as milliseconds; months count from 1.
const local = (y, mo, d, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

// Browsers and newer ICU put a narrow no-break space before AM/PM; the tests' texts use a blank.
const blanks = (s) => s.replace(/\u202f/g, " ");

module.exports = {
  startServer, newContext, openPage, waitStarted, withApp, eventually, tempDir, REPO, stored, local, blanks,
};
