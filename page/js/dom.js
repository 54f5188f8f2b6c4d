// Element helpers. Everything on the page is reached by id through $, and
// every element the script makes comes from el with plain text, so names and
// notes typed by the user can never turn into markup.

const Dom = (() => {
  // (nothing from other files)

  function $(id) {
    return document.getElementById(id);
  }

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (typeof cls === "string" && cls !== "") e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  return Object.freeze({ $, el });
})();
