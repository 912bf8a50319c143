#!/usr/bin/env python3
"""Writes the AI font catalogue, src/ai/font_catalog.json, and beside it
font_catalog_sources.tsv, which tells for every entry whether its facts were
measured from a font file on this machine or described from published
metadata.

Run by hand (not part of the build):  scripts/make-ai-font-catalog.py

Entries:
  * Measured: every .ttf/.otf file under /usr/share/fonts (the Debian font
    packages the setup installs, and any others there). Family and style
    names, slant, Vietnamese coverage (every Vietnamese letter in the
    character map), a missing "Đ", capitals only (lower-case letters mapped
    to the upper-case glyphs, or absent) and whether Latin letters exist at
    all are read from the file with FreeType. Files without Latin letters
    are "broken": Vietnamese text set in them shows missing-glyph boxes.
  * Described: open-licensed families (SIL OFL, Apache, Ubuntu Font
    License) of the Google Fonts collection, from the metadata of the npm
    package google-font-metadata (fetched with `npm pack` into a temporary
    folder). Their category, styles and the "vietnamese" subset are the
    published ones; weight, width, contrast and capitals only are derived
    from the published category and names by the rules below. Nothing of
    these was measured.

`dung` is this edition's editorial order (no usage statistics exist): text
faces with full Vietnamese first, then by family breadth; it runs from 335
down to 1 and the entries are sorted by it.
"""
import ctypes
import ctypes.util
import glob
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "src", "ai", "font_catalog.json")
SOURCES = os.path.join(ROOT, "src", "ai", "font_catalog_sources.tsv")
TOTAL = 762
METADATA_PACKAGE = "google-font-metadata@6.0.8"

VIETNAMESE = (
    "ăâđêôơưĂÂĐÊÔƠƯ"
    "àáảãạằắẳẵặầấẩẫậèéẻẽẹềếểễệìíỉĩịòóỏõọồốổỗộờớởỡợùúủũụừứửữựỳýỷỹỵ"
    "ÀÁẢÃẠẰẮẲẴẶẦẤẨẪẬÈÉẺẼẸỀẾỂỄỆÌÍỈĨỊÒÓỎÕỌỒỐỔỖỘỜỚỞỠỢÙÚỦŨỤỪỨỬỮỰỲÝỶỸỴ"
)
LOWER = "abcdefghijklmnopqrstuvwxyz"
UPPER = LOWER.upper()

# ------------------------------------------------------------------ rules
# Names of described families whose look the published category does not
# tell; each list is what the family is known for.
GEOMETRIC = {"Montserrat", "Poppins", "Jost", "Questrial", "Didact Gothic", "Urbanist", "Outfit", "Lexend",
             "League Spartan", "Spartan", "Kumbh Sans", "Red Hat Display", "Sora", "Manrope", "Comfortaa",
             "Quicksand", "Varela Round", "Nunito", "Mulish", "Raleway", "Josefin Sans", "Tenor Sans",
             "Be Vietnam Pro", "Lexend Deca", "Plus Jakarta Sans", "Albert Sans", "Epilogue", "Syne"}
DIDONE = {"Playfair Display", "Playfair Display SC", "Bodoni Moda", "Libre Bodoni", "Abril Fatface", "Prata",
          "Rozha One", "DM Serif Display", "DM Serif Text", "Gilda Display", "Bodoni Moda SC", "Playfair",
          "Yeseva One", "Chonburi", "Limelight", "Vidaloka", "Oranienbaum", "Bellefair", "Rufina",
          "Noto Serif Display", "Libre Caslon Display", "Fraunces", "Bagnard", "Old Standard TT"}
CONDENSED = {"Oswald", "Bebas Neue", "Anton", "Fjalla One", "Pathway Gothic One", "Teko", "Antonio",
             "Big Shoulders Display", "League Gothic", "Six Caps", "Saira Extra Condensed", "Pragati Narrow",
             "Archivo Narrow", "PT Sans Narrow", "Yanone Kaffeesatz", "Barlow Condensed", "Roboto Condensed",
             "Encode Sans Condensed", "Sofia Sans Condensed", "Smooch Sans", "Staatliches", "Tulpen One"}
