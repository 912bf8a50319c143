// The external editor that photos are opened in: a program and the
// arguments that go before the photo's path, one per line. With no program
// the desktop's default application opens the photo.
import { useState } from 'react';
import { translateUi } from '../i18n';
import { core, type EditorSetting } from '../commands/commands';
import { useCoreSetting } from './coreSetting';

const tr = translateUi;

/** One argument per line; blank lines are dropped, blanks inside a line kept. */
export const argsOf = (text: string): string[] => text.split('\n').filter((l) => l.trim() !== '');

export function EditorSection() {
  const [program, setProgram] = useState('');
  const [args, setArgs] = useState('');
  const [saved, setSaved] = useState('');
  const { busy, msg, save: run } = useCoreSetting(
    () => core.editor_get(),
    (e: EditorSetting) => {
      setProgram(e.program);
      setArgs(e.args.join('\n'));
      setSaved(e.program);
    },
  );
  const save = () => run(() => core.editor_set({ program, args: argsOf(args) }), tr('Editor saved.'));

  return (
    <div className="set-block res-editor">
      <div className="set-head">{tr('External editor')}</div>
      <label className="set-field">
        <span>{tr('Program')}</span>
        <input type="text" value={program} placeholder="/usr/bin/gimp" spellCheck={false} onChange={(e) => setProgram(e.target.value)} />
      </label>
      <label className="set-field">
        <span>{tr("Arguments (one per line, before the photo's path)")}</span>
        <textarea rows={2} value={args} spellCheck={false} onChange={(e) => setArgs(e.target.value)} />
      </label>
      <div className="set-row">
        <span className="set-count">{saved ? saved : tr("Not set — photos open in the desktop's default application.")}</span>
        <button type="button" className="btn primary" disabled={busy} onClick={() => void save()}>
          {tr('Save')}
        </button>
      </div>
      {msg && <div className={msg.ok ? 'ok-msg' : 'err-msg'}>{msg.text}</div>}
    </div>
  );
}
