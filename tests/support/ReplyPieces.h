#pragma once
// A reply gathered as the exchange gathers it: each receive asks for what the gathering says
// is missing and brings at most `piece` bytes of what the peer sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::test {

template <class Missing>
std::vector<std::uint8_t> GatherInPieces(const std::vector<std::uint8_t>& sent, std::size_t piece, Missing missing) {
  std::vector<std::uint8_t> got;
  for (std::size_t wanted = missing(got); wanted > 0 && got.size() < sent.size(); wanted = missing(got)) {
    const std::size_t take = std::min({piece, wanted, sent.size() - got.size()});
    got.insert(got.end(), sent.begin() + static_cast<long>(got.size()),
               sent.begin() + static_cast<long>(got.size() + take));
  }
  return got;
}

}  // namespace kelvane::test
