// Room made ahead in standard vectors (internal), so that the push_back
// after it cannot fail: the step that makes a change all or nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace platform_detail {

// Makes room for one more element, growing geometrically (reserve alone
// would grow by exactly one, and a loop of it would copy quadratically).
template <class T, class A>
void reserve_one_more(std::vector<T, A>& vector) {
  if (vector.size() < vector.capacity()) return;
  vector.reserve(std::max<std::size_t>(8, 2 * vector.capacity()));
}

}  // namespace platform_detail
