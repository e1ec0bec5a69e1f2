// Default categories of a die model and the rule that defaults cover the
// hierarchy consistently.
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "power/pdev/categories/pdev_category_index.h"
#include "power/pdev/categories/pdev_die_model_parse.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_sprintf.h"
#include "power/pdev/pdev_manager.h"

void PDEV_MANAGER::parse_default_categories_in_die(UTN_DAG_NODE znum_category_root,
                                                   UTN_MICRO_TNODES_ENUM znum) {
  UTN_DAG_NODE defaults_node = znum_category_root.get_child(UTN_MICRO_TNODES_CATEGORY_DEFAULTS);
  if (defaults_node == nullptr) {
    PDEV_INTERNAL_ERROR(
        pdev_sprintf("Could not find category_defaults for zNumber %s", utn_get_debug_string(znum)));
  }
  // Into the parse in progress (the only caller), which commits them with the rest.
  PDEV_DIE_MODEL_PARSE& parse = *m_category_index->active_parse;
  for (UTN_DAG_NODE default_entry : defaults_node.get_children()) {
    parse.add_default(get_pe_hier_category_enum(default_entry.key()));
  }
}

namespace {

using CATEGORY_LIST = std::vector<PE_HIER_CATEGORY_ENUM>;

// A category whose child categories are being walked.
struct COVERAGE_FRAME {
  PE_HIER_CATEGORY_ENUM category;
  bool is_default;
  int* state;       // the state this category was walked with
  int local_state;  // the fresh state a default category gives its children
  CATEGORY_LIST::const_iterator next_child;
  CATEGORY_LIST::const_iterator end;

  int* child_state() { return is_default ? &local_state : state; }
};

}  // namespace

// Depth-first over the children of each category that have an entry of
// their own (its child categories, and molecules named like a category), in
// name order, with an explicit stack so that deep hierarchies do not exhaust
// the call stack. The other molecules are never visited: a category whose
// children have no entry is a leaf category, and the leaf parser checks the
// coverage of molecules per topcell. A molecule named like the category that
// lists it or one above it would make the walk go round for ever; it stops
// the run instead.
void PDEV_MANAGER::all_branches_in_defaults(PE_HIER_CATEGORY_ENUM category, int& state) const {
  // Runs inside a parse (its only caller), on what it has read so far.
  const PDEV_DIE_MODEL_PARSE& parse = *m_category_index->active_parse;

  // A deque keeps the frames, and so the states their children point to, in place.
  std::deque<COVERAGE_FRAME> stack;
  // The categories of the frames on the stack.
  std::unordered_set<PE_HIER_CATEGORY_ENUM> on_stack;

  // Checks `x` against `*x_state`; pushes a frame when it has child categories.
  const auto visit = [&](PE_HIER_CATEGORY_ENUM x, int* x_state) {
    if (on_stack.count(x) != 0) {
      PDEV_INTERNAL_ERROR(std::string("Category ") + pe_get_user_string(x) +
                          " is listed under itself: a molecule is named like the category that lists it or a "
                          "category above that one. The category hierarchy must not have cycles.");
    }
    const bool x_is_default = parse.is_default(x);
    if (x_is_default && *x_state == 0) {
      PDEV_INTERNAL_ERROR(
          std::string("Category ") + pe_get_user_string(x) +
          " is default, but is listed under a some parent default node that has another branch "
          "that isn't covered by defaults. Either all branches or no branches under a default "
          "node should be covered by defaults for power to be reported correctly.");
    }
    const CATEGORY_LIST& children = parse.child_categories(x);
    if (!children.empty()) {
      stack.push_back({x, x_is_default, x_state, -1, children.begin(), children.end()});
      on_stack.insert(x);
      return;
    }
    const int covered = x_is_default ? 1 : 0;
    if (*x_state == -1) {
      *x_state = covered;
    } else if (*x_state != covered) {
      PDEV_INTERNAL_ERROR(
          std::string("Leaf category ") + pe_get_user_string(x) + " is " + (x_is_default ? "" : "not ") +
          "default, but is listed under some parent default node that has another branch that is " +
          (*x_state == 0 ? "not " : "") +
          "covered by defaults. Either all branches or no branches under a default node should be "
          "covered by defaults for power to be reported correctly.");
    }
  };

  visit(category, &state);
  while (!stack.empty()) {
    COVERAGE_FRAME& frame = stack.back();
    if (frame.next_child == frame.end) {
      if (frame.is_default) *frame.state = 1;
      on_stack.erase(frame.category);
      stack.pop_back();
      continue;
    }
    const PE_HIER_CATEGORY_ENUM child = *frame.next_child++;
    visit(child, frame.child_state());
  }
}
