// What the Python handles of pdev hold.
#include "python/src/handles.h"

#include "python/src/conversions.h"

namespace py = pybind11;

namespace pdev_python {

namespace {

// Never returns, which lets each get() below dereference its optional straight after the check.
[[noreturn]] void closed(const std::string& what) {
  throw pdev::UsageError(what + " is closed: open it again to ask questions of it");
}

}  // namespace

PathObjects::~PathObjects() { clear(); }

void PathObjects::clear() {
  for (SLOT& slot : m_slots) Py_XDECREF(slot.object);
  m_slots.clear();
  m_mask = 0;
  m_count = 0;
  m_last = nullptr;
  m_last_object = nullptr;
}

PyObject* PathObjects::add(const pdev::CategoryPath& path) {
  // Built before the table is touched, so a failure here leaves the table as it was.
  py::object made = to_python(path);
  // At most half full, so that a probe meets an empty slot soon.
  if (2 * (m_count + 1) > m_slots.size()) {
    std::vector<SLOT> old = std::move(m_slots);
    // The size stays a power of two, which lets size - 1 serve as the mask. With 64 slots the 33rd
    // path finds 2 * 33 > 64 and doubles the table to 128.
    m_slots.assign(old.empty() ? 64 : 2 * old.size(), SLOT{});
    m_mask = m_slots.size() - 1;
    // Home slots depend on the mask, so old entries are placed anew; their references move along
    // with them, uncounted.
    for (const SLOT& slot : old) {
      if (slot.path == nullptr) continue;
      std::size_t i = home(slot.path);
      while (m_slots[i].path != nullptr) i = (i + 1) & m_mask;
      m_slots[i] = slot;
    }
  }
  std::size_t i = home(&path);
  while (m_slots[i].path != nullptr) i = (i + 1) & m_mask;
  m_slots[i] = SLOT{&path, made.release().ptr()};
  ++m_count;
  return remember(m_slots[i]);
}

FamilyCore::FamilyCore(pdev::Family family_)
    : name(family_.name()), database_root(family_.database_root()), family(std::move(family_)) {}

FamilyCore::~FamilyCore() = default;

const pdev::Family& FamilyCore::get() const {
  if (!family) closed("the family " + name);
  return *family;
}

void FamilyCore::close() {
  for (const std::weak_ptr<DieModelCore>& weak : die_models) {
    if (const std::shared_ptr<DieModelCore> model = weak.lock()) model->close();
  }
  die_models.clear();
  parsed.clear();
  // Emptied before the family goes: a path later made at a reused address would otherwise be
  // answered with an old object.
  paths.clear();
  family.reset();
}

pdev::DieModel parsed_die_model(FamilyCore& core, const std::string& configuration, const std::string& die) {
  if (const pdev::DieModel* model = core.parsed_die_model(configuration, die)) return *model;
  // A copy, so that a close() during the parse cannot take the family away from it.
  const pdev::Family family = core.get();
  pdev::DieModel model = without_gil([&] { return family.die_model(die, configuration); });
  // Another thread may have parsed it meanwhile, or closed the family.
  if (core.family && !core.parsed_die_model(configuration, die)) {
    // Filed under the configuration as asked, so "" and the name it stands for get separate
    // entries.
    core.parsed.push_back(FamilyCore::PARSED{configuration, die, model});
  }
  return model;
}

DieModelCore::DieModelCore(pdev::DieModel model_, std::shared_ptr<FamilyCore> family_)
    : die(model_.die()), model_id(model_.model_id()), model(std::move(model_)), family(std::move(family_)) {}

const pdev::DieModel& DieModelCore::get() const {
  if (!model) closed("the die model " + die + "/" + model_id);
  return *model;
}

DatabaseCore::DatabaseCore(pdev::Database database_)
    : root(database_.root()), database(std::move(database_)) {}

const pdev::Database& DatabaseCore::get() const {
  if (!database) closed("the database " + root);
  return *database;
}

void DatabaseCore::close() {
  for (const std::weak_ptr<FamilyCore>& weak : families) {
    // lock() gives null for a family Python has already dropped; a live one closes its die models
    // too.
    if (const std::shared_ptr<FamilyCore> family = weak.lock()) family->close();
  }
  families.clear();
  database.reset();
}

}  // namespace pdev_python
