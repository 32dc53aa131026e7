/*
 * Copies the text, moving only the bytes a to z up to A to Z.
 */
#include "framework/Text.h"

namespace framework {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace framework
