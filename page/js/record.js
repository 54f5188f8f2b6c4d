// The count record: one saved count, complete in itself, so that later
// changes to the settings never change how an old count reads.

const Record = (() => {
  const { DENOMS, MAX_PIECES, roundHalfUp, numberOf, toCents, clampCount } = Money;
  const { MAX_DRAWER_NAME, memberOf, isJsonObject, textOf } = Settings;
  const { MAX_CASHIER, MAX_NOTE, MAX_CHECKS, MAX_CHECK_REF } = WorkingCount;
  const { workingCount, currentTolerance, finiteNumber, compute } = Evaluate;

  const STATUS_WORDS = Object.freeze(["pending", "balanced", "within", "over", "short"]);
  const MAX_ID = 80;
  const MAX_TYPE = 20;

  function trimmedText(v) {
    return typeof v === "string" ? v.trim() : "";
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

  const keptText = (max) => (v) => recordText(v, max);
  const keptFlag = (v) => v === true;

  // The pieces of each denomination, in table order; what is not a count above 0 is left out.
  function pieceCounts(raw) {
    const counts = {};
    if (!isJsonObject(raw)) return counts;
    for (const d of DENOMS) {
      const n = clampCount(memberOf(raw, d.key));
      if (n > 0) counts[d.key] = n;
    }
    return counts;
  }

  // The same rule as the check total: only amounts above 0 cents enter.
  function savedChecks(entries) {
    const checks = [];
    if (!Array.isArray(entries)) return checks;
    for (let i = 0; i < entries.length; i++) {
      const c = memberOf(entries, i);
      if (!isJsonObject(c)) continue;
      const cents = toCents(memberOf(c, "amount"));
      if (cents > 0) checks.push({ ref: trimmedText(memberOf(c, "ref")), cents });
    }
    return checks;
  }

  // Only the first MAX_CHECKS elements are looked at, before zero items go.
  function keptChecks(raw) {
    if (!Array.isArray(raw)) return [];
    const checks = [];
    const n = Math.min(raw.length, MAX_CHECKS);
    for (let i = 0; i < n; i++) {
      const c = memberOf(raw, i);
      const item = isJsonObject(c) ? c : {};
      checks.push({ ref: recordText(memberOf(item, "ref"), MAX_CHECK_REF), cents: recordNumber(memberOf(item, "cents")) });
    }
    return checks.filter((c) => c.cents > 0);
  }

  // A figure of the evaluation at the moment of saving.
  const figure = (name) => (m) => finiteNumber(memberOf(m.evaluation, name));
  const fromCount = (name, read) => (m) => read(memberOf(m.count, name));

  // Every member of a record, in the order a save sends them. save gives the
  // value at the moment of saving (m: the working count, its evaluation, the
  // settings and the time); keep repairs a stored value for the history, each
  // member on its own (get reads the stored record's other members), with
  // nothing recomputed or cross-checked. The server gives the id; keepBank is
  // sent but not kept. An entry lists cashCents after the check figures, as
  // entries always have.
  const MEMBERS = Object.freeze([
    { key: "id", keep: keptText(MAX_ID) },
    { key: "ts", save: (m) => m.ts, keep: recordNumber },
    { key: "drawer", save: fromCount("drawer", textOf), keep: keptText(MAX_DRAWER_NAME) },
    { key: "cashier", save: fromCount("cashier", trimmedText), keep: keptText(MAX_CASHIER) },
    { key: "type", save: fromCount("type", textOf), keep: keptText(MAX_TYPE) },
    { key: "counts", save: fromCount("counts", pieceCounts), keep: pieceCounts },
    {
      key: "cashCents", save: figure("cash"), keptAfter: "checkSalesCents",
      keep: (v, get) => (v === undefined || v === null
        ? recordNumber(get("countedCents")) - recordNumber(get("checksCents"))
        : recordNumber(v)),
    },
    { key: "checks", save: fromCount("checks", savedChecks), keep: keptChecks },
    { key: "checksCents", save: figure("checks"), keep: recordNumber },
    { key: "checkSalesCents", save: figure("checkSales"), keep: recordNumber },
    { key: "countedCents", save: figure("counted"), keep: recordNumber },
    { key: "bankCents", save: figure("bank"), keep: recordNumber },
    { key: "salesCents", save: figure("sales"), keep: recordNumber },
    { key: "paidOutsCents", save: figure("paidOuts"), keep: recordNumber },
    { key: "expectedCents", save: figure("expected"), keep: recordNumber },
    { key: "diffCents", save: figure("diff"), keep: recordNumber },
    {
      key: "status", save: (m) => textOf(memberOf(m.evaluation, "status")),
      keep: (v) => (STATUS_WORDS.includes(v) ? v : "pending"),
    },
    { key: "tolCents", save: () => currentTolerance(), keep: recordNumber },
    { key: "dropCents", save: figure("drop"), keep: recordNumber },
    { key: "leaveCents", save: figure("leave"), keep: recordNumber },
    { key: "keepBank", save: fromCount("keepBank", (v) => v !== false) },
    { key: "note", save: fromCount("note", trimmedText), keep: keptText(MAX_NOTE) },
    { key: "blind", save: (m) => Boolean(m.settings && m.settings.blind === true), keep: keptFlag },
    { key: "editedAfterReveal", save: fromCount("editedAfterReveal", keptFlag), keep: keptFlag },
  ].map((m) => Object.freeze(m)));

  // The members of a history entry, in entry order.
  const KEPT = Object.freeze((() => {
    const kept = MEMBERS.filter((m) => m.keep && !m.keptAfter);
    for (const m of MEMBERS) {
      if (m.keptAfter) kept.splice(kept.findIndex((k) => k.key === m.keptAfter) + 1, 0, m);
    }
    return kept;
  })());

  // The record sent on save, from the evaluation r of this moment, the
  // settings and the working count.
  function buildRecord(r, ts) {
    const m = { count: workingCount(), evaluation: isJsonObject(r) ? r : compute(), settings: Settings.current, ts };
    const record = {};
    for (const member of MEMBERS) if (member.save) record[member.key] = member.save(m);
    return record;
  }

  // A history entry from a stored record by the member table, every read
  // guarded on its own: the rule itself, and the way for a record that has a
  // member that cannot be read.
  function cleanRecordByMembers(raw) {
    if (!isJsonObject(raw)) return null;
    const get = (key) => memberOf(raw, key);
    if (recordNumber(get("ts")) === 0) return null;
    const entry = {};
    for (const member of KEPT) entry[member.key] = member.keep(get(member.key), get);
    return entry;
  }

  // The repairs of the member table written out once more, for the records
  // of a state reply: start-up cleans every saved count, so this does plain
  // reads and makes nothing but the entry itself. The tests hold the two to
  // the same entries, members in the same order.
  const DENOM_KEYS = Object.freeze(DENOMS.map((d) => d.key));

  function wholeNumber(v) {
    if (typeof v !== "number") return recordNumber(v);
    return v - v === 0 ? roundHalfUp(v) : 0;
  }

  // clampCount, with a stored number taken as it is.
  function pieceNumber(v) {
    if (typeof v !== "number") return clampCount(v);
    if (!(v >= 1) || v === Infinity) return 0;
    return v < MAX_PIECES ? Math.floor(v) : MAX_PIECES;
  }

  function cutText(v, max) {
    if (typeof v !== "string") return "";
    return v.length <= max ? v : v.slice(0, max);
  }

  function statusWord(v) {
    return v === "pending" || v === "balanced" || v === "within" || v === "over" || v === "short" ? v : "pending";
  }

  function plainCounts(raw) {
    const counts = {};
    if (!isJsonObject(raw)) return counts;
    for (let i = 0; i < DENOM_KEYS.length; i++) {
      const key = DENOM_KEYS[i];
      const v = raw[key];
      if (v === undefined) continue;
      const n = pieceNumber(v);
      if (n > 0) counts[key] = n;
    }
    return counts;
  }

  // The counts of a record that JSON.parse made, whose members are all its
  // own, enumerable and plain: walked by the keys it has rather than looked up
  // by the 17 it may have. Stored counts come in nearly as many shapes as
  // there are records, and a lookup in an object of a new shape is slow.
  const DENOM_INDEX = Object.freeze(DENOM_KEYS.reduce((index, key, i) => {
    index[key] = i;
    return index;
  }, Object.create(null)));
  const foundPieces = new Array(DENOM_KEYS.length);

  function parsedCounts(raw) {
    const counts = {};
    if (!isJsonObject(raw)) return counts;
    foundPieces.fill(undefined);
    for (const key in raw) {
      const i = DENOM_INDEX[key];
      if (i !== undefined) foundPieces[i] = raw[key];
    }
    for (let i = 0; i < DENOM_KEYS.length; i++) {
      const v = foundPieces[i];
      if (v === undefined) continue;
      const n = pieceNumber(v);
      if (n > 0) counts[DENOM_KEYS[i]] = n;
    }
    return counts;
  }

  function plainChecks(raw) {
    const checks = [];
    if (!Array.isArray(raw)) return checks;
    const n = Math.min(raw.length, MAX_CHECKS);
    for (let i = 0; i < n; i++) {
      const c = raw[i];
      if (!isJsonObject(c)) continue;
      const cents = wholeNumber(c.cents);
      if (cents > 0) checks.push({ ref: cutText(c.ref, MAX_CHECK_REF), cents });
    }
    return checks;
  }

  function cleanPlainRecord(raw, countsOf) {
    const ts = wholeNumber(raw.ts);
    if (ts === 0) return null;
    const checksCents = wholeNumber(raw.checksCents);
    const countedCents = wholeNumber(raw.countedCents);
    const cash = raw.cashCents;
    return {
      id: cutText(raw.id, MAX_ID),
      ts,
      drawer: cutText(raw.drawer, MAX_DRAWER_NAME),
      cashier: cutText(raw.cashier, MAX_CASHIER),
      type: cutText(raw.type, MAX_TYPE),
      counts: countsOf(raw.counts),
      checks: plainChecks(raw.checks),
      checksCents,
      checkSalesCents: wholeNumber(raw.checkSalesCents),
      cashCents: cash === undefined || cash === null ? countedCents - checksCents : wholeNumber(cash),
      countedCents,
      bankCents: wholeNumber(raw.bankCents),
      salesCents: wholeNumber(raw.salesCents),
      paidOutsCents: wholeNumber(raw.paidOutsCents),
      expectedCents: wholeNumber(raw.expectedCents),
      diffCents: wholeNumber(raw.diffCents),
      status: statusWord(raw.status),
      tolCents: wholeNumber(raw.tolCents),
      dropCents: wholeNumber(raw.dropCents),
      leaveCents: wholeNumber(raw.leaveCents),
      note: cutText(raw.note, MAX_NOTE),
      blind: raw.blind === true,
      editedAfterReveal: raw.editedAfterReveal === true,
    };
  }

  // The written-out repairs, with the member table as the way for a record
  // that has a member that cannot be read (a getter that throws).
  function cleanWith(raw, countsOf) {
    if (!isJsonObject(raw)) return null;
    try {
      return cleanPlainRecord(raw, countsOf);
    } catch {
      return cleanRecordByMembers(raw);
    }
  }

  // A history entry from a stored record, or null when it is not an object or
  // has no usable time stamp.
  function cleanRecord(raw) {
    return cleanWith(raw, plainCounts);
  }

  // The same for a record just parsed from JSON text (a state reply): no
  // getters, no hidden or inherited members.
  function cleanParsedRecord(raw) {
    return cleanWith(raw, parsedCounts);
  }

  return Object.freeze({
    ENTRY_MEMBERS: Object.freeze(KEPT.map((m) => m.key)),
    buildRecord, cleanRecord, cleanParsedRecord, cleanRecordByMembers,
  });
})();
