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

  // The file is read a block at a time (one read call for sixteen chunks); each chunk still
  // goes out on its own.
  std::vector<char> block(kReadBlock);
  UINT held = 0, at = 0;  // bytes in the block, and where its next chunk starts
  std::int32_t remaining = total;
  while (remaining != 0) {
    if (stopNow()) return StreamResult::Stopped;
    if (at == held) {
      const UINT expected = std::min<UINT>(kReadBlock, static_cast<UINT>(remaining));
      held = file.Read(block.data(), kReadBlock);
      at = 0;
      // A read gives fewer bytes only at the end of the file, so any other count means that the
      // file changed length since it was opened; what it holds now is not what was measured.
      if (held != expected) return StreamResult::TransferError;
      if (events.blockRead) events.blockRead(block.data(), held);
    }
    const UINT n = std::min(kChunkSize, held - at);
    const int sent = server ? server->SendToAll(block.data() + at, static_cast<int>(n), &lost) : 0;
    noteLost();
    if (sent == winsock::SOCKET_ERROR && server->m_clientList.empty()) return StreamResult::ConnectionDown;
    if (sent != winsock::SOCKET_ERROR && sent != static_cast<int>(n))
      return anyLost ? StreamResult::ConnectionDown : StreamResult::TransferError;
    at += n;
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
