// The manager the tool works through: a PDEV_MANAGER that may reach the
// protected members and operations, as device-specific managers do.
#pragma once

#include <string>

#include "power/pdev/pdev_manager.h"

class TOOL_MANAGER : public PDEV_MANAGER {
 public:
  explicit TOOL_MANAGER(const std::string& family) : PDEV_MANAGER(family) {}

  UTN_DAG_NODE som_root() const { return m_som_dag_root; }
  UTN_DAG_NODE mos_root() const { return m_mos_dag_root; }
};
