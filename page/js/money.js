// Money vocabulary and arithmetic. Every amount is a whole number of cents;
// dollars exist only as text, on the way in (toCents) and on the way out
// (fmt, fmtSigned, moneyInput, fmtPlain). Nothing here keeps state or touches
// the page. Everything that knows the currency is here, so another one would
// be a parameter of this file rather than a change all over the page.

const Money = (() => {
  // (nothing from other files)

  const DENOMS = Object.freeze([
    ["b100", "bills", "$100 bills", 10000],
    ["b50", "bills", "$50 bills", 5000],
    ["b20", "bills", "$20 bills", 2000],
    ["b10", "bills", "$10 bills", 1000],
    ["b5", "bills", "$5 bills", 500],
    ["b2", "bills", "$2 bills", 200],
    ["b1", "bills", "$1 bills", 100],
    ["c100", "coins", "Dollar coins", 100],
    ["c50", "coins", "Half dollars", 50],
    ["c25", "coins", "Quarters", 25],
    ["c10", "coins", "Dimes", 10],
    ["c5", "coins", "Nickels", 5],
    ["c1", "coins", "Pennies", 1],
    ["r25", "rolls", "Quarter rolls ($10)", 1000],
    ["r10", "rolls", "Dime rolls ($5)", 500],
    ["r5", "rolls", "Nickel rolls ($2)", 200],
    ["r1", "rolls", "Penny rolls (50¢)", 50],
  ].map(([key, group, label, cents]) => Object.freeze({ key, group, label, cents })));

  const BY_KEY = Object.freeze(DENOMS.reduce((map, d) => {
    map[d.key] = d;
    return map;
  }, Object.create(null)));

  const GROUPS = Object.freeze([
    Object.freeze({ key: "bills", label: "Bills" }),
    Object.freeze({ key: "coins", label: "Coins" }),
    Object.freeze({ key: "rolls", label: "Rolled coins" }),
  ]);

  // Biggest bills first, then loose coins; rolls last so they stay in the
  // drawer as change unless loose money cannot make up the deposit.
  const PULL_ORDER = Object.freeze([
    "b100", "b50", "b20", "b10", "b5", "b2", "b1",
    "c100", "c50", "c25", "c10", "c5", "c1",
    "r25", "r10", "r5", "r1",
  ]);

  const MAX_PIECES = 99999;

  // Nearest integer with halves toward +infinity (12.5 -> 13, -12.5 -> -12).
  // Math.round is exactly that, also where floor(x + 0.5) goes wrong
  // (0.49999999999999994, odd integers above 2^52); "+ 0" turns -0 into 0.
  function roundHalfUp(x) {
    return Math.round(x) + 0;
  }

  // Value of a stored or typed member as a number: numbers as they are,
  // decimal text by its value (blank text is 0), true 1, false and null 0;
  // anything else (missing, objects, hex, words) is not a number.
  function numberOf(v) {
    if (typeof v === "number") return v;
    if (typeof v === "boolean") return v ? 1 : 0;
    if (v === null) return 0;
    if (typeof v === "string") {
      const s = v.trim();
      if (s === "") return 0;
      return /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(s) ? Number(s) : NaN;
    }
    return NaN;
  }

  // Any value as whole cents for display; what gives no finite number is 0.
  function wholeCents(v) {
    let n;
    try {
      n = Number(v);
    } catch {
      return 0;
    }
    return Number.isFinite(n) ? roundHalfUp(n) : 0;
  }

  // Digits with a comma between groups of three, whatever the user's locale.
  function groupDigits(digits) {
    let out = "";
    for (let i = 0; i < digits.length; i++) {
      if (i > 0 && (digits.length - i) % 3 === 0) out += ",";
      out += digits[i];
    }
    return out;
  }

  // Whole cents as dollars (grouped unless grouped is false) and two-digit
  // cents, without a sign. Beyond 2^53 BigInt keeps the digits exact and free
  // of an exponent.
  function dollarsText(c, grouped = true) {
    const abs = Math.abs(c);
    let dollars, cents;
    if (abs <= Number.MAX_SAFE_INTEGER) {
      cents = abs % 100;
      dollars = String((abs - cents) / 100);
    } else {
      const big = BigInt(abs);
      cents = Number(big % 100n);
      dollars = String(big / 100n);
    }
    return (grouped ? groupDigits(dollars) : dollars) + "." + (cents < 10 ? "0" : "") + cents;
  }

  function toCents(v) {
    let text;
    if (v === null || v === undefined) {
      text = "";
    } else if (typeof v === "string") {
      text = v;
    } else {
      try {
        text = String(v);
      } catch {
        return NaN;
      }
    }
    // A comma is always a thousands separator, never a decimal point.
    const s = text.replace(/[$,\s]/g, "");
    if (s === "") return 0;
    if (!/^-?[0-9]*\.?[0-9]*$/.test(s) || s === "." || s === "-" || s === "-.") return NaN;
    const x = Number(s);
    if (!Number.isFinite(x)) return NaN;
    const y = x * 100;
    // A figure so long that its cents overflow is no amount either.
    if (!Number.isFinite(y)) return NaN;
    return roundHalfUp(y);
  }

  function fmt(c) {
    const n = wholeCents(c);
    return (n < 0 ? "-$" : "$") + dollarsText(n);
  }

  function fmtSigned(c) {
    const n = wholeCents(c);
    return (n > 0 ? "+" : "") + fmt(n);
  }

  function moneyInput(c) {
    const n = wholeCents(c);
    return (n < 0 ? "-" : "") + dollarsText(n);
  }

  // The export's form: a plain minus, no symbol and no grouping ("-1234.50").
  // The export writes ten amounts a record, nearly all of them whole cents
  // already, so those take the short way (with the same text).
  function fmtPlain(c) {
    if (Number.isSafeInteger(c)) {
      const abs = c < 0 ? -c : c;
      const cents = abs % 100;
      return (c < 0 ? "-" : "") + (abs - cents) / 100 + (cents < 10 ? ".0" : ".") + cents;
    }
    const n = wholeCents(c);
    return (n < 0 ? "-" : "") + dollarsText(n, false);
  }

  function clampCount(n) {
    const x = Math.floor(numberOf(n));
    if (!Number.isFinite(x) || x <= 0) return 0;
    return Math.min(x, MAX_PIECES);
  }

  // Greedy deposit pull in PULL_ORDER. It never backtracks: when another choice
  // of pieces would hit the target but the greedy pass does not, the shortfall
  // is reported as the residual.
  function planDrop(counts, target) {
    const t = numberOf(target);
    const start = Number.isFinite(t) ? Math.max(0, roundHalfUp(t)) : 0;
    const have = counts !== null && typeof counts === "object" ? counts : {};
    const pull = {};
    let remainder = start;
    for (const key of PULL_ORDER) {
      const value = BY_KEY[key].cents;
      const onHand = clampCount(have[key]);
      const taken = remainder > 0 && onHand > 0 ? Math.min(onHand, Math.floor(remainder / value)) : 0;
      pull[key] = taken;
      remainder -= taken * value;
    }
    return { pull, dropped: start - remainder, residual: remainder };
  }

  return Object.freeze({
    DENOMS, BY_KEY, GROUPS, PULL_ORDER, MAX_PIECES,
    roundHalfUp, numberOf, toCents, fmt, fmtSigned, moneyInput, fmtPlain, clampCount, planDrop,
  });
})();
