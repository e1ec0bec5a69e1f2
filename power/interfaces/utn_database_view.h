/// @file
/// Device databases opened beside the process-wide one: for a program that
/// compares two versions of a database, or must see a database's files as
/// they are now rather than as the process first read them.
///
/// The process-wide database (utn_open_device_database) stays what the
/// description's own calls read from. A view is a database of its own: its
/// canonical root, its category table, and the data sets read through it,
/// each read when first asked for and kept while the view lives. While a
/// UTN_DATABASE_SCOPE of a view is active on a thread, read_dag_from_pdb,
/// utn_get_device_database_root, the micro-tnode loader and the category
/// table's lookups (pe.h) on that thread answer from the view, so a manager
/// asked under the scope works on the view's data. Key numbers stay
/// process-wide: a view's pins (keys.json) join the process's keys when it
/// opens, and must agree with every key the process holds.
#pragma once

#include <memory>
#include <string>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"

/// A database opened as a view (opaque; utn_open_database_view).
struct UTN_DATABASE_VIEW;

/// Opens the database at `root` as a view: reads its keys.json (pins) and
/// hier_categories.json as utn_open_device_database does, and nothing else
/// (data sets are read when first asked for). Throws std::runtime_error
/// when `root` is not a directory, and UTN_LOAD_EXCEPTION when either file
/// cannot be read or is invalid; a pin that disagrees with a key the
/// process already holds (another database's pin, or a name a data set read
/// before gave another number) is fault PIN_CLASH, naming both files where
/// the other is a pin. Nothing changes then. The process-wide database is
/// never changed. Thread-safe.
PDEV_PLATFORM_API std::shared_ptr<UTN_DATABASE_VIEW> utn_open_database_view(const std::string& root);

/// The view's root, absolute and canonical.
PDEV_PLATFORM_API const std::string& utn_database_view_root(const UTN_DATABASE_VIEW& view) noexcept;

/// Makes `view` the database of the calling thread until the scope ends
/// (null: the process-wide database); scopes nest, and each restores the
/// one before it. The view must outlive the scope, and every tree read
/// through it must not be used after the view is gone.
class PDEV_PLATFORM_API UTN_DATABASE_SCOPE {
 public:
  /// Makes `view` (null: the process-wide database) the calling thread's.
  explicit UTN_DATABASE_SCOPE(const UTN_DATABASE_VIEW* view) noexcept;
  /// Gives the thread back the database it had before.
  ~UTN_DATABASE_SCOPE();
  UTN_DATABASE_SCOPE(const UTN_DATABASE_SCOPE&) = delete;
  UTN_DATABASE_SCOPE& operator=(const UTN_DATABASE_SCOPE&) = delete;

 private:
  const UTN_DATABASE_VIEW* m_previous;
};
