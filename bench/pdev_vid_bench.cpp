// The VID computation per call: get_vid_scalers_for_utn_data (the ITD boost
// and the scalers of every VID voltage) plus compute_vid_and_mos_power_savings
// (VIDsolved and the VID and MOS savings), as a power estimator runs them
// for a design: device dev1 of the generated database (bench/gen_inputs.py),
// 16 VID voltages (700 .. 1075 mV), 32 package rails, at 5 C.
//
// Baseline: the same figures worked out directly with std containers on the
// same inputs (boost, then per voltage the sums and the root-sum-square MOS
// savings, then the worst case): the arithmetic without the library's
// checks and its trace lines.
//
// Checks: the voltages after ITD, VIDsolved and both savings are compared
// with that independent computation; a mismatch fails the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_support.h"
#include "power/pdev/pdev_manager.h"

namespace {

using POWER = std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>>;

class VID_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::compute_vid_and_mos_power_savings;
  using PDEV_MANAGER::get_vid_and_itd_tnodes;
  using PDEV_MANAGER::get_vid_scalers_for_utn_data;
  using PDEV_MANAGER::get_vid_utn_data;
  using PDEV_MANAGER::load_vid_dag;
  using PDEV_MANAGER::PDEV_MANAGER;
};

constexpr float TEMPERATURE_C = 5.0f;
constexpr double UNREALISTIC_TOTAL_W = 1000.0;

// The generator's data: ITD cutoffs 900 mV and 25 C, slope 1 mV per 1000 mV
// of headroom and degree; correlation factor 0.5 + 0.02 k for voltage
// 700 + 25 k; sigma factor 0.05 + 0.01 r for rail r. The store keeps
// numbers as floats, so the factors are too.
int boosted_mv(int voltage_mv) {
  const double headroom_mv = std::max(0, 900 - voltage_mv);
  return voltage_mv + static_cast<int>(std::lround(1.0 / 1000.0 * headroom_mv * (25.0 - TEMPERATURE_C)));
}
double correlation(int voltage_mv) { return static_cast<float>(0.5 + 0.02 * ((voltage_mv - 700) / 25)); }
double sigma(int rail) { return static_cast<float>(0.05 + 0.01 * rail); }

struct FIXTURE {
  std::unique_ptr<VID_MANAGER> manager;
  UTN_MICRO_TNODES_ENUM pm = bench::key("PM1");
  UTN_MICRO_TNODES_ENUM sg = bench::key("SG1");
  std::vector<int> voltages_mv;
  std::vector<UTN_MICRO_TNODES_ENUM> rails;
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  THERMAL_CALC_MOS calculator;
  POWER static_w;
  POWER dynamic_w;
  // What the independent computation gives.
  std::unordered_map<int, int> expected_voltages_mv;
  int expected_solved_mv = 0;
  double expected_vid_savings_w = 0;
  double expected_mos_savings_w = 0;
};

// The VID and MOS figures from the inputs, without the library.
void reference(const FIXTURE& f, std::unordered_map<int, int>& after_itd, int& solved_mv,
               double& vid_savings_w, double& mos_savings_w) {
  after_itd.clear();
  double worst_w = 0;
  solved_mv = -1;
  mos_savings_w = 0;
  for (int voltage_mv : f.voltages_mv) {
    const int after_mv = boosted_mv(voltage_mv);
    after_itd[voltage_mv] = after_mv;
    const auto& rails_w = f.static_w.at(after_mv);
    double sum_w = 0, spread_w = 0, square_w = 0;
    for (std::size_t r = 0; r < f.rails.size(); ++r) {
      const double p = rails_w.at(f.rails[r]);
      sum_w += p;
      spread_w += sigma(static_cast<int>(r)) * p;
      square_w += sigma(static_cast<int>(r)) * p * sigma(static_cast<int>(r)) * p;
    }
    const double mos_w = correlation(voltage_mv) * (spread_w - std::sqrt(square_w));
    double dynamic_w = 0;
    for (const auto& rail : f.dynamic_w.at(after_mv)) dynamic_w += rail.second;
    const double total_w = dynamic_w + sum_w - mos_w;
    if (total_w > worst_w || (total_w == worst_w && after_mv > solved_mv)) {
      worst_w = total_w;
      solved_mv = after_mv;
      mos_savings_w = mos_w;
    }
  }
  vid_savings_w = UNREALISTIC_TOTAL_W - (mos_savings_w + worst_w);
}