WIDE = {"Syncopate", "Michroma", "Krona One", "Unica One", "Monoton", "Lexend Peta", "Lexend Zetta",
        "Lexend Giga", "Lexend Mega", "Lexend Tera", "Lexend Exa", "Wide Sans", "Orbitron", "Zen Dots",
        "Audiowide", "Dela Gothic One", "Bungee", "Bungee Shade", "Righteous", "Allerta Stencil"}
CAPS_ONLY = {"Bebas Neue", "Cinzel", "Cinzel Decorative", "Aboreto", "Julius Sans One", "Amatic SC",
             "Six Caps", "League Gothic", "Staatliches", "Bungee", "Bungee Shade", "Monoton", "Federant",
             "Syncopate", "Michroma", "Unica One", "Forum", "Limelight", "Londrina Shadow"}
BLACKLETTER = {"UnifrakturMaguntia", "UnifrakturCook", "Pirata One", "Grenze Gotisch", "Jacquard 12",
               "Jacquard 24", "Jacquarda Bastarda 9", "Fruktur", "New Rocker", "Texturina", "Metamorphous"}
# Joined-up scripts among the handwriting category; the rest read as
# hand lettering.
SCRIPT_WORDS = ("Script", "Calligraphy", "Signature", "Brush", "Vibes", "Swash")
SCRIPTS = {"Great Vibes", "Dancing Script", "Pacifico", "Allura", "Alex Brush", "Parisienne", "Sacramento",
           "Tangerine", "Pinyon Script", "Italianno", "Petit Formal Script", "Rouge Script", "Meddon",
           "Monsieur La Doulaise", "Mrs Saint Delafield", "Herr Von Muellerhoff", "Ruthie", "Arizonia",
           "Qwigley", "Bilbo Swash Caps", "Carattere", "Corinthia", "Ephesis", "Fleur De Leah", "Imperial Script",
           "Lovers Quarrel", "Luxurious Script", "Mea Culpa", "Moon Dance", "Ole", "Passions Conflict",
           "Puppies Play", "Send Flowers", "Splash", "Style Script", "Twinkle Star", "Updock", "Vujahday Script",
           "WindSong", "Allison", "Birthstone", "Birthstone Bounce", "Cormorant Upright", "Comforter",
           "Comforter Brush", "Ballet", "Beau Rivage", "Bonheur Royale", "Estonia", "Explora", "Grey Qo",
           "Hurricane", "Inspiration", "Island Moments", "Kolker Brush", "Love Light", "Lavishly Yours",
           "Licorice", "Ms Madi", "My Soul", "Babylonica", "Charm", "Charmonman", "Dancing Script",
           "Kaushan Script", "Lobster", "Lobster Two", "Satisfy", "Cookie", "Yellowtail", "Niconne",
           "Damion", "Mr Dafoe", "Mr De Haviland", "Norican", "Euphoria Script", "Clicker Script", "Marck Script",
           "Molle", "Bad Script", "Playball", "Engagement", "Condiment", "Courgette", "Oleo Script",
           "Oleo Script Swash Caps", "Berkshire Swash", "Grand Hotel", "Rochester", "Sofia", "Stalemate",
           "Miss Fajardose", "Lily Script One", "Felipa", "Princess Sofia", "Dawning of a New Day", "Meow Script"}

WEIGHT_WORDS = [("hairline", ("thin", "hairline")), ("black", ("extrabold", "extra bold", "ultrabold", "heavy",
                 "black", "ultra")), ("light", ("extralight", "extra light", "ultralight", "light")),
                ("bold", ("semibold", "semi bold", "demibold", "bold"))]
WEIGHT_NAMES = {100: "Thin", 200: "ExtraLight", 300: "Light", 400: "Regular", 500: "Medium", 600: "SemiBold",
                700: "Bold", 800: "ExtraBold", 900: "Black"}


def weight_of_style(style):
    s = style.lower()
    for value, words in WEIGHT_WORDS:
        if any(w in s for w in words):
            return value
    return "regular"


def weight_of_number(w):
    return "hairline" if w <= 100 else "light" if w <= 300 else "regular" if w <= 500 else "bold" if w <= 700 else "black"


