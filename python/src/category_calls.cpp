// The category questions of pdev.Family and pdev.DieModel.
//
// A cached category question costs the library some 25 ns; pybind11's
// handling of five arguments and a result costs many times that. These
// calls are CPython functions of their own (METH_FASTCALL): they read their
// arguments from the call's array, convert the names into buffers of the
// thread that are reused from call to call, and hand out the one object
// their family keeps per distinct answer (FamilyCore::paths). The GIL is
// kept unless the die model has still to be parsed.
#include "python/src/category_calls.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/src/argument_errors.h"
#include "python/src/conversions.h"
#include "python/src/exceptions.h"

namespace py = pybind11;

namespace pdev_python {

namespace {

// A call's parameters: the names, in order, of its positional-or-keyword
// parameters, how many are required, and the signatures its docstring shows
// (which pdev/_arguments.py reads to say what is wrong with a call).
struct Call {
  const char* function;
  std::vector<const char*> names;
  std::size_t required;
  std::vector<std::string> signatures;

  // Fills `values` (one per name; null for an argument not given) from the
  // call's arguments; false, with the error set, when they do not fit.
  bool bind(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
            PyObject** values) const {
    const auto count = static_cast<std::size_t>(nargs);
    const std::size_t keywords = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
    if (count > names.size()) return fail(self, args, nargs, kwnames) != nullptr;
    for (std::size_t i = 0; i < count; ++i) values[i] = args[i];
    for (std::size_t k = 0; k < keywords; ++k) {
      PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
      std::size_t i = 0;
      while (i < names.size() && PyUnicode_CompareWithASCIIString(keyword, names[i]) != 0) ++i;
      if (i == names.size() || values[i] != nullptr) return fail(self, args, nargs, kwnames) != nullptr;
      values[i] = args[count + k];
    }
    for (std::size_t i = 0; i < required; ++i) {
      if (values[i] == nullptr) return fail(self, args, nargs, kwnames) != nullptr;
    }
    return true;
  }

  // Sets pdev.ArgumentTypeError for the call; null.
  PyObject* fail(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) const {
    const std::size_t keywords = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
    py::tuple positional(static_cast<std::size_t>(nargs) + 1);
    positional[0] = py::reinterpret_borrow<py::object>(self);
    for (Py_ssize_t i = 0; i < nargs; ++i) {
      positional[static_cast<std::size_t>(i) + 1] = py::reinterpret_borrow<py::object>(args[i]);
    }
    py::dict named;
    for (std::size_t k = 0; k < keywords; ++k) {
      named[PyTuple_GET_ITEM(kwnames, k)] = py::reinterpret_borrow<py::object>(args[nargs + k]);
    }
    set_argument_error(function, signatures, positional.ptr(), named.ptr());
    return nullptr;
  }
};

bool other_text_of(PyObject* value, std::string_view& text);

// The UTF-8 text of a str (or the bytes of a bytes, which pybind11's calls
// take too), valid while the object lives; false for anything else.
inline bool text_of(PyObject* value, std::string_view& text) {
  if (PyUnicode_CheckExact(value) && PyUnicode_IS_COMPACT_ASCII(value)) {
    // ASCII, the usual name: its characters are its UTF-8, read in place.
    text = std::string_view(static_cast<const char*>(PyUnicode_DATA(value)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(value)));
    return true;
  }
  return other_text_of(value, text);
}

bool other_text_of(PyObject* value, std::string_view& text) {
  Py_ssize_t size = 0;
  if (PyUnicode_Check(value)) {
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr) {
      PyErr_Clear();
      return false;
    }
    text = std::string_view(data, static_cast<std::size_t>(size));
    return true;
  }
  if (PyBytes_Check(value)) {
    text = std::string_view(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
    return true;
  }
  return false;
}

// A key (a 32-bit int); false for anything else.
bool key_of(PyObject* value, pdev::Key& key) {
  if (!PyLong_Check(value)) return false;
  int overflow = 0;
  const long number = PyLong_AsLongAndOverflow(value, &overflow);
  if (overflow != 0 || number < INT32_MIN || number > INT32_MAX) return false;
  key.value = static_cast<std::int32_t>(number);
  return true;
}

// What a thread converts a question's names into, reused from question to
// question so that names of the usual length cost no allocation: the
// attribute map's nodes are kept for the next question too.
struct Scratch {
  std::string die, topcell, molecule, configuration;
  pdev::Attributes attributes;
  std::vector<pdev::Attributes::node_type> spare_nodes;
  pdev::KeyAttributes keys;

