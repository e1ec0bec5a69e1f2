// Category questions: lock-free lookups in the published snapshot, and the
// parse that publishes a die model on its first question.
#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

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

// Replays the failed choice one reference key at a time to find the first value that does not fit.
// Say the definitions are (T=a, M=x) and (T=b, M=y), and the question gives T=a, M=y. For T the
// choices are a and b, so a passes and only the first definition stays. For M the only choice left
// is x, so the error names M, offers x and says "with T=a".
[[noreturn]] void throw_attribute_error(const DieModelTable& die_model,
                                        const CategoryTable::Molecule& molecule,
                                        const Attributes& attributes) {
  // Narrow the definitions attribute by attribute, so that the choices
  // offered are the values that fit the ones given before.
  const CategoryTable& table = die_model.table();
  const std::string topcell(table.name(molecule.topcell_name).view());
  const std::string molecule_name(table.name(molecule.molecule_name).view());
  // Each candidate is one definition's row of values, where entry i belongs to reference key i.
  // The rows are pointers into the table, so narrowing moves no values. Definitions without such a
  // row cannot be chosen by a lookup and offer nothing here.
  std::vector<const UTN_MICRO_TNODES_ENUM*> candidates;
  const CategoryTable::Definition* definitions = table.definitions(molecule);
  for (std::uint32_t d = 0; d < molecule.definition_count; ++d) {
    if (const UTN_MICRO_TNODES_ENUM* values = table.choice_values(definitions[d]))
      candidates.push_back(values);
  }
  const UTN_MICRO_TNODES_ENUM* keys = table.reference_keys(molecule);
  std::string given_before;
  for (std::uint32_t i = 0; i < molecule.key_count; ++i) {
    const std::string attribute = name_of(keys[i]);
    std::vector<std::string> allowed;
    for (const UTN_MICRO_TNODES_ENUM* values : candidates) allowed.push_back(name_of(values[i]));
    allowed = sorted_unique(std::move(allowed));
    // Built before this attribute joins given_before, so the message lists only the attributes
    // already accepted.
    const std::string scope = "attribute " + attribute + " of " +
                              molecule_scope(die_model.die(), topcell, molecule_name) +
                              (given_before.empty() ? "" : " with " + given_before);
    const auto found = attributes.find(attribute);
    // An attribute left out is reported with an empty value, along with the values that would fit
    // at this point.
    if (found == attributes.end()) throw InputError(InputKind::attribute_value, "", scope, allowed);
    if (!contains(allowed, found->second))
      throw InputError(InputKind::attribute_value, found->second, scope, allowed);
    const UTN_MICRO_TNODES_ENUM value = key_of(found->second);
    // After this step the rows left agree with the question on keys 0 to i, which is what makes
    // the next round's choices depend on the earlier ones.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const UTN_MICRO_TNODES_ENUM* values) { return values[i] != value; }),
                     candidates.end());
    given_before += (given_before.empty() ? "" : ", ") + attribute + "=" + found->second;
  }
  // Every value fits a definition, so this is not reached; say so plainly if it is.
  throw InputError(InputKind::attribute_value, "", molecule_scope(die_model.die(), topcell, molecule_name),
                   {}, std::nullopt, "has no definition for the attribute values given");
}

// The values of a molecule's reference keys that `attributes` give, into
// `values`; false when one is missing or names nothing the database knows
// (then no definition has it).
template <class FIND_VALUE>
bool reference_values(const CategoryTable& table, const CategoryTable::Molecule& molecule,
                      UTN_MICRO_TNODES_ENUM* values, const FIND_VALUE& find_value) {
  // The caller provides room for key_count values. The order is that of the reference keys, the
  // same order in which a definition's row is laid out.
  const UTN_MICRO_TNODES_ENUM* keys = table.reference_keys(molecule);
  for (std::uint32_t i = 0; i < molecule.key_count; ++i) {
    values[i] = find_value(keys[i]);
    // The entries after this one stay unwritten, so the caller must not read the array after
    // false.
    if (values[i] == UTN_MICRO_TNODES_INVALID) return false;
  }
  return true;
}

