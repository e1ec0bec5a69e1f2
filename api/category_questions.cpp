// Category questions: lock-free lookups in the published snapshot, and the
// parse that publishes a die model on its first question.
#include <algorithm>
#include <filesystem>
#include <set>

#include "api/data_access.h"
#include "api/family_state.h"
#include "pdev/family.h"

namespace pdev {

namespace detail {

namespace {

std::string die_model_name(const std::string& die, const std::string& model_id) {
  return die + "/" + model_id;
}

std::string molecule_scope(const std::string& die, const std::string& topcell, const std::string& molecule) {
  return "molecule " + molecule + " (topcell " + topcell + ", die " + die + ")";
}

// Throws for the first attribute, in lookup order, that is missing or whose value fits no
// remaining definition. With definitions (a=1, b=x) and (a=2, b=y), asking for a=1, b=y passes a,
// drops the second definition, then fails at b with only x offered and "with a=1" in the scope.
[[noreturn]] void throw_attribute_error(const std::string& die, const MoleculeEntry& entry,
                                        const Attributes& attributes) {
  // Narrow the definitions attribute by attribute, so that the choices
  // offered are the values that fit the ones given before.
  std::vector<const MoleculeEntry::Choice*> candidates;
  for (const MoleculeEntry::Choice& choice : entry.choices) candidates.push_back(&choice);
  std::string given_before;
  for (std::size_t i = 0; i < entry.lookup_attributes.size(); ++i) {
    const std::string& attribute = entry.lookup_attributes[i];
    std::vector<std::string> allowed;
    // A choice's values run parallel to lookup_attributes, so index i is this attribute's value in
    // each remaining choice.
    for (const MoleculeEntry::Choice* choice : candidates) allowed.push_back(choice->values[i]);
    allowed = sorted_unique(std::move(allowed));
    const std::string scope = "attribute " + attribute + " of " +
                              molecule_scope(die, entry.topcell, entry.molecule) +
                              (given_before.empty() ? "" : " with " + given_before);
    const auto found = attributes.find(attribute);
    // A missing attribute is reported with an empty value, but the error still lists what could be
    // given.
    if (found == attributes.end()) throw InputError(InputKind::attribute_value, "", scope, allowed);
    if (!contains(allowed, found->second))
      throw InputError(InputKind::attribute_value, found->second, scope, allowed);
    // The check above found the value among the candidates, so at least one is left for the next
    // attribute.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const MoleculeEntry::Choice* choice) {
                                      return choice->values[i] != found->second;
                                    }),
                     candidates.end());
    given_before += (given_before.empty() ? "" : ", ") + attribute + "=" + found->second;
  }
  // Every value fits a definition, so this is not reached; say so plainly if it is.
  throw InputError(InputKind::attribute_value, "", molecule_scope(die, entry.topcell, entry.molecule), {},
                   std::nullopt, "has no definition for the attribute values given");
}

}  // namespace