  void clear_attributes() {
    while (!attributes.empty()) spare_nodes.push_back(attributes.extract(attributes.begin()));
  }
  void add_attribute(std::string_view name, std::string_view value) {
    if (spare_nodes.empty()) {
      attributes.emplace(std::string(name), std::string(value));
      return;
    }
    pdev::Attributes::node_type node = std::move(spare_nodes.back());
    spare_nodes.pop_back();
    node.key().assign(name);
    node.mapped().assign(value);
    attributes.insert(std::move(node));
  }
  // The attributes of a dict of str to str; false when it is not one.
  bool attributes_of(PyObject* dict) {
    clear_attributes();
    if (!PyDict_Check(dict)) return false;
    PyObject *name = nullptr, *value = nullptr;
    std::string_view name_text, value_text;
    for (Py_ssize_t at = 0; PyDict_Next(dict, &at, &name, &value);) {
      if (!text_of(name, name_text) || !text_of(value, value_text)) return false;
      add_attribute(name_text, value_text);
    }
    return true;
  }
  // The (attribute key, value key) pairs of a sequence; false when it is not one.
  bool keys_of(PyObject* sequence) {
    keys.clear();
    if (PyUnicode_Check(sequence) || PyBytes_Check(sequence) || !PySequence_Check(sequence)) return false;
    const py::object items = py::reinterpret_steal<py::object>(PySequence_Fast(sequence, ""));
    if (!items) {
      PyErr_Clear();
      return false;
    }
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.ptr());
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* pair = PySequence_Fast_GET_ITEM(items.ptr(), i);
      if (!PyTuple_Check(pair) && !PyList_Check(pair)) return false;
      if (PySequence_Fast_GET_SIZE(pair) != 2) return false;
      pdev::Key attribute, value;
      if (!key_of(PySequence_Fast_GET_ITEM(pair, 0), attribute) ||
          !key_of(PySequence_Fast_GET_ITEM(pair, 1), value)) {
        return false;
      }
      keys.emplace_back(attribute, value);
    }
    return true;
  }
};

Scratch& scratch() {
  static thread_local Scratch instance;
  return instance;
}

const pdev::Attributes& no_attributes() {
  static const pdev::Attributes* const none = new pdev::Attributes;
  return *none;
}

// Sets the Python exception of the C++ exception being handled; null.
PyObject* raise_current() {
  try {
    throw;
  } catch (py::error_already_set& failure) {
    failure.restore();
  } catch (...) {
    if (!set_error(std::current_exception(), std::nullopt) &&
        !py::detail::apply_exception_translators(
            py::detail::get_internals().registered_exception_translators)) {
      PyErr_SetString(PyExc_SystemError, "pdev: an exception no translator took");
    }
  }
  return nullptr;
}

// The answer's object, a new reference.
PyObject* answer(FamilyCore& family, const pdev::CategoryPath& path) {
  // Closed while a parse ran without the GIL: a closed handle keeps no
  // objects, as the paths they stand for go with its family.
  if (!family.family) return to_python(path).release().ptr();
  PyObject* object = family.paths.object(path);
  Py_INCREF(object);
  return object;
}

template <class CORE>
CORE* handle_of(PyObject* self) {
  CORE* core = core_of<CORE>(self);
  if (core == nullptr) PyErr_SetString(PyExc_TypeError, "pdev: a handle that pdev did not make");
  return core;
}

// ---- Family.category ----

const char* const k_family_category_doc =
    "category(self: pdev.Family, die: str, topcell: str, molecule: str, attributes: Dict[str, str] = {}, "
    "configuration: str = '') -> pdev.CategoryPath\n\n"
    "The CategoryPath that applies to a molecule of a topcell on a die for the\n"
    "instance's attribute values (a dict of attribute name to value name; only those\n"
    "the molecule's definitions use are read, others are ignored). The first question\n"
    "about a die parses its die model, with the GIL released; later ones answer from\n"
    "it with the GIL held, handing out the same CategoryPath object for the same\n"
    "answer.\n\n"
    "InputError for a name the die model lacks or attribute values no definition\n"
    "matches; DataError when the die model does not parse.";