def contrast_of(loai):
    return {"didone": "high", "script": "high", "blackletter": "high", "serif": "medium", "display": "medium",
            "decorative": "medium"}.get(loai, "low")


NOUNS = {"sans": "sans-serif", "geometric_sans": "geometric sans-serif", "serif": "serif", "didone": "didone serif",
         "script": "connected script", "handwritten": "hand lettering", "condensed": "condensed sans-serif",
         "display": "display face", "decorative": "decorative display face", "mono": "monospaced face",
         "blackletter": "blackletter", "broken": "font without Latin letters"}


def describe(e):
    if e["loai"] == "broken":
        text = f"{e['family']}: no Latin letters, Vietnamese shows as boxes"
        if len(text) > 76:
            text = "no Latin letters: Vietnamese text shows missing-glyph boxes"
        return text
    parts = [{"hairline": "hairline", "light": "light", "regular": "", "bold": "bold", "black": "heavy"}[e["net"]]]
    if e["rong"] == "wide":
        parts.append("wide")
    if e["nghieng"] and e["loai"] not in ("script",):
        parts.append("italic")
    if e["chi_hoa"]:
        parts.append("all-caps")
    parts.append(NOUNS[e["loai"]])
    text = " ".join(p for p in parts if p)
    if e["viet"]:
        text += ", full Vietnamese"
    elif e["loi_dau"]:
        text += ", Vietnamese marks incomplete"
    if len(text) < 23:
        text += " in the " + e["family"] + " family"
    return text[:76]


# ------------------------------------------------------------ measuring

class FaceRec(ctypes.Structure):
    _fields_ = [("num_faces", ctypes.c_long), ("face_index", ctypes.c_long), ("face_flags", ctypes.c_long),
                ("style_flags", ctypes.c_long), ("num_glyphs", ctypes.c_long), ("family_name", ctypes.c_char_p),
                ("style_name", ctypes.c_char_p)]


def measure_fonts():
    ft = ctypes.CDLL(ctypes.util.find_library("freetype") or "libfreetype.so.6")
    lib = ctypes.c_void_p()
    if ft.FT_Init_FreeType(ctypes.byref(lib)):
        sys.exit("FreeType could not be initialised")
    ft.FT_New_Face.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_long, ctypes.POINTER(ctypes.POINTER(FaceRec))]
    ft.FT_Get_Char_Index.argtypes = [ctypes.POINTER(FaceRec), ctypes.c_ulong]
    ft.FT_Get_Char_Index.restype = ctypes.c_uint
    ft.FT_Done_Face.argtypes = [ctypes.POINTER(FaceRec)]
    out = []
    files = sorted(set(glob.glob("/usr/share/fonts/**/*.ttf", recursive=True) +
                       glob.glob("/usr/share/fonts/**/*.otf", recursive=True)))
    for path in files:
        face = ctypes.POINTER(FaceRec)()
        if ft.FT_New_Face(lib, path.encode(), 0, ctypes.byref(face)):
            continue
        rec = face.contents
        glyph = lambda c: ft.FT_Get_Char_Index(face, ord(c))
        m = {
            "path": path,
            "file": os.path.basename(path),
            "family": (rec.family_name or b"").decode("utf-8", "replace"),
            "style": (rec.style_name or b"Regular").decode("utf-8", "replace"),
            "italic": bool(rec.style_flags & 1),
            "upper": all(glyph(c) for c in UPPER),
            "lower": all(glyph(c) for c in LOWER),
            "same_case": all(glyph(a) == glyph(b) for a, b in zip(LOWER, UPPER)),
            "viet": all(glyph(c) for c in VIETNAMESE),
            "has_d": bool(glyph("Đ") and glyph("đ")),
        }
        ft.FT_Done_Face(face)
        out.append(m)
    return out


# Families at hand whose look their names do not tell.
AT_HAND_LOOK = {"cmr10": "serif", "cmmi10": "serif", "eufm10": "blackletter", "Lato": "sans",
                "DejaVu Math TeX Gyre": "serif"}
# TeX symbol fonts map letters to symbols: their letters are not letters.
SYMBOL_FONTS = {"cmex10", "cmsy10", "esint10", "msam10", "msbm10", "stmary10", "wasy10", "dsrom10", "rsfs10",
                "Noto Sans Math", "Noto Sans Symbols", "Noto Sans Symbols 2", "Noto Traditional Nushu",
                "Noto Music", "FontAwesome"}


