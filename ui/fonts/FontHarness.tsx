// A stand-in for the text properties panel, shown only while WebDriver
// drives the window (navigator.webdriver), never in ordinary use: the font
// picker and the face list of the current spread's first added text, and
// that text drawn by the text engine, so that the end-to-end tests reach the
// picker the way a user does. The panel of the spread editor replaces it.
import { useEffect, useMemo, useReducer, useRef } from 'react';
import { useAlbum } from '../document/albumStore';
import { parseProject } from '../document/project';
import { layoutText, onFontsChanged } from '../editor/text';
import { FontPicker } from './FontPicker';
import { familyOfFont, stylesOfFamily } from './resolve';
import { useFontIndex } from './store';

const W = 560;
const H = 120;
const PX = 48;

declare global {
  interface Window {
    __VELMAR_FONT_HARNESS__?: {
      /** Shows an album (a project file's text). */
      showAlbum(projectText: string): void;
      /** A digest of the pixels the harness drew for the text. */
      drawnDigest(): string;
      /** The digest of the same text drawn in another CSS family. */
      digestIn(family: string): string;
      /** The families of the faces in the document's font set that loaded. */
      loadedFaces(): string[];
    };
  }
}

/** Draws a text as the canvas's text nodes do: each piece in its font at its pen position. */
function draw(canvas: HTMLCanvasElement | OffscreenCanvas, text: string, font: string | undefined): void {
  const g = canvas.getContext('2d') as CanvasRenderingContext2D | null;
  if (!g) return;
  g.fillStyle = '#fff';
  g.fillRect(0, 0, W, H);
  g.fillStyle = '#000';
  g.textBaseline = 'alphabetic';
  const layout = layoutText({ text, font: font ?? '', fs: PX, lineHeight: 1.2, align: 'left' });
  for (const line of layout.lines)
    for (const p of line.pieces) {
      g.font = p.css;
      g.fillText(p.text, 16 + p.x + p.xs[0]!, 16 + p.y);
    }
}

function digest(canvas: HTMLCanvasElement | OffscreenCanvas): string {
  const g = canvas.getContext('2d') as CanvasRenderingContext2D | null;
  if (!g) return '';
  const px = g.getImageData(0, 0, W, H).data;
  let h = 2166136261;
  for (let i = 0; i < px.length; i += 4) {
    h ^= px[i]!;
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(36);
}

export function FontHarness() {
  const text = useAlbum((s) => s.spreads[s.currentIndex]?.addedTexts[0]);
  const preview = useAlbum((s) => s.previewFont);
  const index = useFontIndex((s) => s.index);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [generation, bump] = useReducer((n: number) => n + 1, 0);
  const font = preview ?? text?.font;
  const family = familyOfFont(text?.font ?? '', index);
  const styles = useMemo(() => stylesOfFamily(family, index), [family, index]);

  useEffect(() => onFontsChanged(bump), []);
  useEffect(() => {
    if (canvas.current) draw(canvas.current, text?.content ?? '', font);
  }, [text?.content, font, generation]);
  useEffect(() => {
    window.__VELMAR_FONT_HARNESS__ = {
      showAlbum: (projectText) => useAlbum.getState().applyProject(parseProject(projectText)),
      drawnDigest: () => (canvas.current ? digest(canvas.current) : ''),
      digestIn: (fam) => {
        const c = document.createElement('canvas');
        c.width = W;
        c.height = H;
        draw(c, useAlbum.getState().spreads[useAlbum.getState().currentIndex]?.addedTexts[0]?.content ?? '', fam);
        return digest(c);
      },
      loadedFaces: () => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/^"|"$/g, '')),
    };
    return () => void delete window.__VELMAR_FONT_HARNESS__;
  }, []);

  if (!text) return null;
  const setFont = (f: string) => useAlbum.getState().updateAddedText(text.id, { font: f });
  return (
    <div className="fp-harness" style={{ position: 'fixed', right: 12, top: 48, width: W + 24, zIndex: 1500, padding: 12, background: 'var(--bg-1)', border: '1px solid var(--border-strong)' }}>
      <FontPicker value={text.font ?? ''} onPick={setFont} />
      {styles.length > 0 && (
        // A family name is drawn in its regular face, which comes first.
        <select className="fp-styles" value={(styles.find((s) => s.name === text.font) ?? styles[0]!).name} onChange={(e) => setFont(e.target.value)}>
          {styles.map((s) => (
            <option key={s.name} value={s.name}>
              {s.label}
            </option>
          ))}
        </select>
      )}
      <canvas ref={canvas} className="fp-harness-text" width={W} height={H} style={{ display: 'block', marginTop: 8 }} />
    </div>
  );
}
