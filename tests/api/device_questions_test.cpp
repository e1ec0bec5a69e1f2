// VID, savings, SOM, MOS and model-name questions on the sample database.
#include <gtest/gtest.h>

#include "tests/api/api_fixture.h"

namespace {

// Asks a family of the sample database about its VID tables, savings, SOM scalers, MOS factors,
// model names and lists, and compares the answers with values fixed here. Each test opens its own
// family through a temporary Database, and the family goes on answering after that handle is gone.
// A wrong argument is expected as an InputError that carries the kind of argument and the choices,
// faulty data as a DataError with its file and key path. Two helpers catch these errors and hand
// them back for checking. Tests of faulty data write into a SAMPLE_COPY of their own.
pdev::Family sample_family() { return pdev::Database(k_sample_db).family("helix"); }

// Runs the call and returns a copy of the InputError it throws, so that a test can check several
// of its parts. An exception of an unrelated type is not caught here and ends the test through
// googletest.
template <class CALL>
pdev::InputError input_error_of(CALL call) {
  try {
    call();
  } catch (const pdev::InputError& error) {
    return error;
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so a blank error is
  // still returned and the caller's expectations run on it.
  ADD_FAILURE() << "no InputError";
  return pdev::InputError(pdev::InputKind::value, "", "", {});
}

// The counterpart of input_error_of for faults in the database's own files; it too fails the test
// and returns a blank error when the call throws nothing.
template <class CALL>
pdev::DataError data_error_of(CALL call) {
  try {
    call();
  } catch (const pdev::DataError& error) {
    return error;
  }
  ADD_FAILURE() << "no DataError";
  return pdev::DataError({}, "");
}

TEST(VidTable, BoostsTheVoltagesAndFindsTheDefaultFromTheData) {
  // The last argument is the temperature in Celsius. 0 C lies below the ITD temperature cutoff, so
  // low voltages are boosted here.
  const pdev::VidTable table = sample_family().vid_table("hx4510", "SG_2", "PM_PRODUCTION", 0.0f);
  EXPECT_EQ(table.default_voltage_mv, 850);
  EXPECT_EQ(table.default_voltage_after_itd_mv, 853);
  EXPECT_EQ(table.itd.voltage_cutoff_mv, 900.0f);
  EXPECT_EQ(table.itd.slope, 2.0f);
  ASSERT_EQ(table.voltages.size(), 3u);
  // Each row holds the voltage as read, the voltage after ITD and the boost between them. 800 and
  // 850 lie below the 900 mV cutoff and gain 5 and 3 mV, the lower one more; 950 lies above it and
  // gains nothing.
  const int expected[3][3] = {{800, 805, 5}, {850, 853, 3}, {950, 950, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table.voltages[i].voltage_mv, expected[i][0]);
    EXPECT_EQ(table.voltages[i].voltage_after_itd_mv, expected[i][1]);
    EXPECT_EQ(table.voltages[i].boost_mv, expected[i][2]);
    EXPECT_EQ(table.voltages[i].is_default, i == 1);
  }
  // The library's float arithmetic, exactly.
  const float r = 805.0f / 800.0f, q = 805.0f / 850.0f;
  EXPECT_EQ(table.voltages[0].static_scaler, 0.9f);
  // The static scaler grows with the square of the boost ratio: 0.9 * (805/800)^2 is about 0.9113.
  // EXPECT_EQ on floats allows no rounding difference, so the products have to be formed in this
  // order.
  EXPECT_EQ(table.voltages[0].static_scaler_after_itd, (0.9f * r) * r);
  // The dynamic scaler is measured against the default voltage as read, 850, not against the
  // boosted 853: (805/850)^2 is about 0.897.
  EXPECT_EQ(table.voltages[0].dynamic_scaler_after_itd, q * q);
  // Above the temperature cutoff nothing is boosted.
  const pdev::VidTable warm = sample_family().vid_table("hx4510", "SG_2", "PM_PRODUCTION", 30.0f);
  EXPECT_EQ(warm.default_voltage_after_itd_mv, 850);
  EXPECT_EQ(warm.voltages[0].static_scaler_after_itd, 0.9f);
}

TEST(VidTable, InputErrorsNameTheChoices) {
  const pdev::Family helix = sample_family();
  const pdev::InputError device = input_error_of([&] { helix.vid_table("hx4150", "SG_2", "PM_PRODUCTION"); });
  EXPECT_EQ(device.kind(), pdev::InputKind::device);
  EXPECT_EQ(device.choices(), (std::vector<std::string>{"hx2205", "hx3310", "hx4510"}));
  // The closest choice is found by spelling: hx4150 is hx4510 with two digits swapped.
  EXPECT_EQ(device.closest(), "hx4510");
  const pdev::InputError grade = input_error_of([&] { helix.vid_table("hx4510", "SG_3", "PM_PRODUCTION"); });
  EXPECT_EQ(grade.kind(), pdev::InputKind::speed_grade);
  EXPECT_EQ(grade.choices(), (std::vector<std::string>{"SG_1", "SG_2"}));
  const pdev::InputError model = input_error_of([&] { helix.vid_table("hx4510", "SG_2", "PM_PROD"); });
  EXPECT_EQ(model.kind(), pdev::InputKind::power_model);
  EXPECT_EQ(model.closest(), "PM_PRODUCTION");
  // -300 C is below absolute zero (-273.15 C), so the temperature is refused as a value although
  // the three names before it are right.
  const pdev::InputError cold =
      input_error_of([&] { helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION", -300.0f); });
  EXPECT_EQ(cold.kind(), pdev::InputKind::value);
}

TEST(VidTable, BrokenVidDataAreDataErrorsAtTheirKeyPath) {
  // The text written below has one fault for each question: SG_2 of hx4510 has a voltage key
  // without MV, SG_1 of hx4510 has no scaler of 1.0, and hx2205 has good scalers but no ITD entry.
  SAMPLE_COPY copy;
  copy.write("helix/ddb_helix_vid_pwr.json",
             R"({"VID_SCALERS": {"hx4510": {"SG_2": {"PM_PRODUCTION": {"800MV": 0.9, "850": 1.0}},
                                            "SG_1": {"PM_PRODUCTION": {"800MV": 0.9, "850MV": 0.95}}},
                                 "hx2205": {"SG_2": {"PM_PRODUCTION": {"800MV": 0.9, "850MV": 1.0}}}},
                 "ITD": {"hx4510": {"ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": 2.0}}})");
  const pdev::Family helix = pdev::Database(copy.root()).family("helix");
  const std::string file = copy.file("helix/ddb_helix_vid_pwr.json");
  // Opening the family succeeds; the fault shows when this table is asked for, and the path runs
  // down to the key that cannot be read as a voltage.
  const pdev::DataError name = data_error_of([&] { helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION"); });
  EXPECT_EQ(name.location().file, file);
  EXPECT_EQ(name.location().key_path, "VID_SCALERS/hx4510/SG_2/PM_PRODUCTION/850");
  // With scalers 0.9 and 0.95 there is no voltage to take as the default. No single key is at
  // fault, so the path ends at the table itself.
  const pdev::DataError no_default =
      data_error_of([&] { helix.vid_table("hx4510", "SG_1", "PM_PRODUCTION"); });
  EXPECT_EQ(no_default.location().key_path, "VID_SCALERS/hx4510/SG_1/PM_PRODUCTION");
  // The scalers of hx2205 include a 1.0 at 850MV, so its table gets past the default and fails at
  // the ITD lookup, whose path names the device under ITD.
  const pdev::DataError no_itd = data_error_of([&] { helix.vid_table("hx2205", "SG_2", "PM_PRODUCTION"); });
  EXPECT_EQ(no_itd.location().key_path, "ITD/hx2205");
}

TEST(Savings, SolveTheWorstCaseFromTheSamplePowerFile) {
  const pdev::Family helix = sample_family();
  const pdev::PowerFigures figures =
      pdev::read_power_figures(k_sample_db + "/helix/examples/hx4510_power_0c.json");
  // The grade, power model and temperature have to match the figures, because the static power in
  // them is keyed by the voltages after ITD at 0 C: 805, 853 and 950.
  const pdev::Savings savings = helix.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0f, figures);
  EXPECT_EQ(savings.vid_voltage_solved_mv, 950);
  EXPECT_TRUE(savings.mos_available);
  EXPECT_NEAR(savings.mos_power_savings_w, 0.252183, 1e-6);
  EXPECT_NEAR(savings.vid_power_savings_w, 16.0, 1e-9);
  // A fixed voltage after ITD is taken as it is.
  pdev::PowerFigures fixed = figures;
  fixed.fixed_vid_voltage_mv = 853;
  // 853 is the boosted form of 850. Without the fixed voltage the same figures solve to 950, so
  // this result shows that no solving took place.
  EXPECT_EQ(helix.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0f, fixed).vid_voltage_solved_mv, 853);
  // With VID off: MOS savings of the one set of static power, no VIDsolved.
  pdev::PowerFigures off = figures;
  off.vid_enabled = false;
  // Removing two of the three voltages leaves the set at 950. With VID on, savings would refuse
  // figures that lack a voltage of the table.
  off.static_power_w.erase(805);
  off.static_power_w.erase(853);
  const pdev::Savings mos_only = helix.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0f, off);
  EXPECT_FALSE(mos_only.vid_voltage_solved_mv);
  EXPECT_EQ(mos_only.vid_power_savings_w, 0.0);
  EXPECT_GT(mos_only.mos_power_savings_w, 0.0);
}

