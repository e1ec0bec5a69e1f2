// SOM leakage scalers, the Tj max node of a molecule and the reliability
// lifespan.
#include <string>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_debug.h"
#include "power/pdev/diagnostics/pdev_hack_warning.h"
#include "power/pdev/pdev_manager.h"

namespace {

// The one device whose typical-to-maximum scaler carries an extra factor.
constexpr int32_t k_extra_factor_die_znum = 8809;
// Compared as an exact, case-sensitive string, so the same name in capitals would not get the
// extra factor.
constexpr const char* k_extra_factor_device_znum = "k7302m";
constexpr float k_extra_factor = 1.5f;

}  // namespace

// Multiplies factors from up to three nodes of the die's SOM data. All three nodes are looked up
// and checked before any value is read, so a gap is reported with its full key.
float PDEV_MANAGER::get_tt_to_max_scaler(const std::string& device_znum, UTN_MICRO_TNODES_ENUM die_znum,
                                         UTN_MICRO_TNODES_ENUM die_bump, UTN_MICRO_TNODES_ENUM power_model,
                                         UTN_MICRO_TNODES_ENUM speed_grade, bool use_es_scaler) const {
  UTN_DAG_NODE som_simulated_max_branch =
      m_som_dag_root.move_to_dag_branch({UTN_MICRO_TNODES_SOM, die_znum, UTN_MICRO_TNODES_SOM_SIMULATED_MAX,
                                         die_bump, speed_grade, power_model});
  PDEV_ASSERT_WITH_DEBUG(
      som_simulated_max_branch != nullptr,
      "Could not find SOM simulated MAX scaler for (Die zNumber, Die Bump, Speed Grade, Power Model): "
      "(%s, %s, %s, %s)",
      utn_get_debug_string(die_znum), utn_get_debug_string(die_bump), utn_get_debug_string(speed_grade),
      utn_get_debug_string(power_model));
  UTN_DAG_NODE som_correlated_max_branch =
      m_som_dag_root.move_to_dag_branch({UTN_MICRO_TNODES_SOM, die_znum, UTN_MICRO_TNODES_SOM_CORRELATED_MAX,
                                         die_bump, speed_grade, power_model});
  PDEV_ASSERT_WITH_DEBUG(
      som_correlated_max_branch != nullptr,
      "Could not find SOM correlated MAX scaler for (Die zNumber, Die Bump, Speed Grade, Power Model): "
      "(%s, %s, %s, %s)",
      utn_get_debug_string(die_znum), utn_get_debug_string(die_bump), utn_get_debug_string(speed_grade),
      utn_get_debug_string(power_model));
  // Keyed by die alone, so one ES value serves every bump, speed grade and power model of it. The
  // node is required even when use_es_scaler is false; a die without it stops the run either way.
  UTN_DAG_NODE som_correlated_max_es_branch = m_som_dag_root.move_to_dag_branch(
      {UTN_MICRO_TNODES_SOM, die_znum, UTN_MICRO_TNODES_SOM_CORRELATED_MAX_ES});
  PDEV_ASSERT_WITH_DEBUG(som_correlated_max_es_branch != nullptr,
                         "Could not find SOM correlated MAX ES scaler for Die zNumber: %s",
                         utn_get_debug_string(die_znum));
  // With a correlated value of 1.2 and a simulated one of 1.5 the scaler is 1.8; an ES value of
  // 1.1 makes it 1.98, and the extra factor of 1.5 then makes it 2.97.
  float scaler = get_utn_float(som_correlated_max_branch) * get_utn_float(som_simulated_max_branch);
  if (use_es_scaler) scaler *= get_utn_float(som_correlated_max_es_branch);
  // Both the die and the device must match; the same die in another device keeps the plain
  // product.
  if (die_znum == k_extra_factor_die_znum && device_znum == k_extra_factor_device_znum)
    scaler *= k_extra_factor;
  return scaler;
}

// Starts from the maximum scaler in both cases and scales it down or up to typical only when
// asked, so a typical device needs the maximum data as well.
float PDEV_MANAGER::get_leakage_scaler(const std::string& device_znum, UTN_MICRO_TNODES_ENUM die_znum,
                                       UTN_MICRO_TNODES_ENUM device_power_char,
                                       UTN_MICRO_TNODES_ENUM die_bump, UTN_MICRO_TNODES_ENUM power_model,
                                       UTN_MICRO_TNODES_ENUM speed_grade, bool use_es_scaler) const {
  // Without this check, any other key would silently be treated as maximum, because only TYPICAL
  // is tested below.
  PDEV_ASSERT(device_power_char == UTN_MICRO_TNODES_TYPICAL || device_power_char == UTN_MICRO_TNODES_MAXIMUM);
  float scaler =
      get_tt_to_max_scaler(device_znum, die_znum, die_bump, power_model, speed_grade, use_es_scaler);
  // A maximum scaler of 1.8 and a ratio of 0.5 give 0.9 for a typical device. The ratio's path has
  // no die bump, so all bumps of the die share it for a given speed grade and power model.
  if (device_power_char == UTN_MICRO_TNODES_TYPICAL) {
    UTN_DAG_NODE som_max_to_typical_branch = m_som_dag_root.move_to_dag_branch(
        {UTN_MICRO_TNODES_SOM, die_znum, UTN_MICRO_TNODES_SOM_MAX_TO_TYPICAL, speed_grade, power_model});
    PDEV_ASSERT_WITH_DEBUG(
        som_max_to_typical_branch != nullptr,
        "Could not find SOM Max to Typical scaler for (Die zNumber, Speed Grade, Power Model): (%s, "
        "%s, %s)",
        utn_get_debug_string(die_znum), utn_get_debug_string(speed_grade), utn_get_debug_string(power_model));
    scaler *= get_utn_float(som_max_to_typical_branch);
  }
  return scaler;
}

UTN_DAG_NODE PDEV_MANAGER::get_molecule_utn_tjmax(UTN_DAG_NODE molecule_tnode, UTN_MICRO_TNODES_ENUM tjmax) {
  // Lets callers pass on the result of a failed lookup unchecked; they must then test the answer
  // for null themselves.
  if (molecule_tnode == nullptr) return UTN_DAG_NODE();
  UTN_DAG_NODE molecule_utn = molecule_tnode.get_child(tjmax);
  if (molecule_utn != nullptr) return molecule_utn;
  // Reached only when the molecule has no node for this exact tjmax. A molecule with neither node
  // counts as broken data, so a null answer always means a null argument.
  molecule_utn = molecule_tnode.get_child(UTN_MICRO_TNODES_DEFAULT);
  PDEV_ASSERT(molecule_utn != nullptr);
  return molecule_utn;
}

// Gives the same answer whatever the family or device, and raises the notice on the way, so the
// assumption does not go unmentioned.
UTN_MICRO_TNODES_ENUM PDEV_MANAGER::get_reliability_lifespan() {
  // The notice adds the closing full stop.
  PDEV_HACK_WARNING(
      "Assume a reliability lifespan of 11.4 years until we have a  to ask users to choose a value from 8, "
      "10, 11.4 "
      "years");
  return UTN_MICRO_TNODES_LIFESPAN_11_4_YEARS;
}
