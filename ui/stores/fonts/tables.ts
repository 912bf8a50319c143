// The substitute tables: what stands in for a font that is neither on this
// computer nor in the store, by category, and the fonts whose category and
// closest free relatives are known, by letters key.

export type SubstituteCategory = 'script' | 'serif' | 'display' | 'sans' | 'condensed' | 'cjkSerif' | 'cjkSans' | 'korean';

/** Tried in this order after a font's own preferred substitutes. */
export const CATEGORY_FALLBACKS: Readonly<Record<SubstituteCategory, readonly string[]>> = {
  script: ['Great Vibes', 'Pinyon Script', 'Ms Madi', 'Allura', 'Segoe Script', 'Gabriola', 'Monotype Corsiva', 'Snell Roundhand', 'Apple Chancery'],
  serif: ['EB Garamond', 'Cormorant Garamond', 'Playfair Display', 'Cambria', 'Georgia', 'Times New Roman', 'Baskerville', 'Times'],
  display: ['Playfair Display', 'Cormorant Garamond', 'Bodoni Moda', 'Fraunces', 'Didot', 'Georgia', 'Cambria'],
  sans: ['Be Vietnam Pro', 'Montserrat', 'Inter', 'Segoe UI', 'Arial', 'Helvetica Neue', 'Helvetica'],
  condensed: ['Oswald', 'Barlow Condensed', 'Archivo Narrow', 'Bahnschrift', 'Arial Narrow', 'Impact', 'Avenir Next Condensed'],
  cjkSerif: ['Noto Serif SC', 'Source Han Serif SC', 'SimSun', 'NSimSun', 'Songti SC', 'STSong'],
  cjkSans: ['Noto Sans SC', 'Source Han Sans SC', 'Microsoft YaHei', 'DengXian', 'PingFang SC', 'Heiti SC'],
  korean: ['Nanum Myeongjo', 'NanumMyeongjoOTF', 'Noto Serif KR', 'Batang', 'AppleMyungjo', 'Malgun Gothic'],
};

type Known = readonly [SubstituteCategory, readonly string[]];

