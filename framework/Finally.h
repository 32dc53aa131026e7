#pragma once

#include <utility>

namespace framework {

// A closing block: runs once on every way out of a scope, an exception's included, and
// lets the exception pass on.
template <class Cleanup>
class Finally {
 public:
  explicit Finally(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~Finally() { cleanup_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  Cleanup cleanup_;
};

}  // namespace framework
