// The vendor account: the server's base address and the access token. The
// token is typed here and handed to the core once; the page never reads it
// back (the core only says whether one is set) and never stores it.
import { useState } from 'react';
import { translateUi } from '../i18n';
import { core, type AccountInfo } from '../commands/commands';
import { useCoreSetting } from './coreSetting';

const tr = translateUi;

export function AccountSection() {
  const [info, setInfo] = useState<AccountInfo | null>(null);
  const [base, setBase] = useState('');
  const [token, setToken] = useState('');
  const { busy, msg, save: run } = useCoreSetting(
    () => core.account_get(),
    (a: AccountInfo) => {
      setInfo(a);
      setBase(a.baseUrl);
      setToken('');
    },
  );
  // null keeps the stored token, "" removes it
  const save = (nextToken: string | null) => run(() => core.account_set({ baseUrl: base, token: nextToken }), tr('Account saved.'));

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