// The definition that `find_value` (attribute key -> value key, INVALID
// when not given) chooses, or null.
template <class FIND_VALUE>
const CategoryTable::Definition* choose(const CategoryTable& table, const CategoryTable::Molecule& molecule,
                                        const FIND_VALUE& find_value) {
  // Up to eight reference keys fit on the stack, so the usual question allocates nothing. A
  // molecule with nine keys takes the vector instead, and values points at whichever is in use.
  UTN_MICRO_TNODES_ENUM few[8];
  std::vector<UTN_MICRO_TNODES_ENUM> many;
  UTN_MICRO_TNODES_ENUM* values = few;
  if (molecule.key_count > 8) {
    many.resize(molecule.key_count);
    values = many.data();
  }
  if (!reference_values(table, molecule, values, find_value)) return nullptr;
  return table.choose(molecule, values);
}

}  // namespace

// The slow way to a die model, for a (configuration, die) pair that the snapshot does not hold
// yet. It finds the model ID, takes the table from die_models or parses it, then publishes a
// snapshot under which later questions find it without the lock. The caller must have the family's
// database in scope and must not hold category_mutex, which is taken here and is not recursive.
const DieModelTable& FamilyState::die_model(const std::string& asked_configuration, const std::string& die) {
  // Held through the parse as well, so threads that ask for the same new die wait here and one of
  // them parses.
  std::lock_guard<std::mutex> lock(category_mutex);
  const Snapshot* current = snapshot.load(std::memory_order_acquire);
  // A second look, now under the lock: another thread may have published this pair between the
  // caller's lookup and this point.
  if (const DieModelTable* table = current->find(asked_configuration, die)) return *table;

  const std::string configuration = resolve_configuration(asked_configuration);
  const UTN_DAG_NODE node = die_node(configuration, die);
  const UTN_DAG_NODE type = follow(node, {die, "CATEGORY_MODEL_TYPE"});
  // The model ID must be a leaf that holds text; a missing node, an inner node or a value of
  // another type ends in the data error below.
  if (!type || !type.is_leaf() || !type.get_stored_value().holds_string()) {
    throw data_error(PLACE{configuration_file(configuration), key_path({die, die, "CATEGORY_MODEL_TYPE"})},
                     "die " + die +
                         " has no category model ID (a text CATEGORY_MODEL_TYPE under the die as its "
                         "own topcell)");
  }
  const std::string model_id = type.get_stored_value().get_string();
  // The configuration is not part of the key. Two configurations that give a die the same model ID
  // share one table and one parse, while a different model ID gets its own.
  const std::pair<std::string, std::string> key{die, model_id};
  // A parse that failed before is not tried again: the error kept from that time is thrown for
  // each later question about this die and model ID.
  if (const auto broken = broken_die_models.find(key); broken != broken_die_models.end())
    throw broken->second;

  auto found = die_models.find(key);
  if (found == die_models.end()) {
    database->require_open();
    const std::string file = category_file(die, model_id);
    const UTN_MICRO_TNODES_ENUM die_key = key_of(die);
    try {
      categories->parse_die_model(die_key, configuration);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      // A file that could not be read explains the failure better than the parser's message, so
      // that error is preferred. Otherwise the error is made from the library's text, with the
      // file as its place.
      std::optional<DataError> unread =
          unreadable(file, "the category data of die model " + die_model_name(die, model_id));
      DataError broken = unread ? *unread
                                : DataError(Location{file, 0, 0, ""},
                                            with_cause("the category data of die model " +
                                                           die_model_name(die, model_id) + " do not parse",
                                                       error.text()),
                                            error.text());
      // Stored before the throw, so that the lookup above finds it next time.
      broken_die_models.emplace(key, broken);
      throw broken;
    }
    const CategoryTable* parsed = categories->find_category_table(die_key, model_id);
    if (parsed == nullptr) {
      throw data_error(PLACE{file}, "the category data of die model " + die_model_name(die, model_id) +
                                        " gave the library no entry");
    }
    // The table lives behind a unique_ptr, so its address holds while the map changes. Snapshots
    // and DieModel objects keep that bare address.
    found =
        die_models.emplace(key, std::make_unique<DieModelTable>(die, *parsed, database->view.get())).first;
  }
  const DieModelTable* table = found->second.get();
  // Published under the name as asked and under the resolved name, so either finds it without the
  // lock next time. When the two are the same, the second round finds the entry just added and
  // skips it.
  for (const std::string& name : {asked_configuration, configuration}) {
    // Relaxed is enough here because the stores below are made with category_mutex held, and this
    // thread holds it. The snapshot is loaded again in each round so that the second builds on the
    // first.
    const Snapshot* latest = snapshot.load(std::memory_order_relaxed);
    if (latest->find(name, die) != nullptr) continue;
    // The new snapshot gets its owner before readers can see it. Older ones stay in the list, as a
    // reader may still be searching one of them.
    snapshots.push_back(std::make_unique<Snapshot>(*latest, name, die, table));
    // The release pairs with the acquire load in table_of: a thread that sees the new pointer also
    // sees the finished entries and the table behind them.
    snapshot.store(snapshots.back().get(), std::memory_order_release);
  }
  return *table;
}

}  // namespace detail