const Call& family_category_call() {
  static const Call* const call = new Call{
      "Family.category",
      {"die", "topcell", "molecule", "attributes", "configuration"},
      3,
      {std::string(k_family_category_doc).substr(8, std::string(k_family_category_doc).find('\n') - 8)}};
  return *call;
}

PyObject* family_category(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Call& call = family_category_call();
  PyObject* values[5] = {};
  if (!call.bind(self, args, nargs, kwnames, values)) return nullptr;
  FamilyCore* family = handle_of<FamilyCore>(self);
  if (family == nullptr) return nullptr;
  std::string_view die, topcell, molecule, configuration;
  Scratch& names = scratch();
  const pdev::Attributes* attributes = &no_attributes();
  if (!text_of(values[0], die) || !text_of(values[1], topcell) || !text_of(values[2], molecule) ||
      (values[4] != nullptr && !text_of(values[4], configuration))) {
    return call.fail(self, args, nargs, kwnames);
  }
  try {
    if (values[3] != nullptr && (!PyDict_Check(values[3]) || PyDict_GET_SIZE(values[3]) > 0)) {
      if (!names.attributes_of(values[3])) return call.fail(self, args, nargs, kwnames);
      attributes = &names.attributes;
    }
    names.topcell.assign(topcell);
    names.molecule.assign(molecule);
    if (const pdev::DieModel* model = family->parsed_die_model(configuration, die)) {
      return answer(*family, model->category(names.topcell, names.molecule, *attributes));
    }
    // The parse releases the GIL; this thread's buffers wait for it.
    const pdev::DieModel model = parsed_die_model(*family, std::string(configuration), std::string(die));
    return answer(*family, model.category(names.topcell, names.molecule, *attributes));
  } catch (...) {
    return raise_current();
  }
}

// ---- DieModel.category ----

const char* const k_die_model_category_doc =
    "category(*args, **kwargs)\n"
    "Overloaded function.\n\n"
    "1. category(self: pdev.DieModel, topcell: str, molecule: str, attributes: Dict[str, str] = {}) -> "
    "pdev.CategoryPath\n\n"
    "As Family.category, for this die (with the GIL held: the die model is parsed).\n\n"
    "2. category(self: pdev.DieModel, topcell: int, molecule: int, attributes: List[Tuple[int, int]] = []) "
    "-> "
    "pdev.CategoryPath\n\n"
    "The same question by keys (Family.key): no name is hashed. `attributes` gives\n"
    "the instance's values for an attribute-dependent molecule as (attribute key,\n"
    "value key) pairs (others are ignored). InputError as the form by names.\n";

const Call& die_model_category_call() {
  static const Call* const call = [] {
    std::vector<std::string> signatures;
    const std::string doc = k_die_model_category_doc;
    for (std::size_t at = doc.find(". category("); at != std::string::npos;
         at = doc.find(". category(", at + 1)) {
      const std::size_t start = at + 10;
      signatures.push_back(doc.substr(start, doc.find('\n', start) - start));
    }
    return new Call{"DieModel.category", {"topcell", "molecule", "attributes"}, 2, std::move(signatures)};
  }();
  return *call;
}

PyObject* die_model_category(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Call& call = die_model_category_call();
  PyObject* values[3] = {};
  if (!call.bind(self, args, nargs, kwnames, values)) return nullptr;
  DieModelCore* model = handle_of<DieModelCore>(self);
  if (model == nullptr) return nullptr;
  Scratch& names = scratch();
  try {
    std::string_view topcell, molecule;
    if (text_of(values[0], topcell) && text_of(values[1], molecule)) {
      const pdev::Attributes* attributes = &no_attributes();
      if (values[2] != nullptr && (!PyDict_Check(values[2]) || PyDict_GET_SIZE(values[2]) > 0)) {
        if (!names.attributes_of(values[2])) return call.fail(self, args, nargs, kwnames);
        attributes = &names.attributes;
      }
      names.topcell.assign(topcell);
      names.molecule.assign(molecule);
      return answer(*model->family, model->get().category(names.topcell, names.molecule, *attributes));
    }
    pdev::Key topcell_key, molecule_key;
    if (!key_of(values[0], topcell_key) || !key_of(values[1], molecule_key) ||
        (values[2] != nullptr && !names.keys_of(values[2]))) {
      return call.fail(self, args, nargs, kwnames);
    }
    const pdev::DieModel& die_model = model->get();
    return answer(*model->family, values[2] == nullptr || names.keys.empty()
                                      ? die_model.category(topcell_key, molecule_key)
                                      : die_model.category(topcell_key, molecule_key, names.keys));
  } catch (...) {
    return raise_current();
  }
}

