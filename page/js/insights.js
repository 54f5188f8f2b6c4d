// History insights: over and short over time, and per cashier and per drawer,
// for the records the History filters show. Built on every History render
// with up to 20000 records, so each pass over them is a plain loop of its
// own that makes no garbage: buckets and rows are made per bucket and per
// name, never per record.

const Insights = (() => {
  const DAY_MS = 86400000;
  // One bar per day up to this many days, then per week.
  const MAX_DAY_BARS = 92;
  // Beyond two years a bar per week gets too thin: one per month.
  const WEEK_YEARS = 2;
  // A stray time stamp decades away would otherwise make thousands of bars.
  const MAX_BARS = 400;
  // Date's own limit; anything beyond is no moment at all.
  const MAX_TS = 8.64e15;

  // Dates in the page's en-US forms, made once: making a formatter is slow.
  const LABELS = Object.freeze({
    day: new Intl.DateTimeFormat("en-US", { weekday: "short", month: "short", day: "numeric", year: "numeric" }),
    week: new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" }),
    month: new Intl.DateTimeFormat("en-US", { month: "long", year: "numeric" }),
  });

  function isMoment(ts) {
    return typeof ts === "number" && Number.isFinite(ts) && Math.abs(ts) <= MAX_TS;
  }

  function whole(v) {
    return typeof v === "number" && Number.isFinite(v) ? v : 0;
  }

  // Local midnight starting the day of ts.
  function dayStart(ts) {
    const d = new Date(ts);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  }

  // Calendar days from a to b (local), whatever daylight saving does between.
  function daysBetween(a, b) {
    const x = new Date(a);
    const y = new Date(b);
    return Math.round((Date.UTC(y.getFullYear(), y.getMonth(), y.getDate()) -
      Date.UTC(x.getFullYear(), x.getMonth(), x.getDate())) / DAY_MS);
  }

  // "day" up to 92 calendar days from the first day to the last (both
  // counted), "week" up to two years, "month" beyond: later than the same
  // date two years on.
  function chooseUnit(from, to) {
    if (daysBetween(from, to) + 1 <= MAX_DAY_BARS) return "day";
    const f = new Date(from);
    const limit = new Date(f.getFullYear() + WEEK_YEARS, f.getMonth(), f.getDate()).getTime();
    return dayStart(to) > limit ? "month" : "week";
  }

  // Start of the bucket that holds ts. Weeks start on Monday.
  function bucketStart(unit, ts) {
    const d = new Date(ts);
    if (unit === "month") return new Date(d.getFullYear(), d.getMonth(), 1).getTime();
    const back = unit === "week" ? (d.getDay() + 6) % 7 : 0;
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() - back).getTime();
  }

  function nextStart(unit, start) {
    const d = new Date(start);
    if (unit === "month") return new Date(d.getFullYear(), d.getMonth() + 1, 1).getTime();
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() + (unit === "week" ? 7 : 1)).getTime();
  }

  function bucketLabel(unit, start) {
    const text = LABELS[unit].format(new Date(start));
    return unit === "week" ? "Week of " + text : text;
  }

  // Days and weeks stay within MAX_BARS by the choice of unit; months are
  // cut to the newest MAX_BARS before any is made.
  function firstStart(unit, from, to) {
    if (unit !== "month") return bucketStart(unit, from);
    const f = new Date(from);
    const t = new Date(to);
    const months = (t.getFullYear() - f.getFullYear()) * 12 + t.getMonth() - f.getMonth();
    return months < MAX_BARS ? bucketStart(unit, from)
      : new Date(t.getFullYear(), t.getMonth() - (MAX_BARS - 1), 1).getTime();
  }

  function makeBuckets(unit, from, to) {
    const starts = [];
    for (let s = firstStart(unit, from, to); s <= to; s = nextStart(unit, s)) starts.push(s);
    return starts.map((start, i) => ({
      start,
      end: i + 1 < starts.length ? starts[i + 1] : nextStart(unit, start),
      label: bucketLabel(unit, start),
      count: 0,
      judged: 0,
      net: 0,
      outside: 0,
      status: "pending",
    }));
  }

  // Index of the bucket holding ts, or -1.
  function findBucket(buckets, ts) {
    let lo = 0;
    let hi = buckets.length - 1;
    if (hi < 0 || ts < buckets[0].start || ts >= buckets[hi].end) return -1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (buckets[mid].start <= ts) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  function newRow() {
    return { name: "", count: 0, net: 0, outside: 0, largestShort: 0, newest: -Infinity };
  }

  function addToRow(row, r) {
    row.count++;
    if (r.status !== "pending") {
      const diff = whole(r.diffCents);
      row.net += diff;
      if (diff < 0 && -diff > row.largestShort) row.largestShort = -diff;
    }
    if (r.status === "over" || r.status === "short") row.outside++;
  }

  // Most counts outside the tolerance first, then the most short.
  function byConcern(a, b) {
    return (b.outside - a.outside) || (a.net - b.net) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);
  }

  function rowsOf(groups) {
    const rows = [];
    for (const [key, g] of groups) {
      rows.push({ key, name: g.name, count: g.count, net: g.net, outside: g.outside, largestShort: g.largestShort });
    }
    rows.sort(byConcern);
    return rows.map((r) => ({ name: r.name, count: r.count, net: r.net, outside: r.outside, largestShort: r.largestShort }));
  }

  function bucketStatus(b, tol) {
    if (b.judged === 0) return "pending";
    if (b.net === 0) return "balanced";
    if (Math.abs(b.net) <= tol) return "within";
    return b.net > 0 ? "over" : "short";
  }

  // First and last moment of the records, and the tolerance band: that of
  // the newest count, the one in force now.
  function timeSpan(list, tolCents) {
    const span = { first: Infinity, last: -Infinity, tol: isMoment(tolCents) ? Math.max(0, tolCents) : 0 };
    for (const r of list) {
      if (!isMoment(r.ts)) continue;
      if (r.ts < span.first) span.first = r.ts;
      if (r.ts > span.last) {
        span.last = r.ts;
        span.tol = Math.max(0, whole(r.tolCents));
      }
    }
    return span;
  }

  function addToBuckets(list, buckets) {
    for (const r of list) {
      const i = isMoment(r.ts) ? findBucket(buckets, r.ts) : -1;
      if (i < 0) continue;
      const b = buckets[i];
      b.count++;
      if (r.status !== "pending") {
        b.judged++;
        b.net += whole(r.diffCents);
      }
      if (r.status === "over" || r.status === "short") b.outside++;
    }
  }

  // Cashier rows are keyed by the name as folded (blanks trimmed, lower
  // case); the fold is worked out once per spelling, not per record. A row
  // shows the spelling of its newest count: the one the cashier types now.
  function cashierRows(list) {
    const keys = new Map();
    const rows = new Map();
    for (const r of list) {
      const spelling = typeof r.cashier === "string" ? r.cashier : "";
      let key = keys.get(spelling);
      if (key === undefined) {
        key = spelling.trim().toLowerCase();
        keys.set(spelling, key);
      }
      let row = rows.get(key);
      if (row === undefined) rows.set(key, row = newRow());
      addToRow(row, r);
      if (whole(r.ts) > row.newest) {
        row.newest = whole(r.ts);
        row.name = spelling;
      }
    }
    for (const row of rows.values()) row.name = row.name.trim();
    return rowsOf(rows);
  }

  // Drawers are told apart exactly, as the drawer filter does.
  function drawerRows(list) {
    const rows = new Map();
    for (const r of list) {
      const drawer = typeof r.drawer === "string" ? r.drawer : "";
      let row = rows.get(drawer);
      if (row === undefined) {
        rows.set(drawer, row = newRow());
        row.name = drawer;
      }
      addToRow(row, r);
    }
    return rowsOf(rows);
  }

  // records: the history entries the filters show, in any order. options:
  // `from` and `to` (ms) bound the chart to the filter's period (without
  // them, to the records' own first and last day); `tolCents`, the band
  // when there is no record to take it from.
  function summarize(records, options) {
    const list = Array.isArray(records) ? records : [];
    const opt = options !== null && typeof options === "object" ? options : {};
    const span = timeSpan(list, opt.tolCents);
    const from = isMoment(opt.from) ? opt.from : span.first;
    const to = isMoment(opt.to) ? opt.to : span.last;
    const unit = from <= to ? chooseUnit(from, to) : "day";
    const buckets = from <= to ? makeBuckets(unit, from, to) : [];
    addToBuckets(list, buckets);

    let maxAbs = span.tol;
    for (const b of buckets) {
      b.status = bucketStatus(b, span.tol);
      if (Math.abs(b.net) > maxAbs) maxAbs = Math.abs(b.net);
    }
    return { unit, tolCents: span.tol, maxAbs, buckets, cashiers: cashierRows(list), drawers: drawerRows(list) };
  }

  return Object.freeze({ summarize, chooseUnit, bucketStart });
})();
