// Counting a drawer on the Count tab: keyboard flow, live figures, drop plan,
// money fields and the checks list, as a cashier walks through them.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, eventually } = require("./harness");

const text = (page, id) => page.$eval("#" + id, (e) => e.textContent);
const value = (page, id) => page.$eval("#" + id, (e) => e.value);
const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const hasClass = (page, id, cls) => page.$eval("#" + id, (e, c) => e.classList.contains(c), cls);
const isShown = (page, id) => page.$eval("#" + id, (e) => e.getClientRects().length > 0);

async function typeEnter(page, s) {
  if (s !== "") await page.keyboard.type(s);
  await page.keyboard.press("Enter");
}

// The drawer used throughout: 2x$100, 7x$20, 4x$10, 5x$5, 18x$1, 23 quarters,
// 11 dimes, 9 nickels, 47 pennies (cash $430.77), one $45.00 check.
const GRID_KEYS = ["b100", "b50", "b20", "b10", "b5", "b2", "b1", "c100", "c50", "c25", "c10", "c5", "c1", "r25", "r10", "r5", "r1"];
const EXAMPLE = { b100: "2", b20: "7", b10: "4", b5: "5", b1: "18", c25: "23", c10: "11", c5: "9", c1: "47" };

test("the worked example counted by keyboard shows every figure, the drop and the status", async () => {
  await withApp({}, async ({ page, server }) => {
    assert.equal(await focusedId(page), "n-b100", "start-up puts the focus in the $100 bills");
    for (const key of GRID_KEYS) {
      assert.equal(await focusedId(page), "n-" + key);
      await typeEnter(page, EXAMPLE[key] || "");
    }
    // No checks yet: Enter after penny rolls lands on "Add check", and Enter there adds one.
    assert.equal(await focusedId(page), "addCheck");
    await page.keyboard.press("Enter");
    assert.equal(await focusedId(page), "camt-0");
    await typeEnter(page, "45");
    assert.equal(await focusedId(page), "camt-1", "a filled last amount adds a row");
    await typeEnter(page, "");
    assert.equal(await focusedId(page), "sales", "Enter on a blank last amount goes to cash sales");
    assert.equal(await value(page, "bank"), "200.00");
    await typeEnter(page, "243.52");
    assert.equal(await focusedId(page), "checkSales");
    await typeEnter(page, "45");
    assert.equal(await focusedId(page), "paidOuts");
    await typeEnter(page, "12.25");
    assert.equal(await focusedId(page), "note");

    const figures = {
      "t-b100": "$200.00", "t-b20": "$140.00", "t-b10": "$40.00", "t-b5": "$25.00", "t-b1": "$18.00",
      "t-c25": "$5.75", "t-c10": "$1.10", "t-c5": "$0.45", "t-c1": "$0.47", "t-b50": "$0.00", "t-r1": "$0.00",
      "sub-bills": "$423.00", "sub-coins": "$7.77", "sub-rolls": "$0.00",
      fTotal: "$430.77", tCash: "$430.77", tChecks: "$45.00 (1)", checkTotal: "$45.00", checkCount: "1",
      tCounted: "$475.77", tExpected: "$476.27", tDiff: "-$0.50",
      tStatus: "Short $0.50, within the $1.00 tolerance.",
      tDrop: "$275.77", tDropChecks: "$230.77 cash + $45.00 in checks", tLeave: "$200.00",
      keepBankLabel: "Leave the $200.00 starting bank in the drawer",
      saveState: "", saveBtn: "Save count",
    };
    for (const [id, want] of Object.entries(figures)) assert.equal(await text(page, id), want, id);
    assert.equal(await hasClass(page, "t-b50", "zero"), true);
    assert.equal(await hasClass(page, "t-b100", "zero"), false);
    assert.equal(await page.$eval("#tDiff", (e) => e.className), "r num status good");
    assert.equal(await page.$eval("#saveBtn", (e) => e.disabled), false);
    assert.equal(await isShown(page, "dropNote"), false);
    // Values left in the fields are tidied on the way out; the typed check amount too.
    assert.equal(await value(page, "checkSales"), "45.00");
    assert.equal(await value(page, "camt-0"), "45.00");

    const dropRows = await page.$$eval("#dropBody tr", (rows) => rows.map((r) => Array.from(r.cells, (c) => c.textContent)));
    assert.deepEqual(dropRows, [
      ["$100 bills", "2", "0"], ["$20 bills", "1", "6"], ["$10 bills", "1", "3"], ["$5 bills", "0", "5"],
      ["$1 bills", "0", "18"], ["Quarters", "3", "20"], ["Dimes", "0", "11"], ["Nickels", "0", "9"],
      ["Pennies", "2", "45"], ["Checks ($45.00)", "1", "0"],
    ]);
    const zeroCells = await page.$$eval("#dropBody td.zero", (cells) => cells.map((c) => c.textContent));
    assert.equal(zeroCells.length, 6, "every 0 in the pull and leave columns is greyed");

    // The working count reaches draft.json, with the blank check row kept as typed.
    const draft = await eventually(() => server.readDraft(), (d) => d.paidOuts === "12.25");
    assert.deepEqual(draft.counts, { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 });
    assert.deepEqual(draft.checks, [{ ref: "", amount: "45.00" }, { ref: "", amount: "" }]);
    assert.equal(draft.checkSales, "45.00");
  });
});

