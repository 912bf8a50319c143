// A setting the core keeps in a file of its own (the account, the external
// editor): read once when its block is shown, saved through a command, with
// one message line for the outcome.
import { useEffect, useRef, useState } from 'react';
import { failureCode } from '../stores/store';

export interface SettingMessage {
  ok: boolean;
  text: string;
}

/** `apply` shows a value the core answered, on reading and after each save. */
export function useCoreSetting<T>(read: () => Promise<T>, apply: (value: T) => void) {
  const [busy, setBusy] = useState(false);
  const [msg, setMsg] = useState<SettingMessage | null>(null);
  const applyNow = useRef(apply);
  applyNow.current = apply;
  const readNow = useRef(read);

  useEffect(() => {
    let live = true;
    readNow.current().then(
      (v) => live && applyNow.current(v),
      (e) => live && setMsg({ ok: false, text: failureCode(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  /** Runs the saving command; `done` is the text shown when it succeeds. */
  const save = async (write: () => Promise<T>, done: string) => {
    setBusy(true);
    setMsg(null);
    try {
      applyNow.current(await write());
      setMsg({ ok: true, text: done });
    } catch (e) {
      setMsg({ ok: false, text: failureCode(e) });
    } finally {
      setBusy(false);
    }
  };

  return { busy, msg, save };
}
