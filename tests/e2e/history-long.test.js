// A long history: the table shows its first rows at once and the rest as they
// arrive; a newer render replaces an older one's rows, View works on the rows
// already there, and printing sees every row.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, stored } = require("./harness");

const COUNT = 3000;
const DRAWERS = ["Front Desk", "Bar", "Patio"];
const hexId = (i) => i.toString(16).padStart(16, "0");
// Newest first by index: count i was saved i × 5 minutes before the newest,
// so "Last 7 days" keeps about two thirds and "All time" keeps them all.
const NEWEST = Date.now() - 3600000;
const counts = Array.from({ length: COUNT }, (_, i) => COUNT - 1 - i).map((i) => stored({
  id: hexId(i), ts: NEWEST - i * 300000, drawer: DRAWERS[i % 3], cashier: "Cashier " + i,
  countedCents: 10000 + i, expectedCents: 10000, diffCents: i, status: i === 0 ? "balanced" : "over",
}));
const SEED = { data: { settings: { drawers: DRAWERS, tolCents: 0 }, counts } };
const idsOf = (indexes) => indexes.map(hexId);
const allIndexes = Array.from({ length: COUNT }, (_, i) => i);

// The rows of the history: first those of histBody, then those of the tables
// under it (their collapsed sizing rows are no rows of it).
const ROWS = ".hist-wrap tbody:not(.probe) > tr";

// Each row as the id of its record, "details" for a details row.
const rowIds = (page) => page.$$eval(ROWS, (trs) => trs.map((tr) => {
  const b = tr.querySelector("button[data-act=view]");
  return b ? b.dataset.id : "details";
}));

// Waits until the table holds `n` rows and then stays so for a few frames,
// so rows an older render might still add would show up.
async function settledRows(page, n) {
  await page.waitForFunction(([sel, want]) => document.querySelectorAll(sel).length === want, [ROWS, n], { timeout: 120000 });
  await page.evaluate(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  });
  return rowIds(page);
}

function chooseIn(page, id, value) {
  return page.evaluate(([sel, v]) => {
    const e = document.getElementById(sel);
    e.value = v;
    e.dispatchEvent(new Event("change", { bubbles: true }));
  }, [id, value]);
}

test("a long history shows a screenful at once with the summary, then every row in order", async () => {
  await withApp(SEED, async ({ page }) => {
    await chooseIn(page, "fRange", "all");
    const atOnce = await page.evaluate((sel) => {
      document.getElementById("tabHistory").click();
      return {
        rows: document.querySelectorAll(sel).length,
        summary: document.getElementById("histSummary").textContent,
        empty: document.getElementById("histEmpty").hidden,
        first: Array.from(document.getElementById("histBody").rows[0].cells, (c) => c.textContent),
      };
    }, ROWS);
    assert.ok(atOnce.rows >= 40 && atOnce.rows < COUNT, "a screenful at once, not all: " + atOnce.rows);
    const net = (COUNT * (COUNT - 1)) / 2 / 100;
    assert.equal(atOnce.summary, `${COUNT} counts   |   Net over/short: +$${net.toLocaleString("en-US", { minimumFractionDigits: 2 })}` +
      `   |   Outside tolerance: ${COUNT - 1}`);
    assert.equal(atOnce.empty, true);
    assert.deepEqual(atOnce.first.slice(1), ["Front Desk", "Cashier 0", "Closing", "$100.00", "$100.00", "Balanced", "$0.00", "View  Delete"]);

    assert.deepEqual(await settledRows(page, COUNT), idsOf(allIndexes));
    const last = await page.$$eval(ROWS, (trs) => Array.from(trs[trs.length - 1].cells, (c) => [c.className, c.textContent]));
    assert.deepEqual(last.slice(1), [["", DRAWERS[(COUNT - 1) % 3]], ["", "Cashier " + (COUNT - 1)], ["", "Closing"],
      ["r num", "$129.99"], ["r num", "$100.00"], ["r num warn", "Over $29.99"], ["r num", "$0.00"], ["", "View  Delete"]]);
    assert.equal(await page.$eval(".hist-wrap", (w) => w.style.minHeight), "", "no height is held once all rows are in");
  });
});

