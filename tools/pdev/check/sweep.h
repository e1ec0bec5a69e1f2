// The questions a family's data support, asked of the library: the proof
// that a database the check passed answers every one without a stop.
//
//   - the model IDs of every die and the model names of every topcell of
//     every model configuration;
//   - the category of every molecule of every die model under every
//     attribute combination (with one manager for the whole family, and
//     with a fresh manager per die model);
//   - the VID table of every device, speed grade and power model at every
//     temperature of k_sweep_temperatures_c, and the VID and MOS savings for
//     power figures that grow with the voltage (at the lowest temperature
//     and at 25 degrees C);
//   - the MOS availability and factors of every MOS device;
//   - the SOM scalers of every die bump, for typical and maximum devices,
//     with and without the ES scaler;
//   - the die rail of every rail of every supply tree.
//
// The questions go to the question-level library (pdev::Family), as the tool
// and every other caller ask them. A question that stops becomes a "gap"
// finding: the library's own text, at the member it names, else at the file
// and member the question came from.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "tools/pdev/check/database_files.h"
#include "tools/pdev/check/family_model.h"
#include "tools/pdev/check/finding.h"

namespace pdev_check {

// The temperatures (degrees C) a VID table is asked at: the operating range
// of the devices, -40 to 125, and points between.
constexpr float k_sweep_temperatures_c[] = {-40.0f, 0.0f, 25.0f, 85.0f, 125.0f};
constexpr float k_lowest_operating_temperature_c = -40.0f;

// The rules that need the library to work out a value (the ITD boost):
// adds their findings. Requires the database open at `files.root()`, and
// sound SOM and MOS data sets (a manager is built).
void check_with_library(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings);

// Asks every question above; answers how many were asked. Requires the
// database open at `files.root()` and a family without errors.
// `progress` (may be empty) hears of each die model as its questions start.
std::size_t sweep_family(const DATABASE_FILES& files, const FAMILY_MODEL& model, FINDINGS& findings,
                         const std::function<void(const std::string&)>& progress = {});

}  // namespace pdev_check
