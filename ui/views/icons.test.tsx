import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { ICONS, IconGear } from './icons';

describe('icons', () => {
  it('has thirty distinct line icons with the shared drawing attributes', () => {
    const entries = Object.entries(ICONS);
    expect(entries).toHaveLength(30);
    const bodies = new Set<string>();
    for (const [name, Icon] of entries) {
      const html = renderToStaticMarkup(<Icon />);
      expect(html, name).toMatch(/^<svg [^>]*width="18" height="18" viewBox="0 0 24 24"/);
      for (const attr of ['fill="none"', 'stroke="currentColor"', 'stroke-width="1.8"', 'stroke-linecap="round"', 'stroke-linejoin="round"', 'aria-hidden="true"']) {
        expect(html, `${name} ${attr}`).toContain(attr);
      }
      bodies.add(html.replace(/^<svg[^>]*>/, ''));
    }
    expect(bodies.size).toBe(30);
  });

  it('lets a caller override size, stroke and class', () => {
    const html = renderToStaticMarkup(<IconGear width={12} height={12} strokeWidth={2.4} className="x" />);
    expect(html).toContain('width="12"');
    expect(html).toContain('height="12"');
    expect(html).toContain('stroke-width="2.4"');
    expect(html).toContain('class="x"');
    expect(html).not.toContain('width="18"');
  });
});