const DieModelTable& FamilyState::die_model(const std::string& asked_configuration, const std::string& die) {
  // Held for the whole call, so the parse, the updates of both caches and the publishing are done
  // by one thread at a time.
  std::lock_guard<std::mutex> lock(category_mutex);
  // Another thread may have published this die model while this one waited for the lock, so the
  // snapshot is searched again before any other work.
  const Snapshot* current = snapshot.load(std::memory_order_acquire);
  if (const DieModelTable* table = current->find(asked_configuration, die)) return *table;

  const std::string configuration = resolve_configuration(asked_configuration);
  const UTN_DAG_NODE node = die_node(configuration, die);
  const UTN_DAG_NODE type = follow(node, {die, "CATEGORY_MODEL_TYPE"});
  if (!type || !type.is_leaf() || !type.get_stored_value().holds_string()) {
    throw data_error(PLACE{configuration_file(configuration), key_path({die, die, "CATEGORY_MODEL_TYPE"})},
                     "die " + die +
                         " has no category model ID (a text CATEGORY_MODEL_TYPE under the die as its "
                         "own topcell)");
  }
  const std::string model_id = type.get_stored_value().get_string();
  // Tables are cached by die and model ID, not by configuration: two configurations that give a
  // die the same model ID share one table and one parse.
  const std::pair<std::string, std::string> key{die, model_id};
  // A failed parse is remembered, so asking again throws the same error without running the parse
  // again.
  if (const auto broken = broken_die_models.find(key); broken != broken_die_models.end())
    throw broken->second;

  auto found = die_models.find(key);
  if (found == die_models.end()) {
    // Required only for a parse; a table already in die_models is published under a further
    // configuration without this check.
    database->require_open();
    const std::string file = category_file(die, model_id);
    const UTN_MICRO_TNODES_ENUM die_key = key_of(die);
    try {
      categories->parse_die_model(die_key, configuration);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      // An error from unreadable takes precedence; the library's own message is used only when
      // unreadable returns nothing.
      std::optional<DataError> unread =
          unreadable(file, "the category data of die model " + die_model_name(die, model_id));
      DataError broken =
          unread
              ? *unread
              : DataError(Location{file, 0, 0, ""},
                          "the category data of die model " + die_model_name(die, model_id) + " do not parse",
                          error.text());
      broken_die_models.emplace(key, broken);
      throw broken;
    }
    const FamilyManager::PDEV_DIE_MODEL_CACHE* parsed = categories->parsed_die_model(die_key, model_id);
    // Unlike a failed parse, this outcome is not stored in broken_die_models, so a later question
    // parses again.
    if (parsed == nullptr) {
      throw data_error(PLACE{file}, "the category data of die model " + die_model_name(die, model_id) +
                                        " gave the library no entry");
    }
    // The unique_ptr keeps the table at a fixed address while die_models grows, which snapshots
    // and DieModel objects need because they hold plain pointers to it.
    found = die_models.emplace(key, std::make_unique<DieModelTable>(die, model_id, *parsed)).first;
  }
  const DieModelTable* table = found->second.get();
  // Publishes the table under the name as asked and under the resolved name, so that either finds
  // it without the lock next time. If "x" resolves to "y", two snapshots are made, the second
  // holding both names; if the name resolves to itself, the second round finds it and is skipped.
  for (const std::string& name : {asked_configuration, configuration}) {
    // Relaxed order is enough because the stores below are made under the mutex this thread holds.
    // Loading again for each name makes the second copy start from the first.
    const Snapshot* latest = snapshot.load(std::memory_order_relaxed);
    if (latest->find(name, die) != nullptr) continue;
    // The snapshot gets its owner before its address is published, and the older ones stay in the
    // list for readers that still use them.
    snapshots.push_back(std::make_unique<Snapshot>(*latest, name, die, table));
    // Pairs with the acquire loads of the readers: whoever sees this pointer also sees the
    // finished snapshot and the table behind it.
    snapshot.store(snapshots.back().get(), std::memory_order_release);
  }
  return *table;
}

}  // namespace detail

namespace {

// Takes the lock only when the snapshot has no entry, which happens on the first question for a
// configuration and die. The caller must not hold category_mutex, because die_model locks it.
const detail::DieModelTable& table_of(detail::FamilyState& state, const std::string& configuration,
                                      const std::string& die) {
  if (const detail::DieModelTable* table =
          state.snapshot.load(std::memory_order_acquire)->find(configuration, die)) {
    return *table;
  }
  return state.die_model(configuration, die);
}

// InputError for a (topcell, molecule) the die model does not list.
[[noreturn]] void throw_molecule_error(const detail::DieModelTable& table, const std::string& topcell,
                                       const std::string& molecule) {
  const std::vector<std::string> molecules = table.molecules(topcell);
  // A topcell is in the table only through its molecules, so an empty list means that the topcell
  // itself is unknown, and the error offers topcells instead of molecules.
  if (molecules.empty()) {
    throw InputError(InputKind::topcell, topcell,
                     "the category data of die " + table.die() + " (model ID " + table.model_id() + ")",
                     table.topcells());
  }
  throw InputError(InputKind::molecule, molecule, "topcell " + topcell + " of die " + table.die(), molecules);
}

const detail::MoleculeEntry& entry_of(detail::FamilyState& state, const std::string& die,
                                      const std::string& topcell, const std::string& molecule,
                                      const std::string& configuration) {
  const detail::DieModelTable& table = table_of(state, configuration, die);
  const detail::MoleculeEntry* entry = table.find(topcell, molecule);
  if (entry == nullptr) throw_molecule_error(table, topcell, molecule);
  return *entry;
}

// The path of a molecule of a parsed die model for `attributes`.
inline const CategoryPath& path_of(const detail::DieModelTable& table, const std::string& topcell,
                                   const std::string& molecule, const Attributes& attributes) {
  const detail::MoleculeEntry* entry = table.find(topcell, molecule);
  if (entry == nullptr) throw_molecule_error(table, topcell, molecule);
  // Attributes passed for a molecule that does not depend on them are ignored, not rejected.
  if (entry->plain != nullptr) return *entry->plain;
  // A null result means that a value is missing or that the values together match no definition;
  // throw_attribute_error then works out which attribute to blame.
  if (const CategoryPath* path = entry->choose(attributes)) return *path;
  detail::throw_attribute_error(table.die(), *entry, attributes);
}

MoleculeCategories categories_of(const detail::DieModelTable& table, const std::string& topcell,
                                 const std::string& molecule) {
  const detail::MoleculeEntry* entry = table.find(topcell, molecule);
  if (entry == nullptr) throw_molecule_error(table, topcell, molecule);
  return {table.die(),        topcell,
          molecule,           entry->attribute_dependent,
          entry->definitions, entry->innermost_categories};
}

// Undoes the type erasure of DieModel, which stores its table as a void pointer. The pointer must
// have been made from a DieModelTable, as Family::die_model does.
const detail::DieModelTable& table_of(const void* table) {
  return *static_cast<const detail::DieModelTable*>(table);
}

}  // namespace