/** Letters key → category and preferred substitutes. */
export const KNOWN_FONTS: ReadonlyMap<string, Known> = new Map<string, Known>([
  ['1ftvhumanist777', ['sans', ['Source Sans 3']]],
  ['timesroman', ['serif', ['Tinos', 'Times New Roman']]],
  ['vltimesnewromanpsmt', ['serif', ['Tinos', 'Times New Roman']]],
  ['alibabapuhuitib', ['cjkSans', []]],
  ['avertastdcythin', ['sans', ['Plus Jakarta Sans', 'Figtree']]],
  ['avertastdcylight', ['sans', ['Plus Jakarta Sans', 'Figtree']]],
  ['avertastdcysemibold', ['sans', ['Plus Jakarta Sans', 'Figtree']]],
  ['avertastdcyextrabold', ['sans', ['Plus Jakarta Sans', 'Figtree']]],
  ['haikusscriptver06', ['script', ['Dancing Script']]],
  ['nansong', ['cjkSerif', []]],
  ['066cai978', ['serif', []]],
  ['063cai978', ['serif', []]],
  ['773cai978', ['serif', []]],
  ['bahnschriftlightcondensed', ['condensed', ['Barlow Condensed']]],
  ['jqbiaosongjt', ['cjkSerif', []]],
  ['vldreamcottageregular', ['display', ['Playfair Display']]],
  ['vntheantterregular', ['script', ['Great Vibes']]],
  ['vnantonyscript', ['script', ['Great Vibes', 'Allura']]],
  ['akzidenzgroteskbqxbdcndalt', ['condensed', ['Archivo ExtraCondensed', 'Roboto Condensed']]],
  ['ctxiyuansj', ['cjkSans', ['Resource Han Rounded']]],
  ['edwardianscraltitctt', ['script', ['Pinyon Script', 'Great Vibes']]],
  ['nanliheieurostile', ['cjkSans', ['Michroma']]],
  ['vlmontecatiniproampiolight', ['sans', ['Josefin Sans']]],
  ['vlmontecatiniprolargolight', ['sans', ['Josefin Sans', 'Poiret One']]],
  ['1ftvnexaheavy', ['sans', ['Montserrat']]],
  ['fzqeraldin', ['display', ['Playfair Display']]],
  ['lfmigraregular', ['display', ['Fraunces']]],
  ['nvnsofiaproextralight', ['sans', ['Plus Jakarta Sans', 'Nunito Sans']]],
  ['acuminconceptregular', ['sans', ['Archivo', 'Inter']]],
  ['kdvalery', ['display', ['Playfair Display']]],
  ['reinaneuecapitalsextltita', ['display', ['Cormorant Garamond']]],
  ['byjossqdmfinbeijing', ['cjkSans', []]],
  ['jzhidiansong', ['cjkSerif', []]],
  ['svnathena', ['script', ['Ms Madi', 'Allison']]],
  ['dfyuanlightgb', ['cjkSans', ['Resource Han Rounded']]],
  ['dfyuanlighthk', ['cjkSans', ['Resource Han Rounded']]],
  ['antiquastdmedium', ['serif', ['EB Garamond', 'Crimson Pro']]],
  ['didotlhboldosf', ['display', ['Bodoni Moda', 'GFS Didot', 'Didot']]],
  ['vlmonumentextendedregular', ['sans', ['Unbounded']]],
  ['vldrukmedium', ['condensed', ['Anton', 'Oswald']]],
  ['1ftvmograph', ['sans', ['Be Vietnam Pro']]],
  ['adobekaitistdregular', ['cjkSerif', ['LXGW WenKai', 'KaiTi', 'STKaiti']]],
  ['astonscript', ['script', ['Great Vibes', 'Pinyon Script']]],
  ['cursiveelegantnormal', ['script', ['Great Vibes', 'Pinyon Script']]],
  ['kdsulee', ['script', ['Ms Madi', 'Allison']]],
  ['nvndesirebasic', ['script', ['Pinyon Script']]],
  ['fzclairepalmerscript', ['script', ['Great Vibes', 'Ms Madi']]],
  ['icielloveregular', ['display', ['Playfair Display SC', 'Playfair Display']]],
  ['nauticaregular', ['script', ['Pinyon Script', 'Great Vibes']]],
  ['segoeuivariablelightsmall', ['sans', ['Selawik', 'Segoe UI']]],
  ['madebonvoyage', ['display', ['Cormorant', 'Playfair Display']]],
  ['minionconceptromandisplay', ['serif', ['Crimson Pro', 'EB Garamond']]],
  ['minionconceptromandisplaymedium', ['serif', ['Crimson Pro', 'EB Garamond']]],
  ['futurandmedium', ['sans', ['Jost', 'League Spartan']]],
  ['vlgilroymedium', ['sans', ['Be Vietnam Pro', 'Outfit']]],
  ['fzltxhk', ['cjkSans', []]],
  ['fzdhtjwgb10', ['cjkSans', []]],
  ['thjalliyatwo', ['script', ['Ms Madi', 'Mea Culpa']]],
  ['arponathin', ['display', ['Fraunces']]],
  ['1ftvunineueregular', ['sans', ['Montserrat', 'Nunito Sans']]],
  ['aramezaregular', ['display', ['Cormorant']]],
  ['franklingothicltbookxcmpr', ['condensed', ['Oswald', 'League Gothic']]],
  ['1ftvdexurita', ['display', ['Fraunces', 'Playfair Display']]],
  ['vldincyregular', ['display', ['Bodoni Moda', 'Playfair Display']]],
  ['vlkimberlieregular', ['display', ['Cormorant Garamond']]],
  ['1ftvphotographsignature', ['script', ['Ms Madi', 'Mea Culpa']]],
  ['airbnbcerealapplight', ['sans', ['Be Vietnam Pro', 'DM Sans']]],
  ['bentonsansregular', ['sans', ['Libre Franklin', 'Public Sans']]],
  ['kdweddingdress', ['script', ['Great Vibes']]],
  ['rssong2', ['cjkSerif', []]],
  ['1ftvblushingrose', ['display', ['Playfair Display', 'Cormorant']]],
  ['kdhuees', ['display', ['Fraunces', 'Playfair Display']]],
  ['nvnmonestathin', ['display', ['Fraunces']]],
  ['fzdigestiveone', ['display', []]],
  ['hp223normal', ['serif', []]],
  ['aiveritasblack', ['display', []]],
  ['00209', ['serif', []]],
  ['nanummyeongjootf', ['korean', ['Nanum Myeongjo']]],
  ['nanummyeongjootfbold', ['korean', ['NanumMyeongjoBold', 'Nanum Myeongjo']]],
  ['nanummyeongjootfextrabold', ['korean', ['NanumMyeongjoExtraBold', 'Nanum Myeongjo']]],
  ['nanummyeongjootfyethangul', ['korean', ['Nanum Myeongjo']]],
]);

/** The category a name's look suggests, tested on the lower-cased name in this order. */
const GUESSES: ReadonlyArray<readonly [RegExp, SubstituteCategory]> = [
  [/(script|signature|sign|hand|brush|callig|love|wedding|vibes|autograph)/, 'script'],
  [/(cond|cmpr|compress|narrow|druk|oswald|impact)/, 'condensed'],
  [/(song|ming|kai|biao)/, 'cjkSerif'],
  [/(hei|yuan|^fz|^df|--gb|gbk)/, 'cjkSans'],
  [/(myeongjo|batang|gothic.*kr|nanum)/, 'korean'],
  [/(sans|grotesk|grotesque|gothic|helvetica|arial|gilroy|avenir|futura|inter|display\s*sans)/, 'sans'],
  [/(didot|bodoni|display)/, 'display'],
];

export function guessCategory(name: string): SubstituteCategory {
  const lower = name.toLowerCase();
  return GUESSES.find(([re]) => re.test(lower))?.[1] ?? 'serif';
}