namespace {

using detail::CategoryTable;
using detail::DieModelTable;

// The way in for questions that name a die: one atomic load and a search when the die model is
// published, otherwise the locked path through die_model. Since that path may take category_mutex,
// call this before locking it.
const DieModelTable& table_of(detail::FamilyState& state, const std::string& configuration,
                              const std::string& die) {
  if (const DieModelTable* table = state.snapshot.load(std::memory_order_acquire)->find(configuration, die)) {
    return *table;
  }
  // A die model not parsed yet: the library reads the family's own database.
  const detail::DatabaseScope scope(*state.database);
  return state.die_model(configuration, die);
}

// InputError for a (topcell, molecule) the die model does not list.
[[noreturn]] void throw_molecule_error(const DieModelTable& table, const std::string& topcell,
                                       const std::string& molecule) {
  // An empty list means the topcell itself is unknown, so the topcell is blamed and the known
  // topcells are offered. Only when the topcell lists molecules is the molecule the wrong part.
  const std::vector<std::string> molecules = table.molecules(topcell);
  if (molecules.empty()) {
    throw InputError(InputKind::topcell, topcell,
                     "the category data of die " + table.die() + " (model ID " + table.model_id() + ")",
                     table.topcells());
  }
  throw InputError(InputKind::molecule, molecule, "topcell " + topcell + " of die " + table.die(), molecules);
}

const CategoryTable::Molecule& molecule_of(const DieModelTable& table, const std::string& topcell,
                                           const std::string& molecule) {
  const CategoryTable::Molecule* found = table.table().find(topcell, molecule);
  if (found == nullptr) throw_molecule_error(table, topcell, molecule);
  return *found;
}

// The path of a molecule for attribute values given by name: each given
// attribute that is a reference key of the molecule supplies its value.
const CategoryPath& path_of(const DieModelTable& die_model, const CategoryTable::Molecule& molecule,
                            const Attributes& attributes) {
  // A plain molecule has one path whatever attributes are given, so they are neither read nor
  // checked.
  if (!molecule.attribute_dependent()) return die_model.path(molecule.first);
  const CategoryTable& table = die_model.table();
  // The lambda is asked for one reference key after another. Given attributes that are not
  // reference keys are never asked for, so they do not affect the choice.
  const CategoryTable::Definition* chosen = detail::choose(table, molecule, [&](UTN_MICRO_TNODES_ENUM key) {
    // A scan in order: no key string made (and no allocation) per question.
    const std::string_view name = utn_get_debug_string(key);
    for (const auto& [attribute, value] : attributes) {
      const int order = std::string_view(attribute).compare(name);
      if (order == 0) return utn_get_utn_micro_tnodes_enum_by_string(value);
      // The attributes are sorted by name, so once one sorts after the key the key cannot follow.
      // Looking for M among A and Z, the scan passes A and stops at Z, and the key counts as not
      // given.
      if (order > 0) break;
    }
    return UTN_MICRO_TNODES_INVALID;
  });
  // Does not return, so chosen is not null below.
  if (chosen == nullptr) detail::throw_attribute_error(die_model, molecule, attributes);
  return die_model.path(chosen->path);
}

// Attributes by name of a definition's pairs.
Attributes attributes_of(const CategoryTable& table, const CategoryTable::Definition& definition) {
  Attributes attributes;
  // Pairs lie flat, key then value: with a pair_count of 2, entries 0 and 2 are the keys and
  // entries 1 and 3 their values.
  const UTN_MICRO_TNODES_ENUM* pairs = table.pairs(definition);
  for (std::uint32_t i = 0; i < definition.pair_count; ++i) {
    // The end is only a hint. Pairs that come sorted by name go in without a search, and pairs in
    // another order still land in the right place.
    attributes.emplace_hint(attributes.end(), utn_get_debug_string(pairs[2 * i]),
                            utn_get_debug_string(pairs[2 * i + 1]));
  }
  return attributes;
}

// Gathers all answers a molecule can give. The names come from library calls that read the
// database in scope, so both callers open a DatabaseScope first.
MoleculeCategories categories_of(const DieModelTable& die_model, const std::string& topcell,
                                 const std::string& molecule_name) {
  const CategoryTable& table = die_model.table();
  const CategoryTable::Molecule& molecule = molecule_of(die_model, topcell, molecule_name);
  MoleculeCategories answer{die_model.die(), topcell, molecule_name, molecule.attribute_dependent(), {}, {}};
  std::vector<PE_HIER_CATEGORY_ENUM> innermost;
  if (!molecule.attribute_dependent()) {
    // A plain molecule is shown as a single definition without attributes, so a caller can go
    // through definitions the same way for both kinds.
    answer.definitions.push_back({{}, die_model.path(molecule.first)});
    innermost.push_back(table.innermost(molecule.first));
  } else {
    const CategoryTable::Definition* definitions = table.definitions(molecule);
    answer.definitions.reserve(molecule.definition_count);
    for (std::uint32_t d = 0; d < molecule.definition_count; ++d) {
      answer.definitions.push_back(
          {attributes_of(table, definitions[d]), die_model.path(definitions[d].path)});
      innermost.push_back(table.innermost(definitions[d].path));
    }
  }
  // Several definitions may end in the same category. Sorting the enum values brings equal ones
  // together, so each category is named once.
  std::sort(innermost.begin(), innermost.end());
  innermost.erase(std::unique(innermost.begin(), innermost.end()), innermost.end());
  for (PE_HIER_CATEGORY_ENUM category : innermost)
    answer.innermost_categories.push_back(detail::category_of(category));
  // The sort above followed enum values, which say nothing about the order of names, so the public
  // list is sorted again by name.
  std::sort(answer.innermost_categories.begin(), answer.innermost_categories.end(),
            [](const Category& a, const Category& b) { return a.name < b.name; });
  return answer;
}

// DieModel keeps its table as a plain void pointer. The cast is valid only because
// Family::die_model passes the address of a DieModelTable; any other pointer given to the
// constructor would break it.
const DieModelTable& table_of(const void* table) { return *static_cast<const DieModelTable*>(table); }

}  // namespace