test("a newer render while rows arrive leaves exactly its own rows", async () => {
  await withApp(SEED, async ({ page }) => {
    await page.click("#tabHistory");
    // Each change lands while the one before it still adds rows.
    const arriving = await page.evaluate(async (sel) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const choose = (id, v) => {
        const e = document.getElementById(id);
        e.value = v;
        e.dispatchEvent(new Event("change", { bubbles: true }));
      };
      const seen = [];
      choose("fRange", "all");
      await frame();
      seen.push(document.querySelectorAll(sel).length);
      choose("fDrawer", "Bar");
      await frame();
      seen.push(document.querySelectorAll(sel).length);
      document.getElementById("tabHistory").click();
      return seen;
    }, ROWS);
    assert.ok(arriving[0] < COUNT && arriving[1] < COUNT / 3, "changed while rows arrived: " + arriving);
    const bar = allIndexes.filter((i) => i % 3 === 1);
    assert.deepEqual(await settledRows(page, bar.length), idsOf(bar));

    // A shorter list cut in, and the longer one again.
    await chooseIn(page, "fDrawer", "all");
    await chooseIn(page, "fRange", "today");
    await chooseIn(page, "fRange", "all");
    assert.deepEqual(await settledRows(page, COUNT), idsOf(allIndexes));
  });
});

test("leaving the tab lets its rows go, and coming back shows every row again", async () => {
  await withApp(SEED, async ({ page }) => {
    await page.click("#tabHistory");
    await chooseIn(page, "fRange", "all");
    // Back before the other tab was even drawn: the rows must not go then.
    await page.evaluate(() => {
      document.getElementById("tabCount").click();
      document.getElementById("tabHistory").click();
    });
    assert.deepEqual(await settledRows(page, COUNT), idsOf(allIndexes));

    await page.click("#tabCount");
    await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 0, ROWS);
    await page.click("#tabHistory");
    assert.deepEqual(await settledRows(page, COUNT), idsOf(allIndexes));
  });
});

test("View and Hide work on rows already shown while later rows arrive", async () => {
  await withApp(SEED, async ({ page }) => {
    await chooseIn(page, "fRange", "all");
    const early = await page.evaluate(async ([id, sel]) => {
      document.getElementById("tabHistory").click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const view = document.querySelector(`#histBody button[data-id="${id}"][data-act="view"]`);
      view.click();
      return {
        rows: document.querySelectorAll(sel).length,
        text: document.querySelector(`#histBody button[data-id="${id}"][data-act="view"]`).textContent,
      };
    }, [hexId(2), ROWS]);
    assert.ok(early.rows < COUNT, "rows still arriving: " + early.rows);
    assert.equal(early.text, "Hide");
    const withDetails = idsOf(allIndexes);
    withDetails.splice(3, 0, "details");
    assert.deepEqual(await settledRows(page, COUNT + 1), withDetails);
    assert.match(await page.textContent("#histBody td.wrap"), /^Cash \$0\.00: {2}none/);

    // Hide far down the list: the table keeps its height while the rows come back.
    const far = hexId(COUNT - 5);
    const farView = `.hist-wrap tbody:not(.probe) button[data-id="${far}"][data-act="view"]`;
    await page.click(farView);
    await settledRows(page, COUNT + 2);
    await page.$eval(farView, (b) => b.scrollIntoView());
    const scrolled = await page.evaluate(() => window.scrollY);
    await page.click(farView);
    assert.equal(await page.evaluate(() => window.scrollY), scrolled, "the window stays where it was");
    assert.deepEqual(await settledRows(page, COUNT + 1), withDetails);
  });
});