// ---- Family.categories ----

const char* const k_family_categories_doc =
    "categories(self: pdev.Family, instances: Sequence[Tuple[str, str, str, Dict[str, str]]], "
    "configuration: str = '') -> List[pdev.CategoryPath]\n\n"
    "The CategoryPath of each of a sequence of instances, each a tuple (die, topcell,\n"
    "molecule) or (die, topcell, molecule, attributes): the answers Family.category\n"
    "gives, in their order. The instances are read with the GIL held, then asked with\n"
    "it released once for them all, so that threads asking batches at once run in\n"
    "parallel; a batch of fewer than 512 instances of parsed die models is asked with\n"
    "the GIL held, which is quicker than handing it over.\n\n"
    "An instance that is not of that form is an ArgumentTypeError, before any is\n"
    "asked. The first instance the family cannot answer raises the error\n"
    "Family.category would (InputError, DataError), its message starting with\n"
    "\"instance N: \" and its `index` the instance's place N.";

const Call& family_categories_call() {
  static const Call* const call =
      new Call{"Family.categories",
               {"instances", "configuration"},
               1,
               {std::string(k_family_categories_doc)
                    .substr(10, std::string(k_family_categories_doc).find('\n') - 10)}};
  return *call;
}

// One instance of a batch, as views of the Python objects' text.
struct Instance {
  std::string_view die, topcell, molecule;
  std::size_t first_attribute = 0;  // into Batch::attributes
  std::size_t attribute_count = 0;
};

struct Batch {
  std::vector<Instance> instances;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  std::vector<py::object> held;  // what keeps the views valid

  // The answers, as places in `distinct`: the distinct paths, found without
  // the GIL, so that with it each needs one look in the family's objects.
  std::vector<std::uint32_t> answers;
  std::vector<const pdev::CategoryPath*> distinct;
  std::vector<std::uint32_t> slots;  // open addressing over `distinct`: place + 1, 0 when empty

  std::uint32_t distinct_index(const pdev::CategoryPath& path) {
    if (!distinct.empty() && distinct.back() == &path) return static_cast<std::uint32_t>(distinct.size() - 1);
    if (2 * (distinct.size() + 1) > slots.size()) {
      slots.assign(slots.empty() ? 64 : 2 * slots.size(), 0);
      for (std::size_t d = 0; d < distinct.size(); ++d) {
        slots[free_slot(distinct[d])] = static_cast<std::uint32_t>(d + 1);
      }
    }
    std::size_t i = home(&path);
    for (; slots[i] != 0; i = (i + 1) & (slots.size() - 1)) {
      if (distinct[slots[i] - 1] == &path) return slots[i] - 1;
    }
    distinct.push_back(&path);
    slots[i] = static_cast<std::uint32_t>(distinct.size());
    return slots[i] - 1;
  }

 private:
  std::size_t home(const void* path) const noexcept {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(path) * 0x9E3779B97F4A7C15ull) >> 32) &
           (slots.size() - 1);
  }
  std::size_t free_slot(const void* path) const noexcept {
    std::size_t i = home(path);
    while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
    return i;
  }
};

// Sets pdev.ArgumentTypeError for instance `index` (its `part`, when it is
// one part that is wrong); false.
bool instance_error(std::size_t index, const char* part, const char* expected, PyObject* given) {
  const std::string parameter = "instances[" + std::to_string(index) + "]" +
                                (part ? std::string(" (its ") + part + ")" : std::string());
  const std::string got = Py_TYPE(given)->tp_name;
  try {
    const py::object error = python_class("ArgumentTypeError")(
        "Family.categories(): " + parameter + " takes " + expected + ", not " + got,
        py::arg("function") = "Family.categories", py::arg("parameter") = parameter,
        py::arg("expected") = expected, py::arg("got") = got, py::arg("index") = index);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  } catch (py::error_already_set& failure) {
    failure.restore();
  }
  return false;
}

