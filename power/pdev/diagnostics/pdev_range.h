// Checked helpers over ranges such as the children of a tree node. A broken
// expectation is an internal error of the library, like PDEV_ASSERT.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>

#include "power/pdev/diagnostics/pdev_assert.h"

// The first element of `range`; stops the run when the range is empty.
template <class RANGE>
auto pdev_range_front(const RANGE& range) -> decltype(*range.begin()) {
  if (range.empty()) pdev_report_internal_error("!range.empty()", __FILE__, __LINE__);
  return *range.begin();
}

// A view of `range` whose elements pass through `conversion` when read.
// Reading an element of a view without a conversion stops the run.
template <class RANGE, class VALUE>
class PDEV_CONVERTED_RANGE {
 public:
  using SOURCE_ITERATOR = decltype(std::declval<const RANGE&>().begin());
  using SOURCE_VALUE = decltype(*std::declval<SOURCE_ITERATOR>());
  using CONVERSION = std::function<VALUE(SOURCE_VALUE)>;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = VALUE;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = VALUE;

    iterator(SOURCE_ITERATOR position, const CONVERSION* conversion)
        : m_position(position), m_conversion(conversion) {}
    VALUE operator*() const {
      if (!*m_conversion) pdev_report_internal_error("static_cast<bool>(conversion)", __FILE__, __LINE__);
      return (*m_conversion)(*m_position);
    }
    iterator& operator++() {
      ++m_position;
      return *this;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.m_position == b.m_position; }
    friend bool operator!=(const iterator& a, const iterator& b) { return a.m_position != b.m_position; }

   private:
    SOURCE_ITERATOR m_position;
    const CONVERSION* m_conversion;
  };

  PDEV_CONVERTED_RANGE(const RANGE& range, CONVERSION conversion)
      : m_range(range), m_conversion(std::move(conversion)) {}

  iterator begin() const { return iterator(m_range.begin(), &m_conversion); }
  iterator end() const { return iterator(m_range.end(), &m_conversion); }
  bool empty() const { return m_range.empty(); }
  std::size_t size() const { return m_range.size(); }

 private:
  RANGE m_range;
  CONVERSION m_conversion;
};

// The view of `range` converted element by element with `conversion`.
template <class VALUE, class RANGE, class CONVERSION>
PDEV_CONVERTED_RANGE<RANGE, VALUE> pdev_convert_range(const RANGE& range, CONVERSION conversion) {
  return PDEV_CONVERTED_RANGE<RANGE, VALUE>(range, std::move(conversion));
}
