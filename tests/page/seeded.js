"use strict";
// A seeded pseudo-random source for tests that check a rule over many made-up
// records: the same seed gives the same records on every run (mulberry32).
// rand(n) is a whole number from 0 to n - 1.
function seeded(seed) {
  let a = seed >>> 0;
  return (n) => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

module.exports = { seeded };
