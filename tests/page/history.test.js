"use strict";
// Dates below are local times; a fixed zone keeps them the same on every machine.
process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");

const page = loadPage(["money.js", "settings.js", "working-count.js", "evaluate.js", "record.js", "history.js"]);

const DAY = 86400000;
const local = (y, mo, d, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();
// Browsers and newer ICU put a narrow no-break space before AM/PM; the texts below use a blank.
const blanks = (s) => s.replace(/\u202f/g, " ");

// A history entry as the page holds it: a stored record after cleaning.
function entry(fields) {
  const raw = Object.assign({
    id: "r" + Math.random().toString(16).slice(2), ts: local(2025, 12, 14, 15, 7), drawer: "Front Desk",
    cashier: "", type: "Closing", counts: {}, checks: [], checksCents: 0, checkSalesCents: 0, cashCents: 0,
    countedCents: 0, bankCents: 0, salesCents: 0, paidOutsCents: 0, expectedCents: 0, diffCents: 0,
    status: "balanced", tolCents: 100, dropCents: 0, leaveCents: 0, note: "", blind: false,
    editedAfterReveal: false,
  }, fields);
  const e = page.cleanRecord(raw);
  assert.ok(e, "fixture record was rejected");
  return e;
}

test("csvCell quotes on quote, comma and line feed only; guards typed text against formulas", () => {
  const cases = [
    // [value, typed-text column, field]
    ["plain", false, "plain"],
    [undefined, false, ""],
    [null, true, ""],
    [0, false, "0"],
    ["a,b", false, '"a,b"'],
    ['say "hi"', false, '"say ""hi"""'],
    ["two\nlines", false, '"two\nlines"'],
    ["cr\ronly", false, "cr\ronly"],
    ["Over $1,250.00", false, '"Over $1,250.00"'],
    // number columns keep their sign as it is
    ["-3.00", false, "-3.00"],
    // typed text that a spreadsheet would run as a formula
    ["=SUM(A1:A9)", true, "'=SUM(A1:A9)"],
    ["+15551234", true, "'+15551234"],
    ["-2+3", true, "'-2+3"],
    ["@cmd", true, "'@cmd"],
    ["\tx", true, "'\tx"],
    ["\rx", true, "'\rx"],
    ['=HYPERLINK("http://x","y")', true, '"\'=HYPERLINK(""http://x"",""y"")"'],
    ["a=b", true, "a=b"],
    [" =x", true, " =x"],
    ["Bob", true, "Bob"],
  ];
  for (const [value, typed, want] of cases) {
    assert.equal(page.csvCell(value, typed), want, JSON.stringify(value));
  }
});

test("export amounts: two decimals, plain minus, no sign or grouping", () => {
  const cases = [[0, "0.00"], [5, "0.05"], [123450, "1234.50"], [-300, "-3.00"], [-5, "-0.05"],
    [123456789, "1234567.89"], [-0, "0.00"]];
  for (const [cents, want] of cases) assert.equal(page.fmtPlain(cents), want, String(cents));
});

const HEADER = "Date,Time,Drawer,Cashier,Type,Cash,Checks,Check count,Counted total,Starting bank,Cash sales," +
  "Check sales,Paid outs,Expected,Over/short,Result,Drop,Left in drawer,Blind count,Recounted after reveal,Note," +
  "Check details,$100 bills,$50 bills,$20 bills,$10 bills,$5 bills,$2 bills,$1 bills,Dollar coins,Half dollars," +
  "Quarters,Dimes,Nickels,Pennies,Quarter rolls ($10),Dime rolls ($5),Nickel rolls ($2),Penny rolls (50¢)";

test("csvText: header, one line per record in the order given, CR LF between lines", () => {
  page.settings = page.sanitizeSettings(null);
  const over = entry({
    ts: local(2025, 12, 14, 15, 7), drawer: "Front Desk", cashier: 'Ana "AJ" Ruiz', type: "Closing",
    counts: { b20: 12, c25: 3, r1: 2 }, cashCents: 24175,
    checks: [{ ref: "1042", cents: 4500 }, { ref: "", cents: 1250 }], checksCents: 5750, countedCents: 29925,
    bankCents: 20000, salesCents: 4000, checkSalesCents: 5750, paidOutsCents: 0, expectedCents: 29750,
    diffCents: 175, status: "over", tolCents: 100, dropCents: 9925, leaveCents: 20000,
    note: 'Recounted, "twice"\nstill over', blind: true, editedAfterReveal: true,
  });
  const pending = entry({
    ts: local(2026, 1, 5, 9, 0), drawer: "Bar", type: "Opening", counts: { b1: 205 }, cashCents: 20500,
    countedCents: 20500, bankCents: 20000, expectedCents: 20000, diffCents: 500, status: "pending",
    dropCents: 500, leaveCents: 20000,
  });
  const big = entry({
    ts: local(2025, 7, 4, 0, 0), drawer: "Snack Bar", cashier: "Lee", type: "Spot check",
    counts: { b100: 1262, b50: 1 }, cashCents: 12625000, countedCents: 12625000, bankCents: 20000,
    salesCents: 12480000, expectedCents: 12500000, diffCents: 125000, status: "over", tolCents: 0,
    dropCents: 12605000, leaveCents: 20000, note: "bank deposit missed",
  });
  const typedFormulas = entry({
    ts: local(2025, 11, 2, 23, 59), drawer: "=cmd|' /C calc'!A0", cashier: "+Bob", type: "-x",
    counts: { c1: 1 }, cashCents: 1, checks: [{ ref: '=HYPERLINK("x")', cents: 1000 }, { ref: "@1", cents: 5 }],
    checksCents: 1005, countedCents: 1006, bankCents: 0, salesCents: 1306, expectedCents: 1306,
    diffCents: -300, status: "short", tolCents: 100, dropCents: 1006, leaveCents: 0, note: "\tmoved",
  });

  const lines = blanks(page.csvText([over, pending, big, typedFormulas])).split("\r\n");
  const want = [
    HEADER,
    '12/14/2025,3:07 PM,Front Desk,"Ana ""AJ"" Ruiz",Closing,241.75,57.50,2,299.25,200.00,40.00,57.50,0.00,' +
      '297.50,1.75,Over $1.75,99.25,200.00,Yes,Yes,"Recounted, ""twice""\nstill over",1042 45.00; 12.50,' +
      "0,0,12,0,0,0,0,0,0,3,0,0,0,0,0,0,2",
    "1/5/2026,9:00 AM,Bar,,Opening,205.00,0.00,0,205.00,200.00,0.00,0.00,0.00,200.00,,No POS figures,5.00," +
      "200.00,No,No,,,0,0,0,0,0,0,205,0,0,0,0,0,0,0,0,0,0",
    '7/4/2025,12:00 AM,Snack Bar,Lee,Spot check,126250.00,0.00,0,126250.00,200.00,124800.00,0.00,0.00,' +
      '125000.00,1250.00,"Over $1,250.00",126050.00,200.00,No,No,bank deposit missed,,1262,1,0,0,0,0,0,0,0,0,0,0,' +
      "0,0,0,0,0",
    "11/2/2025,11:59 PM,'=cmd|' /C calc'!A0,'+Bob,'-x,0.01,10.05,2,10.06,0.00,13.06,0.00,0.00,13.06,-3.00," +
      "Short $3.00,10.06,0.00,No,No,'\tmoved,\"'=HYPERLINK(\"\"x\"\") 10.00; @1 0.05\",0,0,0,0,0,0,0,0,0,0,0,0,1," +
      "0,0,0,0",
  ];
  assert.equal(lines.length, want.length);
  want.forEach((w, i) => assert.equal(lines[i], w, "line " + i));
  assert.ok(!page.csvText([over]).endsWith("\n"), "no line break after the last line");
});

test("csvText of no records is the header alone", () => {
  assert.equal(page.csvText([]), HEADER);
});

test("every export column shows a member of a history entry", () => {
  const members = plain(page.ENTRY_MEMBERS);
  for (const [header, key] of page.CSV_COLUMNS) assert.ok(members.includes(key), header + " shows " + key);
});

test("export file name carries the local date with zero-padded month and day", () => {
  assert.equal(page.csvFileName(local(2026, 1, 5, 0, 0, 1)), "tillsheets-2026-01-05.csv");
  assert.equal(page.csvFileName(local(2025, 12, 31, 23, 59, 59)), "tillsheets-2025-12-31.csv");
});

test("filteredHistory: period cut-offs, drawer choice and newest-first order", () => {
  const now = local(2025, 3, 20, 10, 30);
  const midnight = local(2025, 3, 20);
  const at = {
    midnight: entry({ id: "midnight", ts: midnight, drawer: "Bar" }),
    beforeMidnight: entry({ id: "beforeMidnight", ts: midnight - 1000 }),
    week: entry({ id: "week", ts: now - 7 * DAY, drawer: "all" }),
    weekPlus: entry({ id: "weekPlus", ts: now - 7 * DAY - 1, drawer: "Bar" }),
    month: entry({ id: "month", ts: now - 30 * DAY }),
    monthPlus: entry({ id: "monthPlus", ts: now - 30 * DAY - 1 }),
    sameA: entry({ id: "sameA", ts: now - 3600000 }),
    sameB: entry({ id: "sameB", ts: now - 3600000, drawer: "Bar" }),
  };
  // Stored order, oldest first, except the two with equal times, which keep this order.
  page.HistoryTab.records = [at.monthPlus, at.month, at.weekPlus, at.week, at.beforeMidnight, at.midnight, at.sameA, at.sameB];
  const ids = (drawer, range) => plain(page.filteredHistory(drawer, range, now)).map((r) => r.id);

  assert.deepEqual(ids("all", "today"), ["sameA", "sameB", "midnight"]);
  assert.deepEqual(ids("all", "7"), ["sameA", "sameB", "midnight", "beforeMidnight", "week"]);
  assert.deepEqual(ids("all", "30"), ["sameA", "sameB", "midnight", "beforeMidnight", "week", "weekPlus", "month"]);
  assert.deepEqual(ids("all", "all"),
    ["sameA", "sameB", "midnight", "beforeMidnight", "week", "weekPlus", "month", "monthPlus"]);
  assert.deepEqual(ids("Bar", "all"), ["sameB", "midnight", "weekPlus"]);
  // An empty choice means every drawer, and "all" never picks the drawer named all.
  assert.deepEqual(ids("", "7"), ids("all", "7"));
  assert.deepEqual(ids("Front Desk", "7"), ["sameA", "beforeMidnight"]);
  // Filtering sorts a copy: the list itself keeps its order.
  assert.deepEqual(plain(page.HistoryTab.records).map((r) => r.id)[0], "monthPlus");
});

test("a state reply's records: cleaned when first read, with a count saved meanwhile first", () => {
  const stored = [entry({ id: "older", ts: 1000 }), entry({ id: "newer", ts: 2000 })];
  const reply = JSON.parse(JSON.stringify([stored[0], { id: "no time" }, stored[1]]));
  page.HistoryTab.takeStoredRecords(reply);
  const saved = entry({ id: "saved", ts: 3000 });
  page.HistoryTab.addRecord(saved);
  assert.deepEqual(plain(page.HistoryTab.records), plain([saved, ...stored]));
  // Read again, or settled later, it stays the same list.
  page.HistoryTab.settleRecords();
  assert.deepEqual(plain(page.HistoryTab.records).map((r) => r.id), ["saved", "older", "newer"]);

  for (const notAList of [undefined, null, {}, "[]"]) {
    page.HistoryTab.takeStoredRecords(notAList);
    assert.deepEqual(plain(page.HistoryTab.records), []);
  }
});

// sliceJob with a made-up browser: each item costs `script` ms to make and
// `render` ms in the frame that follows its slice; a frame also waits `wait` ms.
function slicedRun(count, { script = 0.02, render = 0.2, wait = 8 } = {}) {
  let now = 0;
  let queued = null;
  const slices = [];
  let doneCalls = 0;
  const job = page.sliceJob(count, (from, to) => {
    slices.push([from, to]);
    now += (to - from) * script;
  }, {
    later: (step) => {
      assert.equal(queued, null, "one step waits at a time");
      queued = step;
    },
    clock: () => now,
    done: () => { doneCalls++; },
  });
  const turn = () => {
    const step = queued;
    queued = null;
    const [from, to] = slices[slices.length - 1];
    now += wait + (to - from) * render;
    step();
  };
  return { job, slices, turn, waiting: () => queued !== null, doneCalls: () => doneCalls };
}

test("sliceJob: a screenful at once, then every item once and in order, each cycle bounded", () => {
  for (const [name, count, costs] of [
    ["a long list of costly rows", 20000, { script: 0.02, render: 0.2 }],
    ["cheap rows", 5000, { script: 0.002, render: 0.01 }],
    ["rows slower than a cycle", 300, { script: 1, render: 45 }],
    ["fewer than a screenful", 7, {}],
    ["nothing", 0, {}],
  ]) {
    const run = slicedRun(count, costs);
    assert.equal(run.slices.length, Math.min(count, 1), name + ": only the first slice before a frame");
    if (count > 0) assert.deepEqual(run.slices[0], [0, Math.min(count, 100)], name);
    while (run.waiting()) run.turn();
    assert.deepEqual(run.slices.flatMap(([from, to]) => Array.from({ length: to - from }, (_, i) => from + i)),
      Array.from({ length: count }, (_, i) => i), name + ": every item once, in order");
    assert.equal(run.doneCalls(), 1, name + ": done once, at the end");
    const sizes = run.slices.map(([from, to]) => to - from);
    for (let i = 1; i < sizes.length - 1; i++) {
      assert.ok(sizes[i] <= 2 * sizes[i - 1] || sizes[i] === 20, name + ": a slice at most doubles the last");
      const cost = sizes[i] * ((costs.script ?? 0.02) + (costs.render ?? 0.2));
      assert.ok(sizes[i] === 20 || cost <= 40, name + ": slice " + i + " costs " + cost + " ms");
    }
  }
});

test("sliceJob: stop drops what is still to come; finish adds it at once", () => {
  const stopped = slicedRun(1000);
  stopped.turn();
  const made = stopped.slices.length;
  stopped.job.stop();
  assert.equal(stopped.waiting(), true, "the step already asked for still runs");
  stopped.turn();
  assert.equal(stopped.slices.length, made, "and adds nothing");
  assert.equal(stopped.waiting(), false);
  assert.equal(stopped.doneCalls(), 0, "a stopped job is never done");

  const finished = slicedRun(1000);
  finished.turn();
  finished.job.finish();
  assert.deepEqual(finished.slices.at(-1)[1], 1000, "the rest at once");
  assert.equal(finished.doneCalls(), 1);
  const made2 = finished.slices.length;
  finished.turn();
  finished.job.finish();
  assert.equal(finished.slices.length, made2, "nothing twice");
  assert.equal(finished.doneCalls(), 1);
});
