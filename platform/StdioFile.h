#pragma once
// A file read as lines of text (or as raw bytes after the last line read).

#include "platform/File.h"
#include "platform/LineReader.h"

#include <string>

class CStdioFile : public CFile {
public:
  CStdioFile() = default;
  // Opens the file and throws a new CFileException when it cannot.
  CStdioFile(const CString& path, UINT flags);

  // As CFile::Open; without flags: read access, an existing file only, not shared, text.
  BOOL Open(const CString& path, UINT flags = modeRead, CFileException* error = nullptr) override;

  // Reads the next line into `line`, which is emptied first: the bytes up to and including
  // the next LF, however many, without that LF. In text mode (the default) a CR directly
  // before the LF goes too, a byte 0x1A ends the file, and a UTF-8 byte order mark at the
  // start of the file is skipped. A last line without LF counts.
  // Returns false only when the end of the file comes before any byte of the line. The
  // bytes are taken as UTF-8; a line that is not valid UTF-8 is taken as Latin-1. Throws a
  // new CFileException on a read error.
  BOOL ReadString(CString& line);
  // A line's bytes as ReadString gives them: UTF-8, or Latin-1 when they are not valid UTF-8.
  static CString DecodeLine(const std::string& bytes);

  // Raw bytes, continuing after the last line read.
  UINT Read(void* buffer, UINT count) override;
  void Close() override;

private:
  LineReader m_lines;
};