// One faulty power figures text and the InputError it has to give. The label becomes the test's
// name, so it may hold letters, digits and underscores and has to be unique.
struct FIGURES_CASE {
  const char* label;
  std::string text;
  pdev::InputKind kind;
  std::string name;
  std::string key_path;
  int line;
  // The accepted names in the order the error lists them; empty where the fault is not a choice
  // among names.
  std::vector<std::string> choices;
};

class SavingsInputError : public testing::TestWithParam<FIGURES_CASE> {};

TEST_P(SavingsInputError, NamesTheMemberItsPlaceAndTheChoices) {
  const FIGURES_CASE& c = GetParam();
  const pdev::Family helix = sample_family();
  const pdev::InputError error = input_error_of([&] {
    // Parsing and solving both run inside the call, so a case may fail at either stage. power.json
    // is just the name given to the text, and errors found while solving still have to carry it
    // along with key path and line.
    helix.savings("hx4510", "SG_2", "PM_PRODUCTION", 0.0f, pdev::parse_power_figures(c.text, "power.json"));
  });
  EXPECT_EQ(error.kind(), c.kind) << error.what();
  EXPECT_EQ(error.name(), c.name) << error.what();
  EXPECT_EQ(error.location().file, "power.json");
  EXPECT_EQ(error.location().key_path, c.key_path) << error.what();
  EXPECT_EQ(error.location().line, c.line) << error.what();
  EXPECT_EQ(error.choices(), c.choices) << error.what();
}

