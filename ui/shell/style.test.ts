// @vitest-environment jsdom
import { beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';

// The entry sheet imports each area's sheet in cascade order; inline them
// as the build does.
function sheet(file: string): string {
  return fs
    .readFileSync(file, 'utf8')
    .replace(/@import '([^']+)';/g, (_, rel: string) => sheet(path.resolve(path.dirname(file), rel)));
}
const css = sheet(path.join(__dirname, 'style.css'));

beforeAll(() => {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.append(style);
});

function rules(): CSSRule[] {
  const out: CSSRule[] = [];
  for (const sheet of Array.from(document.styleSheets)) out.push(...Array.from(sheet.cssRules));
  return out;
}
const styleRules = () => rules().filter((r): r is CSSStyleRule => 'selectorText' in r);
const declared = (selector: string, prop: string) =>
  styleRules()
    .filter((r) => r.selectorText.split(',').map((s) => s.trim()).includes(selector))
    .map((r) => r.style.getPropertyValue(prop))
    .filter(Boolean);

function place(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.body;
}

describe('style sheets', () => {
  it('import every area sheet of the UI once', () => {
    const entry = fs.readFileSync(path.join(__dirname, 'style.css'), 'utf8');
    const imported = [...entry.matchAll(/@import '([^']+)';/g)].map((m) => path.resolve(__dirname, m[1]!));
    const ui = path.resolve(__dirname, '..');
    const onDisk = fs
      .readdirSync(ui, { recursive: true, encoding: 'utf8' })
      .filter((f) => f.endsWith('.css') && f !== path.join('shell', 'style.css'))
      .map((f) => path.join(ui, f));
    expect([...imported].sort()).toEqual([...onDisk].sort());
    expect(new Set(imported).size).toBe(imported.length);
  });

  it.each([
    ['--bg-0', '#323232'],
    ['--bg-canvas', '#1c1c1c'],
    ['--tb-bg', '#1e1e1e'],
    ['--bg-input', '#232323'],
    ['--line', '#1a1a1a00'],
    ['--text', '#e6e6e6'],
    ['--text-faint', '#838383'],
    ['--accent', '#d89042'],
    ['--accent-hi', '#e2a25c'],
    ['--accent-soft', 'rgba(216, 144, 66, .16)'],
    ['--sel', '#6e76ff'],
    ['--r-sm', '3px'],
    ['--r-xl', '8px'],
    ['--sh-pop', '0 8px 28px rgba(0, 0, 0, .55)'],
    ['--ease', 'cubic-bezier(.2, .7, .2, 1)'],
    ['--cell', '92px'],
    ['--ai-faint', '#7f7f7f'],
    ['--upd-cta', '#be7c52'],
  ])('declares %s as %s', (token, value) => {
    const norm = (s: string) => s.replace(/\s+/g, '').replace(/0\./g, '.');
    expect(declared(':root', token).map(norm)).toContain(norm(value));
  });

  it('keeps the accent background of a primary button on hover', () => {
    expect(declared('.btn.primary:hover', 'background')).toEqual(['var(--accent)']);
  });

  it('hides a hint inside the layer background editor and shows it elsewhere', () => {
    const body = place('<div class="lb"><span class="hint-sm" id="in">x</span></div><span class="hint-sm" id="out">y</span>');
    expect(getComputedStyle(body.querySelector('#in')!).display).toBe('none');
    expect(getComputedStyle(body.querySelector('#out')!).display).not.toBe('none');
  });

  it('mirrors the panel edge handles when the panels are swapped', () => {
    const html = (cls: string) =>
      `<div class="${cls}"><div class="left-host"><div class="rz rz-v-left" id="lib"></div></div>` +
      `<div class="props-host"><div class="rz rz-v" id="ed"></div></div></div>`;
    let body = place(html('main'));
    expect(getComputedStyle(body.querySelector('#lib')!).right).toBe('-3px');
    expect(getComputedStyle(body.querySelector('#ed')!).left).toBe('-3px');
    body = place(html('main swap'));
    expect(getComputedStyle(body.querySelector('#lib')!).left).toBe('-3px');
    expect(getComputedStyle(body.querySelector('#lib')!).right).toBe('auto');
    expect(getComputedStyle(body.querySelector('#ed')!).right).toBe('-3px');
    expect(getComputedStyle(body.querySelector('#ed')!).left).toBe('auto');
    expect(getComputedStyle(body.querySelector('.main')!).flexDirection).toBe('row-reverse');
  });

  it('defines every named animation and stills the tip for reduced motion', () => {
    const frames = rules()
      .filter((r): r is CSSKeyframesRule => 'name' in r && 'cssRules' in r)
      .map((r) => r.name);
    expect(frames).toEqual(
      expect.arrayContaining(['fade', 'flip-fade', 'tipIn', 'keycap-blink', 'ail-spin', 'import-spin']),
    );
    const media = rules().find(
      (r): r is CSSMediaRule => 'media' in r && /prefers-reduced-motion/.test((r as CSSMediaRule).conditionText ?? r.cssText),
    );
    expect(media?.cssText).toMatch(/\.app-tip\s*\{\s*animation:\s*none/);
  });

  it('sizes the shared controls', () => {
    expect(declared('.btn', 'height')).toEqual(['34px']);
    expect(declared('.btn.icon', 'width')).toEqual(['34px']);
    expect(declared('.topbar', 'height')).toEqual(['56px']);
    expect(declared('.ptabs', 'height')).toEqual(['30px']);
    expect(declared('.key-cap', 'min-width')).toEqual(['96px']);
  });
});
