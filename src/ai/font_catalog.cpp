// The AI font catalogue, built into the executable from
// src/ai/font_catalog.json (made by scripts/make-ai-font-catalog.py).
#include "ai/ai.hpp"

#ifndef VELMAR_AI_FONT_CATALOG
#error "VELMAR_AI_FONT_CATALOG names the catalogue file (set by CMakeLists.txt)"
#endif

extern "C" const char velmar_ai_font_catalog[];
extern "C" const char velmar_ai_font_catalog_end[];

// The end label stands before the extra zero byte, so the length taken between the two labels
// leaves that byte out. The closing .previous returns to the section that was active; without it,
// whatever the assembler reads next would land in this read-only section.
asm(".section .rodata.velmar_ai_font_catalog,\"a\"\n"
    ".global velmar_ai_font_catalog\n"
    ".global velmar_ai_font_catalog_end\n"
    "velmar_ai_font_catalog:\n"
    ".incbin \"" VELMAR_AI_FONT_CATALOG "\"\n"
    "velmar_ai_font_catalog_end:\n"
    ".byte 0\n"
    ".previous\n");

namespace ai {

std::string_view font_catalog_text() {
  return std::string_view(velmar_ai_font_catalog,
                          static_cast<std::size_t>(velmar_ai_font_catalog_end - velmar_ai_font_catalog));
}

std::expected<json, std::string> parse_font_catalog(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Parses the embedded text anew on each call and keeps no copy here.
std::expected<json, std::string> ai_font_catalog() { return parse_font_catalog(font_catalog_text()); }

}  // namespace ai