// Reads the instances into `batch`, with the GIL held; false, with the
// error set, at the first that is not (die, topcell, molecule[, attributes]).
bool read_instances(PyObject* sequence, Batch& batch) {
  // A tuple of the instances, so that another thread that changes the list
  // meanwhile cannot free what the views point into.
  py::object items = py::reinterpret_steal<py::object>(PySequence_Tuple(sequence));
  if (!items) return false;
  const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(items.ptr()));
  batch.instances.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(items.ptr(), i);
    if (!PyTuple_Check(item)) {
      if (!PyList_Check(item)) {
        return instance_error(i, nullptr, "a tuple (die, topcell, molecule[, attributes])", item);
      }
      batch.held.push_back(py::reinterpret_steal<py::object>(PyList_AsTuple(item)));
      if (!batch.held.back()) return false;
      item = batch.held.back().ptr();
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(item);
    if (size != 3 && size != 4) {
      return instance_error(i, nullptr, "a tuple (die, topcell, molecule[, attributes])", item);
    }
    Instance& instance = batch.instances.emplace_back();
    static const char* const parts[] = {"die", "topcell", "molecule"};
    std::string_view* texts[] = {&instance.die, &instance.topcell, &instance.molecule};
    for (int part = 0; part < 3; ++part) {
      if (!text_of(PyTuple_GET_ITEM(item, part), *texts[part])) {
        return instance_error(i, parts[part], "a str", PyTuple_GET_ITEM(item, part));
      }
    }
    PyObject* attributes = size == 4 ? PyTuple_GET_ITEM(item, 3) : nullptr;
    if (attributes == nullptr || attributes == Py_None) continue;
    if (!PyDict_Check(attributes)) return instance_error(i, "attributes", "a dict of str to str", attributes);
    instance.first_attribute = batch.attributes.size();
    PyObject *name = nullptr, *value = nullptr;
    for (Py_ssize_t at = 0; PyDict_Next(attributes, &at, &name, &value);) {
      std::string_view name_text, value_text;
      if (!text_of(name, name_text) || !text_of(value, value_text)) {
        return instance_error(i, "attributes", "a dict of str to str", attributes);
      }
      // The dict may change while the GIL is released: its names are held.
      batch.held.push_back(py::reinterpret_borrow<py::object>(name));
      batch.held.push_back(py::reinterpret_borrow<py::object>(value));
      batch.attributes.emplace_back(name_text, value_text);
    }
    instance.attribute_count = batch.attributes.size() - instance.first_attribute;
  }
  batch.held.push_back(std::move(items));
  return true;
}

// A batch shorter than this takes less time than handing the GIL to another
// thread and taking it back (some microseconds each way, when threads wait).
constexpr std::size_t k_batch_released_from = 512;

// Whether to ask `batch` with the GIL held: it is short, and every die model
// it asks about is parsed (a parse never holds the GIL).
bool keeps_gil(const FamilyCore& family, const Batch& batch, std::string_view configuration) {
  if (batch.instances.size() >= k_batch_released_from) return false;
  std::string_view checked;
  for (const Instance& instance : batch.instances) {
    if (instance.die == checked) continue;
    if (family.parsed_die_model(configuration, instance.die) == nullptr) return false;
    checked = instance.die;
  }
  return true;
}

