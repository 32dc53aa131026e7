#pragma once

#include <string>

// A tree with the users of fixtures/owners.ldif and the volumes \\FS1\USERS (@DIR@/fs1) and
// \\FS2\DATA (@DIR@/fs2) in the given owner mode, for a TestClient.
std::string ownersConfiguration(const std::string& ownerMode);

// The owner a file (or link) has now: its uid in "uid" mode, else its owner attribute
// ("" when it has none).
std::string ownerOf(const std::string& path, bool uidMode);
