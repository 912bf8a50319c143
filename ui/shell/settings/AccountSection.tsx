// The vendor account: the server's base address and the access token. The
// token is typed here and handed to the core once; the page never reads it
// back (the core only says whether one is set) and never stores it.
import { useEffect, useState } from 'react';
import { translateUi } from '../../i18n';
import { failureCode as errText } from '../../store';
import { core, type AccountInfo } from '../commands';

const tr = translateUi;

export function AccountSection() {
  const [info, setInfo] = useState<AccountInfo | null>(null);
  const [base, setBase] = useState('');
  const [token, setToken] = useState('');
  const [busy, setBusy] = useState(false);
  const [msg, setMsg] = useState<{ ok: boolean; text: string } | null>(null);

  useEffect(() => {
    let live = true;
    core.account_get().then(
      (a) => {
        if (!live) return;
        setInfo(a);
        setBase(a.baseUrl);
      },
      (e) => live && setMsg({ ok: false, text: errText(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  const save = async (nextToken: string | null) => {
    setBusy(true);
    setMsg(null);
    try {
      const a = await core.account_set({ baseUrl: base, token: nextToken });
      setInfo(a);
      setBase(a.baseUrl);
      setToken('');
      setMsg({ ok: true, text: tr('Account saved.') });
    } catch (e) {
      setMsg({ ok: false, text: errText(e) });
    } finally {
      setBusy(false);
    }
  };

  const hasToken = !!info?.hasToken;
  return (
    <div className="set-block res-account">
      <div className="set-head">{tr('Velmar account')}</div>
      <label className="set-field">
        <span>{tr('Server address')}</span>
        <input type="text" value={base} placeholder="https://" spellCheck={false} onChange={(e) => setBase(e.target.value)} />
      </label>
      <label className="set-field">
        <span>{tr('Access token')}</span>
        <input
          type="password"
          autoComplete="off"
          value={token}
          placeholder={hasToken ? '••••••••' : ''}
          onChange={(e) => setToken(e.target.value)}
        />
      </label>
      <div className="set-row">
        <span className="set-count account-state">{hasToken ? tr('Access token: set') : tr('Access token: not set')}</span>
        <span className="set-actions">
          {hasToken && (
            <button type="button" className="btn" disabled={busy} onClick={() => void save('')}>
              {tr('Remove token')}
            </button>
          )}
          <button type="button" className="btn primary" disabled={busy} onClick={() => void save(token === '' ? null : token)}>
            {tr('Save')}
          </button>
        </span>
      </div>
      {msg && <div className={msg.ok ? 'ok-msg' : 'err-msg'}>{msg.text}</div>}
      <div className="set-hint">
        {tr('Without an account the online library, pack downloads and AI are offline; your own folders keep working.')}
      </div>
    </div>
  );
}
