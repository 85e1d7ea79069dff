// HXCloud/core/HXCloudStack.h — a last-in first-out list: push appends at the end, pop takes the
// last element; walking `array` goes from the first pushed to the top.
#pragma once

#include <optional>
#include <vector>

template <typename Element>
struct HXCloudStack {
  std::vector<Element> array;

  void push(Element element) { array.push_back(std::move(element)); }
  // The top element, removed; nullopt when empty.
  std::optional<Element> pop() {
    if (array.empty()) return std::nullopt;
    Element top = std::move(array.back());
    array.pop_back();
    return top;
  }
  // The top element; nullptr when empty.
  const Element* top() const { return array.empty() ? nullptr : &array.back(); }
  bool isEmpty() const { return array.empty(); }
  std::size_t count() const { return array.size(); }
};