const std::string k_head = "{\"unrealistic_total_thermal_power_w\": 60,\n";

INSTANTIATE_TEST_SUITE_P(
    Figures, SavingsInputError,
    testing::Values(
        // Keyed by the voltages as read, not after ITD boost.
        FIGURES_CASE{"voltages_as_read",
                     k_head + " \"static_power_w\": {\"805\": {\"VCCINT\": 1},\n \"850\": {\"VCCINT\": 1},\n"
                              "  \"950\": {\"VCCINT\": 1}}}",
                     pdev::InputKind::voltage,
                     "",
                     "static_power_w",
                     2,
                     {"805", "853", "950"}},
        FIGURES_CASE{"extra_voltage",
                     k_head + " \"static_power_w\": {\"805\": {\"VCCINT\": 1}, \"853\": {\"VCCINT\": 1},\n"
                              "  \"950\": {\"VCCINT\": 1}, \"960\": {\"VCCINT\": 1}}}",
                     pdev::InputKind::voltage,
                     "960",
                     "static_power_w/960",
                     3,
                     {"805", "853", "950"}},
        FIGURES_CASE{"rail_without_sigma_factor",
                     k_head + " \"static_power_w\": {\"805\": {\"VCCINT\": 1}, \"853\": {\"VCCINT\": 1},\n"
                              "  \"950\": {\"VCC_AUX\": 1}}}",
                     pdev::InputKind::package_rail,
                     "VCC_AUX",
                     "static_power_w/950/VCC_AUX",
                     3,
                     {"VCCAUX", "VCCINT", "VCC_IO"}},
        FIGURES_CASE{"fixed_voltage_as_read",
                     k_head +
                         " \"fixed_vid_voltage_mv\": 850,\n \"static_power_w\": {\"805\": {\"VCCINT\": 1}, "
                         "\"853\": {\"VCCINT\": 1}, \"950\": {\"VCCINT\": 1}}}",
                     pdev::InputKind::voltage,
                     "850",
                     "fixed_vid_voltage_mv",
                     2,
                     {"805", "853", "950"}},
        FIGURES_CASE{
            "total_below_the_power_at_vidsolved",
            "{\"unrealistic_total_thermal_power_w\": 1,\n \"static_power_w\": {\"805\": {\"VCCINT\": 10}, "
            "\"853\": {\"VCCINT\": 11}, \"950\": {\"VCCINT\": 13}}}",
            pdev::InputKind::value,
            "1",
            "unrealistic_total_thermal_power_w",
            1,
            {}},
        FIGURES_CASE{"misspelt_member",
                     k_head + " \"static_power\": {}}",
                     pdev::InputKind::member,
                     "static_power",
                     "static_power",
                     2,
                     {"dynamic_power_w", "fixed_vid_voltage_mv", "static_power_w",
                      "unrealistic_total_thermal_power_w", "vid_enabled"}},
        FIGURES_CASE{"voltage_not_a_number",
                     k_head + " \"static_power_w\": {\"850MV\": {\"VCCINT\": 1}}}",
                     pdev::InputKind::voltage,
                     "850MV",
                     "static_power_w/850MV",
                     2,
                     {}},
        FIGURES_CASE{"watts_as_text",
                     k_head + " \"static_power_w\": {\"805\": {\"VCCINT\": \"1\"}}}",
                     pdev::InputKind::value,
                     "",
                     "static_power_w/805/VCCINT",
                     2,
                     {}},
        FIGURES_CASE{"not_json",
                     k_head + " \"static_power_w\": {},}",
                     pdev::InputKind::file,
                     "power.json",
                     "",
                     2,
                     {}}),
    [](const testing::TestParamInfo<FIGURES_CASE>& info) { return std::string(info.param.label); });