// Sharing the family state keeps the table alive: the state owns the tables, so a DieModel may
// outlive the Family it came from.
DieModel::DieModel(std::shared_ptr<const detail::FamilyState> family, const void* table)
    : m_family(std::move(family)), m_table(table) {}

const std::string& DieModel::die() const { return table_of(m_table).die(); }

const std::string& DieModel::model_id() const { return table_of(m_table).model_id(); }

std::vector<std::string> DieModel::topcells() const {
  m_family->database->require_open();
  return table_of(m_table).topcells();
}

std::vector<std::string> DieModel::molecules(const std::string& topcell) const {
  m_family->database->require_open();
  return table_of(m_table).molecules(topcell);
}

const CategoryPath& DieModel::category(const std::string& topcell, const std::string& molecule,
                                       const Attributes& attributes) const {
  m_family->database->require_open();
  const DieModelTable& table = table_of(m_table);
  return path_of(table, molecule_of(table, topcell, molecule), attributes);
}

// The same question as by names, but answered by comparing keys, so no strings are made while the
// question fits. Names are made only to explain a failure.
const CategoryPath& DieModel::category(Key topcell, Key molecule, const KeyAttributes& attributes) const {
  m_family->database->require_open();
  const DieModelTable& die_model = table_of(m_table);
  const CategoryTable& table = die_model.table();
  const CategoryTable::Molecule* found = table.find(static_cast<UTN_MICRO_TNODES_ENUM>(topcell.value),
                                                    static_cast<UTN_MICRO_TNODES_ENUM>(molecule.value));
  if (found == nullptr)
    throw_molecule_error(die_model, detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(topcell.value)),
                         detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(molecule.value)));
  if (!found->attribute_dependent()) return die_model.path(found->first);
  const CategoryTable::Definition* chosen = detail::choose(table, *found, [&](UTN_MICRO_TNODES_ENUM key) {
    // The pairs need no order. If a key is given twice, the first pair counts.
    const auto given = std::find_if(attributes.begin(), attributes.end(),
                                    [&](const std::pair<Key, Key>& pair) { return pair.first.value == key; });
    return given == attributes.end() ? UTN_MICRO_TNODES_INVALID
                                     : static_cast<UTN_MICRO_TNODES_ENUM>(given->second.value);
  });
  if (chosen != nullptr) return die_model.path(chosen->path);
  // The same question by names says which value does not fit.
  Attributes named;
  // When the names choose no definition either, path_of ends in throw_attribute_error, which
  // reports the first attribute that does not fit and the values that would.
  for (const auto& [attribute, value] : attributes) {
    named[detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(attribute.value))] =
        detail::name_of(static_cast<UTN_MICRO_TNODES_ENUM>(value.value));
  }
  return path_of(die_model, *found, named);
}

