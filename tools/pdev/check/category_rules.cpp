// Rules of the category data: each die model's hierarchy, its molecules and
// their attribute combinations, and the rules that hold across all die
// models of a family because a process parses them into one hierarchy, in
// whatever order its questions come.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdev/results.h"
#include "tools/pdev/check/did_you_mean.h"
#include "tools/pdev/check/family_rules.h"

namespace pdev_check {
namespace {

// What the walk of one die model's hierarchy from its roots found.
struct WALK {
  // The pointers in a walk lead into the FAMILY_MODEL under check and own nothing. A walk may be
  // moved, but the model must stay alive and unchanged as long as walks are in use.
  const DIE_MODEL* model = nullptr;
  // A parent stands before its children, because a child is pushed only when its parent is
  // visited. The default coverage check relies on this.
  std::vector<const CATEGORY_DEFINITION*> order;  // every definition reached, in visiting order
  // Doubles as the record of what was already found: a category with an entry here is not entered
  // again as a child.
  std::map<std::string, std::string> parent;      // category -> its parent ("" for a root)
  std::map<std::string, const ITEM*> listed_at;   // where each category reached is listed
  std::set<std::string> defaults;
  // Only a sound walk takes part in the family rules. An unreached definition does not clear the
  // flag; it is not in order, so the later checks do not see it.
  bool sound = true;  // no finding of the die model's own rules

  // A root and an unreached category both lack a parent. The root has an entry with an empty
  // string, the unreached one has no entry at all.
  bool is_root(const std::string& category) const {
    auto it = parent.find(category);
    return it != parent.end() && it->second.empty();
  }
  // Whether the walk reached the definition of `category` (every category
  // given a parent was reached).
  bool reached(const std::string& category) const { return parent.count(category) != 0; }
};

class CATEGORY_RULES {
 public:
  // Without a category table m_table stays empty, and check_names then skips its work.
  CATEGORY_RULES(const FAMILY_MODEL& model, FINDINGS& findings) : m_model(model), m_findings(findings) {
    if (model.categories != nullptr)
      for (const ITEM& entry : items_of(model.categories->root(), "")) m_table.insert(entry.name);
  }

  // Works in two stages: each die model is checked on its own, then the sound ones that
  // configurations use are compared with one another.
  void run() {
    // Pairs of die name and model id, the key by which a configuration picks a die model. A die
    // without a model id node has no value to read and is passed over.
    std::set<std::pair<std::string, std::string>> used;
    for (const CONFIGURATION& configuration : m_model.configurations)
      for (const CONFIGURED_DIE& die : configuration.dies)
        if (die.model_id.node) used.emplace(die.die.name, die.model_id.node.get_stored_value().get_string());

    std::vector<WALK> walks;
    for (const DIE_MODEL& model : m_model.die_models) {
      WALK walk = walk_die_model(model);
      // These three checks may clear walk.sound, so they have to run before the walk is moved into
      // walks and picked for the family.
      check_names(walk);
      check_defaults_cover_molecules(walk);
      check_molecules(walk);
      // An unused die model still gets the findings of its own rules, but it is not stored and so
      // cannot cause a difference between die models.
      if (used.count({model.die, model.model_id}) == 0) {
        // Which files are used is known once every configuration could be read.
        if (m_model.all_configurations && !m_model.configurations.empty())
          add("category.unused-file", model.file->place_of_file(), {{"file", model.file->relative}},
              "die " + model.die + " with CATEGORY_MODEL_TYPE \"" + model.model_id +
                  "\" in a model configuration",
              "none");
      } else {
        walks.push_back(std::move(walk));
      }
    }
    // Ordered as the configurations name them, the order a process meets them in.
    std::vector<const WALK*> family;
    // family holds addresses of elements of walks, so walks must not grow from here on. A die
    // model named by several configurations is taken once, at its first mention. An unsound walk
    // is left out, so that one broken hierarchy does not set off follow-up findings against the
    // others.
    for (const CONFIGURATION& configuration : m_model.configurations)
      for (const CONFIGURED_DIE& die : configuration.dies)
        for (const WALK& walk : walks)
          if (walk.model->die == die.die.name && die.model_id.node &&
              walk.model->model_id == die.model_id.node.get_stored_value().get_string() &&
              std::find(family.begin(), family.end(), &walk) == family.end() && walk.sound) {
            family.push_back(&walk);
          }
    check_family(family);
  }

