// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setInvokeForTests } from '../../platform/bridge';
import type { LatestInfo } from '../../commands/commands';
import {
  checkAppUpdate,
  dismissAppUpdate,
  formatMb,
  formatReleaseNotes,
  hideAppUpdate,
  isMacPlatform,
  isNewerVersion,
  marketingVersion,
  percentOf,
  secondsLeft,
  useKhoNews,
} from './offer';

const info = (version: string): LatestInfo => ({ version, name: 'velmar.deb', size: 1000, sha256: 'a'.repeat(64), notes: null });

describe('isNewerVersion', () => {
  it.each([
    ['0.169.56', '0.169.56', false],
    ['0.169.9', '0.169.56', false],
    ['0.170.0', '0.169.56', true],
    ['0.169.57', '0.169.56', true],
    // a missing part counts as 0
    ['0.169.56.1', '0.169.56', true],
    ['0.169', '0.169.0', false],
    ['1', '0.999.999', true],
    // one leading v, blanks and trailing letters of a part
    ['v0.170.0', '0.169.56', true],
    ['V0.170', '0.169.56', true],
    [' 0.170.0 ', '0.169.56', true],
    ['0.170.0-beta', '0.169.56', true],
    ['0. 170.0', '0.169.56', true],
    // an empty part or a part without digits is never newer, on either side
    ['0..170', '0.169.56', false],
    ['0.170.', '0.169.56', false],
    ['0.x.1', '0.169.56', false],
    ['0.170.0', '0.169.x', false],
    ['', '0.169.56', false],
    ['vv0.170', '0.169.56', false],
  ])('%s newer than %s: %s', (a, b, want) => {
    expect(isNewerVersion(a, b)).toBe(want);
  });
});

describe('marketingVersion', () => {
  it.each([
    ['0.169.48', '1.0'],
    ['0.169.49', '1.2'],
    ['0.169.56', '1.2'],
    ['0.170.0', '1.2'],
    ['0.168.0', '1.0'],
    ['0.167.9', '0.167.9'],
    [' 0.167.9 ', '0.167.9'],
    ['1.0.3', '1.0.3'],
    ['0.169', '0.169'],
  ])('%s is labelled %s', (v, label) => {
    expect(marketingVersion(v)).toBe(label);
  });
});

describe('formatReleaseNotes', () => {
  it('takes bullet lines as bullets (eight at most) and the lines between them as the lead', () => {
    const lines = Array.from({ length: 9 }, (_, i) => `• point ${i + 1}`);
    lines.splice(3, 0, 'Faster export.');
    lines.splice(6, 0, 'Fewer clicks.');
    const r = formatReleaseNotes(lines.join('\n'), '1.2');
    expect(r.bullets).toEqual(['point 1', 'point 2', 'point 3', 'point 4', 'point 5', 'point 6', 'point 7', 'point 8']);
    expect(r.lead).toBe('Faster export. Fewer clicks.');
  });

  it('reads escaped line breaks, carriage returns and every bullet mark; drops the heading and download lines', () => {
    const notes = 'Bản 0.170.1 — có gì mới:\r\\n- một\r\n– hai\\n— ba\n  Tải về tại trang web  \nMới nhẹ hơn.\n\n';
    expect(formatReleaseNotes(notes, '1.2')).toEqual({ lead: 'Mới nhẹ hơn.', bullets: ['một', 'hai', 'ba'] });
    expect(formatReleaseNotes('BẢN 1.2 CÓ GÌ MỚI\nx', 'x').lead).toBe('x');
  });

  it('cuts the lead at 240 characters', () => {
    expect(formatReleaseNotes('a'.repeat(300), '1.2').lead).toHaveLength(240);
  });

  it('uses the built-in notes under 1.2 and a plain lead under any other label', () => {
    const builtIn = formatReleaseNotes(' \n ', '1.2');
    expect(builtIn.lead).toBe('Trợ lý AI cùng hơn 100 mẫu mới đã sẵn sàng.');
    expect(builtIn.bullets).toHaveLength(3);
    expect(formatReleaseNotes(null, '1.0')).toEqual({ lead: 'Bản cập nhật mới đã sẵn sàng.', bullets: [] });
  });
});

describe('sizes, percentage and time left', () => {
  const MIB = 1_048_576;
  it.each([
    [0, '0'],
    [MIB, '1'],
    [1.25 * MIB, '1,3'],
    [12.04 * MIB, '12'],
    [99.9 * MIB, '99,9'],
    [100 * MIB, '100'],
    [1234.6 * MIB, '1.235'],
  ])('%d bytes read %s MB', (bytes, text) => {
    expect(formatMb(bytes)).toBe(text);
  });

  it('never passes 100 percent and is 0 without a total', () => {
    expect([percentOf(5, 10), percentOf(999, 1000), percentOf(12, 10), percentOf(3, 0)]).toEqual([50, 99, 100, 0]);
  });

  it.each([
    [0, 100, 5, null],
    [50, 100, 0.9, null],
    [50, 100, 10, 10],
    [99, 100, 10, 1],
    [30, 100, 1.5, 4],
    [40, 100, 1, 2],
  ])('%d of %d after %d s: %s s left', (done, total, elapsed, want) => {
    expect(secondsLeft(done, total, elapsed)).toBe(want);
  });
});

describe('the update check', () => {
  let latest: LatestInfo | null;
  let version: string | Error;
  beforeEach(() => {
    localStorage.clear();
    useKhoNews.setState({ update: null, news: null });
    latest = info('0.170.0');
    version = '0.169.56';
    setInvokeForTests(async (cmd) => {
      if (cmd === 'latest_installer_info') return latest;
      if (cmd === 'plugin:app|version') {
        if (version instanceof Error) throw version.message;
        return version;
      }
      throw `unexpected ${cmd}`;
    });
  });
  afterEach(() => setInvokeForTests(null));

  it('offers a newer version and nothing else', async () => {
    await checkAppUpdate();
    expect(useKhoNews.getState().update?.version).toBe('0.170.0');
    for (const [l, v] of [
      [info('0.169.56'), '0.169.56'],
      [null, '0.169.56'],
      [info('0.170.0'), new Error('no shell')],
    ] as const) {
      useKhoNews.setState({ update: null });
      latest = l;
      version = v;
      await checkAppUpdate();
      expect(useKhoNews.getState().update).toBeNull();
    }
  });

  it('does not offer a version put off with Later again, but offers a higher one', async () => {
    await checkAppUpdate();
    dismissAppUpdate();
    expect(localStorage.getItem('pagemora2.updateDismissed')).toBe('0.170.0');
    await checkAppUpdate();
    expect(useKhoNews.getState().update).toBeNull();
    latest = info('0.170.1');
    await checkAppUpdate();
    expect(useKhoNews.getState().update?.version).toBe('0.170.1');
  });

  it('offers a hidden version again at the next check', async () => {
    await checkAppUpdate();
    hideAppUpdate();
    expect(localStorage.getItem('pagemora2.updateDismissed')).toBeNull();
    await checkAppUpdate();
    expect(useKhoNews.getState().update?.version).toBe('0.170.0');
  });
});

describe('the platform flag', () => {
  it('is set by "mac" in the user agent in any case, not by this platform', () => {
    expect(isMacPlatform('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15')).toBe(true);
    expect(isMacPlatform('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)')).toBe(false);
  });
});
