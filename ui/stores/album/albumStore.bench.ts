// 1,000 store actions on a 60-spread album: every action's median time must
// stay under 1 ms. Run with: npx vitest bench --run ui/document
import { bench, describe } from 'vitest';
import { installBuiltinCatalogues } from '../../model/templates/builtins';
import { layout, row } from '../../model/templates/testing';
import { initialAlbumData, useAlbum, type AlbumState } from './albumStore';
import { clearHistory, initHistory } from './history';
import type { ImageMeta, Spread } from '../../model/document/types';

const SIZE = '30x30';
installBuiltinCatalogues({
  templates: [1, 2, 3, 4, 5, 6].map((n) => row(`sm/${SIZE}/${n}`, n, { size: SIZE })),
  basics: [layout('plain4', [[0, 0, 0.25, 1], [0.25, 0, 0.25, 1], [0.5, 0, 0.25, 1], [0.75, 0, 0.25, 1]])],
});

function album(): Partial<AlbumState> {
  const images: ImageMeta[] = Array.from({ length: 240 }, (_, i) => ({
    id: `img_${i}`,
    path: `/shoot/DSC_${i}.jpg`,
    name: `DSC_${i}.jpg`,
    width: 6000,
    height: 4000,
    ratio: 1.5,
    capturedAt: '2026-06-01 10:00:00',
    thumb: '',
    isBw: false,
    stamp: '',
  }));
  const spreads: Spread[] = Array.from({ length: 60 }, (_, i) => ({
    id: `sp_${i}`,
    templateId: 'plain4',
    elementsFrom: 'plain4',
    imageIds: images.slice(i * 4, i * 4 + 4).map((im) => im.id),
    transforms: { 0: { zoom: 1.2, panX: 0.1, panY: 0 } },
    textEdits: {},
    addedTexts: [{ id: `tx_${i}`, content: 'Hello', x: 0.1, y: 0.8, sizeFrac: 0.035 }],
    typos: [],
    elements: [{ id: `el_${i}`, elementId: '', ratioWH: 1, x: 0.4, y: 0.4, w: 0.1, srcPath: `/el/${i}.png` }],
    locks: i % 5 === 0 ? { s1: { position: true } } : undefined,
    fx: i % 7 === 0 ? { [`atx_${i}`]: { stroke: 1 } } : undefined,
  }));
  return { ...initialAlbumData(), size: SIZE, images, spreads, currentIndex: 0 };
}

const A = () => useAlbum.getState();
const actions: Array<[string, (i: number) => void]> = (
  [
  (i: number) => A().ratePhotos([`img_${i % 240}`], (i % 5) + 1),
  (i) => A().labelPhotos([`img_${i % 240}`], (i % 4) + 1),
  (i) => A().toggleRejected([`img_${(i * 7) % 240}`]),
  (i) => A().setSpreadDesign(i % 60, { ...A().spreads[i % 60], addedTexts: [{ id: `tx_${i}`, content: `T${i}`, x: 0.2, y: 0.2, sizeFrac: 0.03 }] }),
  (i) => A().relinkElementFiles({ [`/el/${i % 60}.png`]: `/moved/${i}.png` }, () => null),
  (i) => A().refreshTemplateUse(i % 2 ? 'plain4' : 'none'),
  (i) => A().remapImageIds({ [`img_${i % 240}`]: `img_${i % 240}` }),
  (i) => A().applyRefreshedImages([{ ...A().images[i % 240] }]),
  (i) => A().setSettings({ dpi: 300 + (i % 3) }),
  () => A().setBgColor('#fefefe'),
  (i) => A().setCurrent(i % 60),
  (i) => A().setSlotRect(i % 4, { x: 0.25 * (i % 4), y: 0.01 * (i % 7), w: 0.24, h: 0.98 }),
  (i) => A().setSlotTransform(i % 4, { zoom: 1 + (i % 5) / 10, panX: 0.1, panY: 0 }),
  (i) => A().moveGroup({ keys: [`etx_${i % 60}`, `eel_${i % 60}`], slot: { dx: 0, dy: 0 }, stage: { dx: 0.001, dy: 0 } }),
  (i) => A().updateAddedText(A().spreads[A().currentIndex].addedTexts[0]?.id ?? '', { content: `Text ${i}` }),
  (i) => A().arrangeZ(`eel_${A().currentIndex}`, i % 2 ? 'front' : 'back'),
  () => A().toggleClip([`eel_${A().currentIndex}`]),
  (i) => A().setLayerBlend([`eel_${A().currentIndex}`], i % 2 ? 'multiply' : ''),
  () => A().shuffleCurrent(),
  (i) => A().addText({ content: `n${i}` }),
  () => A().copySelection(),
  () => A().pasteSelection(),
  (i) => A().swapSpreadPhoto(i % 60, 0, (i + 1) % 60, 1),
  ] as Array<(i: number) => void>
).map((fn, k) => [
  [
    'ratePhotos', 'labelPhotos', 'toggleRejected', 'setSpreadDesign', 'relinkElementFiles', 'refreshTemplateUse',
    'remapImageIds', 'applyRefreshedImages', 'setSettings', 'setBgColor', 'setCurrent', 'setSlotRect', 'setSlotTransform',
    'moveGroup', 'updateAddedText', 'arrangeZ', 'toggleClip', 'setLayerBlend', 'shuffleCurrent', 'addText',
    'copySelection', 'pasteSelection', 'swapSpreadPhoto',
  ][k],
  fn,
]);

describe('album store on a 60-spread album', () => {
  bench(
    '1,000 mixed actions (median per action printed)',
    () => {
      useAlbum.setState(album());
      const stop = initHistory();
      clearHistory();
      const times = new Map<string, number[]>();
      for (let i = 0; i < 1000; i++) {
        const [name, fn] = actions[i % actions.length];
        const t0 = performance.now();
        fn(i);
        const dt = performance.now() - t0;
        times.set(name, [...(times.get(name) ?? []), dt]);
      }
      stop();
      const medians = [...times].map(([name, list]) => {
        const sorted = [...list].sort((a, b) => a - b);
        return [name, sorted[Math.floor(sorted.length / 2)]] as const;
      });
      console.log(medians.map(([n, m]) => `${n} ${m.toFixed(4)} ms`).join(', '));
      const worst = Math.max(...medians.map(([, m]) => m));
      if (worst >= 1) throw new Error(`an action's median of ${worst} ms is over 1 ms`);
    },
    { iterations: 5, time: 0 },
  );
});