 private:
  // Returns the new finding so that a caller can attach a suggestion in the same statement.
  FINDING& add(const char* id, const PLACE& place, MESSAGE_ARGUMENTS arguments, std::string expected,
               std::string found) {
    return m_findings.add(id, place, arguments, std::move(expected), std::move(found));
  }
  static PLACE at(const DIE_MODEL& model, const ITEM& item) {
    return model.file->place(item.node, item.path);
  }

  // The walk the library makes: from each root, depth first, each category
  // reached once.
  WALK walk_die_model(const DIE_MODEL& model) {
    WALK walk;
    walk.model = &model;
    for (const ITEM& entry : model.defaults) walk.defaults.insert(entry.name);
    // Needed only as candidates for did_you_mean.
    std::vector<std::string> definitions;
    for (const CATEGORY_DEFINITION& definition : model.definitions)
      definitions.push_back(definition.category.name);
    // Each definition to visit with its level (1 for a root).
    std::vector<std::pair<const CATEGORY_DEFINITION*, std::size_t>> stack;
    // Everything below a category that is too deep is deeper still, so without this flag one long
    // chain would give a finding for each further level.
    bool too_deep = false;
    for (const ITEM& root : model.roots) {
      const CATEGORY_DEFINITION* definition = model.definition(root.name);
      if (definition == nullptr) {
        add("category.root-without-definition", at(model, root), {{"name", root.name}},
            "a definition CATEGORY_HIERARCHY/" + root.name, "none")
            .did_you_mean = did_you_mean(root.name, definitions);
        walk.sound = false;
        continue;
      }
      // All roots are entered before the walk starts. A root that is also listed as a child is
      // therefore recognised by its empty parent, whichever tree is walked first.
      walk.parent[root.name] = "";
      walk.listed_at[root.name] = &root;
      stack.emplace_back(definition, 1);
    }
    // The explicit stack keeps a long chain in the data from using up the call stack. A child that
    // already has a parent entry is reported and not pushed, so a cycle in the data ends the walk
    // instead of keeping it going.
    while (!stack.empty()) {
      // Copies the entry, because pop_back destroys it and later pushes may move the rest. The
      // last entry pushed is visited first: with the roots A and B, all of B's tree comes before
      // A.
      const auto [current, level] = stack.back();
      stack.pop_back();
      walk.order.push_back(current);
      const std::string& name = current->category.name;
      // The first category too deep for a category tree, once per die model.
      if (level > pdev::max_category_tree_depth && !too_deep) {
        too_deep = true;
        add("category.too-deep", at(model, *walk.listed_at.at(name)),
            {{"name", name},
             {"level", std::to_string(level)},
             {"limit", std::to_string(pdev::max_category_tree_depth)}},
            "at most " + std::to_string(pdev::max_category_tree_depth) + " levels",
            "level " + std::to_string(level));
        walk.sound = false;
      }
      // Reported, but the children are still walked, so that findings further down are not hidden
      // by this one.
      if (current->has_molecule_list && !current->children.empty()) {
        add("category.molecules-and-children", at(model, current->category), {{"name", name}},
            "either child categories or LEAF_CATEGORY", "both");
        walk.sound = false;
      }
      for (const ITEM& child : current->children) {
        // Tested before the parent lookup, because the category already has an entry of its own
        // there and would be reported as having two parents or as a root under itself.
        if (child.name == name) {
          add("category.under-itself", at(model, child), {{"name", name}},
              "child categories other than " + name, name + " under " + name);
          walk.sound = false;
          continue;
        }
        const CATEGORY_DEFINITION* definition = model.definition(child.name);
        // The child gets no parent entry and is not pushed, so each entry on the stack has a
        // definition that can be read.
        if (definition == nullptr) {
          add("category.child-without-definition", at(model, child), {{"name", child.name}, {"parent", name}},
              "a definition CATEGORY_HIERARCHY/" + child.name, "none")
              .did_you_mean = did_you_mean(child.name, definitions);
          walk.sound = false;
          continue;
        }
        auto known = walk.parent.find(child.name);
        // The first listing met wins. If the roots A and B both list C, B is visited first and
        // becomes the parent of C; the listing under A is then reported with B as the first parent
        // and A as the second.
        if (known != walk.parent.end()) {
          if (known->second.empty()) {
            add("category.root-is-child", at(model, child), {{"name", child.name}, {"parent", name}},
                child.name + " under ROOT_CATEGORY only", child.name + " also under " + name);
          } else {
            add("category.two-parents", at(model, child),
                {{"name", child.name}, {"first", known->second}, {"second", name}},
                child.name + " under one parent", child.name + " under " + known->second + " and " + name);
          }
          walk.sound = false;
          continue;
        }
        // Entered when the child is pushed, not when it is visited. Otherwise another listing met
        // in between would push the same child a second time.
        walk.parent[child.name] = name;
        walk.listed_at[child.name] = &child;
        stack.emplace_back(definition, level + 1);
      }
    }
    // Catches what no root leads to, also definitions that only list one another: if X lists Y and
    // Y lists X and no root reaches either, both are reported.
    for (const CATEGORY_DEFINITION& definition : model.definitions) {
      if (!walk.reached(definition.category.name))
        add("category.unreached", at(model, definition.category), {{"name", definition.category.name}},
            definition.category.name + " listed under ROOT_CATEGORY or a category a root reaches",
            "no such listing");
    }
    return walk;
  }

