// The working count: the count in progress, sent as the draft after every
// change. Money figures stay as typed text; they are judged only when the
// count is evaluated, so a restored draft shows each field as it was left.

const WorkingCount = (() => {
  const { DENOMS, numberOf, moneyInput, clampCount } = Money;
  const { DEFAULT_SETTINGS, memberOf, isJsonObject, textOf } = Settings;

  const TYPES = Object.freeze(["Opening", "Shift change", "Closing", "Spot check"]);

  // The longest texts and the most checks a count holds: typing stops there, a
  // stored record is cut there, and so are a restored draft's checks.
  const MAX_CASHIER = 40;
  const MAX_NOTE = 500;
  const MAX_CHECKS = 200;
  const MAX_CHECK_REF = 60;
  const MAX_CHECK_AMOUNT = 20;

  // The count on the Count tab; null until the page has started.
  let state = null;

  function isFilledText(v) {
    return typeof v === "string" && v !== "";
  }

  // A new count. The drawer, cashier and type carry over from prev (the count
  // being replaced or a draft); the starting bank comes from the settings in
  // force now. Members stay in this order: it is the order of draft.json.
  function freshState(prev) {
    const settings = Settings.current;
    const p = isJsonObject(prev) ? prev : {};
    const drawers = settings && Array.isArray(settings.drawers) ? settings.drawers : DEFAULT_SETTINGS.drawers;
    const drawer = memberOf(p, "drawer");
    const cashier = memberOf(p, "cashier");
    const type = memberOf(p, "type");
    return {
      counts: {},
      drawer: isFilledText(drawer) ? drawer : textOf(drawers[0]),
      cashier: isFilledText(cashier) ? cashier : "",
      type: TYPES.includes(type) ? type : "Closing",
      bank: moneyInput(settings ? settings.bankCents : DEFAULT_SETTINGS.bankCents),
      sales: "",
      checkSales: "",
      paidOuts: "",
      checks: [],
      note: "",
      keepBank: true,
      finished: false,
      editedAfterReveal: false,
      savedAt: 0,
    };
  }

  function draftCheck(c) {
    if (!isJsonObject(c)) return { ref: "", amount: "" };
    const ref = memberOf(c, "ref");
    const amount = memberOf(c, "amount");
    return {
      ref: typeof ref === "string" ? ref.slice(0, MAX_CHECK_REF) : "",
      amount: typeof amount === "string" ? amount.slice(0, MAX_CHECK_AMOUNT) : "",
    };
  }

  // The working count from the stored draft. Reads Settings.current, so
  // it must run after the settings of the same state reply are in place.
  function restoreDraft(d) {
    const counts = isJsonObject(d) ? memberOf(d, "counts") : undefined;
    // A list passes as the counts object here and simply yields no counts.
    if (counts === null || typeof counts !== "object") return freshState();

    const s = freshState(d);
    for (const den of DENOMS) {
      const n = clampCount(memberOf(counts, den.key));
      if (n > 0) s.counts[den.key] = n;
    }
    // Texts come back exactly as typed, also empty ones: an emptied starting
    // bank must not turn back into the settings' bank on reload.
    for (const key of ["bank", "sales", "checkSales", "paidOuts", "note", "cashier", "drawer"]) {
      const v = memberOf(d, key);
      if (typeof v === "string") s[key] = v;
    }
    const checks = memberOf(d, "checks");
    if (Array.isArray(checks)) {
      const n = Math.min(checks.length, MAX_CHECKS);
      for (let i = 0; i < n; i++) s.checks.push(draftCheck(memberOf(checks, i)));
    }
    s.keepBank = memberOf(d, "keepBank") !== false;
    s.finished = Boolean(memberOf(d, "finished"));
    s.editedAfterReveal = Boolean(memberOf(d, "editedAfterReveal"));
    const savedAt = numberOf(memberOf(d, "savedAt"));
    s.savedAt = Number.isFinite(savedAt) && savedAt !== 0 ? savedAt : 0;
    return s;
  }

  return Object.freeze({
    TYPES, MAX_CASHIER, MAX_NOTE, MAX_CHECKS, MAX_CHECK_REF, MAX_CHECK_AMOUNT,
    freshState, restoreDraft,
    get state() { return state; },
    set state(s) { state = s; },
  });
})();
