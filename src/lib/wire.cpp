#include "lib/wire.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

void write_string(std::string_view sv, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const std::size_t n = sv.size();
  out.reserve(out.size() + n + 2);
  out += '"';
  std::size_t run = 0, i = 0;
  while (i < n) {
    if (i + 8 <= n && plain8(s + i)) {
      i += 8;
      continue;
    }
    unsigned c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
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

  static void put_utf8(unsigned cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  bool string(std::string& out) {
    // p is past the opening quote.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t n = static_cast<std::size_t>(end - p);
    std::size_t i = 0, run = 0;
    for (;;) {
      if (i + 8 <= n && plain8(u + i)) {
        i += 8;
        continue;
      }
      if (i >= n) return false;
      unsigned c = u[i];
      if (c == '"') {
        out.append(p + run, i - run);
        p += i + 1;
        return true;
      }
      if (c < 0x20) return false;
      if (c < 0x80 && c != '\\') {
        ++i;
        continue;
      }
      if (c >= 0x80) {
        std::size_t len = base::utf8_sequence(u, i, n);
        if (len) {
          i += len;
          continue;
        }
        out.append(p + run, i - run);
        out += kReplacement;
        run = ++i;
        continue;
      }
      // An escape.
      out.append(p + run, i - run);
      if (i + 1 >= n) return false;
      char e = static_cast<char>(u[i + 1]);
      i += 2;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!hex4at(u, i, n, cp)) return false;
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
          put_utf8(cp, out);
          break;
        }
        default: return false;
      }
      run = i;
    }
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
        std::string s;
        if (!string(s)) return false;
        v = std::move(s);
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

}  // namespace lib
