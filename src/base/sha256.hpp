#pragma once
// SHA-256 (OpenSSL) as the content identity of downloads: 64 lower-case
// hexadecimal digits.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

// A running digest for content that arrives in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far, as hex; ends the digest.
  std::string hex_final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// The digest of a regular file, read in pieces (never whole in memory);
// nothing when it cannot be opened or read, is not a regular file, or is a
// symbolic link.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace base
