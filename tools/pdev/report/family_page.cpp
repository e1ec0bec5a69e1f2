/*
 * Builds the HTML report of one family from the library's answers and a finished check result,
 * turning them into tables, trees and plots. Each section has a builder that returns markup;
 * Sections runs it at once, stores the result with a navigation link, and puts the library's error
 * text in its place when the builder throws a pdev::Error. Broken data of a single die model or
 * VID table are caught closer in, so their neighbours still show. All failures end up in one list
 * that belongs to the returned page. PageLimits caps the long parts, and a note then says how much
 * was left out.
 */
#include "tools/pdev/report/family_page.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "tools/pdev/check/report.h"
#include "tools/pdev/report/html.h"
#include "tools/pdev/tool_common.h"

namespace pdev_report {

namespace {

using pdev_html::escape;

std::string mono(const std::string& text) { return pdev_html::element("span", text, "mono"); }
std::string note(const std::string& text) { return pdev_html::element("p", text, "note"); }
// Only exactly 1 takes the singular, so an empty count reads "0 errors".
std::string count_text(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "1 more row was left out", "3 more rows were left out"
std::string left_out_text(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " more " +
         (count == 1 ? one + std::string(" was") : many + std::string(" were")) + " left out";
}

// "RAM_MODE=SDP, LUT_MODE=RAM"
std::string combination_text(const pdev::Attributes& attributes) {
  std::string text;
  for (const auto& [attribute, value] : attributes)
    text += (text.empty() ? "" : ", ") + attribute + "=" + value;
  return text;
}

// What the page shows where the library could not answer: its error. The
// failure is also kept (`what` names the part of the page) for the caller.
std::string failure_box(std::vector<std::string>& failures, const std::string& what,
                        const pdev::Error& error) {
  // The same name goes into the list and into the box, so an entry of the list can be matched to
  // its place on the page.
  failures.push_back(what + ": " + error.what());
  return "<div class=\"failure\"><p class=\"error\">" + escape(what) + ": the database could not answer</p>" +
         pdev_html::element("pre", error.what()) + "</div>\n";
}

// A section of the page; one that the library cannot answer shows the
// library's error instead.
class Sections {
 public:
  // Only a reference is kept, so the list must outlive this object.
  explicit Sections(std::vector<std::string>& failures) : m_failures(failures) {}

  // Runs build before it returns, so a lambda may capture the caller's locals by reference, and
  // the sections stand in the order of the calls. The id goes into the markup as it is, both as
  // link target and as section id, so it has to be a plain word that no other section uses.
  void add(const std::string& id, const std::string& title, bool expand_buttons,
           const std::function<std::string()>& build) {
    // The link is added before build runs, so a section that fails still has its entry in the
    // navigation.
    m_nav += "<a href=\"#" + id + "\">" + escape(title) + "</a>";
    std::string body;
    try {
      // Assigned only when build returns: what a builder had put together before it threw is
      // dropped, and the error box stands alone. Failures it had already recorded stay in the
      // list.
      body = build();
    } catch (const pdev::Error& error) {
      // Broken data, or data that disagree with themselves: every name the
      // sections ask about is one the family lists.
      body = failure_box(m_failures, title, error);
    }
    m_html += "<section id=\"" + id + "\">\n<h2>" + escape(title) + "</h2>\n";
    if (expand_buttons)
      m_html +=
          "<p><button type=\"button\" data-expand=\"open\">Expand all</button>"
          "<button type=\"button\" data-expand=\"close\">Collapse all</button></p>\n";
    m_html += body + "</section>\n";
  }

  // Complete only after the last add.
  std::string nav() const { return "<nav>" + m_nav + "</nav>\n"; }
  const std::string& html() const { return m_html; }

 private:
  std::vector<std::string>& m_failures;
  std::string m_nav;
  std::string m_html;
};

// ---- Overview ----

std::string overview(const pdev::Family& family) {
  // Compared with each configuration below to mark the default one; when it is empty, the opening
  // paragraph says "none".
  const std::string default_configuration = family.default_configuration();
  // One row per configuration and die, so a die used by two configurations appears twice, with the
  // model IDs and topcells it has in each. The braces follow the field order of pdev_html::Table:
  // the headers come first, the numeric columns third and the CSS class fifth.
  pdev_html::Table configurations{
      {"Configuration", "Die", "Model IDs", "Topcells", "Bumps"}, {}, {}, {}, "", ""};
  for (const std::string& configuration : family.configurations()) {
    for (const std::string& die : family.dies(configuration)) {
      std::string model_ids;
      for (const auto& [type, id] : family.model_ids(die, configuration))
        model_ids += (model_ids.empty() ? "" : ", ") + type + " " + id;
      // Declared outside the try so that an InputError leaves it empty and the row is still
      // written. A DataError is not caught here: it leaves the function, and Sections shows it in
      // place of the whole overview.
      std::vector<std::string> bumps;
      try {
        bumps = family.bumps(die);
      } catch (const pdev::InputError&) {
        // A die without SOM data has no bumps.
      }
      configurations.rows.push_back(
          {configuration + (configuration == default_configuration ? " (default)" : ""), die, model_ids,
           joined(family.topcells(die, configuration)), joined(bumps)});
    }
  }
  pdev_html::Table devices{
      {"Device", "Speed grades", "Power models", "Supply rails", "Package rails", "MOS"}, {}, {}, {}, "", ""};
  for (const std::string& device : family.devices()) {
    std::vector<std::string> rails;
    try {
      rails = family.supply_rails(device);
    } catch (const pdev::InputError&) {
      // A device without a supply tree has no supply rails.
    }
    devices.rows.push_back({device, joined(family.speed_grades(device)), joined(family.power_models(device)),
                            joined(rails), joined(family.package_rails(device)),
                            family.mos_available(device) ? "available" : "not available"});
  }
  std::string out = "<p>Database <span class=\"mono\">" + escape(family.database_root()) +
                    "</span>; default " + "configuration " +
                    (default_configuration.empty() ? std::string("none") : mono(default_configuration)) +
                    ". Speed grades " + escape(joined(family.speed_grades())) + "; power models " +
                    escape(joined(family.power_models())) + ".</p>\n";
  out += "<h3>Configurations and their dies</h3>\n" + pdev_html::table(configurations);
  out += "<h3>Devices</h3>\n" + pdev_html::table(devices);
  return out;
}

// ---- Category hierarchies ----

struct TreeCounts {
  // The categories that are kept, in depth-first order. The counts of categories and distinct
  // molecules below also cover the ones that were cut.
  std::vector<pdev_html::TreeNode> nodes;
  std::size_t categories = 0;
  std::set<std::string> molecules;  // distinct molecules of the die model
  // Counts listings, not distinct molecules: one listed under two categories that are cut counts
  // twice.
  std::size_t entries_left_out = 0;
  // Also included in categories, so the nodes kept plus these give that count.
  std::size_t categories_left_out = 0;
};

std::string molecule_list(const pdev::CategoryNode& node) {
  std::string out = "<ul class=\"molecules\">\n";
  for (const pdev::TreeMolecule& molecule : node.molecules) {
    out += "<li class=\"molecule\" data-molecule=\"" + escape(molecule.name) + "\">" + mono(molecule.name) +
           " " + escape(molecule.user_name) + " <span class=\"count\">" + escape(joined(molecule.topcells)) +
           "</span>";
    // One badge per combination; a molecule without combinations gets none.
    for (const pdev::Attributes& combination : molecule.combinations)
      out += " " + pdev_html::element("span", combination_text(combination), "badge");
    out += "</li>\n";
  }
  return out + "</ul>\n";
}

// The hierarchy as tree nodes, each category with the count of molecules
// listed directly under it and in all of it. Walked with a stack of its own
// (no frame per level), then summed bottom-up over the depth-first order.
TreeCounts tree_nodes(const pdev::CategoryTree& tree, const PageLimits& limits) {
  struct Visit {
    const pdev::CategoryNode* node;
    std::size_t depth;
  };
  std::vector<Visit> order;
  std::vector<Visit> stack;
  // Pushed in reverse so that the first root is popped first; children are pushed the same way. As
  // a result, order holds each node before its descendants, and siblings as the tree has them.
  for (auto root = tree.roots.rbegin(); root != tree.roots.rend(); ++root) stack.push_back({&*root, 0});
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    order.push_back(visit);
    for (auto child = visit.node->children.rbegin(); child != visit.node->children.rend(); ++child)
      stack.push_back({&*child, visit.depth + 1});
  }
  // In reverse depth-first order a node's descendants come just before it:
  // below[d] sums the totals of the nodes at depth d seen since their parent.
  std::vector<std::size_t> totals(order.size());
  std::vector<std::size_t> below;
  // Example: a root with 2 molecules has two children, the first with 3 and the second with 1.
  // Going backwards, the second child puts 1 into below[1], the first makes it 4, and the root
  // gets 2 + 4 = 6 and clears below[1].
  for (std::size_t i = order.size(); i-- > 0;) {
    const std::size_t depth = order[i].depth;
    // A slot one level deeper than the node must exist, because the total reads below[depth + 1]
    // even for a leaf, where it is 0.
    if (below.size() < depth + 2) below.resize(depth + 2, 0);
    totals[i] = order[i].node->molecules.size() + below[depth + 1];
    // Cleared so that this node's children are not added again to the next node met at the same
    // depth.
    below[depth + 1] = 0;
    below[depth] += totals[i];
  }

  TreeCounts counts;
  std::size_t entries = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const pdev::CategoryNode& node = *order[i].node;
    // Done before the limit is checked, so the distinct count covers the whole tree. A molecule
    // listed in several categories counts once here, but once per listing in totals.
    for (const pdev::TreeMolecule& molecule : node.molecules) counts.molecules.insert(molecule.name);
    ++counts.categories;
    // Once the limit is reached, everything later in depth-first order is left out. Parents come
    // before their descendants in that order, so a kept node never lacks its parent. The totals
    // shown still include the categories that were cut.
    if (counts.nodes.size() == limits.categories_per_die) {
      ++counts.categories_left_out;
      counts.entries_left_out += node.molecules.size();
      continue;
    }
    const std::size_t direct = node.molecules.size();
    std::string summary = mono(node.category.name) + " " + escape(node.category.user_name) +
                          " <span class=\"count\" data-direct=\"" + std::to_string(direct) +
                          "\" data-total=\"" + std::to_string(totals[i]) + "\">" +
                          count_text(direct, "molecule", "molecules");
    if (totals[i] != direct) summary += ", " + std::to_string(totals[i]) + " in all";
    summary += "</span>";
    if (node.is_default) summary += " <span class=\"badge\">default</span>";
    std::string body;
    // The molecules of a category are listed all together or not at all. With a limit of 600 and
    // 590 entries used, a category of 20 is only counted as left out, while a later one of 10
    // still fits. The category's own line and its counts are shown either way.
    if (direct > 0 && entries + direct <= limits.molecules_per_die) {
      body = molecule_list(node);
      entries += direct;
    } else {
      counts.entries_left_out += direct;
    }
    counts.nodes.push_back({order[i].depth, summary, body});
  }
  return counts;
}

std::string categories(const pdev::Family& family, const PageLimits& limits,
                       std::vector<std::string>& failures) {
  // A die model shared by several configurations (the same die and model
  // ID) is shown once, with every configuration that uses it.
  std::vector<std::pair<std::string, std::string>> models;  // (die, model ID), in first-use order
  // Both maps have exactly the pairs in models as keys: used_by collects the configurations for
  // the heading, and configuration_of keeps the first one, through which the tree is asked for.
  // The lookups with [] further down therefore find an entry and add none.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> used_by;
  std::map<std::pair<std::string, std::string>, std::string> configuration_of;
  std::vector<std::string> without_category_model;
  for (const std::string& configuration : family.configurations()) {
    for (const std::string& die : family.dies(configuration)) {
      const std::map<std::string, std::string> ids = family.model_ids(die, configuration);
      const auto id = ids.find("CATEGORY_MODEL_TYPE");
      if (id == ids.end()) {
        without_category_model.push_back(die + " (" + configuration + ")");
        continue;
      }
      const std::pair<std::string, std::string> model{die, id->second};
      // Has to be tested before used_by[model] creates the entry below, or no model would count as
      // new. A die with the same model ID in configurations A and B gives one entry in models,
      // used by A and B and queried through A.
      if (used_by.find(model) == used_by.end()) {
        models.push_back(model);
        configuration_of[model] = configuration;
      }
      used_by[model].push_back(configuration);
    }
  }
  std::string out =
      "<p class=\"muted\">Each category shows the molecules listed directly under it and in all of "
      "it; an attribute-dependent molecule lists the attribute choices under which the category "
      "applies.</p>\n";
  if (!without_category_model.empty())
    out += note("No category model: " + joined(without_category_model) + ".");
  for (std::size_t index = 0; index < models.size(); ++index) {
    const auto& model = models[index];
    pdev::CategoryTree tree;
    try {
      // A DataError costs only this die model its block. Another kind of pdev::Error leaves the
      // function, and the whole section becomes an error box.
      tree = family.category_tree(model.first, configuration_of[model]);
    } catch (const pdev::DataError& error) {
      // One broken die model leaves the others to show.
      out +=
          failure_box(failures, "Category hierarchies: die model " + model.first + "/" + model.second, error);
      continue;
    }
    const TreeCounts counts = tree_nodes(tree, limits);
    std::string summary = mono(tree.die) + " model ID " + mono(tree.model_id) + " <span class=\"count\">" +
                          escape(joined(used_by[model])) + "; " +
                          count_text(counts.categories, "category", "categories") + ", " +
                          count_text(counts.molecules.size(), "molecule", "molecules") + "</span>";
    std::string body = pdev_html::tree(counts.nodes, 1);
    // Both counts are needed: a category cut without direct molecules adds nothing to the entries,
    // and a molecule list can be dropped while its category stays.
    if (counts.categories_left_out + counts.entries_left_out > 0) {
      body += note("Left out to keep the page small: " + std::to_string(counts.categories_left_out) +
                   " categories and " + std::to_string(counts.entries_left_out) +
                   " molecule entries; pdev tree --die " + tree.die + " --config " + configuration_of[model] +
                   " shows them all.");
    }
    out += "<div class=\"die-model\" data-die=\"" + escape(tree.die) + "\" data-model-id=\"" +
           escape(tree.model_id) + "\" data-molecules=\"" + std::to_string(counts.molecules.size()) +
           "\">\n" + pdev_html::details(summary, body, index == 0, "block") + "</div>\n";
  }
  return out;
}

// ---- VID ----

std::string vid_plot(const pdev::VidTable& table) {
  // Expects at least one voltage; vid_block returns before the plot when the table has none.
  pdev_html::Plot plot;
  plot.title = table.device + " " + table.speed_grade + " " + table.power_model +
               ": scalers against the voltage "
               "after ITD boost";
  plot.x_label = "voltage after ITD boost (mV)";
  plot.y_label = "scaler";
  pdev_html::PlotSeries static_series{"static", "series-a", {}};
  pdev_html::PlotSeries dynamic_series{"dynamic", "series-b", {}};
  for (const pdev::VidVoltage& voltage : table.voltages) {
    // Both series share the x position. Each point carries its coordinates twice, as numbers and
    // as text formatted like the cells of the table.
    const std::string x = std::to_string(voltage.voltage_after_itd_mv);
    static_series.points.push_back({static_cast<double>(voltage.voltage_after_itd_mv),
                                    voltage.static_scaler_after_itd, x,
                                    float_text(voltage.static_scaler_after_itd)});
    dynamic_series.points.push_back({static_cast<double>(voltage.voltage_after_itd_mv),
                                     voltage.dynamic_scaler_after_itd, x,
                                     float_text(voltage.dynamic_scaler_after_itd)});
  }
  plot.series = {static_series, dynamic_series};
  return pdev_html::svg_plot(plot);
}

std::string vid_block(const pdev::VidTable& table) {
  // The first six columns are numeric; the seventh has no header and holds the mark of the default
  // voltage.
  pdev_html::Table rows{{"VID (mV)", "after ITD (mV)", "boost (mV)", "static scaler", "static after ITD",
                         "dynamic after ITD", ""},
                        {},
                        {0, 1, 2, 3, 4, 5},
                        {},
                        "vid-table",
                        ""};
  for (const pdev::VidVoltage& voltage : table.voltages) {
    rows.rows.push_back({std::to_string(voltage.voltage_mv), std::to_string(voltage.voltage_after_itd_mv),
                         std::to_string(voltage.boost_mv), float_text(voltage.static_scaler),
                         float_text(voltage.static_scaler_after_itd),
                         float_text(voltage.dynamic_scaler_after_itd), voltage.is_default ? "default" : ""});
    // Added for each row, if only as an empty string, so that row_classes keeps the same length
    // and order as rows.
    rows.row_classes.push_back(voltage.is_default ? "default" : "");
  }
  std::string out = "<div class=\"vid-block\" data-device=\"" + escape(table.device) +
                    "\" data-speed-grade=\"" + escape(table.speed_grade) + "\" data-power-model=\"" +
                    escape(table.power_model) + "\" data-voltages=\"" +
                    std::to_string(table.voltages.size()) + "\">\n";
  out += "<h3>" + escape(table.speed_grade + " · " + table.power_model) + "</h3>\n";
  out += "<p class=\"muted\">ITD cutoff " + escape(float_text(table.itd.voltage_cutoff_mv)) + " mV and " +
         escape(float_text(table.itd.temperature_cutoff_c)) + " C, slope " +
         escape(float_text(table.itd.slope)) + "</p>\n";
  // Returns before the inner block for table and plot is opened, so one closing tag is enough
  // here, while the line below needs two.
  if (table.voltages.empty()) return out + note("No VID voltages.") + "</div>\n";
  return out + "<div class=\"vid\">\n" + pdev_html::table(rows) + vid_plot(table) + "</div>\n</div>\n";
}

std::string vid(const pdev::Family& family, const PageLimits& limits, std::vector<std::string>& failures) {
  std::string out =
      "<p class=\"muted\">At " + escape(float_text(k_vid_temperature_c)) +
      " C; the plots show the static and dynamic scalers against the voltage after ITD boost, one "
      "point per voltage.</p>\n";
  // Counts across all devices, as the limit is for the page and not for one device. With 64
  // allowed, devices of 60 and 10 tables show 60 and 4, and 6 are left out.
  std::size_t shown = 0;
  std::size_t left_out = 0;
  bool first = true;
  for (const std::string& device : family.devices()) {
    std::string body;
    std::size_t tables = 0;
    for (const std::string& speed_grade : family.speed_grades(device)) {
      for (const std::string& power_model : family.power_models(device, speed_grade)) {
        if (shown == limits.vid_tables) {
          // The loops go on instead of stopping here, so that the note at the end has the full
          // count.
          ++left_out;
          continue;
        }
        // Counted before the query, so a combination that ends in a note or an error box uses up
        // the limit too and is part of the device's table count.
        ++shown;
        ++tables;
        try {
          // The block is built in full before it is appended, so an exception leaves no half of it
          // in body. An InputError becomes a plain note and is not recorded as a failure; a
          // DataError is recorded and shown in a box.
          body += vid_block(family.vid_table(device, speed_grade, power_model, k_vid_temperature_c));
        } catch (const pdev::InputError& error) {
          // A speed grade and power model of the device's MOS data only.
          body += "<h3>" + escape(speed_grade + " · " + power_model) + "</h3>\n" + note(error.what());
        } catch (const pdev::DataError& error) {
          // One broken table leaves the others to show.
          body +=
              failure_box(failures, "VID tables: " + device + " " + speed_grade + " " + power_model, error);
        }
      }
    }
    // Also true for a device whose tables all fell past the limit: it gets no block of its own,
    // and only the note at the end accounts for it.
    if (tables == 0) continue;
    out += pdev_html::details(
        mono(device) + " <span class=\"count\">" + count_text(tables, "table", "tables") + "</span>", body,
        first, "block");
    // Cleared only once a block is written, so devices skipped above do not use up the flag meant
    // for the first block.
    first = false;
  }
  if (left_out > 0) {
    out += note(left_out_text(left_out, "VID table", "VID tables") +
                " to keep the page small; pdev vid shows each.");
  }
  return out;
}

// ---- SOM, MOS, rails ----

// A table cut to the row limit, with a note of what was left out.
std::string bounded_table(pdev_html::Table table, const PageLimits& limits, const std::string& command) {
  // The table is taken by value, so cutting it does not touch the caller's object unless it was
  // moved in. Exactly table_rows rows pass uncut; 450 rows with a limit of 400 leave 50 out. Only
  // rows is shortened, which suits the callers here, as none of them sets row_classes.
  std::string out;
  if (table.rows.size() > limits.table_rows) {
    const std::size_t left_out = table.rows.size() - limits.table_rows;
    table.rows.resize(limits.table_rows);
    out =
        note(left_out_text(left_out, "row", "rows") + " to keep the page small; " + command + " shows each.");
  }
  return pdev_html::table(table) + out;
}

std::string som(const pdev::Family& family, const PageLimits& limits) {
  // A set, because a die can belong to several configurations: each die is asked about once, in
  // sorted order.
  std::set<std::string> dies;
  for (const std::string& configuration : family.configurations())
    for (const std::string& die : family.dies(configuration)) dies.insert(die);
  pdev_html::Table table{{"Die", "Bump", "Speed grade", "Power model", "typical to maximum",
                          "leakage, maximum", "leakage, typical"},
                         {},
                         {4, 5, 6},
                         {},
                         "som-table",
                         ""};
  for (const std::string& die : dies) {
    std::vector<std::string> bumps;
    try {
      bumps = family.bumps(die);
    } catch (const pdev::InputError&) {
      continue;  // a die without SOM data
    }
    for (const std::string& bump : bumps) {
      for (const std::string& speed_grade : family.speed_grades()) {
        for (const std::string& power_model : family.power_models("", speed_grade)) {
          // The loops try each speed grade with its power models for each bump, whether or not SOM
          // data exist for them. A refused combination keeps its row, with the error text in the
          // first scaler column and no cells after it.
          try {
            const pdev::SomScalers scalers = family.som_scalers(die, bump, speed_grade, power_model);
            table.rows.push_back({die, bump, speed_grade, power_model, float_text(scalers.typical_to_maximum),
                                  float_text(scalers.leakage_maximum), float_text(scalers.leakage_typical)});
          } catch (const pdev::InputError& error) {
            // A speed grade or power model of the VID or MOS data only.
            table.rows.push_back({die, bump, speed_grade, power_model, error.what()});
          }
        }
      }
    }
  }
  return "<p class=\"muted\">SOM leakage scalers of each die bump, without a product factor or the ES "
         "scaler.</p>\n" +
         bounded_table(std::move(table), limits, "pdev som");
}

std::string mos(const pdev::Family& family, const PageLimits& limits) {
  // The rails of the whole family, so that the columns are the same for each device. A rail for
  // which a device has no sigma factor gets an empty cell.
  const std::vector<std::string> rails = family.package_rails();
  pdev_html::Table table{{"Device", "Speed grade", "Power model", "MOS"}, {}, {}, {}, "mos-table", ""};
  for (const std::string& rail : rails) {
    // The size before the header is added is the index of the new column. After the four fixed
    // headers the first rail gets 4 and the second 5; with two rails the correlation then gets 6.
    table.numeric_columns.push_back(table.headers.size());
    table.headers.push_back("sigma " + rail);
  }
  table.numeric_columns.push_back(table.headers.size());
  table.headers.push_back("correlation (DEFAULT)");
  for (const std::string& device : family.devices()) {
    for (const std::string& speed_grade : family.speed_grades(device)) {
      for (const std::string& power_model : family.power_models(device, speed_grade)) {
        std::vector<std::string> row{device, speed_grade, power_model};
        try {
          // When this throws, the row holds only its first three cells, so the handler's error
          // text lands in the MOS column. The row is added after the try in both cases, which
          // gives each combination exactly one row.
          const pdev::MosFactors factors = family.mos_factors(device, speed_grade, power_model);
          row.push_back(factors.available ? "available" : "not available");
          for (const std::string& rail : rails) {
            const auto sigma = factors.sigma_factors.find(rail);
            row.push_back(sigma == factors.sigma_factors.end() ? "" : float_text(sigma->second));
          }
          row.push_back(factors.correlation_factor ? float_text(*factors.correlation_factor) : "");
        } catch (const pdev::InputError& error) {
          // A speed grade or power model of the device's VID data only.
          row.push_back(error.what());
        }
        table.rows.push_back(std::move(row));
      }
    }
  }
  return bounded_table(std::move(table), limits, "pdev mos");
}

std::string rails(const pdev::Family& family, const PageLimits& limits) {
  pdev_html::Table table{
      {"Device", "Supply rail", "Die rail", "Regulator", "Instance based"}, {}, {}, {}, "rail-table", ""};
  // One route serves all the queries below, since the page has no particular instance to name.
  pdev::InstanceRoute first_branch;
  first_branch.first_branch = true;
  for (const std::string& device : family.devices()) {
    std::vector<std::string> supply_rails;
    try {
      supply_rails = family.supply_rails(device);
    } catch (const pdev::InputError&) {
      // The device is skipped as a whole, whereas a single rail that fails below keeps its row and
      // shows the error in the die rail column.
      continue;  // a device without a supply tree
    }
    for (const std::string& rail : supply_rails) {
      try {
        const pdev::RailAnswer answer = family.rail(device, rail, first_branch);
        table.rows.push_back({device, rail, answer.die_rail, answer.regulator ? "yes" : "no",
                              answer.instance_based ? "yes" : "no"});
      } catch (const pdev::InputError& error) {
        // An instance tree whose first branch leads nowhere.
        table.rows.push_back({device, rail, error.what()});
      }
    }
  }
  return "<p class=\"muted\">The die rail behind each supply rail of a device's supply tree; an "
         "instance-based "
         "rail is followed down the first branch of its instance tree.</p>\n" +
         bounded_table(std::move(table), limits, "pdev rail");
}

// ---- The check ----

std::string place(const pdev_check::CHECK_RESULT& result, const pdev_check::FINDING& finding) {
  // A finding without a file is placed at the database itself. With a file, the position is added
  // only when the line is above 0: "a.json:12:3", otherwise just "a.json".
  if (finding.file.empty()) return result.database;
  std::string text = finding.file;
  if (finding.line > 0) text += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
  return text;
}

std::string check(const pdev_check::CHECK_RESULT& result, const PageLimits& limits) {
  // The verdict comes from is_sound and is not worked out from the counts printed after it. The
  // data attribute and the visible word both use this one value, so they cannot differ.
  const bool sound = pdev_check::is_sound(result, {});
  std::string out =
      "<p class=\"check-verdict\" data-sound=\"" + std::string(sound ? "true" : "false") + "\">";
  out += sound ? "<span class=\"sound\">sound</span>" : "<span class=\"error\">broken</span>";
  out += escape(": " + count_text(result.errors, "error", "errors") + ", " +
                count_text(result.warnings, "warning", "warnings") + "; " +
                count_text(result.files.size(), "file", "files") + " checked" +
                (result.swept ? ", " + count_text(result.questions, "question", "questions") + " answered"
                              : "")) +
         ".</p>\n";
  if (result.findings.empty()) return out;
  pdev_html::Table table{
      {"Place", "Severity", "Rule", "Message", "Key path", "Expected", "Found"}, {}, {}, {}, "findings", ""};
  for (const pdev_check::FINDING& finding : result.findings) {
    // Keeps the first findings in the order of the result. The error and warning counts above come
    // from the result itself, so this cut does not change them.
    if (table.rows.size() == limits.findings) break;
    std::string message = finding.message;
    if (!finding.did_you_mean.empty()) message += " (did you mean " + finding.did_you_mean + "?)";
    table.rows.push_back({place(result, finding), pdev_check::severity_name(finding.severity), finding.rule,
                          message, finding.path, finding.expected, finding.found});
    table.row_classes.push_back(std::string("finding-") + pdev_check::severity_name(finding.severity));
  }
  out += pdev_html::table(table);
  // The rows in the table are the findings shown: 230 findings with a limit of 200 leave 30 for
  // the note.
  if (result.findings.size() > table.rows.size()) {
    out += note(left_out_text(result.findings.size() - table.rows.size(), "finding", "findings") +
                "; pdev check shows them all.");
  }
  return out;
}

}  // namespace

