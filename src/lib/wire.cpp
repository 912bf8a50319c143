#include "lib/wire.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace lib {

using json = nlohmann::json;

namespace {

constexpr const char* kReplacement = "\xef\xbf\xbd";

// Eight bytes at a time: whether any of them is outside printable ASCII or
// is a quote or a backslash (the bytes a JSON string run stops at).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
inline bool has_zero(std::uint64_t w) { return ((w - kOnes) & ~w & kHigh) != 0; }
inline bool plain8(const unsigned char* s) {
  std::uint64_t w;
  std::memcpy(&w, s, 8);
  if (w & kHigh) return false;
  if (((w - 0x20 * kOnes) & ~w & kHigh) != 0) return false;  // a byte below 0x20
  return !has_zero(w ^ (0x22 * kOnes)) && !has_zero(w ^ (0x5c * kOnes));
}

// How many bytes from s[0] on are plain (printable ASCII, neither a quote
// nor a backslash): the runs a JSON string is copied in. Sixteen bytes at a
// time where the processor has the instructions for it.
inline std::size_t plain_run(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Signed, so bytes from 0x80 on count as below the space too.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmplt_epi8(v, space));
    if (const int m = _mm_movemask_epi8(stop)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i + 8 <= n && plain8(s + i)) i += 8;
  while (i < n && s[i] >= 0x20 && s[i] < 0x80 && s[i] != '"' && s[i] != '\\') ++i;
  return i;
}

void write_string(std::string_view sv, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const std::size_t n = sv.size();
  out.reserve(out.size() + n + 2);
  out += '"';
  std::size_t run = 0, i = 0;
  while (i < n) {
    i += plain_run(s + i, n - i);
    if (i >= n) break;
    unsigned c = s[i];
    if (c >= 0x80) {
      std::size_t len = base::utf8_sequence(s, i, n);
      if (len) {
        i += len;
        continue;
      }
    }
    out.append(sv.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += kReplacement;
        }
    }
    run = ++i;
  }
  out.append(sv.data() + run, n - run);
  out += '"';
}