  // Every category and molecule the library converts is in the table.
  void check_names(WALK& walk) {
    // With no table to compare with, every name would count as unknown.
    if (m_model.categories == nullptr) return;
    const DIE_MODEL& model = *walk.model;
    std::set<std::string> reported;
    const std::vector<std::string> table(m_table.begin(), m_table.end());
    auto check = [&](const ITEM& entry, const char* what) {
      // insert runs only for a name missing from the table, so reported holds just the unknown
      // ones. A name unknown as root and again as category gives one finding, at the place checked
      // first.
      if (m_table.count(entry.name) != 0 || !reported.insert(entry.name).second) return;
      add("category.unknown-name", at(model, entry), {{"what", what}, {"name", entry.name}},
          "a name of hier_categories.json", entry.name)
          .did_you_mean = did_you_mean(entry.name, table);
      walk.sound = false;
    };
    // Defaults and roots come from the model itself, because the walk may not reach them. The rest
    // follows walk.order, so names inside unreached definitions are not checked.
    for (const ITEM& entry : model.defaults) check(entry, "default category");
    for (const ITEM& entry : model.roots) check(entry, "root category");
    for (const CATEGORY_DEFINITION* definition : walk.order) {
      check(definition->category, "category");
      // A child without a definition is not in walk.order; its name is seen only here, in its
      // parent's list.
      for (const ITEM& child : definition->children) check(child, "category");
      for (const TOPCELL_LISTING& topcell : definition->topcells)
        for (const MOLECULE_LISTING& molecule : topcell.molecules) check(molecule.molecule, "molecule");
    }
  }

