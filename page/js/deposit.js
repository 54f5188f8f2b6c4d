// The day's deposit slip: what the saved counts of one day sent to the bank,
// in the lines a bank's deposit slip asks for (currency, coin, each check,
// total) and per denomination for checking the bag. The pieces of each count
// come from the drop plan the Count tab showed, worked out again from the
// record: a record keeps its drop, not its pull.

const Deposit = (() => {
  const { DENOMS, fmt, planDrop } = Money;

  // Columns of the copied text: labels, then amounts right-aligned, so the
  // slip reads straight in a monospaced font.
  const LABEL_WIDTH = 32;
  const AMOUNT_WIDTH = 14;
  const BAG_LABEL_WIDTH = 20;
  const BAG_COUNT_WIDTH = 8;

  const DAY_FORMAT = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" });
  const TIME_FORMAT = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit" });

  function whole(v) {
    return typeof v === "number" && Number.isFinite(v) ? v : 0;
  }

  function dayBounds(ts) {
    const d = new Date(ts);
    const start = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
    const end = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
    return { start, end };
  }

  // One count's share: the cash pulled (its drop less its checks) as the
  // greedy plan takes it from the count's pieces. Asked for exactly what it
  // pulled before, the plan takes the very same pieces: at each step the
  // greedy pass still has room for what it took, and no room for more.
  // `unmatchedCents` keeps whatever an altered record's pieces cannot
  // account for, so the slip still adds up.
  function countShare(r) {
    const drop = whole(r.dropCents);
    const cash = drop - whole(r.checksCents);
    const plan = planDrop(r.counts, cash);
    const pull = {};
    let currencyCents = 0;
    let coinCents = 0;
    for (const d of DENOMS) {
      const n = plan.pull[d.key] || 0;
      if (n <= 0) continue;
      pull[d.key] = n;
      if (d.group === "bills") currencyCents += n * d.cents;
      else coinCents += n * d.cents;
    }
    const checks = Array.isArray(r.checks) ? r.checks.map((c) => ({ ref: c.ref, cents: c.cents })) : [];
    let checksCents = 0;
    for (const c of checks) checksCents += c.cents;
    return {
      id: r.id,
      ts: r.ts,
      drawer: r.drawer,
      cashier: r.cashier,
      type: r.type,
      dropCents: drop,
      currencyCents,
      coinCents,
      checksCents,
      checks,
      pull,
      unmatchedCents: drop - currencyCents - coinCents - checksCents,
    };
  }

  // records: history entries; day: any moment of the day (local) to take,
  // or undefined for all the records given. Counts whose drop is above 0,
  // oldest first.
  function slip(records, day) {
    const list = Array.isArray(records) ? records : [];
    const bounds = day === undefined ? null : dayBounds(day);
    const kept = [];
    list.forEach((r, i) => {
      if (whole(r.dropCents) <= 0) return;
      if (bounds && !(r.ts >= bounds.start && r.ts < bounds.end)) return;
      kept.push({ r, i });
    });
    kept.sort((a, b) => (a.r.ts - b.r.ts) || (a.i - b.i));

    const counts = kept.map((k) => countShare(k.r));
    const pieces = {};
    const checks = [];
    let currencyCents = 0;
    let coinCents = 0;
    let checksCents = 0;
    let totalCents = 0;
    for (const c of counts) {
      currencyCents += c.currencyCents;
      coinCents += c.coinCents;
      checksCents += c.checksCents;
      totalCents += c.dropCents;
      for (const key in c.pull) pieces[key] = (pieces[key] || 0) + c.pull[key];
      for (const check of c.checks) checks.push({ ref: check.ref, cents: check.cents, drawer: c.drawer, ts: c.ts });
    }
    const bag = [];
    for (const d of DENOMS) {
      if (pieces[d.key]) {
        bag.push({ key: d.key, group: d.group, label: d.label, count: pieces[d.key], cents: pieces[d.key] * d.cents });
      }
    }
    return {
      day: bounds ? bounds.start : null,
      counts,
      currencyCents,
      coinCents,
      checks,
      checksCents,
      totalCents,
      // The total is the sum of the drops; this is what the lines above it
      // miss of it, 0 unless a stored record was altered by hand.
      unmatchedCents: totalCents - currencyCents - coinCents - checksCents,
      bag,
    };
  }

  function line(label, amount) {
    const pad = Math.max(2, LABEL_WIDTH - label.length);
    return label + " ".repeat(pad) + amount.padStart(AMOUNT_WIDTH);
  }

  function bagLine(label, count, cents) {
    return line("  " + label.padEnd(BAG_LABEL_WIDTH) + ("x " + count).padStart(BAG_COUNT_WIDTH), fmt(cents));
  }

  // The slip as plain text for the clipboard. options.centerName heads it.
  function slipText(s, options) {
    const opt = options !== null && typeof options === "object" ? options : {};
    const lines = [];
    const center = typeof opt.centerName === "string" ? opt.centerName : "";
    lines.push((center !== "" ? center + " - " : "") + "deposit");
    if (s.day !== null) lines.push(DAY_FORMAT.format(new Date(s.day)));
    lines.push("");
    if (s.counts.length === 0) {
      lines.push("No counts with a drop on this day.");
      return lines.join("\n");
    }

    lines.push(line("Currency (bills)", fmt(s.currencyCents)));
    lines.push(line("Coin (coins and rolls)", fmt(s.coinCents)));
    lines.push(line("Checks (" + s.checks.length + ")", fmt(s.checksCents)));
    for (const c of s.checks) lines.push(line("  " + (c.ref !== "" ? c.ref : "(no number)"), fmt(c.cents)));
    if (s.unmatchedCents !== 0) lines.push(line("Not matched to pieces", fmt(s.unmatchedCents)));
    lines.push(line("Total deposit", fmt(s.totalCents)));

    lines.push("");
    lines.push("In the bag");
    for (const b of s.bag) lines.push(bagLine(b.label, b.count, b.cents));
    if (s.checks.length > 0) lines.push(bagLine("Checks", s.checks.length, s.checksCents));

    lines.push("");
    lines.push("From " + s.counts.length + (s.counts.length === 1 ? " count" : " counts"));
    for (const c of s.counts) {
      const who = [TIME_FORMAT.format(new Date(c.ts)), c.drawer, c.type, c.cashier].filter((t) => typeof t === "string" && t !== "").join("  ");
      lines.push(line("  " + who, fmt(c.dropCents)));
    }
    return lines.join("\n");
  }

  return Object.freeze({ slip, slipText });
})();
