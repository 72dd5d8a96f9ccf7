/*
 * Reads a file as decoded text lines and lets raw reads continue after the last line. Both go
 * through m_lines, which may hold bytes beyond that line, so Read takes those before it turns to
 * the file.
 */
#include "platform/StdioFile.h"

#include <QStringDecoder>

#include <string>

CStdioFile::CStdioFile(const CString& path, UINT flags) {
  CFileException error;
  if (!CStdioFile::Open(path, flags, &error)) throw new CFileException(error);
}

BOOL CStdioFile::Open(const CString& path, UINT flags, CFileException* error) {
  m_lines.Stop();
  if (!CFile::Open(path, flags, error)) return FALSE;
  m_lines.Start((flags & typeBinary) == 0);
  return TRUE;
}

BOOL CStdioFile::ReadString(CString& line) {
  line.clear();
  RequireOpen();
  std::string bytes;
  const bool read =
      m_lines.ReadLine(bytes, [this](char* buffer, std::size_t capacity) { return ReadSome(buffer, capacity); });
  if (!read) return FALSE;
  line = DecodeLine(bytes);
  return TRUE;
}

CString CStdioFile::DecodeLine(const std::string& bytes) {
  // Stateless makes a sequence cut off at the line's end an error, which leads to the Latin-1
  // fallback; ConvertInitialBom keeps a BOM as text.
  QStringDecoder utf8(QStringConverter::Utf8,
                      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  CString line = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) line = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return line;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  RequireOpen();
  auto* bytes = static_cast<char*>(buffer);
  const std::size_t buffered = m_lines.TakeBuffered(bytes, count);
  if (buffered == count || m_lines.AtEnd()) return static_cast<UINT>(buffered);
  // With 100 bytes asked and 30 buffered, the file supplies up to 70, placed behind the 30.
  return static_cast<UINT>(buffered) + CFile::Read(bytes + buffered, count - static_cast<UINT>(buffered));
}

void CStdioFile::Close() {
  m_lines.Stop();
  CFile::Close();
}
