/*
 * Case folding, splitting and a reversible backslash mapping for directory and volume names. The
 * two ASCII case functions change only A-Z or a-z bytes. foldCase uses Qt's Unicode case folding
 * only for text that round-trips through UTF-8 unchanged. The mapping escapes the codes it uses,
 * so unmapBackslashes restores any input exactly.
 */
#include "nwclient/Text.h"

#include <QString>
#include <algorithm>

namespace nwclient {
namespace {

// A byte below 0x80 is ASCII; any lead or continuation byte of a multibyte UTF-8 sequence fails
// the test.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Gives a key under which two names that differ only in letter case become equal.
std::string foldCase(std::string_view text) {
  if (isAscii(text)) return asciiLower(text);
  // A decode followed by a re-encode is compared with the input. Bytes that are not valid UTF-8 do
  // not come back the same, which is how invalid text is detected.
  const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QByteArray back = wide.toUtf8();
  if (std::string_view(back.constData(), static_cast<std::size_t>(back.size())) != text)
    return asciiLower(text);  // not valid UTF-8: compare its bytes, letters by ASCII only
  // Case folding may change the byte length of the text, so keys are compared as whole strings and
  // never by position.
  const QByteArray folded = wide.toCaseFolded().toUtf8();
  return std::string(folded.constData(), static_cast<std::size_t>(folded.size()));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The fast path compares byte by byte without allocating; texts of different lengths are unequal
  // at once.
  if (isAscii(a) && isAscii(b)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
             return lower(x) == lower(y);
           });
  }
  return foldCase(a) == foldCase(b);
}

// The result always has one more element than there are separators: "a,,b" gives {"a", "", "b"},
// "a," gives {"a", ""} and an empty text gives {""}.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
    parts.emplace_back(text.substr(start, at - start));
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string mapBackslashes(std::string_view name) {
  // With neither a backslash nor the lead byte shared by both codes, nothing can change, so the
  // name is copied as it stands.
  if (name.find_first_of("\\\xEF") == std::string_view::npos) return std::string(name);
  std::string out;
  // Each backslash grows by two bytes and each escaped code by three, so the spare room covers a
  // few of them before the string reallocates.
  out.reserve(name.size() + 8);
  for (std::size_t i = 0; i < name.size();) {
    const std::string_view rest = name.substr(i);
    if (rest.front() == '\\') {
      out += kMappedBackslash;
      ++i;
    } else if (rest.starts_with(kMappedBackslash) || rest.starts_with(kMappingEscape)) {
      out += kMappingEscape;
      // Both codes are three bytes long, as the i += 3 below assumes, so the whole code is copied
      // after the escape.
      out += rest.substr(0, 3);
      i += 3;
    } else {
      out += rest.front();
      ++i;
    }
  }
  return out;
}

// Every code starts with the byte EF, and a literal EF is never followed by the code's
// second byte where the mapping left it, so reading from the left finds the codes again.
std::string unmapBackslashes(std::string_view name) {
  // Every code begins with this byte, so without it there is nothing to undo.
  if (name.find('\xEF') == std::string_view::npos) return std::string(name);
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::string_view rest = name.substr(i);
    // A bare mapped code always stood for a backslash, because mapBackslashes escapes every
    // literal one.
    if (rest.starts_with(kMappedBackslash)) {
      out += '\\';
      i += 3;
    } else if (rest.starts_with(kMappingEscape) &&
               (rest.substr(3).starts_with(kMappedBackslash) || rest.substr(3).starts_with(kMappingEscape))) {
      // The escape is dropped and the escaped code is kept. For example, escape plus mapped code
      // becomes the mapped code, not a backslash.
      out += rest.substr(3, 3);
      i += 6;
    } else {
      // An escape code that no other code follows is copied unchanged, byte by byte.
      out += rest.front();
      ++i;
    }
  }
  return out;
}

}  // namespace nwclient
