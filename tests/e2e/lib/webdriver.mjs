// A small W3C WebDriver client over fetch, enough for WebKitWebDriver.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ''} ${value?.message ?? ''}`.trim());
    this.status = status;
    this.value = value;
  }
}

async function request(base, method, path, body, timeoutMs = 60000) {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), timeoutMs);
  try {
    const res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: ctl.signal,
    });
    const text = await res.text();
    let json = {};
    try {
      json = text ? JSON.parse(text) : {};
    } catch {
      json = { value: { error: 'bad json', message: text.slice(0, 200) } };
    }
    if (!res.ok) throw new WebDriverError(method, path, res.status, json.value);
    return json.value;
  } finally {
    clearTimeout(timer);
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, timeoutMs = 30000) {
    const value = await request(base, 'POST', '/session', { capabilities }, timeoutMs);
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body, timeoutMs) {
    return request(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  /** Runs `fn` (a function or its source) in the page with `args`; resolves to its return value. */
  execute(fn, ...args) {
    const script = typeof fn === 'function' ? `return (${fn}).apply(null, arguments);` : fn;
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  /** Runs an async function in the page and waits for its promise. */
  executeAsync(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: e && typeof e === 'object' && 'message' in e ? String(e.message) : e }));`;
    return this.cmd('POST', '/execute/async', { script, args }, 120000).then((r) => {
      if (!r || !r.ok) {
        const err = new Error(typeof r?.e === 'string' ? r.e : JSON.stringify(r?.e));
        err.value = r?.e;
        throw err;
      }
      return r.v;
    });
  }

  async setTimeouts(ms) {
    await this.cmd('POST', '/timeouts', { script: ms, pageLoad: ms, implicit: 0 });
  }

  title() {
    return this.cmd('GET', '/title');
  }

  url() {
    return this.cmd('GET', '/url');
  }

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENT];
  }

  async findAll(css) {
    const v = await this.cmd('POST', '/elements', { using: 'css selector', value: css });
    return v.map((e) => e[ELEMENT]);
  }

  click(elementId) {
    return this.cmd('POST', `/element/${elementId}/click`, {});
  }

  /**
   * Clicks the element that `css` finds. A node that React replaced between
   * the find and the click is found anew, as a user's next look at the
   * screen would find it; a node that is gone fails the click.
   */
  async clickOn(css) {
    for (let tries = 1; ; tries++) {
      try {
        return await this.click(await this.find(css));
      } catch (e) {
        if (!(e instanceof WebDriverError && e.value?.error === 'stale element reference') || tries >= 20) throw e;
        await new Promise((r) => setTimeout(r, 25));
      }
    }
  }

  /** Types text into an element, as the keyboard does. */
  sendKeys(elementId, text) {
    return this.cmd('POST', `/element/${elementId}/value`, { text });
  }

  /**
   * Moves the pointer onto the middle of an element, as a hover does. It
   * comes from the window's corner, so that the element is entered even when
   * this pointer was last left on it (element clicks use a pointer of their own).
   */
  hover(elementId) {
    const moves = [
      { type: 'pointerMove', duration: 0, origin: 'viewport', x: 1, y: 1 },
      { type: 'pointerMove', duration: 0, origin: { [ELEMENT]: elementId }, x: 0, y: 0 },
    ];
    return this.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: moves }] });
  }

  /**
   * Presses a key combination in the page ("ctrl+shift+p", "Enter"): one
   * chord of `pressKeys`.
   */
  press(combo) {
    const names = { ctrl: '\uE009', shift: '\uE008', alt: '\uE00A', enter: '\uE007', escape: '\uE00C' };
    return this.pressKeys([combo.split('+').map((k) => names[k.toLowerCase()] ?? k)]);
  }

  /**
   * Presses keys in the page, one after the other (WebDriver key values,
   * "\uE00F" is PageDown); an array is a chord, its keys held together
   * ("\uE009" is Control).
   */
  async pressKeys(keys) {
    const actions = keys.flatMap((k) => {
      const chord = Array.isArray(k) ? k : [k];
      return [...chord.map((value) => ({ type: 'keyDown', value })), ...[...chord].reverse().map((value) => ({ type: 'keyUp', value }))];
    });
    await this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async delete() {
    try {
      await request(this.base, 'DELETE', `/session/${this.id}`, undefined, 10000);
    } catch {
      // the application may already be gone
    }
  }
}
