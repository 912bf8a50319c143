// Reading the editor's drawn stage (`.cv-stage canvas`) back from the page.

/** A digest of the drawn stage's pixels (red and green of every pixel). */
export const stageDigest = (s) =>
  s.execute(() => {
    const c = document.querySelector('.cv-stage canvas');
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 2166136261;
    for (let i = 0; i < px.length; i += 4) {
      h ^= px[i] ^ (px[i + 1] << 8);
      h = Math.imul(h, 16777619) >>> 0;
    }
    return h.toString(36);
  });
