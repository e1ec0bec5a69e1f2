// VID voltages after the ITD boost, with their static and dynamic scalers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_hack_warning.h"
#include "power/pdev/pdev_manager.h"

namespace {

// `value` rounded half away from zero, as an int. A value that is not a
// number or lies outside the int range gives the lowest int, so that the
// caller's non-negative check stops it instead of the conversion being
// undefined.
int round_to_int(float value) {
  const float rounded = roundf(value);
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return std::numeric_limits<int>::min();
  return static_cast<int>(rounded);
}

}  // namespace

void PDEV_MANAGER::get_vid_scalers_for_utn_data(
    float temperature_c, const PDEV_VID_UTN_DATA& vid_utn_data,
    std::unordered_map<int, std::tuple<float, bool>>& static_scalers,
    std::unordered_map<int, std::tuple<float, bool>>& dynamic_scalers) {
  // Everything is built aside and replaces the outputs and the two members
  // only when the whole record has passed: a stop leaves them as they were.
  std::unordered_map<int, std::tuple<float, bool>> static_scalers_aside, dynamic_scalers_aside;
  std::unordered_map<int, int> vid_voltages_aside_mv;
  int default_vid_voltage_after_itd_aside_mv = POWER_OPEN;

  // By ascending voltage, so that where two voltages collide the same one
  // is second, and stops, whatever the order of the record's map.
  std::vector<std::pair<int, float>> points(vid_utn_data.static_scalers.begin(),
                                            vid_utn_data.static_scalers.end());
  std::sort(points.begin(), points.end());
  for (const auto& [vid_voltage_mv, vid_scaler] : points) {
    // The ITD boost, in single precision throughout.
    float voltage_headroom_mv = vid_utn_data.itd_voltage_cutoff_mv - static_cast<float>(vid_voltage_mv);
    if (voltage_headroom_mv < 0.0f) voltage_headroom_mv = 0.0f;
    float temperature_headroom_c = vid_utn_data.itd_temp_cutoff_c - temperature_c;
    if (temperature_headroom_c < 0.0f) temperature_headroom_c = 0.0f;
    const float raw_boost_mv =
        ((vid_utn_data.itd_slope / 1000.0f) * voltage_headroom_mv) * temperature_headroom_c;
    const int itd_boost_mv = round_to_int(raw_boost_mv);
    PDEV_ASSERT(itd_boost_mv >= 0);
    // The boosted voltage must fit an int (the sum is undefined otherwise).
    PDEV_ASSERT(vid_voltage_mv <= std::numeric_limits<int>::max() - itd_boost_mv);
    const int vid_voltage_after_itd_mv = vid_voltage_mv + itd_boost_mv;

    if (vid_voltage_mv == vid_utn_data.default_voltage_mv) {
      if (default_vid_voltage_after_itd_aside_mv != POWER_OPEN)
        PDEV_REPORT_CONDITION(m_default_vid_voltage_after_itd_mv == POWER_OPEN);
      default_vid_voltage_after_itd_aside_mv = vid_voltage_after_itd_mv;
      PDEV_ASSERT(vid_scaler == 1.0);
      {
        auto result = static_scalers_aside.insert({vid_voltage_mv, std::make_tuple(vid_scaler, false)});
        PDEV_ASSERT(result.second);
      }
      {
        auto result = dynamic_scalers_aside.insert({vid_voltage_mv, std::make_tuple(vid_scaler, false)});
        PDEV_ASSERT(result.second);
      }
    }

    PDEV_HACK_WARNING("Share voltage scaling code between PDEV and PE2");

    PDEV_ASSERT(vid_voltage_mv > 0);
    const float r = static_cast<float>(vid_voltage_after_itd_mv) / static_cast<float>(vid_voltage_mv);
    const float calculated_static_scaler = (vid_scaler * r) * r;
    {
      auto result = static_scalers_aside.insert(
          {vid_voltage_after_itd_mv, std::make_tuple(calculated_static_scaler, true)});
      PDEV_ASSERT(result.second || std::get<0>(result.first->second) == calculated_static_scaler);
      std::get<1>(result.first->second) = true;
    }

    PDEV_ASSERT(vid_utn_data.default_voltage_mv > 0);
    const float q = static_cast<float>(vid_voltage_mv + itd_boost_mv) /
                    static_cast<float>(vid_utn_data.default_voltage_mv);
    const float calculated_dynamic_scaler = q * q;
    {
      auto result = dynamic_scalers_aside.insert(
          {vid_voltage_after_itd_mv, std::make_tuple(calculated_dynamic_scaler, true)});
      PDEV_ASSERT(result.second || std::get<0>(result.first->second) == calculated_dynamic_scaler);
      std::get<1>(result.first->second) = true;
    }

    vid_voltages_aside_mv[vid_voltage_mv] = vid_voltage_after_itd_mv;
  }

  // The checks name the outputs and members that the results are for.
  if (static_scalers_aside.empty()) PDEV_REPORT_CONDITION(!static_scalers.empty());
  if (dynamic_scalers_aside.empty()) PDEV_REPORT_CONDITION(!dynamic_scalers.empty());
  if (vid_voltages_aside_mv.empty()) PDEV_REPORT_CONDITION(!m_vid_voltages_mv.empty());
  if (default_vid_voltage_after_itd_aside_mv == POWER_OPEN)
    PDEV_REPORT_CONDITION(m_default_vid_voltage_after_itd_mv != POWER_OPEN);

  static_scalers.swap(static_scalers_aside);
  dynamic_scalers.swap(dynamic_scalers_aside);
  m_vid_voltages_mv.swap(vid_voltages_aside_mv);
  m_default_vid_voltage_after_itd_mv = default_vid_voltage_after_itd_aside_mv;
}