// Meant for plain molecules. For an attribute-dependent molecule with reference keys it throws the
// error for the first key, with that key's values as the choices.
const CategoryPath& DieModel::category(Key topcell, Key molecule) const {
  return category(topcell, molecule, KeyAttributes{});
}

// Visits the questions that category by keys can answer, each with its answer: one for a plain
// molecule, and one per choosable definition otherwise. No lock is held during a visit, so the
// visitor may ask questions of its own.
void DieModel::for_each_question(const std::function<void(const CategoryQuestion&)>& visit) const {
  m_family->database->require_open();
  const DieModelTable& die_model = table_of(m_table);
  const CategoryTable& table = die_model.table();
  // One object serves all visits and is overwritten between them, so a visitor must copy what it
  // wants to keep. The path it points to belongs to the table and stays valid as long as the
  // table.
  CategoryQuestion question;
  for (std::size_t m = 0; m < table.molecule_count(); ++m) {
    const CategoryTable::Molecule& molecule = table.molecule(m);
    question.topcell = Key{molecule.topcell};
    question.molecule = Key{molecule.molecule};
    question.attributes.clear();
    if (!molecule.attribute_dependent()) {
      question.path = &die_model.path(molecule.first);
      visit(question);
      continue;
    }
    const UTN_MICRO_TNODES_ENUM* keys = table.reference_keys(molecule);
    const CategoryTable::Definition* definitions = table.definitions(molecule);
    for (std::uint32_t d = 0; d < molecule.definition_count; ++d) {
      // A row of values in the order of keys, which is why entry i of both arrays forms one
      // attribute below.
      const UTN_MICRO_TNODES_ENUM* values = table.choice_values(definitions[d]);
      if (values == nullptr) continue;  // not one a lookup can choose
      question.attributes.clear();
      for (std::uint32_t i = 0; i < molecule.key_count; ++i)
        question.attributes.push_back({Key{keys[i]}, Key{values[i]}});
      question.path = &die_model.path(definitions[d].path);
      visit(question);
    }
  }
}

