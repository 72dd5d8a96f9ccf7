// The line reader of the batch file, fed from memory in small pieces, against a plain split
// of the whole input. The first byte chooses text or binary mode, the reader's buffer size
// and the sizes in which the source hands the bytes over, so that line ends, CR LF pairs, the
// byte order mark and 0x1A fall on every kind of piece boundary.
#include "platform/LineReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> PlainSplit(std::string_view s, bool text) {
  if (text) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    s = s.substr(0, s.find('\x1A'));
  }
  std::vector<std::string_view> lines;
  while (!s.empty()) {
    const std::size_t lf = s.find('\n');
    std::string_view line = s.substr(0, lf);
    if (lf == std::string_view::npos) {
      lines.push_back(line);
      break;
    }
    if (text && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    s.remove_prefix(lf + 1);
  }
  return lines;
}

[[noreturn]] void Fail(const char* what, bool text, std::size_t bufferSize, std::size_t piece, std::size_t line) {
  std::fprintf(stderr, "%s mode, buffer %zu, pieces %zu: %s (line %zu)\n", text ? "text" : "binary", bufferSize, piece,
               what, line);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const bool text = (mode & 1) == 0;
  // Buffers of 1..8 bytes (the reader takes at least 3) or one that holds a whole input (the
  // default 64 KiB would cost a zeroed block per run for nothing more); pieces of 1..7 bytes
  // or whatever the buffer holds.
  const std::size_t bufferSize = (mode & 0x10) ? 4096 : 1 + ((mode >> 1) & 7);
  const std::size_t piece = (mode & 0x20) ? SIZE_MAX : 1 + ((mode >> 6) & 3) * 2;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::size_t at = 0;
  std::size_t calls = 0;
  const LineReader::Source source = [&](char* buffer, std::size_t capacity) {
    ++calls;
    if (capacity == 0 || capacity > std::max<std::size_t>(bufferSize, 3)) {
      std::fprintf(stderr, "the source was asked for %zu bytes (buffer %zu)\n", capacity, bufferSize);
      std::abort();
    }
    // Varying piece sizes: the k-th call gives up to 1 + k % piece bytes.
    const std::size_t n = std::min({capacity, input.size() - at, piece == SIZE_MAX ? capacity : 1 + calls % piece});
    std::copy_n(input.data() + at, n, buffer);
    at += n;
    return n;
  };

  const std::vector<std::string_view> expected = PlainSplit(input, text);
  LineReader reader(bufferSize);
  reader.Start(text);
  std::string line;
  std::size_t count = 0;
  while (reader.ReadLine(line, source)) {
    if (count == expected.size()) Fail("a line after the last", text, bufferSize, piece, count + 1);
    if (line != expected[count]) Fail("a line differs from the plain split", text, bufferSize, piece, count + 1);
    ++count;
  }
  if (count != expected.size()) Fail("lines missing", text, bufferSize, piece, count + 1);
  if (reader.ReadLine(line, source) || !line.empty()) Fail("a line after the end", text, bufferSize, piece, count + 1);
  return 0;
}
