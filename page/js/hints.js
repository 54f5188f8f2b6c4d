// Variance hints: when a count is over or short, the slips that would explain
// the difference to the cent. Only an exact fit is offered: a hint that is
// merely close would send the cashier hunting in the wrong place. Runs on
// every keystroke (with up to 200 checks), so each candidate is a
// constant-time test and nothing is made per check or line unless it fits.

const Hints = (() => {
  const { DENOMS, toCents, fmt, moneyInput, clampCount } = Money;

  const MAX_HINTS = 3;

  // One piece of each denomination, as a cashier would say it.
  const PIECE_NAMES = Object.freeze({
    b100: "$100 bill", b50: "$50 bill", b20: "$20 bill", b10: "$10 bill", b5: "$5 bill", b2: "$2 bill",
    b1: "$1 bill", c100: "dollar coin", c50: "half dollar", c25: "quarter", c10: "dime", c5: "nickel",
    c1: "penny", r25: "quarter roll ($10)", r10: "dime roll ($5)", r5: "nickel roll ($2)",
    r1: "penny roll (50¢)",
  });

  // The typed figures, and which way the correction of each goes: a drawer
  // over by d balances when expected money (sales, check sales, bank) grows
  // by d, or when paid outs, which are taken off, shrink by d.
  const TYPED_FIGURES = Object.freeze([
    Object.freeze({ field: "sales", name: "Cash sales", sign: 1 }),
    Object.freeze({ field: "checkSales", name: "Check sales", sign: 1 }),
    Object.freeze({ field: "paidOuts", name: "Paid outs", sign: -1 }),
    Object.freeze({ field: "bank", name: "Starting bank", sign: 1 }),
  ]);

  function isObject(v) {
    return v !== null && typeof v === "object";
  }

  function whole(v) {
    return typeof v === "number" && Number.isSafeInteger(v) ? v : 0;
  }

  // The amount that two adjacent digits of v, swapped, would make, when that
  // moves v by exactly `change`; else -1. A swap of digits x (upper) and y
  // moves an amount by (y - x) * 9 * place, so the change fixes both the
  // place and the digits: one test, no search. The digits are those the
  // money form shows, at least three (0.05).
  function swappedAmount(v, change) {
    if (v <= 0 || change === 0 || change % 9 !== 0) return -1;
    let step = change / 9;
    let place = 1;
    while (step % 10 === 0) {
      step /= 10;
      place *= 10;
    }
    if (step < -9 || step > 9 || place * 10 > Math.max(100, v)) return -1;
    const lower = Math.floor(v / place) % 10;
    const upper = Math.floor(v / (place * 10)) % 10;
    return lower - upper === step ? v + change : -1;
  }

  // The amount that moving the decimal point of v by one place would make,
  // when that moves v by exactly `change`; else -1.
  function shiftedAmount(v, change) {
    if (v <= 0 || change % 9 !== 0) return -1;
    if (9 * v === change) return v * 10;
    if (v % 10 === 0 && v / 10 - v === change) return v / 10;
    return -1;
  }

  function hint(kind, field, text) {
    return { kind, field, text };
  }

  // Swaps and shifts of one typed amount whose correction is `change`: the
  // figure f, or when f is null the amount of check i (named only once it
  // fits, so the loop over the checks makes nothing).
  function typedAmountHints(f, i, v, change, swaps, shifts) {
    if (v <= 0 || change % 9 !== 0) return;
    const shifted = shiftedAmount(v, change);
    const swapped = swappedAmount(v, change);
    // 0.10 for 1.00 is both; a slipped point is the likelier reading.
    const swapFits = swapped >= 0 && swapped !== shifted;
    if (!swapFits && shifted < 0) return;
    const name = f ? f.name : "Check " + (i + 1) + " amount";
    const field = f ? f.field : "camt-" + i;
    // Only three are shown, and swaps come first: 200 equal checks make three.
    if (swapFits && swaps.length < MAX_HINTS) {
      swaps.push(hint("swap", field,
        name + " " + moneyInput(v) + " may be " + moneyInput(swapped) + " (two digits swapped)."));
    }
    if (shifted >= 0 && shifts.length < MAX_HINTS) {
      shifts.push(hint("shift", field, name + " " + moneyInput(v) + " may be " + moneyInput(shifted) + "."));
    }
  }

  function figureHints(e, diff, out) {
    const bank = whole(e.bank);
    if (bank > 0 && diff === -bank) {
      out.push(hint("figure", "bank", "The starting bank (" + fmt(bank) + ") may be missing from the drawer."));
    } else if (bank > 0 && diff === bank) {
      out.push(hint("figure", "bank", "The starting bank (" + fmt(bank) + ") may be in the drawer twice."));
    }
    const paidOuts = whole(e.paidOuts);
    if (paidOuts > 0 && diff === paidOuts) {
      out.push(hint("figure", "paidOuts", "Paid outs (" + fmt(paidOuts) + ") may be taken off twice."));
    } else if (paidOuts > 0 && diff === -paidOuts) {
      out.push(hint("figure", "paidOuts", "Paid outs (" + fmt(paidOuts) + ") may have been paid out twice."));
    }
  }

  function checkSalesHint(e, diff, out) {
    const checkSales = whole(e.checkSales);
    if (checkSales <= 0 || diff !== -checkSales) return;
    out.push(whole(e.checks) === 0
      ? hint("check", "checkSales",
        "The checks (" + fmt(checkSales) + " check sales) may be missing from the checks list.")
      : hint("check", "checkSales", "Cash sales may already include check sales (" + fmt(checkSales) + ")."));
  }

  function lineHints(counts, diff, out) {
    for (const d of DENOMS) {
      const n = clampCount(counts[d.key]);
      // A line of one piece is the one-piece hint already.
      if (n < 2) continue;
      const amount = n * d.cents;
      if (diff === amount) {
        out.push(hint("line", "n-" + d.key, "The " + d.label + " line (" + fmt(amount) + ") may be counted twice."));
      } else if (diff === -amount) {
        out.push(hint("line", "n-" + d.key, "A second stack of " + d.label + " (" + fmt(amount) + ") may be left out."));
      }
    }
  }

  // Names every denomination worth the difference, those in the drawer
  // only when there are any.
  function pieceHint(counts, diff, out) {
    const size = Math.abs(diff);
    let held = "";
    let any = "";
    let first = "";
    let firstHeld = "";
    for (const d of DENOMS) {
      if (d.cents !== size) continue;
      const name = PIECE_NAMES[d.key];
      any = any === "" ? name : any + " or " + name;
      if (first === "") first = d.key;
      if (clampCount(counts[d.key]) > 0) {
        held = held === "" ? name : held + " or " + name;
        if (firstHeld === "") firstHeld = d.key;
      }
    }
    if (any === "") return;
    out.push(held !== ""
      ? hint("piece", "n-" + firstHeld, "Exactly one " + held + ".")
      : hint("piece", "n-" + first, "Exactly one " + any + "."));
  }

  // count: the working count; evaluation: compute() of it; settings: the
  // page's settings (only `blind` is read). Returns at most three hints,
  // most specific first, each { kind, field, text }: `field` is the id of
  // the page element to look at, or "".
  function varianceHints(count, evaluation, settings) {
    if (!isObject(count) || !isObject(evaluation)) return [];
    if (evaluation.status !== "over" && evaluation.status !== "short") return [];
    if (isObject(settings) && settings.blind === true && count.finished !== true) return [];
    const diff = whole(evaluation.diff);
    if (diff === 0) return [];
    const counts = isObject(count.counts) ? count.counts : {};
    const invalid = isObject(evaluation.invalid) && typeof evaluation.invalid.has === "function"
      ? evaluation.invalid : null;

    const swaps = [];
    const shifts = [];
    const checkHints = [];
    for (const f of TYPED_FIGURES) {
      if (invalid && invalid.has(f.field)) continue;
      typedAmountHints(f, -1, whole(evaluation[f.field]), f.sign * diff, swaps, shifts);
    }

    // A check is counted money: a drawer over by d balances when one is d less.
    const list = Array.isArray(count.checks) ? count.checks : [];
    const typedChecks = diff % 9 === 0;
    let seekInCash = diff > 0;
    if (typedChecks || seekInCash) {
      for (let i = 0; i < list.length && swaps.length < MAX_HINTS; i++) {
        const c = list[i];
        const cents = isObject(c) && typeof c.amount === "string" ? toCents(c.amount) : NaN;
        if (!(cents > 0)) continue;
        if (typedChecks) typedAmountHints(null, i, cents, -diff, swaps, shifts);
        if (seekInCash && cents === diff) {
          seekInCash = false;
          checkHints.push(hint("check", "camt-" + i, "Check " + (i + 1) + " (" + fmt(cents) + ") may also be in the cash."));
        }
      }
    }
    const checks = whole(evaluation.checks);
    if (diff > 0 && diff === checks && whole(evaluation.checkCount) > 1) {
      checkHints.push(hint("check", "", "The listed checks (" + fmt(checks) + ") may also be in the cash."));
    }
    checkSalesHint(evaluation, diff, checkHints);

    const out = swaps.concat(shifts, checkHints);
    if (out.length < MAX_HINTS) figureHints(evaluation, diff, out);
    if (out.length < MAX_HINTS) lineHints(counts, diff, out);
    if (out.length < MAX_HINTS) pieceHint(counts, diff, out);
    return out.length > MAX_HINTS ? out.slice(0, MAX_HINTS) : out;
  }

  return Object.freeze({ varianceHints });
})();
