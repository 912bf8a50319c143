// Whether a key press belongs to the focused element rather than to the
// window's shortcuts: text fields take every key, other inputs and buttons
// the keys they use themselves; an open modal takes the keyboard too.

const NON_TEXT_INPUTS = new Set([
  'checkbox',
  'radio',
  'range',
  'button',
  'submit',
  'reset',
  'color',
  'file',
  'image',
]);

function isEditable(el: Element): boolean {
  const h = el as HTMLElement;
  if (h.isContentEditable === true) return true;
  // Not every DOM reports isContentEditable; the attribute settles it.
  const host = el.closest?.('[contenteditable]');
  if (!host) return false;
  const v = (host.getAttribute('contenteditable') ?? '').toLowerCase();
  return v === '' || v === 'true' || v === 'plaintext-only';
}

/** Whether typing into this element types text (so letters are not shortcuts). */
export function isTextField(el: Element | null | undefined): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (el.getAttribute('type') ?? 'text').toLowerCase();
    return !NON_TEXT_INPUTS.has(type);
  }
  return isEditable(el);
}

const INPUT_KEYS = new Set([' ', 'Home', 'End', 'PageUp', 'PageDown']);

/** Whether the focused element uses this key itself (a slider's arrows, a button's Space). */
export function keyConsumedBy(el: Element | null | undefined, key: string): boolean {
  if (!el) return false;
  if (isTextField(el)) return true;
  if (el.tagName === 'INPUT') return INPUT_KEYS.has(key) || key.startsWith('Arrow');
  if (el.tagName === 'BUTTON') return key === ' ' || key === 'Enter';
  return false;
}

export function isModalOpen(doc: Document | null = typeof document === 'undefined' ? null : document): boolean {
  return !!doc?.querySelector('.modal-overlay');
}