def measured_entry(m):
    fam = m["family"]
    latin = m["upper"] and (m["lower"] or m["same_case"]) and fam not in SYMBOL_FONTS
    style = m["style"] if m["style"] not in ("Book", "LyX") else "Regular"
    if not latin:
        loai = "broken"
    elif fam in AT_HAND_LOOK:
        loai = AT_HAND_LOOK[fam]
    elif "Mono" in fam:
        loai = "mono"
    elif "Serif" in fam:
        loai = "didone" if "Display" in fam else "serif"
    else:
        loai = "sans"
    condensed = "condensed" in style.lower()
    if condensed and loai == "sans":
        loai = "condensed"
    e = {
        "loai": loai,
        "net": weight_of_style(style),
        "rong": "condensed" if condensed else "normal",
        "tuong_phan": contrast_of(loai),
        "nghieng": m["italic"] or "italic" in style.lower() or "oblique" in style.lower(),
        "chi_hoa": latin and (m["same_case"] or not m["lower"]),
        "viet": latin and m["viet"],
        "file": m["file"],
        "family": fam,
        "style": style,
    }
    # Faulty diacritics: Latin letters drawn, some Vietnamese ones (such as
    # "Đ") falling back to another font.
    e["loi_dau"] = latin and not e["viet"]
    why = "measured: " + m["path"] + ("" if m["has_d"] else "; no Đ")
    return e, why


# ----------------------------------------------------------- describing

def load_metadata():
    tmp = tempfile.mkdtemp(prefix="ai-font-catalog-")
    subprocess.run(["npm", "pack", METADATA_PACKAGE, "--silent"], cwd=tmp, check=True, stdout=subprocess.DEVNULL)
    tgz = glob.glob(os.path.join(tmp, "*.tgz"))[0]
    with tarfile.open(tgz) as t:
        fonts = json.load(t.extractfile("package/data/google-fonts-v2.json"))
        licenses = json.load(t.extractfile("package/data/licenses.json"))
    return fonts, licenses


def described_loai(fam, category):
    if category == "monospace":
        return "mono"
    if fam in BLACKLETTER:
        return "blackletter"
    if category == "handwriting":
        return "script" if fam in SCRIPTS or any(w in fam for w in SCRIPT_WORDS) else "handwritten"
    if category == "serif":
        return "didone" if fam in DIDONE else "serif"
    if category == "sans-serif":
        if fam in CONDENSED or re.search(r"Condensed|Narrow|Compressed", fam):
            return "condensed"
        return "geometric_sans" if fam in GEOMETRIC else "sans"
    if fam in CONDENSED:
        return "condensed"
    if fam in DIDONE:
        return "didone"
    return "decorative" if re.search(r"Shadow|Inline|Outline|Stencil|Shade|Sketch|Decorative|Ornament", fam) else "display"


def described_entries(fonts, licenses, skip_families):
    open_licences = ("SIL Open Font License", "Apache License", "Ubuntu Font License")
    rows = []
    for fid, f in fonts.items():
        fam = f["family"]
        lic = licenses.get(fid, {}).get("license", {}).get("type", "")
        if fam in skip_families or not lic.startswith(open_licences):
            continue
        if "latin" not in f["subsets"]:
            continue
        weights = sorted(f["weights"])
        regular = 400 if 400 in weights else min(weights, key=lambda x: abs(x - 400))
        italic_only = f["styles"] == ["italic"]
        loai = described_loai(fam, f["category"])
        # The regular style, then the family's light and bold styles and its
        # italic as further entries (they rank below every regular style).
        styles = [(regular, italic_only, 0)]
        if 300 in weights:
            styles.append((300, italic_only, 1))
        if 700 in weights:
            styles.append((700, italic_only, 1))
        if "italic" in f["styles"] and not italic_only and loai in ("sans", "serif", "geometric_sans", "didone"):
            styles.append((regular, True, 2))
        for w, italic, extra in styles:
            name = WEIGHT_NAMES.get(w, str(w))
            style = ((name if name != "Regular" or not italic else "") + (" Italic" if italic else "")).strip()
            e = {
                "loai": loai,
                "net": weight_of_number(w),
                "rong": "condensed" if loai == "condensed" else "wide" if fam in WIDE or "Expanded" in fam else "normal",
                "tuong_phan": contrast_of(loai),
                "nghieng": italic or loai == "script",
                "chi_hoa": fam in CAPS_ONLY or bool(re.search(r"( SC$| Caps\b|Small Caps)", fam)),
                "viet": "vietnamese" in f["subsets"],
                "file": re.sub(r"[^A-Za-z0-9]", "", fam) + "-" + (style or "Regular").replace(" ", "") + ".ttf",
                "family": fam,
                "style": style or "Regular",
                "extra": extra,
            }
            e["loi_dau"] = not e["viet"]
            rows.append((e, f"described: {METADATA_PACKAGE} {fid} ({lic})", len(weights)))
    return rows


