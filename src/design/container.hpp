#pragma once
// The design container (`.vrmau`): a 12-byte header, the preview image in
// the clear, a 16-byte nonce, the JSON body as raw DEFLATE masked with a
// keystream, and an HMAC-SHA256 seal over everything before it.
//
// The key is a constant of the file format, the same in every build, and
// is no secret: anyone holding a build can open and reseal a container.
// The seal tells apart files damaged or edited by other programs, and the
// mask keeps the body from being edited as plain text by hand; neither is
// a protection against someone who sets out to forge a file.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace design {

using Key = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 16>;
using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kMagic = "VRMAU";
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderBytes = 12;
// Header, nonce and seal around the thumbnail and the body.
inline constexpr std::size_t kOverheadBytes = 60;
// The most a body may inflate to: a design is a document, not a payload.
inline constexpr std::size_t kMaxJsonBytes = 512u << 20;

inline constexpr std::uint8_t kKindAlbum = 'A';
inline constexpr std::uint8_t kKindPage = 'P';
inline constexpr std::uint8_t kKindTypo = 'T';

// The format's key.
const Key& key();

// Applies the keystream of (key, nonce) to `data` in place.
void xor_stream(const Key& key, const Nonce& nonce, std::span<std::uint8_t> data);

// HMAC-SHA256 of `data` under `key`.
Digest hmac(const Key& key, std::span<const std::uint8_t> data);

// The kind byte the writer uses for a kind text: "page" 'P', "typo" 'T',
// anything else 'A'.
std::uint8_t kind_byte(std::string_view kind);
// "album", "page" or "typo" for a kind byte.
std::string kind_name(std::uint8_t byte);

// The whole container for a JSON text, a kind byte and a thumbnail.
std::expected<std::vector<std::uint8_t>, std::string> encode(std::string_view json, std::uint8_t kind,
                                                             std::span<const std::uint8_t> thumb);

// The JSON text of a container, or of a plain (legacy) file.
std::expected<std::string, std::string> decode(std::span<const std::uint8_t> data);

// The kind named in a file's header; "album" when there is no header.
std::string kind_of(const std::filesystem::path& path);

}  // namespace design