test("count fields keep digits only, at most five, and a zero count removes the line", async () => {
  await withApp({}, async ({ page, server }) => {
    await page.keyboard.type("12a3");
    assert.equal(await value(page, "n-b100"), "123");
    assert.equal(await text(page, "t-b100"), "$12,300.00");
    await page.fill("#n-b50", "1234567");
    assert.equal(await value(page, "n-b50"), "12345");
    await page.fill("#n-b20", "000");
    assert.equal(await value(page, "n-b20"), "000");
    assert.equal(await text(page, "t-b20"), "$0.00");
    const draft = await eventually(() => server.readDraft(), (d) => d.counts.b50 === 12345);
    assert.deepEqual(draft.counts, { b100: 123, b50: 12345 });
    // Focus entering a count field selects what it holds, so typing replaces it.
    await page.focus("#n-b100");
    await page.keyboard.type("4");
    assert.equal(await value(page, "n-b100"), "4");
  });
});

test("money fields: invalid texts are marked and block saving, valid ones are tidied on leaving", async () => {
  await withApp({}, async ({ page }) => {
    await page.fill("#n-b100", "3");
    await page.fill("#sales", "abc");
    await page.focus("#checkSales");
    assert.equal(await value(page, "sales"), "abc", "an unreadable amount stays as typed");
    assert.equal(await hasClass(page, "sales", "invalid"), true);
    assert.equal(await text(page, "saveState"), "Fix the amount marked in red.");
    assert.equal(await page.$eval("#saveBtn", (e) => e.disabled), true);
    assert.equal(await text(page, "tStatus"), "Over by $100.00. Recount and add a note.", "invalid sales count as 0, not as missing");

    // The pink background stays while the field has the focus.
    await page.focus("#sales");
    const bg = await page.$eval("#sales", (e) => getComputedStyle(e).backgroundColor);
    assert.equal(bg, "rgb(253, 238, 238)");

    for (const [typed, shown, invalid] of [
      ["-5", "-5", true],
      ["1234.5", "1,234.50", false],
      ["$1,234.5", "1,234.50", false],
      ["12.", "12.00", false],
      ["   ", "   ", false],
    ]) {
      await page.fill("#paidOuts", typed);
      await page.focus("#note");
      assert.equal(await value(page, "paidOuts"), shown, typed);
      assert.equal(await hasClass(page, "paidOuts", "invalid"), invalid, typed);
    }
    await page.fill("#sales", "100");
    assert.equal(await hasClass(page, "sales", "invalid"), false);
    assert.equal(await text(page, "tDiff"), "Balanced");
    assert.equal(await text(page, "saveState"), "", "a balanced count blocks nothing");
    assert.equal(await page.$eval("#saveBtn", (e) => e.disabled), false);
  });
});

