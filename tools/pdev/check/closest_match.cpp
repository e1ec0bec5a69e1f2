/*
 * Measures how far a name is from each candidate and returns the nearest one within a limit that
 * grows with the length of the names. Distances are counted in tenths of an edit, so that a
 * difference of case can weigh less than a real edit while all the sums stay integers.
 */
#include "tools/pdev/check/closest_match.h"

#include <algorithm>
#include <cctype>

namespace pdev_check {
namespace {

// Edit distance in tenths: a change of case costs 1; an insertion, deletion,
// change or swap of two neighbours 10.
int distance(const std::string& a, const std::string& b) {
  const std::size_t width = b.size() + 1;
  std::vector<int> d((a.size() + 1) * width);
  auto at = [&](std::size_t i, std::size_t j) -> int& { return d[i * width + j]; };
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = static_cast<int>(10 * j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    at(i, 0) = static_cast<int>(10 * i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const unsigned char x = static_cast<unsigned char>(a[i - 1]), y = static_cast<unsigned char>(b[j - 1]);
      const int change = x == y ? 0 : std::tolower(x) == std::tolower(y) ? 1 : 10;
      at(i, j) = std::min({at(i - 1, j) + 10, at(i, j - 1) + 10, at(i - 1, j - 1) + change});
      // A swap is taken from two rows and two columns back: "ab" to "ba" costs 10, where two
      // changes would cost 20.
      if (i > 1 && j > 1 && x == static_cast<unsigned char>(b[j - 2]) &&
          y == static_cast<unsigned char>(a[i - 2]) && x != y) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 10);
      }
    }
  }
  return at(a.size(), b.size());
}

}  // namespace

std::string closest_match(const std::string& name, const std::vector<std::string>& candidates) {
  std::string best;
  int best_distance = 0;
  for (const std::string& candidate : candidates) {
    if (candidate == name) continue;
    const int d = distance(name, candidate);
    // Integer division rounds the limit down: lengths 7 and 8 give 8 / 3 = 2 edits, so 20.
    const int allowed = 10 * std::max<int>(1, static_cast<int>(std::max(name.size(), candidate.size()) / 3));
    if (d <= allowed && (best.empty() || d < best_distance)) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace pdev_check