  // Each category that lists topcells needs a default category on its way up to the root. With D
  // as the only default, L in R > D > L is covered through D, while E in R > E is reported, once,
  // at its first topcell.
  void check_defaults_cover_molecules(WALK& walk) {
    // Whether a category or one above it is a default category, worked out
    // once per category: the walk reaches each parent before its children.
    std::unordered_map<std::string, bool> covered;
    for (const CATEGORY_DEFINITION* definition : walk.order) {
      const std::string& name = definition->category.name;
      const std::string& parent = walk.parent.at(name);
      // Reads the parent's result, which is already there because of the visiting order. In
      // another order operator[] would quietly create it as false.
      covered[name] = walk.defaults.count(name) != 0 || (!parent.empty() && covered[parent]);
    }
    for (const CATEGORY_DEFINITION* definition : walk.order) {
      // A category without topcells has no molecule to cover, and front() below needs at least one
      // topcell.
      if (!definition->has_molecule_list || definition->topcells.empty() ||
          covered.at(definition->category.name)) {
        continue;
      }
      const TOPCELL_LISTING& first = definition->topcells.front();
      add("category.not-under-default", at(*walk.model, first.topcell),
          {{"topcell", first.topcell.name}, {"name", definition->category.name}},
          "the category or one above it in CATEGORY_DEFAULTS", "none of them");
      walk.sound = false;
    }
  }

  // Gives "{A: x, B: y}" in the order of the pairs as listed, not in the sorted order used for
  // comparing.
  static std::string combination_text(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out = "{";
    for (std::size_t i = 0; i < pairs.size(); ++i)
      out += (i == 0 ? "" : ", ") + pairs[i].first + ": " + pairs[i].second;
    return out + "}";
  }
  static std::string attributes_text(const std::set<std::string>& attributes) {
    std::string out;
    for (const std::string& name : attributes) out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? "none" : out;
  }

  // Listings of one (topcell, molecule) fit together: plain once, or every
  // listing attribute-dependent, all combinations with the same attributes,
  // none twice.
  void check_molecules(WALK& walk) {
    // Listings are gathered over the whole die model and not per category, because the same
    // molecule of a topcell may be listed under several categories. The same molecule name in
    // another topcell is a separate case.
    const DIE_MODEL& model = *walk.model;
    // What the listings so far have settled for one topcell and molecule. category belongs to the
    // first listing; the category of each further one is kept with its combinations.
    struct SEEN {
      std::string category;
      bool attribute_dependent = false;
      std::set<std::string> attributes;
      std::map<std::vector<std::pair<std::string, std::string>>, std::string> combinations;  // -> category
    };
    std::map<std::pair<std::string, std::string>, SEEN> seen;
    for (const CATEGORY_DEFINITION* definition : walk.order) {
      const std::string& category = definition->category.name;
      for (const TOPCELL_LISTING& topcell : definition->topcells) {
        for (const MOLECULE_LISTING& listing : topcell.molecules) {
          const std::string& molecule = listing.molecule.name;
          // Leaves an existing entry untouched. first tells whether the entry is new and still has
          // to be filled in below.
          auto [entry, first] = seen.try_emplace({topcell.topcell.name, molecule});
          SEEN& known = entry->second;
          // A second listing passes only if both it and the first are attribute dependent. A
          // rejected one is skipped whole, so its combinations are not compared as well.
          if (!first && (!known.attribute_dependent || !listing.attribute_dependent)) {
            add("category.molecule-twice", at(model, listing.molecule),
                {{"molecule", molecule},
                 {"topcell", topcell.topcell.name},
                 {"first", known.category},
                 {"second", category}},
                molecule + " under one category, or attribute dependent under each",
                molecule + " under " + known.category + " and under " + category);
            walk.sound = false;
            continue;
          }
          if (first) {
            known.category = category;
            known.attribute_dependent = listing.attribute_dependent;
          }
          for (const COMBINATION& combination : listing.combinations) {
            std::set<std::string> attributes;
            std::string repeated;
            // insert fails for a name already in the set: the pairs A:1, B:2, A:3 leave A in
            // repeated. The combination is then skipped and cannot become the reference for the
            // others.
            for (const auto& pair : combination.pairs)
              if (!attributes.insert(pair.first).second) repeated = pair.first;
            if (!repeated.empty()) {
              add("category.attribute-twice", at(model, combination.leaf),
                  {{"attribute", repeated}, {"molecule", molecule}}, repeated + " once on the path",
                  combination_text(combination.pairs));
              walk.sound = false;
              continue;
            }
            // As long as no combination was accepted, the current one sets the reference. If that
            // is {A, B}, a later one with only A is reported and not stored, so the reference
            // stays {A, B}.
            if (known.combinations.empty()) known.attributes = attributes;
            if (attributes != known.attributes) {
              add("category.attributes-differ", at(model, combination.leaf),
                  {{"molecule", molecule},
                   {"topcell", topcell.topcell.name},
                   {"these", attributes_text(attributes)},
                   {"those", attributes_text(known.attributes)}},
                  attributes_text(known.attributes), attributes_text(attributes));
              walk.sound = false;
              continue;
            }
            // Sorts a copy, so that {A: 1, B: 2} and {B: 2, A: 1} become the same key. The
            // original order remains for the messages.
            std::vector<std::pair<std::string, std::string>> key = combination.pairs;
            std::sort(key.begin(), key.end());
            // On a duplicate the stored category stays, and the finding can name it next to the
            // current one.
            auto [stored, inserted] = known.combinations.emplace(key, category);
            if (!inserted) {
              add("category.combination-twice", at(model, combination.leaf),
                  {{"molecule", molecule},
                   {"topcell", topcell.topcell.name},
                   {"combination", combination_text(combination.pairs)},
                   {"first", stored->second},
                   {"second", category}},
                  combination_text(combination.pairs) + " under one category",
                  combination_text(combination.pairs) + " under " + stored->second + " and under " +
                      category);
              walk.sound = false;
            }
          }
        }
      }
    }
  }

