// The relative-path rule for names and paths that come from library and
// store files before they are joined to a folder: not empty, no absolute
// start, no drive or scheme colon, no NUL, no empty, "." or ".." segment.

export function safeRel(path: unknown): path is string {
  if (typeof path !== 'string' || path === '' || path.startsWith('/') || path.startsWith('\\')) return false;
  if (path.includes(':') || path.includes('\0')) return false;
  return path.split(/[/\\]/).every((seg) => seg !== '' && seg !== '.' && seg !== '..');
}

/** One path component that passes the rule. */
export function plainComponent(name: unknown): name is string {
  return safeRel(name) && !/[/\\]/.test(name);
}

/** A path that names a place on its own: a leading slash or a drive letter and separator. */
export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || path.startsWith('\\') || /^[A-Za-z]:[\\/]/.test(path);
}