Key Family::key(const std::string& name) const {
  const UTN_MICRO_TNODES_ENUM key = detail::key_of(name);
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
  const detail::DatabaseScope scope(*m_family->database);
  return categories_of(table_of(m_table), topcell, molecule);
}

DieModel Family::die_model(const std::string& die, const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  // The new object shares m_state, so the reference that table_of returns stays valid for as long
  // as the object lives.
  return DieModel(m_state, &table_of(*m_state, configuration, die));
}

const CategoryPath& Family::category(const std::string& die, const std::string& topcell,
                                     const std::string& molecule, const Attributes& attributes,
                                     const std::string& configuration) const {
  // The answer comes from the snapshot; what reads files opens its own scope.
  m_state->database->require_open();
  const DieModelTable& table = table_of(*m_state, configuration, die);
  return path_of(table, molecule_of(table, topcell, molecule), attributes);
}

MoleculeCategories Family::molecule_categories(const std::string& die, const std::string& topcell,
                                               const std::string& molecule,
                                               const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  return categories_of(table_of(*m_state, configuration, die), topcell, molecule);
}

// Lists, for each attribute that occurs in the molecule's definitions, the values it takes in
// them. With the definitions (M=x, T=a) and (M=x, T=b) the answer is M: x and T: a, b. Not every
// combination of listed values need have a definition.
std::map<std::string, std::vector<std::string>> Family::attributes(const std::string& die,
                                                                   const std::string& topcell,
                                                                   const std::string& molecule,
                                                                   const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  const DieModelTable& die_model = table_of(*m_state, configuration, die);
  const CategoryTable& table = die_model.table();
  const CategoryTable::Molecule& found = molecule_of(die_model, topcell, molecule);
  std::map<std::string, std::vector<std::string>> attributes;
  // A plain molecule depends on no attribute, so the map is empty rather than an error.
  if (!found.attribute_dependent()) return attributes;
  const CategoryTable::Definition* definitions = table.definitions(found);
  for (std::uint32_t d = 0; d < found.definition_count; ++d) {
    const UTN_MICRO_TNODES_ENUM* pairs = table.pairs(definitions[d]);
    for (std::uint32_t i = 0; i < definitions[d].pair_count; ++i)
      attributes[utn_get_debug_string(pairs[2 * i])].push_back(utn_get_debug_string(pairs[2 * i + 1]));
  }
  for (auto& [attribute, values] : attributes) values = detail::sorted_unique(std::move(values));
  return attributes;
}

// Joins two sources: the topcells in the die's category table and the children of the die's node
// in the configuration. A topcell may therefore appear here although the category table has no
// molecules for it.
std::vector<std::string> Family::topcells(const std::string& die, const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  detail::FamilyState& state = *m_state;
  const DieModelTable& table = table_of(state, configuration, die);
  std::vector<std::string> names = table.topcells();
  const UTN_DAG_NODE node = state.die_node(state.resolve_configuration(configuration), die);
  for (const std::string& topcell : detail::child_names(node, true)) {
    // The die's own name is not taken from the children, but it stays in the answer if the
    // category table lists it as a topcell.
    if (topcell != die) names.push_back(topcell);
  }
  return detail::sorted_unique(std::move(names));
}

std::vector<std::string> Family::molecules(const std::string& die, const std::string& topcell,
                                           const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  // Checked against the joined list, so a topcell known only from the configuration gives an empty
  // list of molecules, while an unknown one throws.
  const std::vector<std::string> known = topcells(die, configuration);
  if (!detail::contains(known, topcell)) throw InputError(InputKind::topcell, topcell, "die " + die, known);
  return table_of(*m_state, configuration, die).molecules(topcell);
}