// The shared pointer to the family keeps the table alive, and with it the key slots that m_index
// points into, even if the Family object is gone.
DieModel::DieModel(std::shared_ptr<const detail::FamilyState> family, const void* table)
    : m_family(std::move(family)), m_table(table), m_index(table_of(table).key_index()) {}

const std::string& DieModel::die() const { return table_of(m_table).die(); }

const std::string& DieModel::model_id() const { return table_of(m_table).model_id(); }

std::vector<std::string> DieModel::topcells() const { return table_of(m_table).topcells(); }

std::vector<std::string> DieModel::molecules(const std::string& topcell) const {
  return table_of(m_table).molecules(topcell);
}

const CategoryPath& DieModel::category(const std::string& topcell, const std::string& molecule,
                                       const Attributes& attributes) const {
  return path_of(table_of(m_table), topcell, molecule, attributes);
}

// Compares keys only while the question succeeds; names are looked up just for the error texts.
const CategoryPath& DieModel::category(Key topcell, Key molecule, const KeyAttributes& attributes) const {
  const detail::DieModelTable& table = table_of(m_table);
  const detail::MoleculeEntry* entry = table.find(topcell, molecule);
  if (entry == nullptr)
    throw_molecule_error(table, detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(topcell.value)),
                         detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(molecule.value)));
  if (entry->plain != nullptr) return *entry->plain;
  if (const CategoryPath* path = entry->choose(attributes)) return *path;
  // The same question by names says which value does not fit.
  Attributes named;
  for (const auto& [attribute, value] : attributes) {
    named[detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(attribute.value))] =
        detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(value.value));
  }
  // Asks again through the lookup by names, which throws the detailed error when the values do not
  // match.
  return path_of(table, entry->topcell, entry->molecule, named);
}

Key Family::key(const std::string& name) const {
  const UTN_MICRO_TNODES_ENUM key = detail::key_of(name);
  // A name gets its key when the database reads it, so a die model has to be parsed before the
  // keys of names that occur only in it can be asked for.
  if (key == UTN_MICRO_TNODES_INVALID) {
    throw InputError(InputKind::value, name, "", {}, std::nullopt,
                     "'" + name +
                         "' names nothing the database has read so far (a die model's names are read "
                         "when it is parsed)");
  }
  return Key{key};
}

std::string Family::name_of(Key key) const {
  return detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(key.value));
}

MoleculeCategories DieModel::molecule_categories(const std::string& topcell,
                                                 const std::string& molecule) const {
  return categories_of(table_of(m_table), topcell, molecule);
}

// Finds the table once, parsing it if needed; the DieModel then answers from that table without
// looking up the configuration or die again.
DieModel Family::die_model(const std::string& die, const std::string& configuration) const {
  return DieModel(m_state, &table_of(*m_state, configuration, die));
}