PyObject* family_categories(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Call& call = family_categories_call();
  PyObject* values[2] = {};
  if (!call.bind(self, args, nargs, kwnames, values)) return nullptr;
  FamilyCore* core = handle_of<FamilyCore>(self);
  if (core == nullptr) return nullptr;
  std::string_view configuration_text;
  if (PyUnicode_Check(values[0]) || PyBytes_Check(values[0]) || !PySequence_Check(values[0]) ||
      (values[1] != nullptr && !text_of(values[1], configuration_text))) {
    return call.fail(self, args, nargs, kwnames);
  }
  try {
    Batch batch;
    if (!read_instances(values[0], batch)) return nullptr;
    const pdev::Family family = core->get();  // a copy, whole if another thread closes the handle
    const std::string configuration(configuration_text);
    batch.answers.resize(batch.instances.size());
    std::size_t failed = batch.instances.size();
    std::exception_ptr fault;
    // Asks every instance with `category(names)`; stops at the first fault.
    const auto ask_all = [&](auto&& category) {
      Scratch& names = scratch();
      for (std::size_t i = 0; i < batch.instances.size(); ++i) {
        const Instance& instance = batch.instances[i];
        try {
          names.die.assign(instance.die);
          names.topcell.assign(instance.topcell);
          names.molecule.assign(instance.molecule);
          names.clear_attributes();
          for (std::size_t a = 0; a < instance.attribute_count; ++a) {
            const auto& [name, value] = batch.attributes[instance.first_attribute + a];
            names.add_attribute(name, value);
          }
          batch.answers[i] = batch.distinct_index(category(names, instance));
        } catch (...) {
          failed = i;
          fault = std::current_exception();
          return;
        }
      }
    };
    if (keeps_gil(*core, batch, configuration)) {
      // A short batch of parsed die models: quicker asked than the GIL
      // handed over and taken back, which threads asking short batches
      // would otherwise do all the time.
      const pdev::DieModel* last = nullptr;
      std::string_view last_die;
      ask_all([&](const Scratch& names, const Instance& instance) -> const pdev::CategoryPath& {
        if (last == nullptr || instance.die != last_die) {
          last = core->parsed_die_model(configuration, instance.die);
          last_die = instance.die;
        }
        return last->category(names.topcell, names.molecule, names.attributes);
      });
    } else {
      without_gil([&] {
        ask_all([&](const Scratch& names, const Instance&) -> const pdev::CategoryPath& {
          return family.category(names.die, names.topcell, names.molecule, names.attributes, configuration);
        });
      });
    }
    if (fault) {
      if (!set_error(fault, failed)) std::rethrow_exception(fault);
      return nullptr;
    }
    // The objects of the distinct answers, found once each (the family's
    // table owns them); then each instance's is handed out again.
    std::vector<py::object> unkept;  // a closed handle's: this batch's own
    std::vector<PyObject*> objects(batch.distinct.size());
    for (std::size_t d = 0; d < objects.size(); ++d) {
      if (core->family) {
        objects[d] = core->paths.object(*batch.distinct[d]);
      } else {
        unkept.push_back(to_python(*batch.distinct[d]));
        objects[d] = unkept.back().ptr();
      }
    }
    py::list answers(batch.answers.size());
    for (std::size_t i = 0; i < batch.answers.size(); ++i) {
      PyObject* object = objects[batch.answers[i]];
      Py_INCREF(object);
      PyList_SET_ITEM(answers.ptr(), static_cast<Py_ssize_t>(i), object);
    }
    return answers.release().ptr();
  } catch (...) {
    return raise_current();
  }
}

// Adds `function` to `cls` as method `name`.
void add_method(py::handle cls, PyMethodDef* method) {
  const py::object descriptor = py::reinterpret_steal<py::object>(
      PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), method));
  if (!descriptor) throw py::error_already_set();
  py::setattr(cls, method->ml_name, descriptor);
}

template <PyObject* (*FUNCTION)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>
PyCFunction fast_call() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FUNCTION));
}

}  // namespace

void bind_category_questions(py::class_<FamilyCore, std::shared_ptr<FamilyCore>>& family,
                             py::class_<DieModelCore, std::shared_ptr<DieModelCore>>& die_model) {
  // The method tables live as long as the classes: for the process.
  static PyMethodDef family_methods[] = {
      {"category", fast_call<family_category>(), METH_FASTCALL | METH_KEYWORDS, k_family_category_doc},
      {"categories", fast_call<family_categories>(), METH_FASTCALL | METH_KEYWORDS, k_family_categories_doc},
  };
  static PyMethodDef die_model_methods[] = {
      {"category", fast_call<die_model_category>(), METH_FASTCALL | METH_KEYWORDS, k_die_model_category_doc},
  };
  for (PyMethodDef& method : family_methods) add_method(family, &method);
  for (PyMethodDef& method : die_model_methods) add_method(die_model, &method);
}

}  // namespace pdev_python
