// libFuzzer target for the design container reader. Inputs are whole
// files: containers with any header, lengths and seal, and plain texts. A
// corpus gains from seeds that carry a valid seal, so the target also
// reseals every input it is given and reads that version too, which takes
// it past the seal into the body and the inflater.
// Built for libFuzzer with -DVELMAR_FUZZ=ON and clang (see CMakeLists.txt); run by
// hand, e.g. build-fuzz/fuzz_design -max_total_time=300 corpus/
#include <cstddef>
#include <cstdint>
#include <vector>

#include "design/container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> in(data, data + size);
  (void)design::decode(in);
  if (in.size() >= 32) {
    auto seal = design::hmac(design::key(), std::span(in).first(in.size() - 32));
    std::copy(seal.begin(), seal.end(), in.end() - 32);
    (void)design::decode(in);
  }
  // And the writer on the same bytes, read back.
  auto c = design::encode(std::string_view(reinterpret_cast<const char*>(data), size), design::kKindPage,
                          std::span(data, std::min<std::size_t>(size, 16)));
  if (c) (void)design::decode(*c);
  return 0;
}
