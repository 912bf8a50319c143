// Small records for the tests of the AI area: a page text slot and an entry
// of the AI font catalogue, each with plain defaults and the given fields.
import type { AiFontEntry, SampleText, TextSlot } from './types';

export function textSlot(content: string, patch: Partial<TextSlot> = {}): TextSlot {
  return {
    key: 't0',
    content,
    sizeFrac: 0.03,
    upper: false,
    wrap: false,
    rotDeg: 0,
    cx: 0.5,
    cy: 0.5,
    mixed: false,
    font: 'Lora',
    boxW: 0.3,
    boxH: 0.1,
    lineH: 1.2,
    tracking: 0,
    altItalic: false,
    ...patch,
  };
}

let next = 0;

export function fontEntry(patch: Partial<AiFontEntry> = {}): AiFontEntry {
  const i = next++;
  return {
    i,
    loai: 'serif',
    net: 'regular',
    rong: 'normal',
    tuong_phan: 'low',
    nghieng: false,
    chi_hoa: false,
    loi_dau: false,
    mo_ta: '',
    file: `F${i}.ttf`,
    family: 'F',
    style: 'Regular',
    viet: true,
    dung: 40,
    ...patch,
  };
}

/** A text block of a sample as the AI read it, with plain defaults and the given fields. */
export function sampleText(id: string, patch: Partial<SampleText> = {}): SampleText {
  return {
    id,
    box: { x: 0.1, y: 0.1, w: 0.4, h: 0.1 },
    role: 'tieu_de',
    text: 'Sample words',
    rot: 0,
    align: 'center',
    upper: false,
    color: '#222222',
    kind: 'serif',
    weight: 'regular',
    width: 'normal',
    tracking: 0,
    style: '',
    fx: [],
    mixWords: [],
    mixKind: 'script',
    group: '',
    ...patch,
  };
}
