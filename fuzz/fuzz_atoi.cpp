// The number reading of the batch file against the C library's strtol, saturated to the
// signed 32-bit range; the QString form must read the same number as the bytes.
#include "batch/BatchProtocol.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);

  // strtol reads up to the first NUL, which is no digit or white space for ParseAtoi either.
  const long wide = std::strtol(line.c_str(), nullptr, 10);
  const auto expected = static_cast<std::int32_t>(
      std::clamp<long>(wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));

  const std::int32_t got = batch::ParseAtoi(std::string_view(line));
  if (got != expected) {
    std::fprintf(stderr, "ParseAtoi read %d, strtol saturated gives %d\n", got, expected);
    std::abort();
  }
  const std::int32_t fromText = batch::ParseAtoi(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  if (fromText != got) {
    std::fprintf(stderr, "ParseAtoi of the text read %d, of the bytes %d\n", fromText, got);
    std::abort();
  }
  return 0;
}
