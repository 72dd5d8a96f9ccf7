#include "update/ClientSocket.h"

#include "update/TargetText.h"

#include <cstring>

CClientSocket::CClientSocket(ClientSocketOwner* owner) : m_owner(owner) {}

CClientSocket::~CClientSocket() = default;

void CClientSocket::LogLine(const CString& line) {
  if (m_owner) m_owner->OnTargetLine(*this, line);
}

void CClientSocket::OnReceive(int nErrorCode) {
  // Only this connection is read, and without waiting: another target that has sent
  // nothing must not hold up the window.
  ReadLine();
  CSocket::OnReceive(nErrorCode);
}

int CClientSocket::ReadLine() {
  char area[kReceiveArea] = {};
  const int read = CAsyncSocket::Receive(area, sizeof area, 0);
  // A read that failed or found the connection closed left the area zero: an empty line.
  const auto length = static_cast<qsizetype>(strnlen(area, sizeof area));
  const QByteArray fresh(area, length);
  // A leftover that cannot begin a character of this read's text is one broken character,
  // shown as U+FFFD on a line of its own; this read's line stays as it was sent.
  if (!m_pendingText.isEmpty() && !update::LeftoverContinues(m_pendingText, fresh)) {
    LogLine(QString(QChar::ReplacementCharacter));
    m_pendingText.clear();
  }
  QByteArray bytes = m_pendingText + fresh;
  m_pendingText.clear();
  qsizetype cut = 0;
  const QString text = update::TargetText(bytes, &cut);
  // A character that the read cut off is completed by the next read; text that a zero byte
  // ended has nothing to continue.
  if (read == length && cut > 0) {
    m_pendingText = bytes.last(cut);
    if (text.isEmpty()) return read;
  }
  LogLine(update::WithoutLineEnd(text));
  return read;
}

void CClientSocket::OnClose(int nErrorCode) {
  // The start of a character that never got its end is still shown.
  if (!m_pendingText.isEmpty()) {
    LogLine(update::WithoutLineEnd(update::UnfinishedText(m_pendingText)));
    m_pendingText.clear();
  }
  CSocket::OnClose(nErrorCode);
  if (m_owner) m_owner->Release(this);  // deletes this
}