// Searches the snapshot first and enters the locked path only on a miss. The returned reference
// points into the table, so it lives as long as the family state.
const CategoryPath& Family::category(const std::string& die, const std::string& topcell,
                                     const std::string& molecule, const Attributes& attributes,
                                     const std::string& configuration) const {
  detail::FamilyState& state = *m_state;
  const detail::DieModelTable* table =
      state.snapshot.load(std::memory_order_acquire)->find(configuration, die);
  if (table == nullptr) table = &state.die_model(configuration, die);
  return path_of(*table, topcell, molecule, attributes);
}

MoleculeCategories Family::molecule_categories(const std::string& die, const std::string& topcell,
                                               const std::string& molecule,
                                               const std::string& configuration) const {
  return categories_of(table_of(*m_state, configuration, die), topcell, molecule);
}

std::map<std::string, std::vector<std::string>> Family::attributes(const std::string& die,
                                                                   const std::string& topcell,
                                                                   const std::string& molecule,
                                                                   const std::string& configuration) const {
  const detail::MoleculeEntry& entry = entry_of(*m_state, die, topcell, molecule, configuration);
  std::map<std::string, std::vector<std::string>> attributes;
  if (!entry.attribute_dependent) return attributes;
  // Goes through all definitions, not just the choices a lookup can find, so values of definitions
  // with a different set of attributes are listed too. Definitions (a=1, b=x) and (a=1, b=y)
  // collect 1, 1 for a and x, y for b; the sort below reduces a to 1.
  for (const CategoryDefinition& definition : entry.definitions) {
    for (const auto& [attribute, value] : definition.attributes) attributes[attribute].push_back(value);
  }
  for (auto& [attribute, values] : attributes) values = detail::sorted_unique(std::move(values));
  return attributes;
}

std::vector<std::string> Family::topcells(const std::string& die, const std::string& configuration) const {
  detail::FamilyState& state = *m_state;
  const detail::DieModelTable& table = table_of(state, configuration, die);
  std::vector<std::string> names = table.topcells();
  const UTN_DAG_NODE node = state.die_node(state.resolve_configuration(configuration), die);
  // Adds the topcells the database has under the die but the category data do not mention. The
  // die's own name is not taken from here, since the die also appears as its own topcell to hold
  // settings; it is listed only if the category data have it.
  for (const std::string& topcell : detail::child_names(node, true)) {
    if (topcell != die) names.push_back(topcell);
  }
  return detail::sorted_unique(std::move(names));
}

std::vector<std::string> Family::molecules(const std::string& die, const std::string& topcell,
                                           const std::string& configuration) const {
  const std::vector<std::string> known = topcells(die, configuration);
  // Only a topcell unknown to both sources is an error; one that the database has but the category
  // data do not gives an empty list.
  if (!detail::contains(known, topcell)) throw InputError(InputKind::topcell, topcell, "die " + die, known);
  return table_of(*m_state, configuration, die).molecules(topcell);
}

namespace {

// Builds the nodes of a die model's hierarchy from its category data, in
// stored order; the data parsed, so every child category has a definition
// and none is reached twice.
class TREE_BUILDER {
 public:
  TREE_BUILDER(UTN_DAG_NODE root, const detail::DieModelTable& table) : m_table(table) {
    m_hierarchy = root.get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
    // Kept as a set of keys, so that fill can tell with one lookup whether a category is a
    // default.
    for (UTN_DAG_NODE node : root.get_child(UTN_MICRO_TNODES_CATEGORY_DEFAULTS).get_children()) {
      m_defaults.insert(node.key());
    }
  }

  std::vector<CategoryNode> roots() const {
    std::vector<CategoryNode> nodes;
    for (UTN_DAG_NODE root : m_hierarchy.get_child(UTN_MICRO_TNODES_ROOT_CATEGORY).get_children()) {
      nodes.push_back(build(root.key()));
    }
    return nodes;
  }

