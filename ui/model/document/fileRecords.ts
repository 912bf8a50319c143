// The album's records as a file holds them. Each record type of types.ts
// names its fields; reading a file moves every key a record has that this
// version does not name into that record's `extra`, and writing puts them
// back, after the named ones, so a file from a newer or older version loses
// nothing when it is saved here.
//
// A new field: add it to its interface in types.ts and to the record's list
// below (the list must name exactly the interface's fields, or it does not
// compile); a field holding records of its own says which with rec, mapOf
// or listOf.
import type {
  AddedText,
  AlbumSettings,
  BgTransform,
  BwMix,
  ElementLayer,
  FadeFx,
  GrainFx,
  LayerGroup,
  LayerLock,
  MotionFx,
  PhotoMeta,
  SlotRect,
  SlotTransform,
  Spread,
  SpreadBg,
  TextEdit,
  TextLook,
  Tone,
  TypoLayer,
  VectorShape,
} from './types';

/** A field holds a plain value (true), or records of the given shape. */
type Field = true | { readonly holds: 'record' | 'map' | 'list'; readonly shape: RecordShape };

export interface RecordShape {
  readonly fields: Readonly<Record<string, Field>>;
}

type Named<T> = Exclude<keyof T, 'extra'>;

/** The shape of a record type: every named field, each exactly once. */
function shape<T>(fields: { readonly [K in Named<T>]-?: Field }): RecordShape {
  return { fields: fields as Record<string, Field> };
}
const rec = (s: RecordShape): Field => ({ holds: 'record', shape: s });
const mapOf = (s: RecordShape): Field => ({ holds: 'map', shape: s });
const listOf = (s: RecordShape): Field => ({ holds: 'list', shape: s });

const GRAIN = shape<GrainFx>({ amount: true, size: true, rough: true });
const BW = shape<BwMix>({ on: true, red: true, yellow: true, green: true, cyan: true, blue: true, magenta: true });
const MOTION = shape<MotionFx>({ dist: true, angle: true });
const FADE = shape<FadeFx>({ dir: true, start: true, end: true });

export const SLOT_TRANSFORM = shape<SlotTransform>({
  zoom: true,
  panX: true,
  panY: true,
  fit: true,
  rot: true,
  flipH: true,
  flipV: true,
  brightness: true,
  contrast: true,
  blur: true,
  grain: rec(GRAIN),
  bw: rec(BW),
  motion: rec(MOTION),
  borderPt: true,
  borderColor: true,
  radiusPt: true,
  radiiPt: true,
  opacity: true,
  gradient: rec(FADE),
});

const TEXT_LOOK = {
  font: true,
  color: true,
  align: true,
  valign: true,
  tracking: true,
  lineHeight: true,
  caps: true,
  bold: true,
  italic: true,
  vertical: true,
  opacity: true,
  runs: true,
  warp: true,
  rotDeg: true,
  scaleX: true,
  scaleY: true,
} as const satisfies { readonly [K in keyof TextLook]-?: Field };

const TEXT_EDIT = shape<TextEdit>({ ...TEXT_LOOK, content: true, sizeScale: true, dx: true, dy: true, deleted: true, zoom: true });

const ADDED_TEXT = shape<AddedText>({
  ...TEXT_LOOK,
  id: true,
  content: true,
  sizeFrac: true,
  boxW: true,
  wrap: true,
  x: true,
  y: true,
  fromDesign: true,
});

const TYPO_LAYER = shape<TypoLayer>({
  id: true,
  typoId: true,
  x: true,
  y: true,
  w: true,
  color: true,
  part: true,
  scaleX: true,
  scaleY: true,
  rotDeg: true,
  fromDesign: true,
});

const VECTOR = shape<VectorShape>({ shape: true, fill: true, stroke: true, strokeFrac: true, radiusFrac: true });
const TONE = shape<Tone>({ colorize: true, hue: true, sat: true, light: true });

const ELEMENT_LAYER = shape<ElementLayer>({
  id: true,
  elementId: true,
  src: true,
  srcPath: true,
  ratioWH: true,
  x: true,
  y: true,
  w: true,
  opacity: true,
  vector: rec(VECTOR),
  tone: rec(TONE),
  fromTemplate: true,
  underPhotos: true,
  tplKey: true,
  scaleX: true,
  scaleY: true,
  rotDeg: true,
  fromDesign: true,
});

