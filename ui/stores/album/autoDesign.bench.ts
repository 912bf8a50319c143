// Auto Design over 1,000 photos asked into 60 spreads on the built-in
// catalogue of a 30 × 30 album, by spread count (automatic and with a range)
// and by density; 480 photos, which 60 spreads of at most 8 can hold; and the
// capture-time planner of album templates over a 60-spread design. At most
// 8 photos go on a spread, so the planner lays 1,000 photos onto 125 spreads
// however few are asked for.
// Run with: npx vitest bench --run ui/templates/autoDesign.bench.ts
import { bench, describe } from 'vitest';
import { initialAlbumData, useAlbum } from './albumStore';
import type { ImageMeta, Spread } from '../../model/document/types';
import { installBuiltins } from '../../model/templates/catalogues';
import { applyDesignByTime } from '../../model/templates/designApply';
import { getTemplate, templatesForSize } from '../../model/templates/model';

installBuiltins();
const SIZE = '30x30';

/** A seeded uniform source, so that every run plans the same album. */
function seeded(seed = 7): () => number {
  let x = seed;
  return () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
}

const t0 = Date.UTC(2026, 5, 1, 8, 0, 0);
const stamp = (ms: number) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');
// Ten moments of 100 photos, 20 s apart inside a moment and 90 minutes between them.
const images: ImageMeta[] = Array.from({ length: 1000 }, (_, i) => ({
  id: `img_${i}`,
  path: `/shoot/DSC_${i}.jpg`,
  name: `DSC_${i}.jpg`,
  width: i % 3 === 0 ? 4000 : 6000,
  height: i % 3 === 0 ? 6000 : 4000,
  ratio: i % 3 === 0 ? 2 / 3 : 1.5,
  capturedAt: stamp(t0 + Math.floor(i / 100) * 5_400_000 + (i % 100) * 20_000),
  thumb: '',
  isBw: i % 17 === 0,
  stamp: '',
}));
const photoMeta = Object.fromEntries(images.filter((_, i) => i % 25 === 0).map((im) => [im.id, { rating: 5 }]));

function reset(photos = images) {
  useAlbum.setState({ ...initialAlbumData(), size: SIZE, images: photos, photoMeta, spreads: [{ id: 'c', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], isCover: true }] });
}

const grouping = { timeBlocks: true, blackWhite: true, metadata: true };

describe('Auto Design, 1,000 photos', () => {
  bench('asked for 60 spreads, automatic', () => {
    reset();
    useAlbum.getState().autoDesign({ spreads: 60, smart: true, range: [1, 8], grouping, starsHero: true, random: seeded() });
  });
  bench('asked for 60 spreads, exact range 3–8', () => {
    reset();
    useAlbum.getState().autoDesign({ spreads: 60, smart: false, range: [3, 8], grouping, starsHero: true, random: seeded() });
  });
  bench('480 photos into 60 spreads, automatic', () => {
    reset(images.slice(0, 480));
    useAlbum.getState().autoDesign({ spreads: 60, smart: true, range: [1, 8], grouping, starsHero: true, random: seeded() });
  });
  bench('by density (balanced)', () => {
    reset();
    useAlbum.getState().autoDesign({ random: seeded() });
  });
});

describe('album template by capture time, 1,000 photos', () => {
  const layouts = templatesForSize(SIZE).filter((t) => t.slotCount && t.slotCount >= 3 && t.slotCount <= 6);
  const design: Spread[] = Array.from({ length: 60 }, (_, i) => ({
    id: `d${i}`,
    templateId: layouts[i % layouts.length]!.id,
    imageIds: [],
    transforms: {},
    textEdits: {},
    addedTexts: [],
  }));
  const frames = (id: string) => getTemplate(id)?.slotCount ?? 0;
  let n = 0;
  bench('into a 60-spread design', () => {
    applyDesignByTime(design, images, frames, () => `sp_${n++}`, { ratings: { img_0: 5 } });
  });
});
