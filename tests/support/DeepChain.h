#pragma once

#include <string>

// A chain of `depth` folders named "d" below the folder `top`, deeper than PATH_MAX allows
// in one piece, built one level at a time. With `filePerLevel` each level holds a file "f"
// besides its "d"; the bottom folder holds the file "bottom".
void makeDeepChain(const std::string& top, int depth, bool filePerLevel);

// The owner attribute of `name` `level` folders down the chain ("" when it has none).
std::string ownerAttributeInChain(const std::string& top, int level, const char* name);

// Takes the chain apart from the top: a temp folder's own clean-up cannot reach its bottom.
void removeDeepChain(const std::string& top);

// Walks the home (UNC) as the user's run would, allowed only `descriptors` open files.
void walkWithFewDescriptors(const std::string& home, const std::string& user, unsigned descriptors);
