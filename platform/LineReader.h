#pragma once
// The line splitting of CStdioFile, apart from any file: the bytes come from a source that
// hands them over in pieces of any size, so the same rules hold for a file, a pipe or memory.
// Pure C++, no Qt.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class LineReader {
public:
  // Puts up to `capacity` bytes into `buffer` and returns how many; 0 at the end of the input.
  using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;

  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;
  static constexpr char kEndOfFileMark = 0x1A;

  // `bufferSize` is the most that one call of the source is asked for (at least 3 is used).
  explicit LineReader(std::size_t bufferSize = kDefaultBufferSize);

  // Begins a new input, read as text (LF or CR LF line ends, 0x1A ends the input, a UTF-8
  // byte order mark at the start is skipped) or as binary (LF line ends only).
  void Start(bool text);
  // Forgets the input and its buffered bytes.
  void Stop();

  // Puts the bytes of the next line into `bytes` (emptied first): everything up to the next
  // LF, without that LF, and in text mode without a CR directly before it. A last line
  // without LF counts. Returns false only when the input ends before any byte of the line.
  // With a `limit`, a line longer than that stops being gathered once `bytes` holds more than
  // `limit` bytes (so its size tells the caller); the rest of such a line is not read.
  bool ReadLine(std::string& bytes, const Source& source, std::size_t limit = static_cast<std::size_t>(-1));

  // Moves up to `count` buffered bytes, the ones after the last line read, into `out`, and
  // returns how many; no byte order mark is looked for afterwards.
  std::size_t TakeBuffered(char* out, std::size_t count);
  // The end of the input (or 0x1A in text mode) has been reached: the source gives no more.
  bool AtEnd() const { return m_atEnd; }

private:
  // Appends what the source gives to the buffer (which must have room); false at the end.
  bool Fill(const Source& source);

  std::size_t m_bufferSize;
  std::vector<char> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  bool m_text = true;
  bool m_atStart = false;  // no line read yet (text mode): a byte order mark may come
  bool m_atEnd = false;
};
