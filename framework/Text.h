#pragma once

#include <string>
#include <string_view>

namespace framework {

// Upper-cases the ASCII letters a-z only, as the program's comparisons of class names
// and aliases do; every other byte stays.
std::string UpperCase(std::string_view text);

}  // namespace framework
