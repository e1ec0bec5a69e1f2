// "Did you mean": the choice closest to a name.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "pdev/errors.h"

namespace pdev {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The sizes are compared first because std::equal walks b for as many characters as a has.
bool equal_folded(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

bool begins_folded(const std::string& text, const std::string& prefix) {
  // An empty prefix begins every text.
  return prefix.size() <= text.size() && equal_folded(text.substr(0, prefix.size()), prefix);
}

// Edit distance with swaps of neighbours (optimal string alignment), ignoring case.
std::size_t distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i characters of a and the first j of b, so row 0 and
  // column 0 are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For "ab" and "ba" this takes d[0][0] + 1 = 1, where two substitutions would cost 2.
      if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

// Three passes run from strict to loose: equality ignoring case, then a prefix in either
// direction, then edit distance.
std::optional<std::string> closest_match(const std::string& name, const std::vector<std::string>& choices) {
  if (name.empty() || choices.empty()) return std::nullopt;
  for (const std::string& choice : choices) {
    if (equal_folded(choice, name)) return choice;
  }
  const std::string* prefixed = nullptr;
  std::size_t prefixed_count = 0;
  for (const std::string& choice : choices) {
    if (begins_folded(choice, name) || begins_folded(name, choice)) {
      if (prefixed_count++ == 0) prefixed = &choice;
    }
  }
  // Two or more prefix matches are ambiguous, so the edit distance decides among all the choices
  // instead.
  if (prefixed_count == 1) return *prefixed;

  // One edit is allowed per three characters, and at least one: a name of 4 allows 1, a name of 9
  // allows 3.
  const std::size_t limit = std::max<std::size_t>(1, name.size() / 3);
  const std::string* best = nullptr;
  std::size_t best_distance = limit + 1;
  for (const std::string& choice : choices) {
    const std::size_t d = distance(name, choice);
    // The strict comparison keeps the earlier choice on a tie and rejects a distance above the
    // limit.
    if (d < best_distance) {
      best_distance = d;
      best = &choice;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace pdev
