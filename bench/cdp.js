// A bare DevTools client for the page bench: Chromium started with its
// protocol on a pipe, and only the Target, Page and Runtime domains used.
// Playwright turns on the Network domain, which makes the browser decode every
// reply a second time for the inspector: with a 12 MB state reply that is a
// cost the real app window never pays, so start-up and save are measured here.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const CHROMIUM_ARGS = [
  "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--window-size=1120,860", "--remote-debugging-pipe",
];

class Browser {
  constructor(proc, profile) {
    this.proc = proc;
    this.profile = profile;
    this.nextId = 1;
    this.waiting = new Map();
    this.listeners = [];
    let pending = "";
    proc.stdio[4].on("data", (chunk) => {
      pending += chunk.toString("utf8");
      let end;
      while ((end = pending.indexOf("\0")) >= 0) {
        this.take(JSON.parse(pending.slice(0, end)));
        pending = pending.slice(end + 1);
      }
    });
    this.exited = new Promise((resolve) => proc.once("exit", resolve));
  }

  take(message) {
    if (message.id === undefined) {
      for (const l of this.listeners) l(message);
      return;
    }
    const w = this.waiting.get(message.id);
    if (!w) return;
    this.waiting.delete(message.id);
    if (message.error) w.reject(new Error(w.method + ": " + message.error.message));
    else w.resolve(message.result);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.proc.stdio[3].write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }

  // Resolves with the params of the first event of that name on that session.
  once(method, sessionId) {
    return new Promise((resolve) => {
      const l = (m) => {
        if (m.method !== method || m.sessionId !== sessionId) return;
        this.listeners.splice(this.listeners.indexOf(l), 1);
        resolve(m.params);
      };
      this.listeners.push(l);
    });
  }

  async newPage() {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    await this.send("Page.enable", {}, sessionId);
    await this.send("Runtime.enable", {}, sessionId);
    return new Page(this, sessionId, targetId);
  }

  async close() {
    this.send("Browser.close").catch(() => {});
    const timer = setTimeout(() => this.proc.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.errors = [];
    browser.listeners.push((m) => {
      if (m.sessionId === sessionId && m.method === "Runtime.exceptionThrown") {
        this.errors.push(m.params.exceptionDetails.exception?.description || m.params.exceptionDetails.text);
      }
    });
  }

  send(method, params) {
    return this.browser.send(method, params, this.sessionId);
  }

  // Runs fn (its source, so it must not close over anything) with arg in the
  // page and returns its value, awaiting a promise.
  async evaluate(fn, arg) {
    const expression = "(" + fn.toString() + ")(" + JSON.stringify(arg === undefined ? null : arg) + ")";
    const r = await this.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) {
      throw new Error("in the page: " + (r.exceptionDetails.exception?.description || r.exceptionDetails.text));
    }
    return r.result.value;
  }

  addInitScript(fn) {
    return this.send("Page.addScriptToEvaluateOnNewDocument", { source: "(" + fn.toString() + ")()" });
  }

  async goto(url) {
    const loaded = this.browser.once("Page.loadEventFired", this.sessionId);
    await this.send("Page.navigate", { url });
    await loaded;
  }

  // Polls fn in the page until it returns a truthy value.
  async waitFor(fn, arg, timeoutMs = 120000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.evaluate(fn, arg);
      if (v) return v;
      if (Date.now() > end) throw new Error("timed out waiting for " + fn.toString().slice(0, 80));
      await new Promise((r) => setTimeout(r, 5));
    }
  }
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tillsheet-pbench-cdp-"));
  const proc = spawn("/usr/bin/chromium", [...CHROMIUM_ARGS, "--user-data-dir=" + profile, "about:blank"], {
    stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"],
  });
  return new Browser(proc, profile);
}

module.exports = { launch };
