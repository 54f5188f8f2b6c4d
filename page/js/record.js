// The count record: one saved count, complete in itself, so that later
// changes to the settings never change how an old count reads.

const STATUS_WORDS = Object.freeze(["pending", "balanced", "within", "over", "short"]);
const MAX_RECORD_CHECKS = 200;

function trimmedText(v) {
  return typeof v === "string" ? v.trim() : "";
}

// The record sent on save, from the evaluation r of this moment, the
// settings and the working count. The member order is the order sent.
function buildRecord(r, ts) {
  const st = workingCount();
  const e = isJsonObject(r) ? r : compute();
  const fig = (key) => finiteNumber(memberOf(e, key));

  const stCounts = memberOf(st, "counts");
  const counts = {};
  for (const d of DENOMS) {
    const n = clampCount(isJsonObject(stCounts) ? memberOf(stCounts, d.key) : 0);
    if (n > 0) counts[d.key] = n;
  }

  // The same rule as the check total: only amounts above 0 cents enter.
  const checks = [];
  const entries = memberOf(st, "checks");
  if (Array.isArray(entries)) {
    for (let i = 0; i < entries.length; i++) {
      const c = memberOf(entries, i);
      if (!isJsonObject(c)) continue;
      const cents = toCents(memberOf(c, "amount"));
      if (cents > 0) checks.push({ ref: trimmedText(memberOf(c, "ref")), cents });
    }
  }

  return {
    ts,
    drawer: textOf(memberOf(st, "drawer")),
    cashier: trimmedText(memberOf(st, "cashier")),
    type: textOf(memberOf(st, "type")),
    counts,
    cashCents: fig("cash"),
    checks,
    checksCents: fig("checks"),
    checkSalesCents: fig("checkSales"),
    countedCents: fig("counted"),
    bankCents: fig("bank"),
    salesCents: fig("sales"),
    paidOutsCents: fig("paidOuts"),
    expectedCents: fig("expected"),
    diffCents: fig("diff"),
    status: textOf(memberOf(e, "status")),
    tolCents: currentTolerance(),
    dropCents: fig("drop"),
    leaveCents: fig("leave"),
    keepBank: memberOf(st, "keepBank") !== false,
    note: trimmedText(memberOf(st, "note")),
    blind: Boolean(settings && settings.blind === true),
    editedAfterReveal: memberOf(st, "editedAfterReveal") === true,
  };
}

// Number members of a stored record: numbers, numeric text and true by
// their value, rounded to whole cents (halves up); anything else is 0.
function recordNumber(v) {
  const n = numberOf(v);
  return Number.isFinite(n) ? roundHalfUp(n) : 0;
}

function recordText(v, max) {
  return typeof v === "string" ? v.slice(0, max) : "";
}

// A history entry from a stored record, or null when it is not an object or
// has no usable time stamp. Each member is repaired to its type on its own;
// nothing is recomputed or cross-checked.
function cleanRecord(raw) {
  if (!isJsonObject(raw)) return null;
  const get = (key) => memberOf(raw, key);

  const ts = recordNumber(get("ts"));
  if (ts === 0) return null;

  const counts = {};
  const rawCounts = get("counts");
  if (isJsonObject(rawCounts)) {
    for (const d of DENOMS) {
      const n = clampCount(memberOf(rawCounts, d.key));
      if (n > 0) counts[d.key] = n;
    }
  }

  let checks = [];
  const rawChecks = get("checks");
  if (Array.isArray(rawChecks)) {
    const n = Math.min(rawChecks.length, MAX_RECORD_CHECKS);
    for (let i = 0; i < n; i++) {
      const c = memberOf(rawChecks, i);
      const item = isJsonObject(c) ? c : {};
      checks.push({ ref: recordText(memberOf(item, "ref"), 60), cents: recordNumber(memberOf(item, "cents")) });
    }
    checks = checks.filter((c) => c.cents > 0);
  }

  const rawCash = get("cashCents");
  const status = get("status");
  return {
    id: recordText(get("id"), 80),
    ts,
    drawer: recordText(get("drawer"), 40),
    cashier: recordText(get("cashier"), 40),
    type: recordText(get("type"), 20),
    counts,
    checks,
    checksCents: recordNumber(get("checksCents")),
    checkSalesCents: recordNumber(get("checkSalesCents")),
    cashCents: rawCash === undefined || rawCash === null
      ? recordNumber(get("countedCents")) - recordNumber(get("checksCents"))
      : recordNumber(rawCash),
    countedCents: recordNumber(get("countedCents")),
    bankCents: recordNumber(get("bankCents")),
    salesCents: recordNumber(get("salesCents")),
    paidOutsCents: recordNumber(get("paidOutsCents")),
    expectedCents: recordNumber(get("expectedCents")),
    diffCents: recordNumber(get("diffCents")),
    status: STATUS_WORDS.includes(status) ? status : "pending",
    tolCents: recordNumber(get("tolCents")),
    dropCents: recordNumber(get("dropCents")),
    leaveCents: recordNumber(get("leaveCents")),
    note: recordText(get("note"), 500),
    blind: get("blind") === true,
    editedAfterReveal: get("editedAfterReveal") === true,
  };
}