test("printing while rows arrive prints with every row in place", async () => {
  await withApp(SEED, async ({ page }) => {
    await page.click("#tabHistory");
    const rows = await page.evaluate((sel) => {
      const range = document.getElementById("fRange");
      range.value = "all";
      range.dispatchEvent(new Event("change", { bubbles: true }));
      const shown = document.querySelectorAll(sel).length;
      let printed = -1;
      window.addEventListener("beforeprint", () => {
        printed = document.querySelectorAll(sel).length;
      });
      window.print(); // the browser's own print, which sends beforeprint
      return { shown, printed };
    }, ROWS);
    assert.ok(rows.shown < COUNT, "rows still arriving: " + rows.shown);
    assert.equal(rows.printed, COUNT, "every row there when printing begins");
    assert.deepEqual(await settledRows(page, COUNT), idsOf(allIndexes));
  });
});

test("the rows' tables line up as one table of every row would", async () => {
  await withApp(SEED, async ({ page }) => {
    await chooseIn(page, "fRange", "all");
    await page.click("#tabHistory");
    // An open details row widens the columns it spans; every table must follow it.
    await page.click(`#histBody button[data-id="${hexId(7)}"][data-act="view"]`);
    await settledRows(page, COUNT + 1);
    const layout = () => page.evaluate(() => {
      const edges = (cells) => Array.from(cells, (c) => {
        const r = c.getBoundingClientRect();
        return [r.left, r.right];
      });
      const head = document.querySelector("#tab-history .hist thead:not(.probe) tr");
      const tables = Array.from(document.querySelectorAll(".hist-wrap table"));
      const firstRows = tables.map((t) => Array.from(t.tBodies).find((b) => b.className !== "probe").rows[0]);
      const rows = tables.flatMap((t) => Array.from(Array.from(t.tBodies).find((b) => b.className !== "probe").rows));
      const tops = rows.map((r) => r.getBoundingClientRect().top - rows[0].getBoundingClientRect().top);
      const gaps = new Set();
      for (let i = 1; i < rows.length; i++) {
        if (rows[i - 1].cells.length === 9) gaps.add(Math.round((tops[i] - tops[i - 1]) * 100) / 100);
      }
      return { tables: tables.length, head: edges(head.cells), firstRows: firstRows.map((r) => edges(r.cells)), tops, gaps: [...gaps] };
    });
    // Every table laid out, off screen too, to compare them all. (On screen a
    // box laid out only near the window starts on a whole pixel, so a row
    // under it may sit up to a pixel from where one table would put it.)
    await page.$$eval(".hist-wrap .more", (boxes) => boxes.forEach((b) => { b.style.contentVisibility = "visible"; }));
    // Where one table meets the next.
    const boundary = await page.evaluate(() => {
      const second = document.querySelector(".hist-wrap .more");
      second.scrollIntoView();
      window.scrollBy(0, -100);
      return second.getBoundingClientRect().top;
    });
    const clip = { x: 0, y: Math.max(0, boundary - 100), width: 1120, height: 200 };
    const before = await page.screenshot({ clip });
    const split = await layout();
    assert.ok(split.tables > 2, "the rows came in several tables: " + split.tables);
    for (const [i, cells] of split.firstRows.entries()) {
      // A table's first row may be a details row; every other lines up cell for cell.
      if (cells.length === 9) assert.deepEqual(cells, split.head, "table " + i + " lines up with the head");
    }
    assert.equal(split.gaps.length, 1, "every row as tall, with one border between rows: " + split.gaps);

    // The same rows as one table, as they were before they came in slices.
    await page.evaluate(() => {
      const body = document.getElementById("histBody");
      for (const more of document.querySelectorAll(".hist-wrap .more")) {
        for (const b of more.querySelectorAll("tbody:not(.probe)")) body.append(...b.rows);
        more.remove();
      }
      document.querySelector(".hist-wrap tbody.probe").remove();
    });
    const whole = await layout();
    assert.equal(whole.tables, 1);
    assert.deepEqual(whole.head, split.head, "the columns are those of one table");
    assert.deepEqual(whole.tops, split.tops, "every row where it was");
    assert.ok(before.equals(await page.screenshot({ clip })), "the boundary between two tables looks as one table");
  });
});
