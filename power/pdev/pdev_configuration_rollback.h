// Puts a manager's loaded model configuration back when an operation that
// may load another one stops.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_same_text.h"

// Whether a model-ID or category question naming `requested` loads that
// configuration while `loaded` is the loaded one: a name that is not empty
// and not the loaded one.
inline bool pdev_loads_configuration(const std::string& requested, const std::string& loaded) {
  return !requested.empty() && !pdev_same_text(requested, loaded);
}

// While alive and `armed`, remembers the configuration name and root as they
// are; when the scope is left by an exception (a stop through a throwing
// handler), puts them back. Left normally, it keeps what was loaded. Arm it
// only where the operation may load (it copies the name).
class PDEV_CONFIGURATION_ROLLBACK {
 public:
  PDEV_CONFIGURATION_ROLLBACK(std::string& name, UTN_DAG_NODE& root, bool armed)
      : m_name(name), m_root(root), m_armed(armed), m_exceptions(armed ? std::uncaught_exceptions() : 0) {
    if (m_armed) {
      m_saved_name = name;
      m_saved_root = root;
    }
  }
  ~PDEV_CONFIGURATION_ROLLBACK() {
    if (m_armed && std::uncaught_exceptions() > m_exceptions) {
      m_name.swap(m_saved_name);
      m_root = m_saved_root;
    }
  }
  PDEV_CONFIGURATION_ROLLBACK(const PDEV_CONFIGURATION_ROLLBACK&) = delete;
  PDEV_CONFIGURATION_ROLLBACK& operator=(const PDEV_CONFIGURATION_ROLLBACK&) = delete;

 private:
  std::string& m_name;
  UTN_DAG_NODE& m_root;
  bool m_armed;
  int m_exceptions;
  std::string m_saved_name;
  UTN_DAG_NODE m_saved_root;
};
