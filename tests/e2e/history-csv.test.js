// The CSV export as the browser downloads it, compared line by line.
"use strict";

process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { withApp, stored, local, blanks } = require("./harness");

const NOW = local(2025, 3, 20, 10, 30);

const RECORDS = [
  // quotes, a comma and a line break in typed text
  stored({
    id: "a1", ts: local(2025, 3, 20), drawer: "Front Desk", cashier: 'Ana "AJ" Ruiz', type: "Closing",
    counts: { b20: 12, c25: 3, r1: 2 }, cashCents: 24175,
    checks: [{ ref: "1042", cents: 4500 }, { ref: "", cents: 1250 }], checksCents: 5750, countedCents: 29925,
    bankCents: 20000, salesCents: 4000, checkSalesCents: 5750, expectedCents: 29750, diffCents: 175,
    status: "over", dropCents: 9925, leaveCents: 20000, note: 'Recounted, "twice"\nstill over', blind: true,
    editedAfterReveal: true,
  }),
  // typed text that a spreadsheet would take for a formula
  stored({
    id: "g1", ts: local(2025, 3, 18, 14, 5), drawer: "-Back", cashier: "+Bob", type: "=1+1", counts: { c1: 1 },
    cashCents: 1, checks: [{ ref: '=HYPERLINK("x")', cents: 1000 }, { ref: "@1", cents: 5 }], checksCents: 1005,
    countedCents: 1006, salesCents: 1306, expectedCents: 1306, diffCents: -300, status: "short",
    dropCents: 1006, note: "\tmoved\nto safe",
  }),
  // no POS figures: Expected is there, Over/short is empty
  stored({
    id: "c1", ts: local(2025, 3, 13, 10, 30), drawer: "Bar", type: "Opening", counts: { b1: 205 },
    cashCents: 20500, countedCents: 20500, bankCents: 20000, expectedCents: 20000, diffCents: 500,
    status: "pending", dropCents: 500, leaveCents: 20000,
  }),
  // a result whose amount has a thousands comma
  stored({
    id: "h1", ts: local(2025, 1, 10, 16, 45), drawer: "Snack Bar", cashier: "Lee", type: "Spot check",
    counts: { b100: 1262, b50: 1 }, cashCents: 12625000, countedCents: 12625000, bankCents: 20000,
    salesCents: 12480000, expectedCents: 12500000, diffCents: 125000, status: "over", tolCents: 0,
    dropCents: 12605000, leaveCents: 20000, note: "bank deposit missed",
  }),
];

const HEADER = "Date,Time,Drawer,Cashier,Type,Cash,Checks,Check count,Counted total,Starting bank,Cash sales," +
  "Check sales,Paid outs,Expected,Over/short,Result,Drop,Left in drawer,Blind count,Recounted after reveal,Note," +
  "Check details,$100 bills,$50 bills,$20 bills,$10 bills,$5 bills,$2 bills,$1 bills,Dollar coins,Half dollars," +
  "Quarters,Dimes,Nickels,Pennies,Quarter rolls ($10),Dime rolls ($5),Nickel rolls ($2),Penny rolls (50¢)";
const LINE = {
  a1: '3/20/2025,12:00 AM,Front Desk,"Ana ""AJ"" Ruiz",Closing,241.75,57.50,2,299.25,200.00,40.00,57.50,0.00,' +
    '297.50,1.75,Over $1.75,99.25,200.00,Yes,Yes,"Recounted, ""twice""\nstill over",1042 45.00; 12.50,' +
    "0,0,12,0,0,0,0,0,0,3,0,0,0,0,0,0,2",
  g1: "3/18/2025,2:05 PM,'-Back,'+Bob,'=1+1,0.01,10.05,2,10.06,0.00,13.06,0.00,0.00,13.06,-3.00,Short $3.00," +
    "10.06,0.00,No,No,\"'\tmoved\nto safe\",\"'=HYPERLINK(\"\"x\"\") 10.00; @1 0.05\"," +
    "0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,0",
  c1: "3/13/2025,10:30 AM,Bar,,Opening,205.00,0.00,0,205.00,200.00,0.00,0.00,0.00,200.00,,No POS figures,5.00," +
    "200.00,No,No,,,0,0,0,0,0,0,205,0,0,0,0,0,0,0,0,0,0",
  h1: "1/10/2025,4:45 PM,Snack Bar,Lee,Spot check,126250.00,0.00,0,126250.00,200.00,124800.00,0.00,0.00," +
    '125000.00,1250.00,"Over $1,250.00",126050.00,200.00,No,No,bank deposit missed,,' +
    "1262,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
};

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#exportCsv")]);
  const bytes = fs.readFileSync(await file.path());
  return { name: file.suggestedFilename(), bytes, text: blanks(bytes.toString("utf8")) };
}

function assertLines(text, want) {
  const lines = text.split("\r\n");
  assert.equal(lines.length, want.length, "number of lines");
  want.forEach((w, i) => assert.equal(lines[i], w, "line " + (i + 1)));
}

test("export of all time: newest first, quoting, pending figures and the formula guard", async () => {
  await withApp({ data: { counts: RECORDS.slice().reverse() } }, async ({ page }) => {
    await page.clock.setFixedTime(NOW);
    await page.click("#tabHistory");
    await page.selectOption("#fRange", "all");
    const csv = await download(page);
    assert.equal(csv.name, "tillsheets-2025-03-20.csv");
    assert.notDeepEqual([...csv.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], "no byte-order mark");
    assert.ok(!csv.text.endsWith("\n"));
    assertLines(csv.text, [HEADER, LINE.a1, LINE.g1, LINE.c1, LINE.h1]);
  });
});

test("export follows the filters; an empty selection gives the header alone", async () => {
  await withApp({ data: { counts: RECORDS } }, async ({ page }) => {
    await page.clock.setFixedTime(local(2026, 1, 5, 8, 0));
    await page.click("#tabHistory");
    await page.selectOption("#fRange", "all");
    await page.selectOption("#fDrawer", "Bar");
    let csv = await download(page);
    assert.equal(csv.name, "tillsheets-2026-01-05.csv");
    assertLines(csv.text, [HEADER, LINE.c1]);

    await page.selectOption("#fDrawer", "all");
    await page.selectOption("#fRange", "30");
    csv = await download(page);
    assert.equal(csv.text, HEADER);
  });
});