TEST(SomScalers, MultiplyTheScalersOfTheDieBump) {
  const pdev::SomScalers scalers =
      sample_family().som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION");
  EXPECT_EQ(scalers.typical_to_maximum, 0.9f * 1.2f);
  EXPECT_EQ(scalers.leakage_maximum, scalers.typical_to_maximum);
  // Typical leakage is the maximum scaler, 0.9 * 1.2 = 1.08, times 0.5, which gives 0.54. The
  // brackets repeat the order of the float products, since the comparison is exact.
  EXPECT_EQ(scalers.leakage_typical, (0.9f * 1.2f) * 0.5f);
  // The final true asks for the ES scalers, which multiply the same 1.08 by 1.1 to about 1.188.
  const pdev::SomScalers es =
      sample_family().som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION", "", true);
  EXPECT_EQ(es.typical_to_maximum, (0.9f * 1.2f) * 1.1f);
  // VCCINT is the name of a package rail. Bumps have names of their own ending in _BUMP, and the
  // rail name is not accepted in their place.
  const pdev::InputError bump =
      input_error_of([] { sample_family().som_scalers("Z1801", "VCCINT", "SG_2", "PM_PRODUCTION"); });
  EXPECT_EQ(bump.kind(), pdev::InputKind::bump);
  EXPECT_EQ(bump.choices(), (std::vector<std::string>{"VCCAUX_BUMP", "VCCINT_BUMP"}));
}

