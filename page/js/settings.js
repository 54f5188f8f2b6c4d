// The settings object: what stays the same from count to count. Whatever the
// server hands back (or the settings form builds) goes through
// sanitizeSettings, so the page only ever holds a complete, valid object.

const Settings = (() => {
  const { roundHalfUp, numberOf } = Money;

  const DEFAULT_SETTINGS = Object.freeze({
    centerName: "Tillsheet",
    drawers: Object.freeze(["Front Desk", "Snack Bar", "Bar"]),
    bankCents: 20000,
    tolCents: 100,
    blind: false,
  });

  const MAX_CENTER_NAME = 60;
  const MAX_DRAWER_NAME = 40;
  const MAX_DRAWERS = 20;
  const MAX_BANK_CENTS = 10000000;
  const MAX_TOL_CENTS = 100000;

  // Reads one member without letting an odd object (a throwing getter) escape.
  function memberOf(o, key) {
    try {
      return o[key];
    } catch {
      return undefined;
    }
  }

  // A JSON object: not null, not a list.
  function isJsonObject(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  }

  // Ordinary text form of a value; null and absent are empty.
  function textOf(v) {
    if (v === null || v === undefined) return "";
    if (typeof v === "string") return v;
    try {
      return String(v);
    } catch {
      return "";
    }
  }

  function centsInRange(v, max, fallback) {
    const n = numberOf(v);
    return Number.isFinite(n) && n >= 0 && n <= max ? roundHalfUp(n) : fallback;
  }

  function sanitizeSettings(s) {
    const out = {
      centerName: DEFAULT_SETTINGS.centerName,
      drawers: DEFAULT_SETTINGS.drawers.slice(),
      bankCents: DEFAULT_SETTINGS.bankCents,
      tolCents: DEFAULT_SETTINGS.tolCents,
      blind: false,
    };
    if (!isJsonObject(s)) return out;

    const name = memberOf(s, "centerName");
    if (typeof name === "string" && name.trim() !== "") {
      out.centerName = name.trim().slice(0, MAX_CENTER_NAME);
    }

    const drawers = memberOf(s, "drawers");
    if (Array.isArray(drawers)) {
      // Cut before the duplicate test, so names equal in their first
      // MAX_DRAWER_NAME characters become one; the count limit applies after
      // duplicates go.
      const kept = [];
      for (let i = 0; i < drawers.length && kept.length < MAX_DRAWERS; i++) {
        const d = textOf(memberOf(drawers, i)).trim().slice(0, MAX_DRAWER_NAME);
        if (d !== "" && !kept.includes(d)) kept.push(d);
      }
      if (kept.length > 0) out.drawers = kept;
    }

    out.bankCents = centsInRange(memberOf(s, "bankCents"), MAX_BANK_CENTS, DEFAULT_SETTINGS.bankCents);
    out.tolCents = centsInRange(memberOf(s, "tolCents"), MAX_TOL_CENTS, DEFAULT_SETTINGS.tolCents);
    out.blind = memberOf(s, "blind") === true;
    return out;
  }

  // The settings in force; the start-up, a restore and the settings form replace them.
  let current = sanitizeSettings(null);

  return Object.freeze({
    DEFAULT_SETTINGS, MAX_CENTER_NAME, MAX_DRAWER_NAME,
    memberOf, isJsonObject, textOf, sanitizeSettings,
    get current() { return current; },
    set current(s) { current = s; },
  });
})();
