// The page's entry. index.html's static frame is drawn first; the window's
// script, most of the interface, loads once that frame is on screen, so the
// window never stands empty while it is parsed.
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    performance.mark('velmar:shell');
    void import('./shell/startWindow');
  }),
);