namespace {

// Builds the nodes of a die model's hierarchy from its category data, in
// stored order; the data parsed, so every child category has a definition
// and none is reached twice.
class TREE_BUILDER {
 public:
  TREE_BUILDER(UTN_DAG_NODE root, const DieModelTable& table) : m_table(table) {
    m_hierarchy = root.get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
    for (UTN_DAG_NODE node : root.get_child(UTN_MICRO_TNODES_CATEGORY_DEFAULTS).get_children()) {
      m_defaults.insert(node.key());
    }
  }

  // Call too_deep first: this builds the whole tree and does not check its depth.
  std::vector<CategoryNode> roots() const {
    std::vector<CategoryNode> nodes;
    for (UTN_DAG_NODE root : m_hierarchy.get_child(UTN_MICRO_TNODES_ROOT_CATEGORY).get_children()) {
      nodes.push_back(build(root.key()));
    }
    return nodes;
  }

  // The first category deeper than max_category_tree_depth, or
  // UTN_MICRO_TNODES_INVALID. Checked before any node is built: a tree that
  // deep is never made, so neither is its destruction, a frame per level.
  UTN_MICRO_TNODES_ENUM too_deep() const {
    // Each entry carries its level, with roots at 1. If the limit were 3, a root's grandchild at
    // level 3 would pass and a child of that one, at level 4, would be returned.
    std::vector<std::pair<UTN_MICRO_TNODES_ENUM, std::size_t>> stack;
    for (UTN_DAG_NODE root : m_hierarchy.get_child(UTN_MICRO_TNODES_ROOT_CATEGORY).get_children())
      stack.push_back({root.key(), 1});
    while (!stack.empty()) {
      const auto [key, depth] = stack.back();
      stack.pop_back();
      if (depth > max_category_tree_depth) return key;
      for (UTN_DAG_NODE child : m_hierarchy.get_child(key).get_children())
        if (child.key() != UTN_MICRO_TNODES_LEAF_CATEGORY) stack.push_back({child.key(), depth + 1});
    }
    return UTN_MICRO_TNODES_INVALID;
  }

 private:
  // Iterative, as deep hierarchies are walked without recursion elsewhere:
  // each node is filled, then its children, depth first.
  CategoryNode build(UTN_MICRO_TNODES_ENUM top) const {
    CategoryNode root_node;
    // Pairs a category still to be filled with the node that waits for it. The pointers lead into
    // root_node and the children vectors below it.
    std::vector<std::pair<UTN_MICRO_TNODES_ENUM, CategoryNode*>> stack{{top, &root_node}};
    while (!stack.empty()) {
      const auto [key, node] = stack.back();
      stack.pop_back();
      fill(key, *node);
      const UTN_DAG_NODE definition = m_hierarchy.get_child(key);
      for (UTN_DAG_NODE child : definition.get_children()) {
        if (child.key() == UTN_MICRO_TNODES_LEAF_CATEGORY) continue;
        // All children are added before a pointer to one is taken, because growing the vector
        // could move them and leave the pointers on the stack dangling.
        node->children.emplace_back();
      }
      // Counts only real child categories, so this loop must skip the same entries as the one
      // above. For children C1, LEAF_CATEGORY, C2 the slots are 0 for C1 and 1 for C2.
      std::size_t index = 0;
      for (UTN_DAG_NODE child : definition.get_children()) {
        if (child.key() == UTN_MICRO_TNODES_LEAF_CATEGORY) continue;
        stack.push_back({child.key(), &node->children[index++]});
      }
    }
    return root_node;
  }

