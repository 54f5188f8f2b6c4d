// History insights: over and short over time, and per cashier and per drawer,
// for the records the History filters show. Built on every History render
// with up to 20000 records, so each record is visited twice (its time range,
// then its sums) and makes no garbage: buckets and rows are made per bucket
// and per name, never per record.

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

  function makeBuckets(unit, from, to) {
    const starts = [];
    let s = bucketStart(unit, from);
    while (s <= to) {
      starts.push(s);
      s = nextStart(unit, s);
    }
    if (starts.length > MAX_BARS) starts.splice(0, starts.length - MAX_BARS);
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

  function addToRow(row, judged, outside, diff) {
    row.count++;
    if (judged) {
      row.net += diff;
      if (diff < 0 && -diff > row.largestShort) row.largestShort = -diff;
    }
    if (outside) row.outside++;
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

  // records: the history entries the filters show, in any order. options:
  // `from` and `to` (ms) bound the chart to the filter's period (without
  // them, to the records' own first and last day); `tolCents`, the band
  // when there is no record to take it from.
  function summarize(records, options) {
    const list = Array.isArray(records) ? records : [];
    const opt = options !== null && typeof options === "object" ? options : {};

    let first = Infinity;
    let last = -Infinity;
    let tol = isMoment(opt.tolCents) ? Math.max(0, opt.tolCents) : 0;
    for (const r of list) {
      if (!isMoment(r.ts)) continue;
      if (r.ts < first) first = r.ts;
      // The band is the tolerance of the newest count: the one in force now.
      if (r.ts > last) {
        last = r.ts;
        tol = Math.max(0, whole(r.tolCents));
      }
    }
    const from = isMoment(opt.from) ? opt.from : first;
    const to = isMoment(opt.to) ? opt.to : last;
    const unit = from <= to ? chooseUnit(from, to) : "day";
    const buckets = from <= to ? makeBuckets(unit, from, to) : [];

    // Cashier rows are keyed by the name as folded; the fold is worked out
    // once per spelling, not per record.
    const cashierKeys = new Map();
    const cashiers = new Map();
    const drawers = new Map();
    for (const r of list) {
      const judged = r.status !== "pending";
      const outside = r.status === "over" || r.status === "short";
      const diff = whole(r.diffCents);

      const i = isMoment(r.ts) ? findBucket(buckets, r.ts) : -1;
      if (i >= 0) {
        const b = buckets[i];
        b.count++;
        if (judged) {
          b.judged++;
          b.net += diff;
        }
        if (outside) b.outside++;
      }

      const spelling = typeof r.cashier === "string" ? r.cashier : "";
      let key = cashierKeys.get(spelling);
      if (key === undefined) {
        key = spelling.trim().toLowerCase();
        cashierKeys.set(spelling, key);
      }
      let c = cashiers.get(key);
      if (c === undefined) cashiers.set(key, c = newRow());
      addToRow(c, judged, outside, diff);
      // Shown as the newest count spells it: the latest spelling is the one
      // the cashier types now.
      if (whole(r.ts) > c.newest) {
        c.newest = whole(r.ts);
        c.name = spelling;
      }

      const drawer = typeof r.drawer === "string" ? r.drawer : "";
      let d = drawers.get(drawer);
      if (d === undefined) {
        drawers.set(drawer, d = newRow());
        d.name = drawer;
      }
      addToRow(d, judged, outside, diff);
    }
    for (const c of cashiers.values()) c.name = c.name.trim();

    let maxAbs = tol;
    for (const b of buckets) {
      b.status = bucketStatus(b, tol);
      if (Math.abs(b.net) > maxAbs) maxAbs = Math.abs(b.net);
    }
    return {
      unit,
      tolCents: tol,
      maxAbs,
      buckets,
      cashiers: rowsOf(cashiers),
      drawers: rowsOf(drawers),
    };
  }

  return Object.freeze({ summarize, chooseUnit, bucketStart });
})();
