#pragma once
// One register write or read on a connected socket: the request goes out and its reply is gathered
// within a bounded wait, with the windows alive.

#include "batch/BatchProtocol.h"
#include "platform/Winsock.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace batch {

// The reply to a request must be complete within this time of the send.
inline constexpr auto kReplyWait = std::chrono::seconds(2);

enum class Exchange {
  Reply,    // a reply that can be judged is in `reply`
  NoReply,  // nothing, or less than a reply, came within kReplyWait
  Lost,     // the connection is closed or broken
  Invalid,  // a whole frame by its own length field came, too short to judge
};

// Drops the bytes that are waiting (they cannot be the reply to a request not sent yet),
// sends the request and gathers its reply, in as many pieces as it takes, within
// kReplyWait. A whole frame that answers another request (AnswersRequest, with the link's
// reads so far 1 to `lastRead`: a late or repeated reply) is dropped on the way, and the wait
// goes on. Reads no byte beyond the reply.
Exchange SendAndGather(winsock::SOCKET s, const Request& request, std::vector<std::uint8_t>& reply,
                       std::uint16_t lastRead);

}  // namespace batch
