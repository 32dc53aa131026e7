#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ctl {

// Messages for the operator on standard error. Under systemd (JOURNAL_STREAM set) every
// line carries its priority as the journal reads it ("<3>" error, "<4>" warning, "<6>" info).
enum class Priority { Error = 3, Warning = 4, Info = 6 };
void log(Priority priority, const std::string& text);

// A JSON string for any bytes: valid UTF-8 stays as it is (escaped where JSON demands);
// a byte that is not part of valid UTF-8 is written as U+FFFD.
std::string jsonString(std::string_view text);
// Whether the text is valid UTF-8, so that jsonString gives it back exactly.
bool isUtf8(std::string_view text);
// Bytes as base64, for paths that are not valid UTF-8.
std::string base64(std::string_view bytes);
std::string fromBase64(std::string_view text);

// "1.2 MiB"
std::string describeSize(std::uint64_t bytes);

// One line on standard error that keeps being overwritten while work goes on; nothing at
// all when standard error is not a terminal.
class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine();
  bool shown() const { return terminal_; }
  void show(const std::string& text);
  void clear();

 private:
  bool terminal_;
  bool dirty_ = false;
};

}  // namespace ctl
