// The interface's tooltips: every `title` becomes a `data-tip` shown in the
// window's own style after a short hover, below the element (above it near
// the window's bottom edge), instead of the browser's tooltip.
import { useEffect, useState } from 'react';

export const TIP_DELAY_MS = 350;
const MARGIN = 12;
const GAP = 7;
const NEAR_BOTTOM = 40;

export interface TipPlace {
  left: number;
  top: number;
  up: boolean;
}

/**
 * Where a tip of `tipW` × `tipH` px goes for an element's box: centred on
 * it and kept 12 px inside the window, 7 px below it, or above it when the
 * element ends within 40 px of the window's bottom.
 */
export function placeTip(
  box: { left: number; top: number; width: number; bottom: number },
  tipW: number,
  tipH: number,
  win: { width: number; height: number },
): TipPlace {
  const centre = box.left + box.width / 2;
  const left = Math.max(MARGIN, Math.min(centre - tipW / 2, win.width - MARGIN - tipW));
  const up = box.bottom > win.height - NEAR_BOTTOM;
  return { left, top: up ? box.top - GAP - tipH : box.bottom + GAP, up };
}

/** The nearest element with a tip; a `title` is moved into `data-tip` on the way. */
export function tipTarget(from: EventTarget | null): HTMLElement | null {
  let el = from instanceof Element ? from : null;
  while (el && !(el.hasAttribute('title') || el.hasAttribute('data-tip'))) el = el.parentElement;
  if (!(el instanceof HTMLElement)) return null;
  const title = el.getAttribute('title');
  if (title !== null) {
    el.setAttribute('data-tip', title);
    if (!el.hasAttribute('aria-label')) el.setAttribute('aria-label', title);
    el.removeAttribute('title');
  }
  return el;
}

export function TooltipLayer() {
  const [tip, setTip] = useState<{ text: string; el: HTMLElement } | null>(null);
  const [place, setPlace] = useState<TipPlace | null>(null);

  useEffect(() => {
    let current: HTMLElement | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const hide = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      current = null;
      setTip(null);
      setPlace(null);
    };
    const over = (e: MouseEvent) => {
      const el = tipTarget(e.target);
      if (!el) return hide();
      if (el === current) return;
      hide();
      current = el;
      timer = setTimeout(() => {
        if (!el.isConnected || current !== el) return;
        const text = el.getAttribute('data-tip') ?? '';
        if (text) setTip({ text, el });
      }, TIP_DELAY_MS);
    };
    window.addEventListener('mouseover', over);
    for (const type of ['mousedown', 'wheel', 'keydown', 'scroll'])
      window.addEventListener(type, hide, { capture: true, passive: true });
    return () => {
      hide();
      window.removeEventListener('mouseover', over);
      for (const type of ['mousedown', 'wheel', 'keydown', 'scroll']) window.removeEventListener(type, hide, { capture: true });
    };
  }, []);

  return tip ? (
    <div
      className={place?.up ? 'app-tip up' : 'app-tip'}
      role="tooltip"
      style={place ? { left: place.left, top: place.top } : { left: -9999, top: -9999 }}
      ref={(node) => {
        if (!node || place) return;
        const r = tip.el.getBoundingClientRect();
        setPlace(placeTip(r, node.offsetWidth, node.offsetHeight, { width: window.innerWidth, height: window.innerHeight }));
      }}
    >
      {tip.text}
    </div>
  ) : null;
}
