// The web view's image and canvas facilities as the sample code uses them:
// loading a data URI as an image, a 2D canvas of a size, and a canvas as a
// JPEG or PNG data URI. Kept in one place so that the rest stays plain
// arithmetic over pixel arrays.

/** Loads an image; a failure rejects with `failText`. */
export function loadImage(uri: string, failText: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    if (typeof Image === 'undefined') {
      reject(new Error(failText));
      return;
    }
    const img = new Image();
    img.onload = () => (img.naturalWidth > 0 && img.naturalHeight > 0 ? resolve(img) : reject(new Error(failText)));
    img.onerror = () => reject(new Error(failText));
    img.src = uri;
  });
}

/** A canvas of at least 1 × 1 pixels with its 2D context. */
export function newCanvas(w: number, h: number): { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w));
  canvas.height = Math.max(1, Math.round(h));
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no 2D canvas');
  return { canvas, ctx };
}

export const jpegOf = (canvas: HTMLCanvasElement, quality: number) => canvas.toDataURL('image/jpeg', quality);
export const pngOf = (canvas: HTMLCanvasElement) => canvas.toDataURL('image/png');

/** The base64 text of a data URI. */
export const base64Of = (uri: string) => uri.slice(uri.indexOf(',') + 1);
