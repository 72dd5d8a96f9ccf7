#include "update/FirmwareStreaming.h"

#include <algorithm>
#include <vector>

namespace update {

StreamResult StreamFirmware(CFile& file, std::int32_t total, serverSocket* server, const StreamEvents& events) {
  // Every target in the list now takes part.
  if (server) server->StartTransfer();
  bool anyLost = false;
  std::vector<serverSocket::LostTarget> lost;
  const auto noteLost = [&] {
    for (const auto& target : lost)
      if (events.lost) events.lost(target);
    anyLost = anyLost || !lost.empty();
    lost.clear();
  };

  const auto stopNow = [&] {
    if (!events.stopRequested || !events.stopRequested()) return false;
    if (server) server->ResetAll(&lost);
    for (const auto& target : lost)
      if (events.stopped) events.stopped(target);
    lost.clear();
    return true;
  };

  std::int32_t remaining = total;
  char chunk[kChunkSize];
  while (remaining != 0) {
    if (stopNow()) return StreamResult::Stopped;
    const UINT expected = std::min<UINT>(kChunkSize, static_cast<UINT>(remaining));
    const UINT n = file.Read(chunk, kChunkSize);
    // A read gives fewer bytes only at the end of the file, so any other count means that the
    // file changed length since it was opened; what it holds now is not what was measured.
    if (n != expected) return StreamResult::TransferError;
    const int sent = server ? server->SendToAll(chunk, static_cast<int>(n), &lost) : 0;
    noteLost();
    if (sent == winsock::SOCKET_ERROR && server->m_clientList.empty()) return StreamResult::ConnectionDown;
    if (sent != winsock::SOCKET_ERROR && sent != static_cast<int>(n))
      return anyLost ? StreamResult::ConnectionDown : StreamResult::TransferError;
    remaining -= static_cast<std::int32_t>(n);
    if (events.progress) events.progress(total - remaining);
  }
  file.Close();

  // Done only when every target has taken every byte.
  if (stopNow()) return StreamResult::Stopped;
  if (server) server->WaitDelivered(&lost);
  noteLost();
  return anyLost ? StreamResult::ConnectionDown : StreamResult::Delivered;
}

}  // namespace update
