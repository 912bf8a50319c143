// Installed into the page by the tests: a second client of the bridge's wire
// protocol, chained in front of the page's own one (ids far above the
// page's), that records events and answers close requests as told; a claimed
// event reaches only the test.
export const PAGE_CLIENT = `
if (!window.__E2E__) {
  const pend = new Map();
  const chans = new Map();
  let next = 3000000000;
  const origR = window.__VELMAR_RESOLVE__, origC = window.__VELMAR_CHANNEL__, origE = window.__VELMAR_EVENT__;
  window.__VELMAR_RESOLVE__ = (id, ok, v) => {
    const p = pend.get(id);
    if (p) { pend.delete(id); ok ? p.res(v) : p.rej(v); } else if (origR) origR(id, ok, v);
  };
  window.__VELMAR_CHANNEL__ = (id, recs) => {
    const c = chans.get(id);
    if (c) c.push(...recs); else if (origC) origC(id, recs);
  };
  const events = [];
  const handlers = {};
  const claimed = new Set();
  window.__VELMAR_EVENT__ = (n, p) => {
    events.push([n, p]);
    for (const h of handlers[n] || []) h(p);
    if (origE && !claimed.has(n)) origE(n, p);
  };
  const invoke = (cmd, args) => new Promise((res, rej) => {
    const id = next++;
    pend.set(id, { res, rej });
    const text = '{"id":' + id + ',"cmd":' + JSON.stringify(cmd) + ',"args":' + JSON.stringify(args || {}) + '}';
    document.dispatchEvent(new CustomEvent('__velmar_invoke__', { detail: text }));
  });
  document.addEventListener('__velmar_invoke_failed__', (e) => {
    try { const d = JSON.parse(e.detail); window.__VELMAR_RESOLVE__(d.id, false, d.error); } catch {}
  });
  window.__E2E__ = {
    invoke,
    events,
    channel() { const id = next++; const recs = []; chans.set(id, recs); return { arg: { __channel: id }, recs }; },
    on(n, h) { (handlers[n] = handlers[n] || []).push(h); },
    // Keeps events of this name from the page's own client (the test answers them).
    claim(n) { claimed.add(n); },
  };
}
`;
