// Finds the visible controls whose text does not fit: a text wider or
// taller than its own box (cut, or shortened with an ellipsis), a control
// cut by a clipping box around it, or one that reaches past the window.

/**
 * Runs in the page. Answers one line per control found cut:
 * "selector-ish «text»: why".
 */
export function overflowingControls() {
  const CONTROLS =
    'button, label, select, option, a[href], [role="tab"], [role="button"], [role="option"], [role="menuitem"], ' +
    'input[type="button"], input[type="submit"], .tab, .btn, h1, h2, h3, h4, legend, .prop-row > span, .prop-row > div, ' +
    '.sel-value, .menu-item, .fp-drop, .fp-foot, .sz-list, [role="listbox"], [role="menu"]';
  const W = window.innerWidth;
  const H = window.innerHeight;
  const out = [];
  const name = (el) => {
    let s = el.tagName.toLowerCase();
    if (el.id) s += `#${el.id}`;
    if (typeof el.className === 'string' && el.className.trim()) s += `.${el.className.trim().split(/\s+/).join('.')}`;
    const p = el.parentElement;
    if (p && typeof p.className === 'string' && p.className.trim()) s = `.${p.className.trim().split(/\s+/)[0]} > ${s}`;
    return s;
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    for (let e = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === 'none' || cs.visibility === 'hidden' || Number(cs.opacity) === 0) return false;
    }
    return r.right > 0 && r.bottom > 0 && r.left < W && r.top < H;
  };
  // The box the control's own text takes, from its text nodes.
  const textBox = (el) => {
    const range = document.createRange();
    let box = null;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.textContent.trim()) continue;
      const p = n.parentElement;
      if (p && getComputedStyle(p).position === 'absolute' && p !== el) continue;
      range.selectNodeContents(n);
      // A part inside el that clips its own text (a sample that gives way)
      // shows only what it holds.
      const clips = [];
      for (let a = n.parentElement; a && a !== el; a = a.parentElement)
        if (getComputedStyle(a).overflowX !== 'visible') clips.push(a.getBoundingClientRect());
      for (const raw of range.getClientRects()) {
        const r = { left: raw.left, right: raw.right, top: raw.top, bottom: raw.bottom, width: raw.width };
        for (const c of clips) {
          r.left = Math.max(r.left, c.left);
          r.right = Math.min(r.right, c.right);
        }
        r.width = r.right - r.left;
        if (r.width < 1) continue;
        box = box
          ? { left: Math.min(box.left, r.left), right: Math.max(box.right, r.right), top: Math.min(box.top, r.top), bottom: Math.max(box.bottom, r.bottom) }
          : { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      }
    }
    return box;
  };
  const seen = new Set();
  for (const el of document.querySelectorAll(CONTROLS)) {
    if (seen.has(el) || !visible(el)) continue;
    seen.add(el);
    const text = (el.tagName === 'SELECT' ? el.options[el.selectedIndex]?.text ?? '' : el.textContent ?? '').trim().replace(/\s+/g, ' ');
    if (!text) continue;
    const cs = getComputedStyle(el);
    const why = [];
    const scrolls = /(auto|scroll)/.test(cs.overflowX + cs.overflowY);
    if (!scrolls && el.tagName !== 'SELECT') {
      if (el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) why.push(`text ${el.scrollWidth}px wide in ${el.clientWidth}px`);
      if (el.scrollHeight > el.clientHeight + 2 && el.clientHeight > 0 && cs.overflowY !== 'visible') why.push(`text ${el.scrollHeight}px tall in ${el.clientHeight}px`);
    }
    const r = el.getBoundingClientRect();
    const t = textBox(el);
    if (t && el.tagName !== 'SELECT') {
      // A button draws its text inside its padding: text that reaches into
      // the padding is cut there.
      const clips = el.tagName === 'BUTTON' || cs.overflowX !== 'visible';
      const px = (v) => parseFloat(v) || 0;
      const left = r.left + px(cs.borderLeftWidth) + (clips && el.tagName === 'BUTTON' ? px(cs.paddingLeft) : 0);
      const right = r.right - px(cs.borderRightWidth) - (clips && el.tagName === 'BUTTON' ? px(cs.paddingRight) : 0);
      if (t.left < left - 1 || t.right > right + 1) why.push(`text [${Math.round(t.left)}, ${Math.round(t.right)}] outside [${Math.round(left)}, ${Math.round(right)}]`);
    }
    // A line that may not wrap, cut to the width its box was given.
    if (el.childElementCount === 0 && /nowrap|pre/.test(cs.whiteSpace) && el.tagName !== 'SELECT') {
      const probe = document.createElement('span');
      probe.textContent = el.textContent;
      probe.style.cssText = `position:fixed;visibility:hidden;white-space:pre;font:${cs.font};letter-spacing:${cs.letterSpacing};text-transform:${cs.textTransform}`;
      document.body.appendChild(probe);
      const need = probe.getBoundingClientRect().width;
      probe.remove();
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (room > 0 && need > room + 1) why.push(`one line of ${Math.round(need)}px in ${Math.round(room)}px`);
    }
    if (el.tagName === 'SELECT') {
      // A select shows its chosen entry's text: it must fit beside the arrow.
      const probe = document.createElement('span');
      probe.textContent = text;
      probe.style.cssText = `position:fixed;visibility:hidden;white-space:pre;font:${cs.font};letter-spacing:${cs.letterSpacing}`;
      document.body.appendChild(probe);
      const need = probe.getBoundingClientRect().width;
      probe.remove();
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (need > room + 1) why.push(`chosen text ${Math.round(need)}px in ${Math.round(room)}px`);
    }
    // A box around it that clips; in a list that scrolls, the user scrolls
    // to the rest of a control.
    const box = t ?? r;
    let scrolledAway = false;
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const acs = getComputedStyle(a);
      if (acs.overflowX === 'visible' && acs.overflowY === 'visible') continue;
      const ar = a.getBoundingClientRect();
      const outY = box.top < ar.top - 1 || box.bottom > ar.bottom + 1;
      const outX = box.left < ar.left - 1 || box.right > ar.right + 1;
      if ((outY && /(auto|scroll)/.test(acs.overflowY)) || (outX && /(auto|scroll)/.test(acs.overflowX))) {
        scrolledAway = true;
        break;
      }
      if ((acs.overflowX !== 'visible' && outX) || (acs.overflowY !== 'visible' && outY)) {
        why.push(`cut by ${name(a)}`);
        break;
      }
    }
    if (scrolledAway) continue;
    if (r.left < -1 || r.top < -1 || r.right > W + 1 || r.bottom > H + 1) why.push(`past the window (${Math.round(r.left)}, ${Math.round(r.top)}, ${Math.round(r.right)}, ${Math.round(r.bottom)})`);
    if (why.length) out.push(`${name(el)} «${text.slice(0, 40)}»: ${why.join('; ')}`);
  }
  return out;
}
