// The JSON schemas the AI's answers must follow. Built once; only `type`,
// `properties`, `items`, `enum` and `required` are used, properties in the
// order listed, and every property required unless marked optional.
import {
  BACKGROUND_KINDS,
  DECOR_KINDS,
  FONT_KINDS,
  FONT_WEIGHTS,
  FONT_WIDTHS,
  FRAME_FORMS,
  LETTER_SPACINGS,
  SAMPLE_ALIGNS,
  SPACE_ALIGNS,
  TEXT_EFFECTS,
  TEXT_ROLES,
} from './prompts';

type Schema = Readonly<Record<string, unknown>>;

const str: Schema = { type: 'string' };
const bool: Schema = { type: 'boolean' };
const int: Schema = { type: 'integer' };
const oneOf = (values: readonly string[]): Schema => ({ type: 'string', enum: [...values] });
const list = (items: Schema): Schema => ({ type: 'array', items });
const box: Schema = list(int);

/** An object of the properties, all required except the ones named optional. */
function object(properties: Record<string, Schema>, optional: readonly string[] = []): Schema {
  return { type: 'object', properties, required: Object.keys(properties).filter((k) => !optional.includes(k)) };
}

const head = { phan_tich: str, concept: str, concept_vi: str, tieu_de_goi_y: list(str) };

export const fillSchema: Schema = object({
  ...head,
  phuong_an: list(
    object({
      ten: str,
      khoi: list(
        object(
          { id: str, noi_dung: str, nghia_vi: str, chu_xen: list(str), loai_font: oneOf(FONT_KINDS), net: oneOf(FONT_WEIGHTS) },
          ['nghia_vi'],
        ),
      ),
    }),
  ),
});

export const spaceSchema: Schema = object({
  ...head,
  vung_cam: list(object({ box_2d: box, mo_ta: str })),
  phuong_an: list(
    object({
      ten: str,
      khoi: list(
        object(
          {
            vai_tro: oneOf(TEXT_ROLES),
            box_2d: box,
            noi_dung: str,
            nghia_vi: str,
            canh: oneOf(SPACE_ALIGNS),
            mau: str,
            chu_xen: list(str),
            loai_font: oneOf(FONT_KINDS),
            net: oneOf(FONT_WEIGHTS),
          },
          ['nghia_vi'],
        ),
      ),
    }),
  ),
});

export const sampleSchema: Schema = object({
  ten_phong_cach: str,
  nen: list(object({ box_2d: box, kieu: oneOf(BACKGROUND_KINDS), mau: str })),
  o_anh: list(object({ box_2d: box, den_trang: bool, hinh: oneOf(FRAME_FORMS), mo_ta: str }, ['hinh'])),
  chu: list(
    object({
      box_2d: box,
      vai_tro: oneOf(TEXT_ROLES),
      noi_dung: str,
      xoay: int,
      canh: oneOf(SAMPLE_ALIGNS),
      in_hoa: bool,
      mau: str,
      loai_font: oneOf(FONT_KINDS),
      net: oneOf(FONT_WEIGHTS),
      rong: oneOf(FONT_WIDTHS),
      gian_chu: oneOf(Object.keys(LETTER_SPACINGS)),
      kieu_font: str,
      dac_biet: list(oneOf(TEXT_EFFECTS)),
      chu_xen: list(str),
      chu_xen_loai_font: oneOf(FONT_KINDS),
      nhom: str,
    }),
  ),
  trang_tri: list(object({ box_2d: box, kieu: oneOf(DECOR_KINDS), mau: str, mo_ta: str })),
});

export const proofSchema: Schema = object({ lines: list(str), ok: bool });