  // Rules over the die models that the configurations use, together.
  void check_family(const std::vector<const WALK*>& family) {
    // Cleared by each finding below. The coverage check merges all die models into one tree, which
    // makes sense only if they agree on parents, defaults and kinds.
    bool consistent = true;
    // One parent per category; a category default everywhere or nowhere;
    // child categories everywhere or molecules everywhere.
    std::map<std::string, std::pair<std::string, const WALK*>> parents;
    std::map<std::string, const WALK*> default_in;
    std::map<std::string, std::pair<bool, const WALK*>> kinds;
    // Filled from all die models before any comparison, so that a default listed only in the last
    // one is also missed in the first. emplace keeps the first die model that lists it, which the
    // finding names.
    for (const WALK* walk : family)
      for (const ITEM& entry : walk->model->defaults) default_in.emplace(entry.name, walk);
    for (const WALK* walk : family) {
      const DIE_MODEL& model = *walk->model;
      for (const CATEGORY_DEFINITION* definition : walk->order) {
        const std::string& name = definition->category.name;
        const ITEM& listed = *walk->listed_at.at(name);
        const std::string parent = walk->parent.at(name);
        // The first die model with the category sets the reference. If it has C under A and a
        // later one has C under B, the finding lies in the later file, expects the parent A and
        // names the first file. A root counts as a parent too, the empty one, so root against
        // child is also a difference.
        auto [known, first] = parents.try_emplace(name, parent, walk);
        if (!first && known->second.first != parent) {
          auto describe = [](const std::string& p) {
            return p.empty() ? std::string("no parent (a root category)") : "the parent " + p;
          };
          m_findings.add("category.parents-differ", at(model, listed),
                         {{"name", name},
                          {"parent", describe(parent)},
                          {"other", describe(known->second.first)},
                          {"file", known->second.second->model->file->relative}},
                         describe(known->second.first), describe(parent));
          consistent = false;
        }
        auto is_default = default_in.find(name);
        // Testing one direction is enough, because default_in covers the whole family. Only
        // categories this walk reached are looked at: a die model that lacks the category
        // altogether does not contradict the others.
        if (is_default != default_in.end() && walk->defaults.count(name) == 0) {
          m_findings.add("category.defaults-differ", at(model, definition->category),
                         {{"name", name}, {"file", is_default->second->model->file->relative}},
                         name + " in CATEGORY_DEFAULTS", "not listed");
          consistent = false;
        }
        const bool lists_molecules = definition->has_molecule_list;
        // Works like parents: the first die model decides the kind, and later ones are compared
        // with it.
        auto [kind, first_kind] = kinds.try_emplace(name, lists_molecules, walk);
        if (!first_kind && kind->second.first != lists_molecules) {
          auto describe = [](bool molecules) {
            return std::string(molecules ? "molecules" : "child categories");
          };
          m_findings.add("category.kinds-differ", at(model, definition->category),
                         {{"name", name},
                          {"these", describe(lists_molecules)},
                          {"those", describe(kind->second.first)},
                          {"file", kind->second.second->model->file->relative}},
                         describe(kind->second.first), describe(lists_molecules));
          consistent = false;
        }
      }
    }
    // A molecule named like a category would be taken for one.
    for (const WALK* walk : family) {
      // Limits the findings to one per name and die model. This needs a pass of its own, because
      // parents must already hold the categories of all die models: a molecule of the first may be
      // named like a category found only in the last.
      std::set<std::string> reported;
      for (const CATEGORY_DEFINITION* definition : walk->order)
        for (const TOPCELL_LISTING& topcell : definition->topcells)
          for (const MOLECULE_LISTING& listing : topcell.molecules) {
            const std::string& name = listing.molecule.name;
            if (parents.count(name) != 0 && reported.insert(name).second) {
              m_findings.add("category.molecule-is-category", at(*walk->model, listing.molecule),
                             {{"name", name}}, "a molecule name that no category has",
                             name + ", a category of the family");
              consistent = false;
            }
          }
    }
    if (consistent) check_coverage(family, default_in);
  }