  // Linear in the listings of the category (and the definitions of its
  // attribute-dependent molecules): each molecule is found by key, each
  // combination kept once in a sorted set.
  void fill(UTN_MICRO_TNODES_ENUM key, CategoryNode& node) const {
    const std::string name = detail::name_of(key);
    // The hierarchy and the category table use different enums for a category. The name joins
    // them, and the value found here is compared with innermost below.
    const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(name.c_str());
    node.category = {name, pe_get_user_string(category)};
    node.is_default = m_defaults.count(key) != 0;
    const UTN_DAG_NODE leaf_category = m_hierarchy.get_child(key).get_child(UTN_MICRO_TNODES_LEAF_CATEGORY);
    const CategoryTable& table = m_table.table();
    // Maps a molecule to its place in node.molecules. The vector combinations uses the same
    // places, so the two must grow together.
    std::unordered_map<UTN_MICRO_TNODES_ENUM, std::size_t> listed_at;
    std::vector<std::set<Attributes>> combinations;
    for (UTN_DAG_NODE topcell : leaf_category.get_children()) {
      const char* topcell_name = utn_get_debug_string(topcell.key());
      for (UTN_DAG_NODE molecule : topcell.get_children()) {
        // A molecule listed under several topcells gets one entry. For M under T1 and then T2, the
        // first pass adds it at place 0, and the second finds place 0 and only adds T2 to its
        // topcells.
        const auto [at, first] = listed_at.try_emplace(molecule.key(), node.molecules.size());
        if (first) {
          const char* molecule_name = utn_get_debug_string(molecule.key());
          const PE_HIER_CATEGORY_ENUM molecule_category =
              pe_get_pe_hier_category_enum_by_string(molecule_name);
          node.molecules.push_back({molecule_name, pe_get_user_string(molecule_category), {}, {}});
          combinations.emplace_back();
        }
        node.molecules[at->second].topcells.push_back(topcell_name);
        const CategoryTable::Molecule* entry = table.find(topcell.key(), molecule.key());
        if (entry == nullptr || !entry->attribute_dependent()) continue;
        const CategoryTable::Definition* definitions = table.definitions(*entry);
        for (std::uint32_t d = 0; d < entry->definition_count; ++d) {
          // The attribute values can send a molecule to different categories, so only the
          // combinations that end in this one are kept.
          if (table.innermost(definitions[d].path) == category)
            combinations[at->second].insert(attributes_of(table, definitions[d]));
        }
      }
    }
    for (std::size_t m = 0; m < node.molecules.size(); ++m) {
      std::set<Attributes>& sorted = combinations[m];
      node.molecules[m].combinations.reserve(sorted.size());
      // Elements of a set are const and could only be copied out. Extracting the node allows a
      // move, and taking the first each time keeps the sorted order.
      while (!sorted.empty())
        node.molecules[m].combinations.push_back(std::move(sorted.extract(sorted.begin()).value()));
    }
  }

  // Borrowed, so the builder must not outlive the table.
  const DieModelTable& m_table;
  UTN_DAG_NODE m_hierarchy;
  std::set<UTN_MICRO_TNODES_ENUM> m_defaults;
};

}  // namespace

CategoryTree Family::category_tree(const std::string& die, const std::string& configuration) const {
  const detail::DatabaseScope scope(*m_state->database);
  detail::FamilyState& state = *m_state;
  // Must come before the lock below: a first question goes through die_model, which takes the same
  // mutex and would deadlock. It also makes sure the die model is parsed before its root is asked
  // for.
  const DieModelTable& table = table_of(state, configuration, die);
  // Parsing runs under this mutex, so holding it keeps another thread's parse from changing the
  // library's data while the tree is read.
  std::lock_guard<std::mutex> lock(state.category_mutex);
  const UTN_DAG_NODE root = state.categories->category_root(detail::key_of(die), table.model_id());
  const TREE_BUILDER builder(root, table);
  if (const UTN_MICRO_TNODES_ENUM deep = builder.too_deep(); deep != UTN_MICRO_TNODES_INVALID) {
    const std::string name = detail::name_of(deep);
    // The walk stops at the first category past the limit, and levels grow by one, so the category
    // reported lies exactly one level beyond it.
    throw detail::data_error(
        detail::PLACE{state.category_file(die, table.model_id()), "CATEGORY_HIERARCHY/" + name},
        "the category hierarchy of die model " + detail::die_model_name(die, table.model_id()) +
            " is deeper than the " + std::to_string(max_category_tree_depth) +
            " levels a category tree may have: category " + name + " lies at level " +
            std::to_string(max_category_tree_depth + 1));
  }
  return {die, table.model_id(), state.resolve_configuration(configuration), builder.roots()};
}

}  // namespace pdev
