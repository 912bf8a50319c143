// The page's entry. index.html draws the window's frame at once; the start
// window's chunk, small and fetched beside that frame (index.html preloads
// it), runs once the frame is on screen and draws the start screen over it.
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    performance.mark('velmar:shell');
    void import('./shell/startWindow');
  }),
);
