/*
 * The constructor moves the attribute map in, and lookups answer UTN_MICRO_TNODES_INVALID for an
 * absent attribute, which callers cannot tell from a stored invalid value.
 */
#include <utility>

#include "power/interfaces/pe.h"

PE2::PE2(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
         std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> attributes)
    : m_topcell(topcell), m_molecule(molecule), m_attributes(std::move(attributes)) {}

PE2::~PE2() = default;

UTN_MICRO_TNODES_ENUM PE2::get_attribute_value(UTN_MICRO_TNODES_ENUM attribute) const {
  auto found = m_attributes.find(attribute);
  return found == m_attributes.end() ? UTN_MICRO_TNODES_INVALID : found->second;
}
