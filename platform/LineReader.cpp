#include "platform/LineReader.h"

#include <algorithm>

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkSize = 3;
}  // namespace

LineReader::LineReader(std::size_t bufferSize) : m_bufferSize(std::max(bufferSize, kByteOrderMarkSize)) {}

void LineReader::Start(bool text) {
  m_buffer.resize(m_bufferSize);
  m_begin = m_end = 0;
  m_text = text;
  m_atStart = text;
  m_atEnd = false;
}

void LineReader::Stop() {
  m_begin = m_end = 0;
  m_atStart = false;
  m_atEnd = false;
}

bool LineReader::Fill(const Source& source) {
  if (m_atEnd) return false;
  if (m_begin == m_end) m_begin = m_end = 0;
  const std::size_t n = source(m_buffer.data() + m_end, m_buffer.size() - m_end);
  m_end += n;
  m_atEnd = n == 0;
  return n > 0;
}

bool LineReader::ReadLine(std::string& bytes, const Source& source, std::size_t limit) {
  bytes.clear();
  if (m_atStart) {
    // A UTF-8 byte order mark names the encoding; it is not part of the first line. The
    // source may hand over fewer bytes than the mark at first, so gather them.
    m_atStart = false;
    while (m_end - m_begin < kByteOrderMarkSize && Fill(source)) {}
    if (m_end - m_begin >= kByteOrderMarkSize &&
        std::equal(kByteOrderMark, kByteOrderMark + kByteOrderMarkSize, m_buffer.data() + m_begin))
      m_begin += kByteOrderMarkSize;
  }
  bool endedByLf = false;
  // One byte more than the limit is gathered before stopping: it may be the CR of a CR LF.
  const std::size_t gather = limit == static_cast<std::size_t>(-1) ? limit : limit + 1;
  while (!endedByLf && bytes.size() <= gather) {
    if (m_begin == m_end && !Fill(source)) break;
    const char* start = m_buffer.data() + m_begin;
    const char* stop = m_buffer.data() + m_end;
    const char* found = m_text ? std::find_if(start, stop, [](char c) { return c == '\n' || c == kEndOfFileMark; })
                               : std::find(start, stop, '\n');
    bytes.append(start, found);
    m_begin = static_cast<std::size_t>(found - m_buffer.data());
    if (found == stop) continue;
    if (*found == '\n') {
      endedByLf = true;
      ++m_begin;
    } else {
      m_atEnd = true;  // the end-of-file mark: nothing after it is read
      m_begin = m_end;
    }
  }
  if (bytes.empty() && !endedByLf) return false;
  if (m_text && endedByLf && !bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  return true;
}

std::size_t LineReader::TakeBuffered(char* out, std::size_t count) {
  m_atStart = false;
  const std::size_t n = std::min(count, m_end - m_begin);
  std::copy_n(m_buffer.data() + m_begin, n, out);
  m_begin += n;
  return n;
}