  // Under each root, and under each default category, either every branch
  // is covered by default categories or none is. A branch is a default
  // category, or a category without child categories that is not default;
  // categories that are not default pass their scope on to their children.
  struct SCOPE {
    std::string name;   // "root category R" or "default category D"
    int state = -1;     // -1 undecided, 0 a branch not covered, 1 a branch covered
    std::string first;  // the branch that decided it
    // Limits a scope to one finding; one stray branch would otherwise clash with each branch of
    // the other sort.
    bool reported = false;
  };
  struct HIERARCHY {
    // A category counts as having children if any die model gives it some. As a set the names have
    // a fixed order, independent of the order of the die models.
    std::map<std::string, std::set<std::string>> children;  // child categories, over all die models
    std::set<std::string> defaults;
    // The first die model that has the category, and its entry there, to give a finding its place.
    std::map<std::string, std::pair<const DIE_MODEL*, const ITEM*>> where;
  };

  void check_coverage(const std::vector<const WALK*>& family,
                      const std::map<std::string, const WALK*>& defaults) {
    HIERARCHY hierarchy;
    for (const auto& entry : defaults) hierarchy.defaults.insert(entry.first);
    std::set<std::string> roots;
    for (const WALK* walk : family) {
      for (const CATEGORY_DEFINITION* definition : walk->order) {
        const std::string& name = definition->category.name;
        hierarchy.where.emplace(name, std::make_pair(walk->model, &definition->category));
        // Creates an entry even for a category without children. Only sound walks come here, so
        // each listed child was visited itself and gets an entry too; the at() in walk_coverage
        // relies on that.
        std::set<std::string>& children = hierarchy.children[name];
        for (const ITEM& child : definition->children) children.insert(child.name);
        if (walk->is_root(name)) roots.insert(name);
      }
    }
    // Each root has its own scope, so one root may be covered throughout and another not at all.
    for (const std::string& root : roots) {
      SCOPE scope;
      scope.name = "root category " + root;
      walk_coverage(hierarchy, root, scope);
    }
  }