FamilyPage family_page(const pdev::Family& family, const pdev_check::CHECK_RESULT& check_result,
                       const PageLimits& limits) {
  FamilyPage page;
  // Refers to page.failures, so page has to be declared first. The category and VID builders get
  // the same list, which puts failures of whole sections and of single items together in the order
  // they occur.
  Sections sections(page.failures);
  sections.add("overview", "Overview", false, [&] { return overview(family); });
  sections.add("categories", "Category hierarchies", true,
               [&] { return categories(family, limits, page.failures); });
  sections.add("vid", "VID tables", true, [&] { return vid(family, limits, page.failures); });
  sections.add("som", "SOM scalers", false, [&] { return som(family, limits); });
  sections.add("mos", "MOS factors", false, [&] { return mos(family, limits); });
  sections.add("rails", "Rails", false, [&] { return rails(family, limits); });
  sections.add("check", "Check", false, [&] { return check(check_result, limits); });
  // Put together after the last add, because the navigation stands above the sections and needs
  // the links of all of them.
  const std::string body = "<header><h1>Family " + escape(family.name()) + "</h1>\n" +
                           "<p class=\"lead\">What the device database holds for the family, as pdev answers "
                           "it.</p>\n" +
                           sections.nav() + "</header>\n<main>\n" + sections.html() + "</main>\n";
  page.html = pdev_html::page("pdev report: " + family.name(), body);
  return page;
}

}  // namespace pdev_report
