// Text layout figures in the real web view (run by hand):
//   xvfb-run -a node bench/text_layout.mjs [build-dir]
// The 1,000 texts of a 60-spread album (titles, captions, justified
// paragraphs, rich runs, tracked capitals; Vietnamese, DejaVu fonts) laid
// out by the text engine with their ink bounds, cold (every cache emptied
// first) and with warm caches, beside the web view's own DOM text layout of
// the same texts in the same boxes. Times are per spread divided by its
// texts (warm and DOM figures repeat each spread 20 times, as the page's
// clock ticks in milliseconds); each figure is the median over the spreads,
// the median of 3 runs.
import { waitFor } from '../tests/e2e/lib/app.mjs';
import { runWithApp } from './lib/app.mjs';


async function main(app) {
  const s = await app.startSession();
  await waitFor('the text engine', () => s.execute(() => typeof window.__VELMAR_TEXT__ === 'object'));
  const r = await s.executeAsync(async () => {
    const T = window.__VELMAR_TEXT__;
    await T.warmed;
    let seed = 22;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const pick = (list) => list[Math.floor(rnd() * list.length)];
    const words = ('ngày cưới hạnh phúc yêu thương gia đình kỷ niệm mùa xuân Hà Nội phố cổ hoàng hôn biển xanh nụ cười ánh nắng ' +
      'tình yêu bên nhau trọn đời lời hứa Ẩm thực Việt phở bún chả cà phê sữa đá áo dài Huế Sài Gòn người thương ' +
      'mãi mãi khoảnh khắc đẹp nhất chúng ta cùng nhau đi qua những năm tháng rực rỡ và bình yên').split(' ');
    const phrase = (n) => Array.from({ length: n }, () => pick(words)).join(' ');
    const fonts = ['DejaVu Sans', 'DejaVu Serif', 'DejaVu Sans Condensed'];
    const kinds = [
      () => ({ text: phrase(4).replace(/^./, (c) => c.toUpperCase()), font: pick(fonts), fs: 56, align: 'center', width: 900 }),
      () => ({ text: phrase(3 + Math.floor(rnd() * 5)), font: pick(fonts), fs: 18, wrap: true, width: 300, align: 'left' }),
      () => ({ text: `${phrase(25)}\n${phrase(20 + Math.floor(rnd() * 20))}`, font: pick(fonts), fs: 14, wrap: true, width: 420, align: 'justify' }),
      () => {
        const a = phrase(2), b = phrase(3), c = phrase(2);
        const text = `${a} ${b} ${c}`;
        return { text, font: pick(fonts), fs: 24, pageH: 1000, align: 'center', width: 600, runs: [{ text: `${a} ` }, { text: `${b} `, bold: true, sizeFrac: 0.032, color: '#a33' }, { text: c, italic: true }] };
      },
      () => ({ text: phrase(3).toUpperCase(), font: pick(fonts), fs: 20, ls: 3, caps: 'all', align: 'right', width: 500 }),
    ];
    const spreads = Array.from({ length: 60 }, (_, i) => Array.from({ length: i < 40 ? 17 : 16 }, () => ({ lineHeight: 1.2, ...pick(kinds)() })));
    const texts = spreads.reduce((n, sp) => n + sp.length, 0);
    const median = (xs) => {
      const v = [...xs].sort((a, b) => a - b);
      return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
    };
    const REPS = 20;
    const engine = (reps) => {
      const per = [];
      let lines = 0;
      for (const sp of spreads) {
        const t = performance.now();
        for (let k = 0; k < reps; k++)
          for (const req of sp) {
            const l = T.layoutText(req);
            T.inkBounds(l);
            lines += l.lines.length;
          }
        per.push((performance.now() - t) / (sp.length * reps));
      }
      return { med: median(per), lines: lines / reps };
    };
    const host = document.createElement('div');
    Object.assign(host.style, { position: 'fixed', left: '0', top: '0', visibility: 'hidden' });
    document.body.appendChild(host);
    const box = document.createElement('div');
    host.appendChild(box);
    const dom = () => {
      const per = [];
      let h = 0;
      for (const sp of spreads) {
        const t = performance.now();
        for (let k = 0; k < REPS; k++)
          for (const req of sp) {
            box.style.font = `${req.fs}px "${req.font}", "EB Garamond", Georgia, serif`;
            box.style.lineHeight = String(req.lineHeight);
            box.style.letterSpacing = `${req.ls ?? 0}px`;
            box.style.textAlign = req.align;
            box.style.whiteSpace = req.wrap ? 'pre-wrap' : 'pre';
            box.style.width = req.width ? `${req.width}px` : 'auto';
            box.style.textTransform = req.caps ? 'uppercase' : 'none';
            box.textContent = req.text;
            h += box.getBoundingClientRect().height;
          }
        per.push((performance.now() - t) / (sp.length * REPS));
      }
      return { med: median(per), h };
    };
    const out = { texts, cold: [], warm: [], dom: [] };
    for (let i = 0; i < 3; i++) {
      await T.clearTextMeasureCache();
      out.cold.push(engine(1).med);
    }
    for (let i = 0; i < 3; i++) out.warm.push(engine(REPS).med);
    dom();
    for (let i = 0; i < 3; i++) out.dom.push(dom().med);
    out.stats = T.textMeasureStats();
    out.lines = engine(1).lines;
    return out;
  });
  const med3 = (v) => [...v].sort((a, b) => a - b)[1];
  const us = (ms) => `${(ms * 1000).toFixed(1)} µs`;
  const cold = med3(r.cold), warm = med3(r.warm), dom = med3(r.dom);
  console.log(`${r.texts} texts, 60 spreads, ${r.lines} lines; caches after: ${JSON.stringify(r.stats)}`);
  console.log(`engine cold   median ${us(cold).padStart(10)} per text  (runs ${r.cold.map(us).join(', ')})`);
  console.log(`engine warm   median ${us(warm).padStart(10)} per text  (runs ${r.warm.map(us).join(', ')})`);
  console.log(`DOM layout    median ${us(dom).padStart(10)} per text  (runs ${r.dom.map(us).join(', ')})`);
  console.log(`ratio engine/DOM: cold ${(cold / dom).toFixed(2)}, warm ${(warm / dom).toFixed(2)}`);
}

runWithApp(main);