// ---------------------------------------------------------------- reader
struct Reader {
  const char* p;
  const char* end;
  int depth = 0;

  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }

  bool lit(const char* word) {
    std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }

  static bool hex4at(const unsigned char* u, std::size_t i, std::size_t n, unsigned& v) {
    if (i + 4 > n) return false;
    v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int h = base::hex_value(static_cast<char>(u[i + k]));
      if (h < 0) return false;
      v = v * 16 + static_cast<unsigned>(h);
    }
    return true;
  }

  // The UTF-8 bytes of `cp` into `buf`; how many.
  static std::size_t utf8_of(unsigned cp, char* buf) {
    if (cp < 0x80) {
      buf[0] = static_cast<char>(cp);
      return 1;
    }
    if (cp < 0x800) {
      buf[0] = static_cast<char>(0xc0 | (cp >> 6));
      buf[1] = static_cast<char>(0x80 | (cp & 0x3f));
      return 2;
    }
    if (cp < 0x10000) {
      buf[0] = static_cast<char>(0xe0 | (cp >> 12));
      buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      buf[2] = static_cast<char>(0x80 | (cp & 0x3f));
      return 3;
    }
    buf[0] = static_cast<char>(0xf0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3f));
    return 4;
  }

  // Where a string's bytes go: appended to a string of its own...
  struct CopyOut {
    std::string& out;
    void add(const char* s, std::size_t n) { out.append(s, n); }
    bool fits(std::size_t, const char*) const { return true; }
  };
  // ...or written over the text itself, behind the reading position. Escapes
  // never take more room than they did as text; a replacement character
  // for an invalid byte may, and then the string is finished as a copy.
  struct InPlaceOut {
    char* w;
    void add(const char* s, std::size_t n) {
      if (s != w) std::memmove(w, s, n);
      w += n;
    }
    bool fits(std::size_t n, const char* read) const { return w + n <= read; }
  };

  enum class Str { done, bad, no_room };

  // Reads string bytes from p + i (p is past the opening quote) into `out`;
  // `run` is where bytes not yet handed to `out` begin. On no_room, `i` and
  // `run` tell where to go on.
  template <class Out>
  Str string_into(Out& out, std::size_t& i, std::size_t& run) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t n = static_cast<std::size_t>(end - p);
    for (;;) {
      i += plain_run(u + i, n - i);
      if (i >= n) return Str::bad;
      unsigned c = u[i];
      if (c == '"') {
        out.add(p + run, i - run);
        p += i + 1;
        return Str::done;
      }
      if (c < 0x20) return Str::bad;
      if (c >= 0x80) {
        std::size_t len = base::utf8_sequence(u, i, n);
        if (len) {
          i += len;
          continue;
        }
        out.add(p + run, i - run);
        run = i;
        if (!out.fits(3, p + i + 1)) return Str::no_room;
        out.add(kReplacement, 3);
        run = ++i;
        continue;
      }
      // An escape.
      out.add(p + run, i - run);
      run = i;
      if (i + 1 >= n) return Str::bad;
      char e = static_cast<char>(u[i + 1]);
      i += 2;
      char buf[4];
      std::size_t k = 1;
      switch (e) {
        case '"': buf[0] = '"'; break;
        case '\\': buf[0] = '\\'; break;
        case '/': buf[0] = '/'; break;
        case 'b': buf[0] = '\b'; break;
        case 'f': buf[0] = '\f'; break;
        case 'n': buf[0] = '\n'; break;
        case 'r': buf[0] = '\r'; break;
        case 't': buf[0] = '\t'; break;
        case 'u': {
          unsigned cp;
          if (!hex4at(u, i, n, cp)) return Str::bad;
          i += 4;
          if (cp >= 0xd800 && cp <= 0xdbff) {
            unsigned lo;
            if (i + 6 <= n && u[i] == '\\' && u[i + 1] == 'u' && hex4at(u, i + 2, n, lo) && lo >= 0xdc00 &&
                lo <= 0xdfff) {
              cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
              i += 6;
            } else {
              cp = 0xfffd;  // a lone high surrogate
            }
          } else if (cp >= 0xdc00 && cp <= 0xdfff) {
            cp = 0xfffd;  // a lone low surrogate
          }
          k = utf8_of(cp, buf);
          break;
        }
        default: return Str::bad;
      }
      out.add(buf, k);  // never more than the escape took
      run = i;
    }
  }

  bool string(std::string& out) {
    CopyOut o{out};
    std::size_t i = 0, run = 0;
    return string_into(o, i, run) == Str::done;
  }

  // Strings at least this long are read in place when the text is ours.
  static constexpr std::size_t kInPlace = 1u << 20;
  std::string* own = nullptr;  // the text, when it may be written over
  const char* placed = nullptr;  // the string read in place: its bytes
  std::size_t placed_size = 0;

  // A string value: read in place over the text when it is long, the text
  // is ours and no other string took that place yet (a binary placeholder
  // stands for it in the tree until the end); else copied.
  bool string_value(json& v) {
    std::size_t i = 0, run = 0;
    if (own && !placed) {
      const auto* u = reinterpret_cast<const unsigned char*>(p);
      const std::size_t n = static_cast<std::size_t>(end - p);
      i = plain_run(u, std::min(n, kInPlace));
      if (i < n && u[i] == '"') {  // plain and short: read whole
        v = std::string(p, i);
        p += i + 1;
        return true;
      }
      if (n >= kInPlace) {
        InPlaceOut o{const_cast<char*>(p)};
        char* start = o.w;
        const Str r = string_into(o, i, run);
        if (r == Str::bad) return false;
        const std::size_t size = static_cast<std::size_t>(o.w - start);
        if (r == Str::done) {
          if (size >= kInPlace) {
            placed = start;
            placed_size = size;
            v = json::binary({});
          } else {
            v = std::string(start, size);
          }
          return true;
        }
        // No room left behind: what was read so far goes on as a copy.
        std::string s(start, size);
        CopyOut c{s};
        if (string_into(c, i, run) != Str::done) return false;
        v = std::move(s);
        return true;
      }
    }
    std::string s;
    CopyOut c{s};
    if (string_into(c, i, run) != Str::done) return false;
    v = std::move(s);
    return true;
  }

  bool number(json& v) {
    const char* start = p;
    if (p < end && *p == '-') ++p;
    if (p >= end) return false;
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (p < end && *p >= '0' && *p <= '9') ++p;
    } else {
      return false;
    }
    bool integer = true;
    if (p < end && *p == '.') {
      integer = false;
      ++p;
      if (p >= end || *p < '0' || *p > '9') return false;
      while (p < end && *p >= '0' && *p <= '9') ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      integer = false;
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      if (p >= end || *p < '0' || *p > '9') return false;
      while (p < end && *p >= '0' && *p <= '9') ++p;
    }
    if (integer) {
      if (*start == '-') {
        std::int64_t x;
        auto r = std::from_chars(start, p, x);
        if (r.ec == std::errc() && r.ptr == p) {
          v = x;
          return true;
        }
      } else {
        std::uint64_t x;
        auto r = std::from_chars(start, p, x);
        if (r.ec == std::errc() && r.ptr == p) {
          v = x;
          return true;
        }
      }
    }
    double d;
    auto r = std::from_chars(start, p, d);
    if (r.ptr != p) return false;
    if (r.ec == std::errc::result_out_of_range) d = start[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    else if (r.ec != std::errc()) return false;
    v = d;
    return true;
  }

  bool value(json& v) {
    if (++depth > 512) return false;
    ws();
    if (p >= end) return false;
    bool ok = false;
    switch (*p) {
      case '{': {
        ++p;
        v = json::object();
        ws();
        if (p < end && *p == '}') {
          ++p;
          ok = true;
          break;
        }
        for (;;) {
          ws();
          if (p >= end || *p != '"') return false;
          ++p;
          std::string key;
          if (!string(key)) return false;
          ws();
          if (p >= end || *p != ':') return false;
          ++p;
          json member;
          if (!value(member)) return false;
          v[std::move(key)] = std::move(member);
          ws();
          if (p < end && *p == ',') {
            ++p;
            continue;
          }
          if (p < end && *p == '}') {
            ++p;
            ok = true;
          }
          break;
        }
        break;
      }
      case '[': {
        ++p;
        v = json::array();
        ws();
        if (p < end && *p == ']') {
          ++p;
          ok = true;
          break;
        }
        for (;;) {
          json e;
          if (!value(e)) return false;
          v.push_back(std::move(e));
          ws();
          if (p < end && *p == ',') {
            ++p;
            continue;
          }
          if (p < end && *p == ']') {
            ++p;
            ok = true;
          }
          break;
        }
        break;
      }
      case '"': {
        ++p;
        if (!string_value(v)) return false;
        ok = true;
        break;
      }
      case 't': ok = lit("true") && (v = true, true); break;
      case 'f': ok = lit("false") && (v = false, true); break;
      case 'n': ok = lit("null") && (v = nullptr, true); break;
      default: ok = number(v);
    }
    --depth;
    return ok;
  }
};

}  // namespace

