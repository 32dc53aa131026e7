#pragma once

#include <lber.h>

#include <string>
#include <vector>

namespace nwclient {

// The secret of a bind, read from its file and wiped when it is no longer needed. The file
// must be a regular file of root or of the account running Halvorn that nobody else may
// read or write. A trailing line end is not part of the secret. Failures are ControlErrors
// naming `server` and the file, never the secret.
class PasswordFile {
 public:
  PasswordFile(const std::string& file, const std::string& server);
  ~PasswordFile();
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;

  berval credentials() { return berval{static_cast<ber_len_t>(size_), secret_.data()}; }

 private:
  std::vector<char> secret_;
  std::size_t size_ = 0;
};

}  // namespace nwclient