  // Depth first from `top`, in the order of the children's names, with a
  // stack of its own: a default category with children opens a scope of its
  // own for them, and once they are walked counts as a covered branch of the
  // scope it lies in.
  void walk_coverage(const HIERARCHY& hierarchy, const std::string& top, SCOPE& top_scope) {
    // The category and children pointers lead into the hierarchy, which does not change during the
    // walk.
    struct FRAME {
      const std::string* category;
      SCOPE* scope;  // the scope the category lies in
      bool is_default;
      const std::set<std::string>* children;
      std::set<std::string>::const_iterator next;
      SCOPE* own;  // the scope of its children
    };
    std::vector<FRAME> stack;
    std::deque<SCOPE> owns;  // one per frame; a deque keeps their addresses
    // Handles one category on the way down. A category without children decides its scope or is
    // compared with it at once; one with children gets a frame and is settled by the loop below.
    auto enter = [&](const std::string& category, SCOPE& scope) {
      const bool is_default = hierarchy.defaults.count(category) != 0;
      const std::set<std::string>& children = hierarchy.children.at(category);
      // The scope already has an uncovered branch, so a default category clashes with it whatever
      // lies below. Its children are not walked in that case.
      if (is_default && scope.state == 0) {
        conflict(hierarchy, scope, category, category, scope.first);
        return;
      }
      if (!children.empty()) {
        // Made for each frame, although only a default category uses it, so that owns and stack
        // grow and shrink together.
        SCOPE& own = owns.emplace_back();
        own.name = "default category " + category;
        stack.push_back({&category, &scope, is_default, &children, children.begin(), &own});
        return;
      }
      const int value = is_default ? 1 : 0;
      // The first branch decides. If R has the childless categories D, a default, and E, which is
      // not, D sets the state to 1 and first to D; E then has the value 0, and the finding at E
      // names D as covered and E as not.
      if (scope.state == -1) {
        scope.state = value;
        scope.first = category;
      } else if (scope.state != value) {
        conflict(hierarchy, scope, category, value == 1 ? category : scope.first,
                 value == 1 ? scope.first : category);
      }
    };
    enter(top, top_scope);
    while (!stack.empty()) {
      FRAME& frame = stack.back();
      if (frame.next != frame.children->end()) {
        // next is advanced before enter is called, because enter may push to stack and move the
        // frame. After the call frame must not be used again, hence the continue.
        const std::string& child = *frame.next++;
        // Children of a default category are judged among themselves; those of any other category
        // are judged together with its siblings, as if it were not there.
        enter(child, frame.is_default ? *frame.own : *frame.scope);
        continue;
      }
      // Walking the children of a default category touches only its own scope, so the outer state
      // is what it was on entering: undecided or covered. It therefore needs no test for a
      // conflict here.
      if (frame.is_default && frame.scope->state == -1) {
        frame.scope->state = 1;
        frame.scope->first = *frame.category;
      }
      // The finished frame holds a pointer to the last scope in owns, so both go together.
      stack.pop_back();
      owns.pop_back();
    }
  }

  void conflict(const HIERARCHY& hierarchy, SCOPE& scope, const std::string& at_category,
                const std::string& covered, const std::string& uncovered) {
    // The walk goes on after a finding, so scopes further down can still report their own.
    if (scope.reported) return;
    scope.reported = true;
    const auto& [model, item] = hierarchy.where.at(at_category);
    m_findings.add("category.coverage", at(*model, *item),
                   {{"scope", scope.name}, {"covered", covered}, {"uncovered", uncovered}},
                   "every branch covered by default categories, or none",
                   covered + " covered, " + uncovered + " not");
  }

  // Both references are only borrowed; check_categories keeps the object for a single statement.
  const FAMILY_MODEL& m_model;
  FINDINGS& m_findings;
  std::set<std::string> m_table;
};

}  // namespace

// Keeps the order of the items and any duplicates.
std::vector<std::string> names_of(const std::vector<ITEM>& items) {
  std::vector<std::string> names;
  for (const ITEM& item : items) names.push_back(item.name);
  return names;
}

void check_categories(const FAMILY_MODEL& model, FINDINGS& findings) {
  CATEGORY_RULES(model, findings).run();
}

}  // namespace pdev_check
