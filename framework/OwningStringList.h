#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace framework {

// An ordered, unsorted list of texts, each carrying one object that the list owns:
// freeing or clearing the list frees every object attached to it.
template <class Object>
class OwningStringList {
 public:
  int count() const { return static_cast<int>(items_.size()); }

  int add(std::string text, std::unique_ptr<Object> object) {
    items_.push_back(Item{std::move(text), std::move(object)});
    return count() - 1;
  }

  void reserve(std::size_t count) { items_.reserve(count); }

  const std::string& string(int index) const { return items_.at(index).text; }
  Object* object(int index) const { return items_.at(index).object.get(); }

  void clear() { items_.clear(); }

 private:
  struct Item {
    std::string text;
    std::unique_ptr<Object> object;
  };
  std::vector<Item> items_;
};

}  // namespace framework
