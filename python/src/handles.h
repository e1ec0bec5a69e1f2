// What the Python handles of pdev hold: the library's handles, which close()
// lets go of, and the result objects of the category questions, kept so that
// each distinct answer is built once.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdev/pdev.h"

namespace pdev_python {

// Runs `call` with the GIL released, the one place that does. The result is
// converted to Python by the caller, once the GIL is held again.
template <class CALL>
decltype(auto) without_gil(CALL&& call) {
  pybind11::gil_scoped_release release;
  return call();
}

// The Python object of each category path the library has answered with,
// by the path's address: the library hands out one CategoryPath per
// distinct answer and keeps it while any handle of its family lives, so the
// address names the answer. Open addressing over the addresses; only ever
// grows. Used with the GIL held.
class PathObjects {
 public:
  PathObjects() = default;
  PathObjects(const PathObjects&) = delete;
  PathObjects& operator=(const PathObjects&) = delete;
  ~PathObjects();

  // The object of `path`, built on its first question. Throws
  // py::error_already_set when building it fails.
  PyObject* object(const pdev::CategoryPath& path) {
    if (&path == m_last) return m_last_object;
    if (!m_slots.empty()) {
      for (std::size_t i = home(&path);; i = (i + 1) & m_mask) {
        const SLOT& slot = m_slots[i];
        if (slot.path == &path) return remember(slot);
        if (slot.path == nullptr) break;
      }
    }
    return add(path);
  }
  // Releases every object (the family's paths are going away).
  void clear();

 private:
  struct SLOT {
    const pdev::CategoryPath* path = nullptr;
    PyObject* object = nullptr;  // owned
  };
  std::size_t home(const void* path) const noexcept {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(path) * 0x9E3779B97F4A7C15ull) >> 32) &
           m_mask;
  }
  PyObject* remember(const SLOT& slot) {
    m_last = slot.path;
    m_last_object = slot.object;
    return slot.object;
  }
  PyObject* add(const pdev::CategoryPath& path);

  std::vector<SLOT> m_slots;
  std::size_t m_mask = 0;
  std::size_t m_count = 0;
  const pdev::CategoryPath* m_last = nullptr;  // the last one found: a batch often asks it again
  PyObject* m_last_object = nullptr;
};

struct DieModelCore;

// A pdev.Family: the family until it is closed, the die models its category
// questions have parsed (so that a question about a parsed die model is
// answered without releasing the GIL), and the objects of its answers.
struct FamilyCore {
  explicit FamilyCore(pdev::Family family);
  ~FamilyCore();

  std::string name;
  std::string database_root;
  std::optional<pdev::Family> family;  // none once closed
  struct PARSED {
    std::string configuration;  // as asked
    std::string die;
    pdev::DieModel model;
  };
  std::vector<PARSED> parsed;
  PathObjects paths;
  std::vector<std::weak_ptr<DieModelCore>> die_models;  // those handed out, closed with it

  // The family; pdev.UsageError once it is closed.
  const pdev::Family& get() const;
  // The die model of (configuration as asked, die) when a question has
  // parsed it; else null.
  const pdev::DieModel* parsed_die_model(std::string_view configuration, std::string_view die) const {
    for (const PARSED& entry : parsed) {
      if (entry.die == die && entry.configuration == configuration) return &entry.model;
    }
    return nullptr;
  }
  // Lets go of the family, its die models and its answers' objects.
  void close();
};

// The die model of (configuration as asked, die), parsed without the GIL on
// its first question and remembered by the family's handle.
pdev::DieModel parsed_die_model(FamilyCore& family, const std::string& configuration, const std::string& die);

// A pdev.DieModel, with the family whose answers' objects it shares.
struct DieModelCore {
  DieModelCore(pdev::DieModel model, std::shared_ptr<FamilyCore> family);

  std::string die;
  std::string model_id;
  std::optional<pdev::DieModel> model;  // none once closed
  std::shared_ptr<FamilyCore> family;

  const pdev::DieModel& get() const;
  void close() { model.reset(); }
};

// A pdev.Database, with the families it opened, which close with it.
struct DatabaseCore {
  explicit DatabaseCore(pdev::Database database);

  std::string root;
  std::optional<pdev::Database> database;  // none once closed
  std::vector<std::weak_ptr<FamilyCore>> families;

  const pdev::Database& get() const;
  void close();
};

// The Python object of a handle, and what it holds. The handles' classes
// keep their C++ object in the instance itself (pybind11's simple layout),
// which the category questions read without a type lookup.
// Null when `self` was never made by pdev (Family.__new__ alone).
template <class CORE>
CORE* core_of(PyObject* self) {
  auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
  if (instance->simple_layout) return static_cast<CORE*>(instance->simple_value_holder[0]);
  return pybind11::cast<CORE*>(pybind11::handle(self));
}

}  // namespace pdev_python
