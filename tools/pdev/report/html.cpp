/*
 * Builds markup by appending to strings, with no state kept between calls. Callers compose a page
 * from the inside out: element and table escape the text they are given, details and tree wrap
 * finished markup in collapsible blocks, svg_plot draws a chart, and page puts the joined result
 * into a complete document. Markup arguments are copied in unchanged, so plain text has to pass
 * through escape exactly once on its way in. The class names written here are the ones the style
 * constant selects on, and the data attributes and the page-errors id are what the script looks
 * up, so these must change together.
 */
#include "tools/pdev/report/html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace pdev_html {

namespace {

// The page's whole style: readable on screen and in print, no web fonts.
constexpr const char* k_style = R"css(
:root { color-scheme: light; --ink: #1d2330; --muted: #5b6478; --line: #d6dbe5; --band: #f3f5f9;
        --accent: #2f5fa8; --bad: #b3261e; --warn: #8a5a00; --good: #1e7a3c; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 72rem; padding: 1.5rem 2rem 3rem; color: var(--ink);
       font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
h1 { font-size: 1.6rem; margin: 0 0 .25rem; }
h2 { font-size: 1.25rem; margin: 2rem 0 .5rem; padding-bottom: .25rem; border-bottom: 2px solid var(--line); }
h3 { font-size: 1.05rem; margin: 1.25rem 0 .4rem; }
p.lead, .muted { color: var(--muted); }
nav { margin: .75rem 0 0; display: flex; flex-wrap: wrap; gap: .25rem 1rem; }
a { color: var(--accent); }
code, .mono { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: .92em; }
table { border-collapse: collapse; margin: .4rem 0 1rem; font-size: .93rem; }
caption { text-align: left; font-weight: 600; padding: .2rem 0; }
th, td { border: 1px solid var(--line); padding: .2rem .6rem; text-align: left; vertical-align: top; }
th { background: var(--band); font-weight: 600; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
tr.default td { background: #eef4fc; font-weight: 600; }
details { margin: .15rem 0; }
details > summary { cursor: pointer; padding: .1rem .25rem; border-radius: 3px; }
details > summary:hover { background: var(--band); }
details.node { margin-left: 1.1rem; }
details.block { border: 1px solid var(--line); border-radius: 6px; padding: .35rem .75rem; margin: .5rem 0; }
details.block > summary { font-weight: 600; }
.count { color: var(--muted); font-size: .88em; }
.badge { display: inline-block; padding: 0 .45rem; border-radius: 9px; font-size: .8em; background: var(--band);
         border: 1px solid var(--line); }
ul.molecules { list-style: none; margin: .1rem 0 .3rem 1.6rem; padding: 0; }
ul.molecules li { margin: .1rem 0; }
.sound { color: var(--good); font-weight: 600; }
.error { color: var(--bad); font-weight: 600; }
.warning { color: var(--warn); font-weight: 600; }
.failure { border-left: 4px solid var(--bad); background: #fdf1f0; padding: .4rem .75rem; margin: .5rem 0; }
.failure pre { white-space: pre-wrap; overflow-wrap: anywhere; margin: .25rem 0; }
tr.finding-error td:nth-child(2) { color: var(--bad); font-weight: 600; }
tr.finding-warning td:nth-child(2) { color: var(--warn); font-weight: 600; }
.note { color: var(--muted); font-style: italic; }
tr.change-added td { background: #eef8f0; }
tr.change-removed td { background: #fdf1f0; }
tr.change-changed td:nth-child(3) { background: #fdf1f0; }
tr.change-changed td:nth-child(4) { background: #eef8f0; }
table.changes td { overflow-wrap: break-word; }
table.changes td:first-child, table.changes td:last-child { white-space: nowrap; }
.verdict.same { color: var(--good); font-weight: 600; }
.vid { display: flex; flex-wrap: wrap; gap: 0 1.5rem; align-items: flex-start; }
svg.plot { font-size: 11px; background: #fff; }
svg.plot .frame { fill: none; stroke: var(--muted); }
svg.plot .grid { stroke: var(--line); }
svg.plot .axis-label { font-size: 12px; fill: var(--ink); }
svg.plot text { fill: var(--muted); }
svg.plot .series-a { stroke: #2f5fa8; fill: #2f5fa8; }
svg.plot .series-b { stroke: #c2571a; fill: #c2571a; }
svg.plot .series-c { stroke: #1e7a3c; fill: #1e7a3c; }
svg.plot polyline { fill: none; stroke-width: 1.5; }
svg.plot g.series > text { stroke: none; fill: var(--ink); }
button { font: inherit; font-size: .85rem; padding: .1rem .6rem; margin-right: .4rem; cursor: pointer; }
#page-errors { color: var(--bad); }
@media print { button, nav { display: none; } details { display: block; } }
)css";

// The page's whole script, in <head> so that it listens before anything
// loads. It records every script error and every fetch the page's policy
// blocks in the page (so that a headless browser's dump of the page shows
// them), marks the page ready once loaded, and runs the expand and collapse
// buttons.
constexpr const char* k_script = R"js(
(function () {
  'use strict';
  var errors = [];
  function show() {
    var list = document.getElementById('page-errors');
    if (!list || !document.body) return;
    while (list.children.length < errors.length) {
      var item = document.createElement('li');
      item.textContent = errors[list.children.length];
      list.appendChild(item);
    }
    list.hidden = errors.length === 0;
    document.body.setAttribute('data-errors', String(errors.length));
  }
  function record(text) {
    errors.push(String(text));
    show();
  }
  window.addEventListener('error', function (event) {
    record((event.message || 'script error') + ' (' + (event.filename || 'page') + ':' + (event.lineno || 0) + ')');
  });
  window.addEventListener('unhandledrejection', function (event) { record('unhandled rejection: ' + event.reason); });
  document.addEventListener('securitypolicyviolation', function (event) {
    record('blocked ' + (event.blockedURI || 'a resource') + ' (' + event.violatedDirective + ')');
  });
  var consoleError = console.error;
  console.error = function () {
    record(Array.prototype.join.call(arguments, ' '));
    return consoleError.apply(console, arguments);
  };
  document.addEventListener('DOMContentLoaded', function () {
    show();
    document.querySelectorAll('button[data-expand]').forEach(function (button) {
      button.addEventListener('click', function () {
        var open = button.getAttribute('data-expand') === 'open';
        var scope = button.closest('section') || document;
        scope.querySelectorAll('details').forEach(function (details) { details.open = open; });
      });
    });
  });
  window.addEventListener('load', function () {
    show();
    document.body.setAttribute('data-state', 'ready');
  });
})();
)js";

// Fixed notation, no exponent, so the result can stand in an SVG attribute as well as in a tick
// label. The buffer holds 63 characters and the terminator, and snprintf cuts anything longer
// instead of writing past it.
std::string number(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// The plot's viewBox has the same size as the drawing, so one decimal is a tenth of a pixel:
// 123.456 becomes 123.5.
std::string coordinate(double value) { return number(value, 1); }

// Round tick steps (1, 2 or 5 times a power of ten) over [low, high].
struct Ticks {
  // After ticks_for, high is greater than low for ordinary data; svg_plot divides by their
  // difference.
  double low = 0.0;  // the axis' ends, a little beyond the data
  double high = 1.0;
  std::vector<double> at;
  // Digits after the point in a tick label, enough to tell neighbouring ticks apart: a step of 0.5
  // needs 1, a step of 20 needs 0.
  int decimals = 0;
};

// Widens the data's range a little, then picks a round step that gives roughly five intervals. For
// data from 10 to 20 the axis runs from 9.4 to 20.6, a fifth of that is 2.24, the step becomes 2
// and the ticks are 10, 12, 14, 16, 18 and 20.
Ticks ticks_for(double low, double high) {
  Ticks ticks;
  // A bound that is not finite would spread into each figure below, so both fall back to 0 and the
  // next test gives them a width.
  if (!std::isfinite(low) || !std::isfinite(high)) low = high = 0.0;
  // One point, or several with the same value, gives a range of zero width, which has no logarithm
  // and cannot be divided by. It is opened by 5 percent of the value on each side, so 20 becomes
  // 19 to 21, or by 0.5 around zero, where 5 percent would still be nothing.
  if (!(high > low)) {
    const double pad = low == 0.0 ? 0.5 : std::fabs(low) * 0.05;
    low -= pad;
    high += pad;
  }
  // Six percent of room at each end keeps the outermost points off the frame.
  const double margin = (high - low) * 0.06;
  ticks.low = low - margin;
  ticks.high = high + margin;
  // The step wanted is a fifth of the axis. It is split into a power of ten and a fraction from 1
  // up to 10, and the fraction is rounded to 1, 2, 5 or 10: 0.224 is 0.1 times 2.24, so the step
  // is 0.2.
  const double raw = (ticks.high - ticks.low) / 5.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / magnitude;
  const double step = magnitude * (fraction < 1.5 ? 1.0 : fraction < 3.0 ? 2.0 : fraction < 7.0 ? 5.0 : 10.0);
  // The decimals follow from the step's power of ten: for 0.2 the logarithm is about -0.7, its
  // floor -1, so one decimal. The small addend keeps a logarithm that rounding left just under a
  // whole number from being floored one too low, and max turns the negative result of steps of 10
  // and more into 0.
  ticks.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  // Starts at the first multiple of the step inside the axis. The steps chosen above give fewer
  // than twelve ticks; the cap also ends the loop if the step is too small beside the value for
  // the addition to change it.
  for (double at = std::ceil(ticks.low / step) * step; at <= ticks.high && ticks.at.size() < 12; at += step)
    ticks.at.push_back(at);
  return ticks;
}

}  // namespace

// Goes through the text once, byte by byte, so the ampersands it inserts are not escaped again. A
// second call on the result would do that: a<b gives a&lt;b, and escaping that gives a&amp;lt;b.
// Bytes of multi-byte UTF-8 characters match none of the cases and pass through unchanged.
std::string escape(std::string_view text) {
  std::string out;
  // An eighth on top is a guess at the growth; text with more special characters just makes the
  // string grow again.
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // A string_view carries its length, so a NUL in the middle does not end the loop and has to
      // be handled here.
      case '\0':
        out += "&#xFFFD;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The title is plain text and is escaped here, while body_html goes in as it is and must already
// be well-formed markup.
std::string page(std::string_view title, std::string_view body_html) {
  std::string out;
  // The extra 8192 bytes leave room for the style, the script and the head, so that a large body
  // is rarely copied again as the string grows.
  out.reserve(body_html.size() + 8192);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Nothing may be fetched: no network, no inline frames, only the inline
  // style and script.
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
  // Both constants go in unescaped, because character references are not decoded inside style and
  // script elements. Neither may therefore contain its own closing tag, which would end the
  // element early. They come after the policy because a policy in a meta element governs just what
  // follows it.
  out += "<title>" + escape(title) + "</title>\n<style>" + std::string(k_style) + "</style>\n<script>" +
         std::string(k_script) + "</script>\n</head>\n";
  // Starting values for the script to overwrite. A page whose script did not run, or whose load
  // event has not come yet, still says loading.
  out += "<body data-state=\"loading\" data-errors=\"0\">\n";
  out.append(body_html.data(), body_html.size());
  // The list stands at the end of the body, so errors can be recorded before it exists; the script
  // keeps them in its array and fills the list on DOMContentLoaded.
  out += "\n<ul id=\"page-errors\" hidden></ul>\n</body>\n</html>\n";
  return out;
}

// The text and the class are escaped but the tag is not, so it has to be a plain element name. A
// closing tag is written in each case, which rules out elements such as br that have none.
std::string element(std::string_view tag, std::string_view text, std::string_view css_class) {
  std::string out = "<" + std::string(tag);
  if (!css_class.empty()) out += " class=\"" + escape(css_class) + "\"";
  return out + ">" + escape(text) + "</" + std::string(tag) + ">";
}

// Cells go through element and are escaped there, so markup put into a cell shows up as text.
std::string table(const Table& table) {
  // Column numbers count from 0. The list is searched for each cell, so its order and any repeats
  // do not matter.
  const auto numeric = [&](std::size_t column) {
    return std::find(table.numeric_columns.begin(), table.numeric_columns.end(), column) !=
           table.numeric_columns.end();
  };
  std::string out = "<table";
  if (!table.css_class.empty()) out += " class=\"" + escape(table.css_class) + "\"";
  out += ">";
  if (!table.caption.empty()) out += element("caption", table.caption);
  out += "<thead><tr>";
  for (const std::string& header : table.headers) out += element("th", header);
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t index = 0; index < table.rows.size(); ++index) {
    const std::vector<std::string>& row = table.rows[index];
    // row_classes may be shorter than rows, so the index is checked before it is used.
    const bool has_class = index < table.row_classes.size() && !table.row_classes[index].empty();
    out += has_class ? "<tr class=\"" + escape(table.row_classes[index]) + "\">" : "<tr>";
    // Runs to the longer of the row and the header: with three headers, a row of two cells gets an
    // empty third one, and a row of four keeps its fourth without a heading.
    for (std::size_t column = 0; column < std::max(row.size(), table.headers.size()); ++column) {
      out += element("td", column < row.size() ? row[column] : "", numeric(column) ? "num" : "");
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

// Neither the summary nor the body is escaped, so callers escape the plain text in them first.
// Elements opened in the body must be closed there too, or the closing tag written here would not
// match.
std::string details(std::string_view summary_html, std::string_view body_html, bool open,
                    std::string_view css_class) {
  std::string out = "<details";
  if (!css_class.empty()) out += " class=\"" + escape(css_class) + "\"";
  // HTML reads the mere presence of this attribute as open, whatever its value, so a closed
  // element has to leave it out.
  if (open) out += " open";
  out += "><summary>";
  out.append(summary_html.data(), summary_html.size());
  out += "</summary>\n";
  out.append(body_html.data(), body_html.size());
  return out + "</details>\n";
}

// A counter takes the place of a stack, since every open element closes with the same tag. For
// depths 0, 1, 2, 1 the count is 3 before the last node; two elements are closed, leaving 1, and
// the node lands beside the second one, under the root.
std::string tree(const std::vector<TreeNode>& nodes, std::size_t open_depth) {
  std::string out = "<div class=\"tree\">\n";
  std::size_t open_elements = 0;  // <details> begun and not yet ended: the depth below the last node
  for (const TreeNode& node : nodes) {
    // The count starts at 0, so this also refuses a first node that is not a root.
    if (node.depth > open_elements) {
      throw std::invalid_argument("a tree node is more than one level below the node before it");
    }
    // Close the previous node and its ancestors down to this node's parent.
    for (; open_elements > node.depth; --open_elements) out += "</details>\n";
    // The element is left open here, so that deeper nodes which follow end up inside it, below
    // this node's own body.
    out += "<details class=\"node\"";
    // An open_depth of 1 opens the roots, 2 the roots and their children.
    if (node.depth < open_depth) out += " open";
    out += "><summary>" + node.summary_html + "</summary>\n" + node.body_html;
    ++open_elements;
  }
  // Ends the last node and its ancestors; with no nodes there is nothing to close and the div
  // stays empty.
  for (; open_elements > 0; --open_elements) out += "</details>\n";
  return out + "</div>\n";
}

// Passes over the points once to find the axes' ranges and again to draw. Later SVG elements paint
// over earlier ones, so the grid comes first, then the frame and labels, and the series last.
std::string svg_plot(const Plot& plot) {
  // Margins in pixels: the left one holds the y labels, the top one the legend and the bottom one
  // the x labels. The default size of 460 by 260 leaves 388 by 186 for the data.
  constexpr double left = 58.0, right = 14.0, top = 30.0, bottom = 44.0;
  // The size has to be at least 72 by 74, the sum of the margins; below that the inner size is
  // negative and std::clamp would get a lower bound above its upper one, which is undefined.
  const double width = plot.width, height = plot.height;
  const double inner_width = width - left - right, inner_height = height - top - bottom;

  double x_low = 0.0, x_high = 0.0, y_low = 0.0, y_high = 0.0;
  // Turns true at the first finite point, which sets all four bounds. Comparing with the initial
  // zeros instead would stretch an axis for data from 700 to 800 down to 0.
  bool any = false;
  for (const PlotSeries& series : plot.series) {
    for (const PlotPoint& point : series.points) {
      // A point that is not a finite number has no place on the axes; it is
      // drawn at the lower edge (its data-y says what it is) so that no point
      // goes missing.
      if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
      x_low = any ? std::min(x_low, point.x) : point.x;
      x_high = any ? std::max(x_high, point.x) : point.x;
      y_low = any ? std::min(y_low, point.y) : point.y;
      y_high = any ? std::max(y_high, point.y) : point.y;
      any = true;
    }
  }
  const Ticks x_ticks = ticks_for(x_low, x_high);
  const Ticks y_ticks = ticks_for(y_low, y_high);
  // Maps a value linearly from the axis onto the inner width. Clamping matters for a point left
  // out of the ranges above because its other coordinate is not finite: its own x can then lie
  // beyond the axis.
  const auto x_at = [&](double x) {
    const double at = left + (x - x_ticks.low) / (x_ticks.high - x_ticks.low) * inner_width;
    return std::isfinite(at) ? std::clamp(at, left, left + inner_width) : left;
  };
  // SVG's y grows downwards, so the value's share is taken off the bottom edge: at the default
  // height the axis' low end is at 216 and its high end at 30. A value that is not finite goes to
  // the bottom edge.
  const auto y_at = [&](double y) {
    const double at = top + inner_height - (y - y_ticks.low) / (y_ticks.high - y_ticks.low) * inner_height;
    return std::isfinite(at) ? std::clamp(at, top, top + inner_height) : top + inner_height;
  };

  std::string out = "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width, 0) +
                    "\" height=\"" + number(height, 0) + "\" viewBox=\"0 0 " + number(width, 0) + " " +
                    number(height, 0) + "\" role=\"img\" aria-label=\"" + escape(plot.title) + "\">\n";
  out += "<title>" + escape(plot.title) + "</title>\n";
  // Without a finite point the axes hold just the fallback range around zero, and ticks would
  // suggest data that is not there.
  if (any) {
    for (const double at : x_ticks.at) {
      const std::string x = coordinate(x_at(at));
      out += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + coordinate(top) + "\" x2=\"" + x + "\" y2=\"" +
             coordinate(top + inner_height) + "\"/><text x=\"" + x + "\" y=\"" +
             coordinate(top + inner_height + 14) + "\" text-anchor=\"middle\">" +
             number(at, x_ticks.decimals) + "</text>\n";
    }
    for (const double at : y_ticks.at) {
      // The text's dy of 4 below lowers the baseline so that the label is centred on its grid
      // line.
      const std::string y = coordinate(y_at(at));
      out += "<line class=\"grid\" x1=\"" + coordinate(left) + "\" y1=\"" + y + "\" x2=\"" +
             coordinate(left + inner_width) + "\" y2=\"" + y + "\"/><text x=\"" + coordinate(left - 6) +
             "\" y=\"" + y + "\" dy=\"4\" text-anchor=\"end\">" + number(at, y_ticks.decimals) + "</text>\n";
    }
  }
  out += "<rect class=\"frame\" x=\"" + coordinate(left) + "\" y=\"" + coordinate(top) + "\" width=\"" +
         coordinate(inner_width) + "\" height=\"" + coordinate(inner_height) + "\"/>\n";
  out += "<text class=\"axis-label\" x=\"" + coordinate(left + inner_width / 2) + "\" y=\"" +
         coordinate(height - 8) + "\" text-anchor=\"middle\">" + escape(plot.x_label) + "</text>\n";
  // The text sits at its own origin, is turned to read upwards and is then moved to the middle of
  // the left edge, so the rotation does not swing it away.
  out += "<text class=\"axis-label\" transform=\"translate(14 " + coordinate(top + inner_height / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + escape(plot.y_label) + "</text>\n";

  // Where the next legend entry starts; entries run on in one line and do not wrap.
  double legend_x = left;
  for (const PlotSeries& series : plot.series) {
    const std::string css = escape(series.css_class);
    out += "<g class=\"series " + css + "\" data-series=\"" + escape(series.name) + "\">\n";
    out += "<rect class=\"" + css + "\" x=\"" + coordinate(legend_x) +
           "\" y=\"10\" width=\"10\" height=\"10\"/>" + "<text x=\"" + coordinate(legend_x + 14) +
           "\" y=\"19\">" + escape(series.name) + "</text>\n";
    // The text's real width is not known here, so it is estimated at 6.5 pixels per byte. The 24
    // covers the 10 pixel swatch, the gap of 4 after it and 10 before the next entry: a name of 8
    // bytes moves on by 76.
    legend_x += 24.0 + 6.5 * static_cast<double>(series.name.size());
    // A line needs two points; a series with one shows just its circle.
    if (series.points.size() > 1) {
      out += "<polyline class=\"" + css + "\" points=\"";
      for (const PlotPoint& point : series.points)
        out += coordinate(x_at(point.x)) + "," + coordinate(y_at(point.y)) + " ";
      out += "\"/>\n";
    }
    // Drawn after the line so that the circles lie on top of it. The data attributes and the
    // tooltip carry the caller's texts, not the rounded pixel positions.
    for (const PlotPoint& point : series.points) {
      out += "<circle class=\"point " + css + "\" cx=\"" + coordinate(x_at(point.x)) + "\" cy=\"" +
             coordinate(y_at(point.y)) + "\" r=\"3.5\" data-series=\"" + escape(series.name) +
             "\" data-x=\"" + escape(point.x_text) + "\" data-y=\"" + escape(point.y_text) + "\"><title>" +
             escape(series.name) + ": " + escape(point.x_text) + ", " + escape(point.y_text) +
             "</title></circle>\n";
    }
    out += "</g>\n";
  }
  return out + "</svg>\n";
}

}  // namespace pdev_html
