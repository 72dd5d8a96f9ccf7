// Gathering and judging a PCS reply. The input is the value (4 bytes, little-endian) and
// then the bytes that the PCS sends, which arrive in pieces whose sizes the gathering asks
// for. Properties: the gathering asks for more until it has a reply of one of the two sizes
// that can be judged, a value outside 0..65535 is never confirmed, a confirmation has the
// value in bytes 10-11, and no buffer is overrun (each frame is judged from a heap block of
// exactly its size).
#include "batch/BatchProtocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace {

[[noreturn]] void Fail(const char* what, std::size_t size) {
  std::fprintf(stderr, "%s (frame of %zu bytes)\n", what, size);
  std::abort();
}

void Judge(std::span<const std::uint8_t> bytes, std::int32_t value) {
  // An exact heap copy, so that reading past the frame is an overrun that ASan reports.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  const std::span<const std::uint8_t> frame(exact.get(), bytes.size());
  if (batch::JudgeReply(frame, value) != batch::Verdict::Confirmed) return;
  if (value < 0 || value > 0xFFFF) Fail("a value outside 0..65535 was confirmed", frame.size());
  if (frame.size() < batch::kRequestSize) Fail("confirmed without bytes 10-11", frame.size());
  if (((frame[10] << 8) | frame[11]) != value) Fail("confirmed without the value in bytes 10-11", frame.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t raw;
  std::memcpy(&raw, data, 4);
  const auto value = static_cast<std::int32_t>(raw);
  const std::span<const std::uint8_t> stream(data + 4, size - 4);

  // Gather as a reader does: take what the gathering says is still missing.
  std::size_t have = 0;
  for (;;) {
    const std::size_t missing = batch::ReplyBytesMissing(stream.first(have));
    if (missing == 0) {
      if (have != batch::kReplySize && have != batch::kExceptionReplySize)
        Fail("a reply of neither size was taken as complete", have);
      Judge(stream.first(have), value);
      break;
    }
    if (have + missing > batch::kReplySize) Fail("more bytes asked for than a reply holds", have);
    if (have + missing > stream.size()) {
      Judge(stream.first(have), value);  // the PCS sent no more
      break;
    }
    have += missing;
  }
  // Whatever arrives, judged as it stands.
  Judge(stream, value);
  return 0;
}