TEST(SomScalers, AMissingScalerIsADataErrorAtItsPath) {
  SAMPLE_COPY copy;
  copy.write("helix/ddb_helix_som_pwr.json",
             R"({"SOM": {"Z1801": {"SOM_SIMULATED_MAX": {"VCCINT_BUMP": {"SG_2": {"PM_PRODUCTION": 1.2}}},
                 "SOM_CORRELATED_MAX": {"VCCINT_BUMP": {"SG_2": {"PM_PRODUCTION": 0.9}}},
                 "SOM_MAX_TO_TYPICAL": {"SG_2": {"PM_PRODUCTION": 0.5}}}}})");
  const pdev::Family helix = pdev::Database(copy.root()).family("helix");
  // The call does not ask for ES, yet the missing ES table is an error: the scaler is needed for
  // any answer. The path stops at the absent member instead of going on to the bump.
  const pdev::DataError error =
      data_error_of([&] { helix.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION"); });
  EXPECT_EQ(error.location().file, copy.file("helix/ddb_helix_som_pwr.json"));
  EXPECT_EQ(error.location().key_path, "SOM/Z1801/SOM_CORRELATED_MAX_ES");
}

TEST(MosFactors, AvailabilityAndFactorsOfADevice) {
  const pdev::Family helix = sample_family();
  const pdev::MosFactors hx4510 = helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION");
  EXPECT_TRUE(hx4510.available);
  EXPECT_EQ(hx4510.sigma_factors,
            (std::map<std::string, float>{{"VCCAUX", 0.08f}, {"VCCINT", 0.12f}, {"VCC_IO", 0.05f}}));
  EXPECT_EQ(hx4510.correlation_factor, 0.75f);
  // Giving a voltage selects the factor for it, 0.8 at 850 against 0.75 when none is given. The
  // rail list narrows the sigma factors from three to one.
  const pdev::MosFactors at_850 = helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 850, {"VCCINT"});
  EXPECT_EQ(at_850.correlation_factor, 0.8f);
  EXPECT_EQ(at_850.sigma_factors.size(), 1u);
  // hx2205's enable value is 0: MOS only for devices that are not restricted.
  EXPECT_TRUE(helix.mos_available("hx2205"));
  EXPECT_FALSE(helix.mos_available("hx2205", true));
  // The final true means a restricted device. The call does not throw for hx2205; it answers
  // without a correlation factor.
  EXPECT_FALSE(
      helix.mos_factors("hx2205", "SG_2", "PM_PRODUCTION", std::nullopt, {}, true).correlation_factor);
  // MOS factors take voltages as read, so the boosted 853 that savings accepts is refused here and
  // 850 is offered.
  const pdev::InputError voltage =
      input_error_of([&] { helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 853); });
  EXPECT_EQ(voltage.kind(), pdev::InputKind::voltage);
  EXPECT_EQ(voltage.choices(), (std::vector<std::string>{"800", "850", "950"}));
  EXPECT_EQ(voltage.closest(), "850");
  const pdev::InputError rail =
      input_error_of([&] { helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", {}, {"VCCIO"}); });
  EXPECT_EQ(rail.kind(), pdev::InputKind::package_rail);
  EXPECT_EQ(rail.closest(), "VCC_IO");
  // Sentences whose subject is one table: "has", never "factors ... has".
  EXPECT_EQ(std::string(rail.what()).substr(0, 67),
            "the MOS sigma factor table of device hx4510 has no package rail 'VC");
  const pdev::InputError grade =
      input_error_of([&] { helix.mos_factors("hx4510", "SG_9", "PM_PRODUCTION"); });
  // The text is cut at 72 characters, just after 'SG, so the rest of the sentence may change
  // freely. The number has to follow any change to the expected text.
  EXPECT_EQ(std::string(grade.what()).substr(0, 72),
            "the MOS correlation factor table of device hx4510 has no speed grade 'SG");
  EXPECT_EQ(pdev::Family::reliability_lifespan().key, "LIFESPAN_11_4_YEARS");
  EXPECT_EQ(pdev::Family::reliability_lifespan().years, 11.4);
}

TEST(ModelConfiguration, ModelIdsAndNames) {
  const pdev::Family helix = sample_family();
  EXPECT_EQ(helix.model_id("Z1801"), "cat_r1");
  // The plural form returns each model type with its id, where model_id above returns the id of
  // its default type.
  EXPECT_EQ(helix.model_ids("Z1802"),
            (std::map<std::string, std::string>{{"CATEGORY_MODEL_TYPE", "cat_r2"}}));
  const pdev::ModelNames names = helix.model_names("Z1801", "TOP_EDGE");
  EXPECT_EQ(names.static_model, "edge_static_r1");
  EXPECT_EQ(names.dynamic_model, "edge_dynamic_r1");
  EXPECT_EQ(names.supply_map, "edge_supply_r1");
  // TOP_EDGE exists for Z1801 but not for Z1802, so the choices have to come from the die asked
  // about and not from the whole family.
  const pdev::InputError topcell = input_error_of([&] { helix.model_names("Z1802", "TOP_EDGE"); });
  EXPECT_EQ(topcell.kind(), pdev::InputKind::topcell);
  EXPECT_EQ(topcell.choices(), std::vector<std::string>{"TOP_FABRIC"});
  const pdev::InputError type = input_error_of([&] { helix.model_id("Z1801", "STATIC_MODEL_TYPE"); });
  EXPECT_EQ(type.kind(), pdev::InputKind::model_type);
  EXPECT_EQ(type.choices(), std::vector<std::string>{"CATEGORY_MODEL_TYPE"});
}

TEST(FamilyLists, WhatTheSampleHolds) {
  const pdev::Family helix = sample_family();
  EXPECT_EQ(helix.devices(), (std::vector<std::string>{"hx2205", "hx3310", "hx4510"}));
  EXPECT_EQ(helix.speed_grades(), (std::vector<std::string>{"SG_1", "SG_2"}));
  EXPECT_EQ(helix.power_models("hx4510", "SG_1"),
            (std::vector<std::string>{"PM_PRELIMINARY", "PM_PRODUCTION"}));
  EXPECT_EQ(helix.vid_voltages("hx3310", "SG_1", "PM_PRODUCTION"), (std::vector<int>{825, 875, 925}));
  EXPECT_EQ(helix.bumps("Z1802"), (std::vector<std::string>{"VCCAUX_BUMP", "VCCINT_BUMP"}));
  EXPECT_EQ(helix.package_rails(), (std::vector<std::string>{"VCCAUX", "VCCINT", "VCC_IO"}));
  EXPECT_EQ(helix.supply_rails("hx2205"), (std::vector<std::string>{"VCCAUX_PM", "VCCINT_PM"}));
  EXPECT_EQ(helix.model_types("Z1801"), std::vector<std::string>{"CATEGORY_MODEL_TYPE"});
  // Without an argument speed_grades answers for the family; with a device it has to know that
  // device, and an unknown one is an error rather than an empty list.
  EXPECT_EQ(input_error_of([&] { helix.speed_grades("hx9999"); }).kind(), pdev::InputKind::device);
}

}  // namespace
