// The page's icon: one data: link in the head, drawn from the program's icon
// source, and allowed by the page's content policy.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { withApp, REPO } = require("./harness");

test("the head carries the program icon as a data: link the content policy lets load", async () => {
  await withApp({}, async ({ page }) => {
    const violations = [];
    page.on("console", (m) => { if (/Content Security Policy/i.test(m.text())) violations.push(m.text()); });

    const head = await page.$eval("head", (h) => [...h.children].map((e) => e.tagName.toLowerCase() + (e.rel ? ":" + e.rel : "")));
    assert.deepEqual(head, ["meta", "meta", "title", "link:icon", "style"]);

    const href = await page.$eval("link[rel=icon]", (l) => l.getAttribute("href"));
    const prefix = "data:image/svg+xml,";
    assert.ok(href.startsWith(prefix), href.slice(0, 40));
    const squeeze = (s) => s.replace(/\s+/g, " ").replace(/"/g, "'").trim();
    const source = fs.readFileSync(path.join(REPO, "page", "icon.svg"), "utf8");
    assert.equal(decodeURIComponent(href.slice(prefix.length)), squeeze(source));

    // Loaded as an image by the page itself, under its own policy.
    const size = await page.evaluate((src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve(null);
      img.src = src;
    }), href);
    assert.deepEqual(size, [256, 256]);
    assert.deepEqual(violations, []);
  });
});
