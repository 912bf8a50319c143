// The page's entry. index.html draws the window's frame at once; the start
// window's script, small, loads beside it and draws the start screen over
// that frame as soon as it is there.
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    performance.mark('velmar:shell');
  }),
);
void import('./shell/startWindow');
