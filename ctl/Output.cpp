/*
 * Writes operator messages and a self-overwriting progress line to standard error, and turns
 * arbitrary bytes into JSON strings, base64 or a readable size. isUtf8 and jsonString both rely on
 * sequenceLength, so a text that isUtf8 accepts comes out of jsonString unchanged apart from JSON
 * escapes. ProgressLine draws only on a terminal, and its destructor erases whatever it last drew.
 */
#include "ctl/Output.h"

#include <unistd.h>

#include <QByteArray>

#include <cstdlib>

namespace ctl {

void log(Priority priority, const std::string& text) {
  // The environment is read once, on the first call, so a later change to JOURNAL_STREAM is not
  // seen; with it set, a warning "disk full" goes out as "<4>disk full".
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  std::string line;
  if (journal) line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  line += text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

namespace {

// The length of the valid UTF-8 sequence starting at `at`, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start two-, three- and four-byte sequences; a stray
  // continuation byte 10xxxxxx, or anything from 0xF8 up, is invalid.
  if ((lead & 0xE0) == 0xC0)
    length = 2, code = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, code = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, code = lead & 0x07;
  else
    return 0;
  // A sequence cut off by the end of the text counts as invalid.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // The minimum per length rejects overlong forms: C0 80 decodes to 0, below 0x80, so it returns
  // 0; values past U+10FFFF and surrogate halves are rejected too.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequenceLength(text, at);
    // One bad sequence fails the whole text; an empty text is valid.
    if (!length) return false;
    at += length;
  }
  return true;
}

std::string jsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    // Plain printable ASCII, the most of any text, goes over in one piece.
    std::size_t plain = at;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    if (plain > at) {
      out.append(text.substr(at, plain - at));
      at = plain;
      continue;
    }
    const std::size_t length = sequenceLength(text, at);
    // Only the one bad byte is replaced and skipped, so decoding resumes at the next byte: "a",
    // 0xFF, "b" gives "a", one replacement character, "b".
    if (!length) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    const char c = text[at];
    if (length > 1) {
      out.append(text.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xF];
      out += hex[c & 0xF];
    } else {
      out += c;
    }
    at += length;
  }
  return out + '"';
}

std::string base64(std::string_view bytes) {
  return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

std::string fromBase64(std::string_view text) {
  return QByteArray::fromBase64(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())))
      .toStdString();
}

std::string describeSize(std::uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) value /= 1024, ++unit;
  char text[32];
  // Below 1024 the exact count is printed, as in "512 B".
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show(const std::string& text) {
  if (!terminal_) return;
  // Longer text is cut to 147 bytes plus "...", which is 150 in all.
  std::string line = text.size() > 150 ? text.substr(0, 147) + "..." : text;
  // The carriage return goes back to column one, and ESC [K erases the rest of the line before the
  // new text is drawn.
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  dirty_ = true;
}

void ProgressLine::clear() {
  // Nothing is written when nothing was drawn, so the destructor and repeated calls are harmless.
  if (!terminal_ || !dirty_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  dirty_ = false;
}

}  // namespace ctl