template <class J>
void write_any(const J& v, std::string& out) {
  switch (v.type()) {
    case J::value_t::string: write_string(v.template get_ref<const std::string&>(), out); break;
    case J::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        write_string(it.key(), out);
        out += ':';
        write_any(it.value(), out);
      }
      out += '}';
      break;
    }
    case J::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        write_any(e, out);
      }
      out += ']';
      break;
    }
    case J::value_t::binary:
    case J::value_t::discarded: out += "null"; break;
    default: out += v.dump(); break;  // numbers, booleans, null
  }
}

void write_json(const json& v, std::string& out) { write_any(v, out); }
void write_json_string(std::string_view s, std::string& out) { write_string(s, out); }
void write_json(const nlohmann::ordered_json& v, std::string& out) { write_any(v, out); }

std::string to_json_text(const json& v) {
  std::string out;
  write_any(v, out);
  return out;
}

std::string to_json_text(const nlohmann::ordered_json& v) {
  std::string out;
  write_any(v, out);
  return out;
}

std::optional<json> parse_json_text(std::string_view text) {
  Reader r{text.data(), text.data() + text.size()};
  json v;
  if (!r.value(v)) return std::nullopt;
  r.ws();
  if (r.p != r.end) return std::nullopt;
  return v;
}

namespace {
json* find_placeholder(json& v) {
  if (v.is_binary()) return &v;
  if (v.is_object() || v.is_array())
    for (auto& e : v)
      if (json* f = find_placeholder(e)) return f;
  return nullptr;
}
}  // namespace

std::optional<json> parse_json_buffer(std::string&& text) {
  Reader r{text.data(), text.data() + text.size()};
  r.own = &text;
  json v;
  if (!r.value(v)) return std::nullopt;
  r.ws();
  if (r.p != r.end) return std::nullopt;
  if (r.placed) {
    // The long string becomes the text's own storage: moved to its start,
    // never copied into a new one.
    std::memmove(text.data(), r.placed, r.placed_size);
    text.resize(r.placed_size);
    if (json* slot = find_placeholder(v)) *slot = std::move(text);
  }
  return v;
}

}  // namespace lib