const SLOT_RECT = shape<SlotRect>({ x: true, y: true, w: true, h: true, rotDeg: true, shape: true });
const LAYER_LOCK = shape<LayerLock>({ position: true, content: true, all: true });
const LAYER_GROUP = shape<LayerGroup>({ id: true, name: true, keys: true, collapsed: true });
const SPREAD_BG = shape<SpreadBg>({ color: true, colorB: true, split: true, opacity: true, noise: true });
const BG_TRANSFORM = shape<BgTransform>({ zoom: true, x: true, y: true });

export const SPREAD = shape<Spread>({
  id: true,
  templateId: true,
  imageIds: true,
  transforms: mapOf(SLOT_TRANSFORM),
  textEdits: mapOf(TEXT_EDIT),
  addedTexts: listOf(ADDED_TEXT),
  typos: listOf(TYPO_LAYER),
  elements: listOf(ELEMENT_LAYER),
  margin: true,
  padding: true,
  isCover: true,
  pages: true,
  tplPage: true,
  tplOnePage: true,
  slotRects: mapOf(SLOT_RECT),
  deletedSlots: true,
  hidden: true,
  zOrder: true,
  locks: mapOf(LAYER_LOCK),
  groups: listOf(LAYER_GROUP),
  layerNames: true,
  layerColors: true,
  clip: true,
  clipAll: true,
  fx: true,
  blend: true,
  elementsFrom: true,
  bgImageId: true,
  bgTransform: rec(BG_TRANSFORM),
  bg: rec(SPREAD_BG),
});

export const ALBUM_SETTINGS = shape<AlbumSettings>({
  dpi: true,
  trimMm: true,
  safeMm: true,
  borderPt: true,
  borderColor: true,
  gapPt: true,
  layoutSource: true,
});

export const PHOTO_META = shape<PhotoMeta>({ rating: true, rejected: true, label: true });

// ---------------------------------------------------------------- reading and writing

const isPlain = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

function readField(v: unknown, f: Field): unknown {
  if (f === true) return v;
  if (f.holds === 'record') return readRecord(v, f.shape);
  if (f.holds === 'list') return Array.isArray(v) ? v.map((x) => readRecord(x, f.shape)) : v;
  return isPlain(v) ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, readRecord(x, f.shape)])) : v;
}

/**
 * A record as read from a file: its named fields in the file's order, and
 * the keys this version does not name gathered in `extra`. Anything that is
 * not an object comes back as it is.
 */
export function readRecord(raw: unknown, s: RecordShape): unknown {
  if (!isPlain(raw)) return raw;
  const named: [string, unknown][] = [];
  const extra: [string, unknown][] = [];
  for (const [k, v] of Object.entries(raw)) {
    if (own(s.fields, k)) named.push([k, readField(v, s.fields[k]!)]);
    else extra.push([k, v]);
  }
  // Object.fromEntries defines own keys, so a "__proto__" key stays a key.
  if (extra.length) named.push(['extra', Object.fromEntries(extra)]);
  return Object.fromEntries(named);
}

function writeField(v: unknown, f: Field): unknown {
  if (f === true) return v;
  if (f.holds === 'record') return writeRecord(v, f.shape);
  if (f.holds === 'list') {
    if (!Array.isArray(v)) return v;
    const out = v.map((x) => writeRecord(x, f.shape));
    return out.some((x, i) => x !== v[i]) ? out : v;
  }
  if (!isPlain(v)) return v;
  let changed = false;
  const out = Object.entries(v).map(([k, x]) => {
    const y = writeRecord(x, f.shape);
    if (y !== x) changed = true;
    return [k, y] as const;
  });
  return changed ? Object.fromEntries(out) : v;
}

/**
 * A record as a file holds it: `extra` taken apart again behind the named
 * fields. A record with nothing to take apart, down to its last nested
 * record, comes back as the same object.
 */
export function writeRecord(value: unknown, s: RecordShape): unknown {
  if (!isPlain(value)) return value;
  let changed = false;
  const out: [string, unknown][] = [];
  for (const [k, v] of Object.entries(value)) {
    if (k === 'extra') {
      changed = true;
      continue;
    }
    const f = own(s.fields, k) ? s.fields[k]! : true;
    const w = writeField(v, f);
    if (w !== v) changed = true;
    out.push([k, w]);
  }
  if (!changed) return value;
  const extra = value.extra;
  if (isPlain(extra)) {
    // Keys already written win over kept ones.
    const written = new Set(out.map(([k]) => k));
    for (const [k, v] of Object.entries(extra)) if (!written.has(k)) out.push([k, v]);
  }
  return Object.fromEntries(out);
}
