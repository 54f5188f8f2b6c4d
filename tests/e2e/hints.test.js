// The possible causes under an over or short count: they follow the count as
// it is typed, stay away while it balances or the expected amount is hidden,
// and are left out of print.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp } = require("./harness");

// Cash $422.27 and one $45.00 check against sales typed as 243.52 where the
// POS report says 234.52: short $9.00 with no tolerance.
const DRAFT = {
  counts: { b100: 2, b20: 7, b10: 4, b5: 5, b1: 17, c25: 1, c1: 2 }, drawer: "Front Desk", cashier: "Ana Ruiz",
  type: "Closing", bank: "200.00", sales: "243.52", checkSales: "45.00", paidOuts: "12.25",
  checks: [{ ref: "1042", amount: "45.00" }], note: "", keepBank: true, finished: false, editedAfterReveal: false,
  savedAt: 0,
};
const SETTINGS = { centerName: "Main Street", drawers: ["Front Desk"], bankCents: 20000, tolCents: 0, blind: false };

const hints = (page) => page.evaluate(() => {
  const row = document.getElementById("hintRow");
  return row.hidden ? null : Array.from(document.querySelectorAll("#hintList li"), (li) => li.textContent);
});

test("the possible causes follow the count as it is typed", async () => {
  await withApp({ data: { settings: SETTINGS }, draft: DRAFT }, async ({ page }) => {
    assert.equal(await page.textContent("#hintHead"), "Possible causes");
    assert.deepEqual(await hints(page), [
      "Cash sales 243.52 may be 234.52 (two digits swapped).",
      "Paid outs 12.25 may be 21.25 (two digits swapped).",
      "Check 1 amount 45.00 may be 54.00 (two digits swapped).",
    ]);

    await page.fill("#sales", "234.52");
    assert.equal(await page.textContent("#tDiff"), "Balanced");
    assert.equal(await hints(page), null, "a balanced count has no causes to offer");

    await page.fill("#sales", "254.52");
    assert.deepEqual(await hints(page), ["Exactly one $20 bill."]);

    await page.fill("#sales", "254.53");
    assert.equal(await hints(page), null, "nothing closes a $20.01 gap exactly");

    await page.emulateMedia({ media: "print" });
    await page.fill("#sales", "254.52");
    assert.equal(await page.isVisible("#hintRow"), false, "print leaves the hints out");
    await page.emulateMedia({ media: "screen" });
    assert.equal(await page.isVisible("#hintRow"), true);
  });
});

test("no hints while a blind count hides the expected amount", async () => {
  const blind = Object.assign({}, SETTINGS, { blind: true });
  await withApp({ data: { settings: blind }, draft: DRAFT }, async ({ page }) => {
    assert.equal(await hints(page), null);
    await page.click("#finishBtn");
    assert.equal((await hints(page)).length, 3);
  });
});