test("a check list with blank, zero and invalid amounts totals only the valid ones", async () => {
  await withApp({}, async ({ page, server }) => {
    assert.equal(await isShown(page, "noChecks"), true);
    assert.equal(await isShown(page, "checkTable"), false);
    await page.click("#addCheck");
    assert.equal(await focusedId(page), "camt-0", "a new check takes the focus in its amount");
    assert.equal(await isShown(page, "checkTable"), true);
    assert.equal(await isShown(page, "noChecks"), false);

    // Rows: 25 / blank with a name / 0.00 / $1,200.00 / 7.5 / -5
    const amounts = ["25", "", "0.00", "$1,200.00", "7.5", "-5"];
    for (let i = 0; i < amounts.length; i++) {
      if (i > 0) await page.click("#addCheck");
      await page.fill("#camt-" + i, amounts[i]);
    }
    await page.fill("#cref-1", "Acme Catering");
    await page.focus("#note");
    assert.equal(await text(page, "checkTotal"), "$1,232.50");
    assert.equal(await text(page, "checkCount"), "3");
    assert.equal(await text(page, "tChecks"), "$1,232.50 (3)");
    assert.equal(await value(page, "camt-4"), "7.50");
    assert.equal(await value(page, "camt-3"), "1,200.00");
    const marked = await page.$$eval("#checkBody input.invalid", (els) => els.map((e) => e.id));
    assert.deepEqual(marked, ["camt-5"]);
    assert.equal(await page.$eval("#camt-2", (e) => e.classList.contains("invalid")), false, "zero is not invalid");

    // Remove row 2 (the named blank one): the rows after it move up and are renumbered.
    await page.click("#checkBody tr:nth-child(2) button[data-act=remove]");
    const rows = await page.$$eval("#checkBody tr", (trs) => trs.map((tr) => [
      tr.cells[0].textContent, tr.querySelector("input.ref").id, tr.querySelector("input.camt").id,
      tr.querySelector("input.camt").value, tr.querySelector("input.camt").getAttribute("aria-label"),
    ]));
    assert.deepEqual(rows, [
      ["1", "cref-0", "camt-0", "25.00", "Check 1 amount"],
      ["2", "cref-1", "camt-1", "0.00", "Check 2 amount"],
      ["3", "cref-2", "camt-2", "1,200.00", "Check 3 amount"],
      ["4", "cref-3", "camt-3", "7.50", "Check 4 amount"],
      ["5", "cref-4", "camt-4", "-5", "Check 5 amount"],
    ]);
    assert.deepEqual(await page.$$eval("#checkBody input.invalid", (els) => els.map((e) => e.id)), ["camt-4"]);

    // Enter flow: reference -> its amount -> next amount.
    await page.focus("#cref-0");
    await page.keyboard.press("Enter");
    assert.equal(await focusedId(page), "camt-0");
    await page.keyboard.press("Enter");
    assert.equal(await focusedId(page), "camt-1");

    // An over-long amount stays whole in the field, the working count keeps 20 characters.
    await page.fill("#camt-4", "1234567890123456789012345");
    assert.equal((await value(page, "camt-4")).length, 25);
    const draft = await eventually(() => server.readDraft(), (d) => d.checks.length === 5 && d.checks[4].amount.length === 20);
    assert.equal(draft.checks[4].amount, "12345678901234567890");
    assert.equal(draft.checks[1].ref, "", "the named row was removed");

    // Removing every row brings the empty-list paragraph back.
    while (await page.$("#checkBody button[data-act=remove]")) await page.click("#checkBody button[data-act=remove]");
    assert.equal(await isShown(page, "noChecks"), true);
    assert.equal(await isShown(page, "checkTable"), false);
    assert.equal(await text(page, "tChecks"), "$0.00");
  });
});

test("markup typed into names, notes and references is shown literally", async () => {
  const evil = "<b>x</b>&amp;<img src=x onerror=\"document.title='pwned'\">";
  const drawer = "<b>Bar</b> & <u>Grill</u>";
  await withApp({ data: { settings: { centerName: "<i>Main</i>", drawers: [drawer, "Bar"] }, counts: [] } }, async ({ page }) => {
    assert.equal(await text(page, "centerName"), "<i>Main</i>");
    assert.equal(await page.title(), "<i>Main</i> - Tillsheet");
    assert.equal(await page.$eval("#drawer option", (o) => o.textContent), drawer);
    await page.fill("#cashier", evil);
    await page.fill("#note", evil);
    await page.click("#addCheck");
    await page.fill("#cref-0", evil);
    const head = await text(page, "printHead");
    // The working count keeps the cashier's first 40 characters; the field keeps all of them.
    assert.ok(head.startsWith("<i>Main</i> – " + drawer + " – Closing – " + evil.slice(0, 40) + " – "), head);
    assert.equal(await value(page, "cashier"), evil);
    assert.equal(await value(page, "cref-0"), evil);
    assert.equal(await value(page, "note"), evil);
    const made = await page.$$eval(".bar *, #tab-count *", (els) => els.filter((e) => /^(B|I|U|IMG)$/.test(e.tagName)).length);
    assert.equal(made, 0, "no element was made from the text");
    assert.equal(await page.title(), "<i>Main</i> - Tillsheet");
  });
});
