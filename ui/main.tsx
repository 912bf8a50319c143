// The page's entry. index.html draws the window's frame at once; the start
// window's chunk, small and fetched beside that frame (index.html preloads
// it), is asked for in the frame that draws it, so that its compiling starts
// right after that frame is painted and not a frame later; it then draws the
// start screen over it. "shell" marks the frame after the static one.
requestAnimationFrame(() => {
  void import('./shell/startWindow');
  requestAnimationFrame(() => performance.mark('velmar:shell'));
});