 private:
  // Iterative, as deep hierarchies are walked without recursion elsewhere:
  // each node is filled, then its children, depth first.
  CategoryNode build(UTN_MICRO_TNODES_ENUM top) const {
    CategoryNode root_node;
    // The stack holds pointers to nodes that already sit at their final place in the tree, so
    // filling one needs no copy back into its parent.
    std::vector<std::pair<UTN_MICRO_TNODES_ENUM, CategoryNode*>> stack{{top, &root_node}};
    while (!stack.empty()) {
      const auto [key, node] = stack.back();
      stack.pop_back();
      fill(key, *node);
      const UTN_DAG_NODE definition = m_hierarchy.get_child(key);
      for (UTN_DAG_NODE child : definition.get_children()) {
        // The leaf entry holds the molecules of this category, which fill reads; it is not a child
        // category.
        if (child.key() == UTN_MICRO_TNODES_LEAF_CATEGORY) continue;
        node->children.emplace_back();
      }
      // Addresses are taken in a second pass, once children has its final size; growing the vector
      // in between would move the nodes and leave dangling pointers on the stack. For stored
      // children A, leaf, B the index gives A place 0 and B place 1. B is filled first, but the
      // stored order remains.
      std::size_t index = 0;
      for (UTN_DAG_NODE child : definition.get_children()) {
        if (child.key() == UTN_MICRO_TNODES_LEAF_CATEGORY) continue;
        stack.push_back({child.key(), &node->children[index++]});
      }
    }
    return root_node;
  }

  void fill(UTN_MICRO_TNODES_ENUM key, CategoryNode& node) const {
    const std::string name = detail::name_of(key);
    const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(name.c_str());
    node.category = {name, pe_get_user_string(category)};
    node.is_default = m_defaults.count(key) != 0;
    const UTN_DAG_NODE leaf_category = m_hierarchy.get_child(key).get_child(UTN_MICRO_TNODES_LEAF_CATEGORY);
    // The data list molecules under topcells, while the node lists topcells under molecules. If T1
    // and T2 both hold M, the result is one entry M with topcells T1 and T2, placed where M first
    // appeared.
    for (UTN_DAG_NODE topcell : leaf_category.get_children()) {
      const std::string topcell_name = detail::name_of(topcell.key());
      for (UTN_DAG_NODE molecule : topcell.get_children()) {
        const std::string molecule_name = detail::name_of(molecule.key());
        auto listed = std::find_if(node.molecules.begin(), node.molecules.end(),
                                   [&](const TreeMolecule& m) { return m.name == molecule_name; });
        if (listed == node.molecules.end()) {
          const PE_HIER_CATEGORY_ENUM molecule_category =
              pe_get_pe_hier_category_enum_by_string(molecule_name.c_str());
          node.molecules.push_back({molecule_name, pe_get_user_string(molecule_category), {}, {}});
          // Adding an element can move the vector's storage, so the iterator is taken anew.
          listed = node.molecules.end() - 1;
        }
        listed->topcells.push_back(topcell_name);
        const detail::MoleculeEntry* entry = m_table.find(topcell_name, molecule_name);
        if (entry == nullptr || !entry->attribute_dependent) continue;
        for (const CategoryDefinition& definition : entry->definitions) {
          // A molecule that depends on attributes can appear in several categories, so only
          // combinations whose innermost category is this one count. The search leaves out a
          // combination that another topcell already added.
          if (definition.path.category.name == name &&
              std::find(listed->combinations.begin(), listed->combinations.end(), definition.attributes) ==
                  listed->combinations.end()) {
            listed->combinations.push_back(definition.attributes);
          }
        }
      }
    }
    // Combinations come in order within one topcell, but those of several topcells are appended to
    // each other, so the whole list is sorted at the end.
    for (TreeMolecule& molecule : node.molecules)
      std::sort(molecule.combinations.begin(), molecule.combinations.end());
  }

  const detail::DieModelTable& m_table;
  UTN_DAG_NODE m_hierarchy;
  std::set<UTN_MICRO_TNODES_ENUM> m_defaults;
};

}  // namespace

CategoryTree Family::category_tree(const std::string& die, const std::string& configuration) const {
  detail::FamilyState& state = *m_state;
  // Must come before the lock: die_model takes the same mutex, which is not recursive, so a first
  // question would otherwise deadlock. It also makes sure that the data are parsed before their
  // root is read.
  const detail::DieModelTable& table = table_of(state, configuration, die);
  std::lock_guard<std::mutex> lock(state.category_mutex);
  const UTN_DAG_NODE root = state.categories->category_root(detail::key_of(die), table.model_id());
  return {die, table.model_id(), state.resolve_configuration(configuration),
          TREE_BUILDER(root, table).roots()};
}

}  // namespace pdev
