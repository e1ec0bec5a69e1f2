// The answers of the manager's own model-ID query, remembered per loaded
// configuration tree so that a category lookup does not walk the tree again
// for a die it asked about before.
//
// Only the base query uses it, and only on the thread that holds the library
// mutex (the memo is guarded by it): a derived manager's override is always
// asked, and an unlocked call reads the tree as it always did. An answer
// depends on nothing but the tree (trees are read-only) and the die and
// model type, so it stays right while the loaded root is the one it came
// from; another root empties the memo.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "power/interfaces/utn_dag.h"

class PDEV_MODEL_ID_MEMO {
 public:
  // The model ID of (die, model_type) in the tree under `root`, or null when
  // it is not known.
  const std::string* find(UTN_DAG_NODE root, UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM model_type) {
    if (root != m_root || root == nullptr) return nullptr;
    const std::uint64_t key = key_of(die, model_type);
    if (m_last != nullptr && m_last_key == key) return m_last;
    const auto found = m_answers.find(key);
    if (found == m_answers.end()) return nullptr;
    m_last_key = key;
    m_last = &found->second;
    return m_last;
  }

  // Remembers the model ID of (die, model_type) in the tree under `root`.
  void remember(UTN_DAG_NODE root, UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM model_type,
                const std::string& model_id) {
    if (root != m_root) forget();
    m_root = root;
    m_answers[key_of(die, model_type)] = model_id;
  }

  void forget() {
    m_answers.clear();
    m_root = UTN_DAG_NODE();
    m_last = nullptr;
  }

 private:
  static std::uint64_t key_of(UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM model_type) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(die)) << 32) |
           static_cast<std::uint32_t>(model_type);
  }

  UTN_DAG_NODE m_root;
  std::unordered_map<std::uint64_t, std::string> m_answers;
  // The answer found last: the common case asks for one die over and over.
  std::uint64_t m_last_key = 0;
  const std::string* m_last = nullptr;
};
