// The forms in which font names are compared, one helper each. A name from
// an album meets names from font files, the store's catalogue and the
// registered faces only through these.

/** The font key: lower case with every run of white space, "-" and "_" removed. */
export function normFont(name: string): string {
  return name.toLowerCase().replace(/[\s\-_]+/g, '');
}

/** The face key of the face registry: trimmed and lower case. */
export function faceKey(name: string): string {
  return name.trim().toLowerCase();
}

/** The letters key of the substitute tables: lower case, only a–z and 0–9 kept. */
export function lettersKey(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '');
}

/** A font file's name without a ".ttf" or ".otf" ending (any case). */
export function fontFileBase(file: string): string {
  return file.replace(/\.(ttf|otf)$/i, '');
}
