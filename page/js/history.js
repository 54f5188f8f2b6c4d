// History tab: the saved counts, their filter, details, deletion and the CSV export.

const HistoryTab = (() => {
  const { $, el, actionButton } = Dom;
  const { DENOMS, fmt, fmtSigned, fmtPlain } = Money;
  const { statusClass, resultWords } = Evaluate;
  const { api, lostConnection } = Api;
  const { renderInsights } = InsightsView;
  const { cleanParsedRecord } = Record;

  // The saved counts as history entries (see cleanRecord), in the order the
  // server gave them; a count saved in this window is put first. Read them
  // through entries().
  let records = [];
  // The records of a state reply as they came, until something reads them.
  // The Count tab never does, so start-up hands the window over first and
  // cleans them in a task of their own after.
  let uncleaned = null;

  function entries() {
    if (uncleaned !== null) {
      const raw = uncleaned;
      uncleaned = null;
      records = [];
      for (const r of raw) {
        const entry = cleanParsedRecord(r);
        if (entry) records.push(entry);
      }
    }
    return records;
  }

  // The "counts" of a state reply, parsed: the history from now on.
  function takeStoredRecords(list) {
    records = [];
    uncleaned = Array.isArray(list) ? list : null;
  }

  function settleRecords() {
    entries();
  }

  const openIds = new Set();
  // A bar of the chart chosen: the table shows only its days ({ start, end, label }).
  let pickedSpan = null;

  const DAY_MS = 86400000;

  // Text columns of the export that carry what a user typed. A spreadsheet would run such a cell
  // as a formula when it starts with one of these characters, so it gets a quote in front.
  const CSV_FORMULA_START = /^[=+\-@\t\r]/;

  // The filters are read from the page unless given, so the filtering can run without a page.
  // The first moment the period keeps (0: all time).
  function periodStart(range, now) {
    if (range === "today") {
      const d = new Date(now);
      d.setHours(0, 0, 0, 0);
      return d.getTime();
    }
    if (range === "7") return now - 7 * DAY_MS;
    if (range === "30") return now - 30 * DAY_MS;
    return 0;
  }

  function filteredHistory(drawerValue, rangeValue, nowMs) {
    const drawer = (drawerValue === undefined ? $("fDrawer").value : drawerValue) || "all";
    const range = rangeValue === undefined ? $("fRange").value : rangeValue;
    const now = nowMs === undefined ? Date.now() : nowMs;
    const cutoff = periodStart(range, now);
    const kept = [];
    entries().forEach((r, i) => {
      if ((drawer === "all" || r.drawer === drawer) && r.ts >= cutoff) kept.push({ r, i });
    });
    // Newest first; equal times keep their list order (the index breaks ties explicitly).
    kept.sort((a, b) => (b.r.ts - a.r.ts) || (a.i - b.i));
    return kept.map((k) => k.r);
  }

  function historyDrawerNames() {
    const names = [];
    const add = (n) => {
      if (typeof n === "string" && n !== "" && !names.includes(n)) names.push(n);
    };
    Settings.current.drawers.forEach(add);
    entries().forEach((r) => add(r.drawer));
    return names;
  }

  // Making a date formatter costs far more than formatting with one, and a long
  // history formats thousands of dates: each render and each export makes the
  // ones it needs once (so a changed time zone still shows at the next one).
  // The texts are those of toLocaleString and its kin with the same options,
  // "Invalid Date" included.
  //
  // Given keyOf, for an export, where many counts share a day and every count
  // of a minute shows the same time: a text is formatted once for each local
  // day (or minute of the day) that keyOf tells apart, and then looked up.
  function dateFormatter(options, keyOf) {
    const f = new Intl.DateTimeFormat("en-US", options);
    const texts = new Map();
    return (ts) => {
      const d = new Date(ts);
      if (Number.isNaN(d.getTime())) return "Invalid Date";
      if (keyOf === undefined) return f.format(d);
      const key = keyOf(d);
      let text = texts.get(key);
      if (text === undefined) {
        text = f.format(d);
        texts.set(key, text);
      }
      return text;
    };
  }
  const localDay = (d) => d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate();
  const localMinute = (d) => d.getHours() * 60 + d.getMinutes();

  const HIST_DATE_OPTIONS = Object.freeze({
    month: "numeric", day: "numeric", year: "2-digit", hour: "numeric", minute: "2-digit",
  });
  const CSV_TIME_OPTIONS = Object.freeze({ hour: "numeric", minute: "2-digit" });

  function checkPartText(c, money) {
    return (c.ref !== "" ? c.ref + " " : "") + money(c.cents);
  }

  function historyDetailsRow(r) {
    const cell = el("td", "wrap");
    cell.colSpan = 9;

    const cashParts = [];
    for (const d of DENOMS) {
      const n = r.counts[d.key] || 0;
      if (n !== 0) cashParts.push(d.label + " x " + n);
    }
    cell.appendChild(el("div", "", "Cash " + fmt(r.cashCents) + ":  " +
      (cashParts.length ? cashParts.join(",  ") : "none")));

    if (r.checks.length) {
      cell.appendChild(el("div", "", "Checks " + fmt(r.checksCents) + ":  " +
        r.checks.map((c) => checkPartText(c, fmt)).join(",  ")));
    }

    let figures = "Expected = bank " + fmt(r.bankCents) +
      " + cash sales " + fmt(r.salesCents) +
      " + check sales " + fmt(r.checkSalesCents) +
      " - paid outs " + fmt(r.paidOutsCents) +
      ".  Left in drawer " + fmt(r.leaveCents) +
      ".  Tolerance " + fmt(r.tolCents) + ".";
    if (r.blind) figures += "  Blind count.";
    if (r.editedAfterReveal) figures += "  Recounted after the expected amount was shown.";
    cell.appendChild(el("div", "muted", figures));

    if (r.note !== "") cell.appendChild(el("div", "", "Note: " + r.note));

    const row = el("tr");
    row.appendChild(cell);
    return row;
  }

  // The classes of a row's cells before the actions; the over/short cell adds
  // its status class.
  const ROW_CLASSES = Object.freeze(["num", "", "", "", "r num", "r num", "r num", "r num"]);

  function rowTexts(r, dateText) {
    return [
      dateText(r.ts), r.drawer, r.cashier, r.type, fmt(r.countedCents),
      r.status === "pending" ? "" : fmt(r.expectedCents), resultWords(r.status, r.diffCents), fmt(r.dropCents),
    ];
  }

  function actionsCell(viewText, data) {
    const actions = el("td");
    actions.appendChild(actionButton("linkish", viewText, data ? { id: data.id, act: "view" } : {}));
    actions.appendChild(document.createTextNode("  "));
    actions.appendChild(actionButton("linkish", "Delete", data ? { id: data.id, act: "del" } : {}));
    return actions;
  }

  function historyRow(r, texts) {
    const row = el("tr");
    texts.forEach((text, i) => {
      row.appendChild(el("td", i === 6 ? ROW_CLASSES[i] + " " + statusClass(r.status) : ROW_CLASSES[i], text));
    });
    row.appendChild(actionsCell(openIds.has(r.id) ? "Hide" : "View", { id: r.id }));
    return row;
  }

  function renderHistory() {
    const filter = $("fDrawer");
    // A hidden tab shows nothing, and showing it always draws it afresh: till
    // then only the drawer choice is settled, as a draw now would leave it.
    if ($("tab-history").hidden) {
      if (filter.value !== "all" && !historyDrawerNames().includes(filter.value)) filter.value = "all";
      return;
    }
    const remembered = filter.value || "all";
    const names = historyDrawerNames();
    filter.textContent = "";
    const all = el("option", "", "All drawers");
    all.value = "all";
    filter.appendChild(all);
    for (const n of names) {
      const o = el("option", "", n);
      o.value = n;
      filter.appendChild(o);
    }
    filter.value = names.includes(remembered) ? remembered : "all";

    const now = Date.now();
    const filtered = filteredHistory(undefined, undefined, now);
    const from = periodStart($("fRange").value, now);
    renderInsights(filtered, from > 0 ? { from, to: now } : undefined, Settings.current.tolCents, pickSpan);
    const list = pickedSpan === null ? filtered
      : filtered.filter((r) => r.ts >= pickedSpan.start && r.ts < pickedSpan.end);
    $("dayFilter").hidden = pickedSpan === null;
    if (pickedSpan !== null) $("dayFilterText").textContent = "Showing " + pickedSpan.label + " only.";

    let net = 0;
    let outside = 0;
    for (const r of list) {
      if (r.status !== "pending") net += r.diffCents;
      if (r.status === "over" || r.status === "short") outside++;
    }
    const netStatus = net === 0 ? "balanced" : net > 0 ? "over" : "short";
    const summary = $("histSummary");
    summary.textContent = "";
    summary.appendChild(document.createTextNode(
      list.length + (list.length === 1 ? " count" : " counts") + "   |   Net over/short: "));
    summary.appendChild(el("b", statusClass(netStatus), fmtSigned(net)));
    summary.appendChild(document.createTextNode("   |   Outside tolerance: " + outside));

    $("histEmpty").hidden = list.length !== 0;
    showRows(list);
  }

  // ---- rows in slices ----

  // Laying out a table of thousands of rows holds the window for seconds, so
  // the rows come in slices: a screenful at once, then one slice after each
  // frame, each sized from what the last cycle cost: its script and the frame
  // that laid its rows out. A later render stops the rows still to come.
  const FIRST_ROWS = 100; // more than the tallest window shows
  const MIN_SLICE = 20;
  const CYCLE_MS = 40; // a slice and the frame after it; each task well under 100 ms

  // put(from, to) adds items [from, to); later(step) runs step once the browser
  // has drawn; clock() in ms. Each slice is the last one scaled by how far
  // that cycle was from the target: down as far as needed, up at most twofold,
  // so a few quick frames cannot be followed by a huge slice.
  function sliceJob(count, put, { later, clock, done }) {
    let next = 0;
    let stopped = false;
    let size = FIRST_ROWS;
    let lastStart = 0;

    function run(limit) {
      const to = Math.min(count, next + limit);
      put(next, to);
      next = to;
      if (next >= count) {
        stopped = true;
        done();
      }
    }

    function step() {
      if (stopped) return;
      const start = clock();
      const scale = Math.min(2, CYCLE_MS / Math.max(start - lastStart, 0.001));
      size = Math.max(MIN_SLICE, Math.floor(size * scale));
      lastStart = start;
      run(size);
      if (!stopped) later(step);
    }

    lastStart = clock();
    if (count === 0) {
      stopped = true;
      done();
    } else {
      run(FIRST_ROWS);
      if (!stopped) later(step);
    }

    return Object.freeze({
      // Everything still to come, now (for print).
      finish() {
        if (!stopped) run(count - next);
      },
      stop() {
        stopped = true;
      },
    });
  }

  let rowJob = null;

  // After the next frame is drawn: a task of its own, so the slice's rows are
  // laid out in the frame after it rather than delaying this one.
  function afterFrame(step) {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        step();
      };
      channel.port2.postMessage(0);
    });
  }

  // A View, Hide or Delete far down the list: the table keeps its height
  // until the rows are back, so the window does not scroll away from the row.
  function holdTableHeight() {
    const wrap = $("histBody").closest(".hist-wrap");
    wrap.style.minHeight = wrap.getBoundingClientRect().height + "px";
  }

  function releaseTableHeight() {
    $("histBody").closest(".hist-wrap").style.minHeight = "";
  }

  // Adding rows to a table lays out all of its rows again, so every slice
  // after the first is a table of its own under the first one, in a box
  // ("more") the browser lays out only near the window. For them all to size
  // their columns as one table of every row would, each holds, in collapsed
  // rows that take no room, the head, the widest text of each column so far
  // and the open details rows.
  let measureCtx = null;

  function columnSizer() {
    if (measureCtx === null) {
      measureCtx = document.createElement("canvas").getContext("2d");
      measureCtx.font = getComputedStyle($("histBody")).font;
    }
    const widthOf = new Map();
    const widest = ROW_CLASSES.map(() => ({ text: "", width: 0 }));
    return Object.freeze({
      widest,
      // True when a column has a new widest text. The num columns show tabular
      // figures, where every digit is as wide as 0.
      consider(texts) {
        let grew = false;
        texts.forEach((text, i) => {
          const key = ROW_CLASSES[i] === "" ? text : text.replace(/[0-9]/g, "0");
          let width = widthOf.get(key);
          if (width === undefined) {
            width = measureCtx.measureText(key).width;
            widthOf.set(key, width);
          }
          if (width > widest[i].width) {
            widest[i] = { text, width };
            grew = true;
          }
        });
        return grew;
      },
    });
  }

  // A guess at the height of the rows not laid out yet, from the first table.
  function firstRowHeight(body) {
    const rows = body.rows;
    const h = rows.length > 1 ? rows[1].getBoundingClientRect().top - rows[0].getBoundingClientRect().top : 0;
    return h > 0 ? h : 25;
  }

  // The collapsed rows of one table; returns the row of widest texts.
  function addSizingRows(table, widest, openRows) {
    const sizing = el("tbody", "probe");
    const row = el("tr");
    widest.forEach((w, i) => row.appendChild(el("td", ROW_CLASSES[i], w.text)));
    row.appendChild(actionsCell("View"));
    sizing.appendChild(row);
    const hide = el("tr");
    for (let i = 0; i < ROW_CLASSES.length; i++) hide.appendChild(el("td"));
    hide.appendChild(actionsCell("Hide"));
    sizing.appendChild(hide);
    for (const r of openRows) sizing.appendChild(historyDetailsRow(r));
    table.appendChild(sizing);
    return row;
  }

  function clearRows() {
    if (rowJob) rowJob.stop();
    const body = $("histBody");
    body.textContent = "";
    for (const old of body.closest(".hist-wrap").querySelectorAll("div.more, tbody.probe")) old.remove();
  }

  // Taking thousands of rows out of the window costs tens of milliseconds, and
  // the next visit draws the tab afresh anyway: once the tab is left, they go in
  // a task of their own after the other tab is drawn, not in the next visit's click.
  function dropHiddenRows() {
    afterFrame(() => {
      if (!$("tab-history").hidden) return;
      clearRows();
      releaseTableHeight();
    });
  }

  function showRows(list) {
    clearRows();
    const body = $("histBody");
    const first = body.closest("table");
    const wrap = first.closest(".hist-wrap");
    const dateText = dateFormatter(HIST_DATE_OPTIONS);
    const sizer = columnSizer();
    const openRows = list.filter((r) => openIds.has(r.id));
    const widestRows = [];
    let rowHeight = 0;
    const put = (from, to) => {
      const rows = document.createDocumentFragment();
      let grew = false;
      for (let i = from; i < to; i++) {
        const r = list[i];
        const texts = rowTexts(r, dateText);
        if (sizer.consider(texts)) grew = true;
        rows.appendChild(historyRow(r, texts));
        if (openIds.has(r.id)) rows.appendChild(historyDetailsRow(r));
      }
      if (grew) {
        for (const row of widestRows) {
          sizer.widest.forEach((w, i) => {
            if (row.cells[i].textContent !== w.text) row.cells[i].textContent = w.text;
          });
        }
      }
      let table = first;
      if (from === 0) {
        body.appendChild(rows);
      } else {
        if (rowHeight === 0) rowHeight = firstRowHeight(body);
        table = el("table", "grid hist");
        const head = first.tHead.cloneNode(true);
        head.className = "probe";
        table.appendChild(head);
        table.appendChild(el("tbody")).appendChild(rows);
        const more = el("div", "more");
        more.style.containIntrinsicBlockSize = "auto " + Math.round((to - from) * rowHeight) + "px";
        more.appendChild(table);
        wrap.appendChild(more);
      }
      widestRows.push(addSizingRows(table, sizer.widest, openRows));
    };
    rowJob = sliceJob(list.length, put, {
      later: afterFrame, clock: () => performance.now(), done: releaseTableHeight,
    });
  }

  // Print and find-in-page see the whole table.
  function finishRows() {
    if (rowJob) rowJob.finish();
  }

  // ---- CSV export ----

  // `text` marks a column that holds what a user typed; only those get the formula guard.
  function csvCell(v, text) {
    let s = v === undefined || v === null ? "" : String(v);
    if (text && CSV_FORMULA_START.test(s)) s = "'" + s;
    if (/[",\n]/.test(s)) return '"' + s.replace(/"/g, '""') + '"';
    return s;
  }

  const TYPED = true;
  const asTyped = (v) => v;
  const yesNo = (v) => (v === true ? "Yes" : "No");

  // The export's columns, then one for the pieces of each denomination: the
  // header, the entry member shown, how it is written (from the member, the
  // entry and the date formatters) and whether it holds typed text.
  const CSV_COLUMNS = Object.freeze([
    ["Date", "ts", (v, r, when) => when.date(v)],
    ["Time", "ts", (v, r, when) => when.time(v)],
    ["Drawer", "drawer", asTyped, TYPED],
    ["Cashier", "cashier", asTyped, TYPED],
    ["Type", "type", asTyped, TYPED],
    ["Cash", "cashCents", fmtPlain],
    ["Checks", "checksCents", fmtPlain],
    ["Check count", "checks", (v) => String(v.length)],
    ["Counted total", "countedCents", fmtPlain],
    ["Starting bank", "bankCents", fmtPlain],
    ["Cash sales", "salesCents", fmtPlain],
    ["Check sales", "checkSalesCents", fmtPlain],
    ["Paid outs", "paidOutsCents", fmtPlain],
    ["Expected", "expectedCents", fmtPlain],
    ["Over/short", "diffCents", (v, r) => (r.status === "pending" ? "" : fmtPlain(v))],
    ["Result", "status", (v, r) => resultWords(v, r.diffCents)],
    ["Drop", "dropCents", fmtPlain],
    ["Left in drawer", "leaveCents", fmtPlain],
    ["Blind count", "blind", yesNo],
    ["Recounted after reveal", "editedAfterReveal", yesNo],
    ["Note", "note", asTyped, TYPED],
    ["Check details", "checks", (v) => v.map((c) => checkPartText(c, fmtPlain)).join("; "), TYPED],
  ].map((column) => Object.freeze(column)));

  // Writers whose text never holds a quote, a comma or a line break (plain
  // amounts, whole numbers, Yes and No) need no quoting test: the export of a
  // long history makes hundreds of thousands of cells.
  const NEVER_QUOTED = new Set([fmtPlain, yesNo]);
  const CSV_CELLS = Object.freeze(CSV_COLUMNS.map(([, key, write, typed]) => (NEVER_QUOTED.has(write)
    ? (r, when) => write(r[key], r, when)
    : (r, when) => csvCell(write(r[key], r, when), typed))));
  const DENOM_KEYS = Object.freeze(DENOMS.map((d) => d.key));

  function csvLine(r, when) {
    let line = "";
    for (let i = 0; i < CSV_CELLS.length; i++) line += (i > 0 ? "," : "") + CSV_CELLS[i](r, when);
    const counts = r.counts;
    for (let i = 0; i < DENOM_KEYS.length; i++) line += "," + (counts[DENOM_KEYS[i]] || 0);
    return line;
  }

  function csvText(entries) {
    const header = CSV_COLUMNS.map(([h]) => h).concat(DENOMS.map((d) => d.label));
    const lines = [header.map((h) => csvCell(h)).join(",")];
    const when = {
      date: dateFormatter(undefined, localDay),
      time: dateFormatter(CSV_TIME_OPTIONS, localMinute),
    };
    for (const r of entries) lines.push(csvLine(r, when));
    return lines.join("\r\n");
  }

  function csvFileName(now) {
    const d = new Date(now);
    const two = (n) => (n < 10 ? "0" : "") + n;
    return "tillsheets-" + d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + ".csv";
  }

  function exportCsv() {
    // A Blob made from a string is stored as UTF-8 with no byte-order mark.
    const blob = new Blob([csvText(filteredHistory())], { type: "text/csv" });
    const url = URL.createObjectURL(blob);
    const link = el("a");
    link.href = url;
    link.download = csvFileName(Date.now());
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 5000);
  }

  // A count saved in this window: it goes first, as the newest.
  function addRecord(entry) {
    entries().unshift(entry);
  }

  // ---- handlers ----

  function deleteHistoryRecord(button, id) {
    if (!window.confirm("Delete this saved count? This can’t be undone.")) return;
    button.disabled = true;
    api("DELETE", "/api/counts?id=" + encodeURIComponent(id)).then(() => {
      records = entries().filter((r) => r.id !== id);
      openIds.delete(id);
      holdTableHeight();
      renderHistory();
    }, () => {
      button.disabled = false;
      lostConnection();
    });
  }

  function pickSpan(bucket) {
    pickedSpan = { start: bucket.start, end: bucket.end, label: bucket.label };
    renderHistory();
  }

  function showAllSpans() {
    pickedSpan = null;
    renderHistory();
  }

  function wireHistory() {
    // Other filters make another chart: a chosen bar no longer stands.
    $("fDrawer").addEventListener("change", showAllSpans);
    $("fRange").addEventListener("change", showAllSpans);
    $("showAll").addEventListener("click", showAllSpans);
    $("exportCsv").addEventListener("click", exportCsv);
    window.addEventListener("beforeprint", finishRows);
    // On the tables' wrapper: the rows after the first slice are in tables of their own.
    const rows = $("histBody").closest(".hist-wrap");
    rows.addEventListener("click", (e) => {
      const button = e.target.closest ? e.target.closest("button[data-act]") : null;
      if (!button || !rows.contains(button)) return;
      const id = button.dataset.id;
      if (button.dataset.act === "view") {
        if (openIds.has(id)) openIds.delete(id);
        else openIds.add(id);
        holdTableHeight();
        renderHistory();
      } else if (button.dataset.act === "del") {
        deleteHistoryRecord(button, id);
      }
    });
  }

  return Object.freeze({
    CSV_COLUMNS, filteredHistory, renderHistory, csvCell, csvText, csvFileName, addRecord, wireHistory, sliceJob,
    takeStoredRecords, settleRecords, dropHiddenRows,
    get records() { return entries(); },
    set records(list) {
      records = list;
      uncleaned = null;
    },
  });
})();