def score(e, breadth):
    text_face = e["loai"] in ("sans", "geometric_sans", "serif", "didone", "script", "condensed")
    return ((e["loai"] != "broken") * 1000 + e["viet"] * 400 + text_face * 150 +
            (e["style"] in ("Regular", "Book")) * 60 + min(breadth, 9) * 10 - e["chi_hoa"] * 30 -
            e.get("extra", 0) * 100)


def main():
    measured = measure_fonts()
    families_at_hand = {m["family"] for m in measured}
    picked = []
    for m in measured:
        e, why = measured_entry(m)
        breadth = sum(1 for x in measured if x["family"] == m["family"])
        picked.append((e, why, breadth))
    # At most 40 of the fonts that cannot set Latin at all.
    broken = [p for p in picked if p[0]["loai"] == "broken"][:40]
    picked = [p for p in picked if p[0]["loai"] != "broken"] + broken

    fonts, licenses = load_metadata()
    described = described_entries(fonts, licenses, families_at_hand)
    # Of the described entries: the regular styles of families with full
    # Vietnamese, then of families without it (scripts and display faces
    # studios ask for), then further styles of Vietnamese families.
    described.sort(key=lambda r: (-score(r[0], r[2]), r[0]["family"]))
    room = TOTAL - len(picked)
    groups = [
        [r for r in described if r[0]["viet"] and not r[0]["extra"]][: room * 55 // 100],
        [r for r in described if not r[0]["viet"] and not r[0]["extra"]][: room * 25 // 100],
    ]
    groups.append([r for r in described if r[0]["viet"] and r[0]["extra"]][: room - len(groups[0]) - len(groups[1])])
    for g in groups:
        picked += g
    if len(picked) != TOTAL:
        sys.exit(f"only {len(picked)} fonts")

    picked.sort(key=lambda r: (-score(r[0], r[2]), r[0]["family"], r[0]["style"]))
    lines = ["{"]
    sources = ["i\tfile\tfamily\tsource"]
    for i, (e, why, _) in enumerate(picked):
        dung = max(1, round(335 * (1 - i / TOTAL) ** 2))
        entry = {"i": i, "loai": e["loai"], "net": e["net"], "rong": e["rong"], "tuong_phan": e["tuong_phan"],
                 "nghieng": e["nghieng"], "chi_hoa": e["chi_hoa"], "loi_dau": e["loi_dau"], "mo_ta": describe(e),
                 "file": e["file"], "family": e["family"], "style": e["style"], "viet": e["viet"], "dung": dung}
        assert 23 <= len(entry["mo_ta"]) <= 76, entry["mo_ta"]
        assert not (entry["loi_dau"] and entry["viet"])
        lines.append(json.dumps(str(i)) + ":" + json.dumps(entry, ensure_ascii=False, separators=(",", ":")) +
                     ("," if i + 1 < TOTAL else ""))
        sources.append(f"{i}\t{e['file']}\t{e['family']}\t{why}")
    lines.append("}")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    with open(SOURCES, "w", encoding="utf-8") as f:
        f.write("\n".join(sources) + "\n")
    n_measured = sum(1 for p in picked if p[1].startswith("measured"))
    print(f"{TOTAL} entries ({n_measured} measured, {TOTAL - n_measured} described) -> {OUT}")


if __name__ == "__main__":
    main()
