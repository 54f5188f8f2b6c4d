// Evaluation of the working count: every figure a count is judged by, and the
// words that tell the result. compute() only reads the working count and the
// settings, so it can run on every refresh.

const Evaluate = (() => {
  const { DENOMS, GROUPS, numberOf, toCents, fmt, fmtSigned, clampCount, planDrop } = Money;
  const { DEFAULT_SETTINGS, memberOf, isJsonObject, textOf } = Settings;

  const MONEY_FIELDS = Object.freeze(["bank", "sales", "checkSales", "paidOuts"]);

  function isBlank(text) {
    return textOf(text).trim() === "";
  }

  function currentTolerance() {
    const settings = Settings.current;
    const t = settings ? settings.tolCents : undefined;
    return Number.isFinite(t) ? t : DEFAULT_SETTINGS.tolCents;
  }

  function workingCount() {
    const state = WorkingCount.state;
    return isJsonObject(state) ? state : {};
  }

  // Adds up the checks with an amount above 0 cents. Invalid amounts are marked
  // in inv (as the id of their amount field) and count for nothing; zero and
  // blank amounts are neither counted nor marked.
  function checkTotals(inv) {
    const checks = memberOf(workingCount(), "checks");
    let total = 0;
    let count = 0;
    if (!Array.isArray(checks)) return { total, count };
    for (let i = 0; i < checks.length; i++) {
      const c = memberOf(checks, i);
      const amount = isJsonObject(c) ? memberOf(c, "amount") : undefined;
      if (isBlank(amount)) continue;
      const cents = toCents(amount);
      if (Number.isNaN(cents) || cents < 0) {
        if (inv && typeof inv.add === "function") inv.add("camt-" + i);
        continue;
      }
      if (cents === 0) continue;
      total += cents;
      count += 1;
    }
    return { total, count };
  }

  function compute() {
    const st = workingCount();
    const counts = isJsonObject(memberOf(st, "counts")) ? st.counts : {};

    const lines = {};
    const groups = {};
    for (const g of GROUPS) groups[g.key] = 0;
    let cash = 0;
    for (const d of DENOMS) {
      const amount = clampCount(memberOf(counts, d.key)) * d.cents;
      lines[d.key] = amount;
      groups[d.group] += amount;
      cash += amount;
    }

    const invalid = new Set();
    const money = {};
    for (const field of MONEY_FIELDS) {
      const cents = toCents(memberOf(st, field));
      if (Number.isNaN(cents) || cents < 0) {
        invalid.add(field);
        money[field] = 0;
      } else {
        money[field] = cents;
      }
    }
    const ct = checkTotals(invalid);

    const counted = cash + ct.total;
    const expected = money.bank + money.sales + money.checkSales - money.paidOuts;
    const diff = counted - expected;

    // Only blankness makes a figure missing: an invalid text is marked and
    // counts as 0, but it was entered.
    let pendingWhy = "";
    if (isBlank(memberOf(st, "sales")) && memberOf(st, "type") !== "Opening") {
      pendingWhy = "Enter cash sales from the POS report.";
    } else if (ct.count > 0 && isBlank(memberOf(st, "checkSales"))) {
      pendingWhy = "Enter check sales from the POS report.";
    }

    const tol = currentTolerance();
    let status;
    if (pendingWhy !== "") status = "pending";
    else if (diff === 0) status = "balanced";
    else if (Math.abs(diff) <= tol) status = "within";
    else if (diff > 0) status = "over";
    else status = "short";

    // Checks never count toward the cash target: every check is deposited.
    const keepBank = memberOf(st, "keepBank") !== false;
    const target = keepBank ? Math.max(0, cash - money.bank) : cash;
    const plan = planDrop(counts, target);
    const cashDrop = plan.dropped;

    return {
      lines,
      groups,
      cash,
      checks: ct.total,
      checkCount: ct.count,
      counted,
      bank: money.bank,
      sales: money.sales,
      checkSales: money.checkSales,
      paidOuts: money.paidOuts,
      expected,
      diff,
      status,
      pendingWhy,
      invalid,
      anyInvalid: invalid.size > 0,
      plan,
      target,
      cashDrop,
      drop: cashDrop + ct.total,
      leave: cash - cashDrop,
      belowBank: keepBank && cash > 0 && cash < money.bank,
    };
  }

  function statusClass(status) {
    switch (status) {
      case "balanced":
      case "within":
        return "good";
      case "over":
        return "warn";
      case "short":
        return "bad";
      default:
        return "muted";
    }
  }

  // A figure of an evaluation as a finite number; anything odd reads as 0.
  function finiteNumber(v) {
    const n = numberOf(v);
    return Number.isFinite(n) ? n : 0;
  }

  function overShortWords(diff) {
    const n = finiteNumber(diff);
    return (n > 0 ? "Over " : "Short ") + fmt(Math.abs(n));
  }

  function resultWords(status, diff) {
    if (status === "pending") return "No POS figures";
    if (status === "balanced") return "Balanced";
    return overShortWords(diff);
  }

  function evalMember(r, key) {
    return isJsonObject(r) ? memberOf(r, key) : undefined;
  }

  function needsNote(r) {
    const status = evalMember(r, "status");
    return (status === "over" || status === "short") && isBlank(memberOf(workingCount(), "note"));
  }

  function saveBlocker(r) {
    const settings = Settings.current;
    if (settings && settings.blind === true && !memberOf(workingCount(), "finished")) {
      return "Finish the count before saving.";
    }
    if (!evalMember(r, "counted")) return "Enter the count before saving.";
    if (evalMember(r, "anyInvalid")) return "Fix the amount marked in red.";
    if (needsNote(r)) return "Add a note explaining the over or short before saving.";
    return "";
  }

  // The status line under the over/short cell; empty when balanced.
  function statusMessage(r) {
    const diff = finiteNumber(evalMember(r, "diff"));
    const size = fmt(Math.abs(diff));
    switch (evalMember(r, "status")) {
      case "pending":
        return textOf(evalMember(r, "pendingWhy"));
      case "within":
        return overShortWords(diff) + ", within the " + fmt(currentTolerance()) + " tolerance.";
      case "over":
        return "Over by " + size + ". Recount and add a note.";
      case "short":
        return "Short by " + size + ". Recount, check paid outs, and add a note.";
      default:
        return "";
    }
  }

  // The over/short cell: nothing while pending, else the signed difference.
  function diffText(r) {
    switch (evalMember(r, "status")) {
      case "pending":
      case undefined:
        return "";
      case "balanced":
        return "Balanced";
      default:
        return fmtSigned(finiteNumber(evalMember(r, "diff")));
    }
  }

  function dropNoteText(r) {
    const cash = finiteNumber(evalMember(r, "cash"));
    if (evalMember(r, "belowBank") === true) {
      const bank = finiteNumber(evalMember(r, "bank"));
      return "The drawer has less cash than the " + fmt(bank) + " bank. No cash to pull. It needs " +
        fmt(bank - cash) + " more for the next shift.";
    }
    const plan = evalMember(r, "plan");
    const residual = finiteNumber(isJsonObject(plan) ? memberOf(plan, "residual") : 0);
    if (cash > 0 && residual > 0) {
      return "These bills and coins can’t make exactly " + fmt(finiteNumber(evalMember(r, "target"))) +
        ", so " + fmt(residual) + " extra stays in the drawer.";
    }
    return "";
  }

  return Object.freeze({
    MONEY_FIELDS, isBlank, currentTolerance, workingCount, finiteNumber, checkTotals, compute,
    statusClass, resultWords, needsNote, saveBlocker, statusMessage, diffText, dropNoteText,
  });
})();