FIXTURE& fixture() {
  static const std::unique_ptr<FIXTURE> instance = [] {
    bench::open_database();
    auto f = std::make_unique<FIXTURE>();
    f->manager = std::make_unique<VID_MANAGER>("fam");
    f->manager->load_vid_dag("fam");
    for (const auto& v : bench::manifest()["db"]["vid_voltages_mv"]) f->voltages_mv.push_back(v.get<int>());
    for (const auto& r : bench::manifest()["db"]["rails"])
      f->rails.push_back(bench::key(r.get<std::string>()));
    UTN_DAG_NODE vid, itd;
    if (!f->manager->get_vid_and_itd_tnodes("dev1", f->pm, f->sg, false, vid, itd)) {
      throw std::runtime_error("dev1 has no VID data");
    }
    f->manager->get_vid_utn_data(vid, itd, 850, f->data);
    const std::unordered_set<UTN_MICRO_TNODES_ENUM> rails(f->rails.begin(), f->rails.end());
    f->manager->populate_mos_calculator(bench::key("dev1"), f->pm, f->sg, rails, f->calculator, POWER_OPEN);
    // Power per voltage after ITD: rails of unequal static power, growing
    // with the voltage, so that the worst case is the highest voltage.
    for (int voltage_mv : f->voltages_mv) {
      const int after_mv = boosted_mv(voltage_mv);
      for (std::size_t r = 0; r < f->rails.size(); ++r) {
        f->static_w[after_mv][f->rails[r]] = 0.1 + 0.01 * static_cast<double>(r) + 0.0001 * after_mv;
        f->dynamic_w[after_mv][f->rails[r]] = 0.2 + 0.001 * after_mv;
      }
    }
    reference(*f, f->expected_voltages_mv, f->expected_solved_mv, f->expected_vid_savings_w,
              f->expected_mos_savings_w);
    return f;
  }();
  return *instance;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

bool check(benchmark::State& state, const FIXTURE& f, const std::unordered_map<int, int>& voltages_mv,
           int solved_mv, double vid_savings_w, double mos_savings_w) {
  if (voltages_mv != f.expected_voltages_mv) {
    bench::fail(state, "VID voltages after ITD differ from the independent computation");
    return false;
  }
  if (!bench::expect_eq(state, solved_mv, f.expected_solved_mv, "VIDsolved (mV)")) return false;
  if (!close(vid_savings_w, f.expected_vid_savings_w)) {
    return bench::expect_eq(state, vid_savings_w, f.expected_vid_savings_w, "VID savings (W)");
  }
  if (!close(mos_savings_w, f.expected_mos_savings_w)) {
    return bench::expect_eq(state, mos_savings_w, f.expected_mos_savings_w, "MOS savings (W)");
  }
  return true;
}

void BM_PdevVid(benchmark::State& state) {
  FIXTURE& f = fixture();
  std::unordered_map<int, std::tuple<float, bool>> static_scalers, dynamic_scalers;
  double vid_savings_w = 0, mos_savings_w = 0;
  int solved_mv = 0;
  for (auto _ : state) {
    f.manager->get_vid_scalers_for_utn_data(TEMPERATURE_C, f.data, static_scalers, dynamic_scalers);
    f.manager->compute_vid_and_mos_power_savings("dev1", f.pm, f.sg, false, f.calculator, UNREALISTIC_TOTAL_W,
                                                 f.static_w, f.dynamic_w, true, POWER_OPEN, vid_savings_w,
                                                 mos_savings_w, solved_mv);
    benchmark::DoNotOptimize(vid_savings_w);
  }
  if (!check(state, f, f.manager->get_vid_voltages_mv(), solved_mv, vid_savings_w, mos_savings_w)) return;
  state.counters["voltages"] = static_cast<double>(f.voltages_mv.size());
  state.counters["rails"] = static_cast<double>(f.rails.size());
}

void BM_BaselineVid(benchmark::State& state) {
  const FIXTURE& f = fixture();
  std::unordered_map<int, int> voltages_mv;
  double vid_savings_w = 0, mos_savings_w = 0;
  int solved_mv = 0;
  for (auto _ : state) {
    reference(f, voltages_mv, solved_mv, vid_savings_w, mos_savings_w);
    benchmark::DoNotOptimize(vid_savings_w);
  }
  if (!check(state, f, voltages_mv, solved_mv, vid_savings_w, mos_savings_w)) return;
  state.counters["voltages"] = static_cast<double>(f.voltages_mv.size());
  state.counters["rails"] = static_cast<double>(f.rails.size());
}

const bool registered = [] {
  benchmark::RegisterBenchmark("vid/dev1_16v_32r/pdev", BM_PdevVid);
  benchmark::RegisterBenchmark("vid/dev1_16v_32r/baseline", BM_BaselineVid);
  return true;
}();

}  // namespace

PDEV_BENCHMARK_MAIN()
