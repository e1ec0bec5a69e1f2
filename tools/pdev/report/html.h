// The pieces of the self-contained HTML pages pdev writes: escaping, the
// page shell with its inline style and script, tables, collapsible trees and
// SVG plots. Nothing a page holds comes from a URL, so it works offline.
//
// Every argument named *_html is markup made with these functions; every
// other text is plain text, escaped here. Data never go into the page's
// script or style, only into escaped text and quoted attribute values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pdev_html {

// `text` safe in element content and in a quoted attribute value: & < > " '
// become character references, and a NUL (which HTML drops) U+FFFD.
std::string escape(std::string_view text);

// A whole page: <head> with the title, a policy that lets it fetch nothing,
// and the inline style and script; <body> with `body_html`. The script
// records every script error (window errors, rejected promises,
// console.error) and every fetch the policy blocks into the list
// #page-errors and their count into data-errors of <body>, and sets
// data-state="ready" on <body> once the page has loaded; buttons with
// data-expand="open" or "close" open or close every <details> of their
// closest <section>.
std::string page(std::string_view title, std::string_view body_html);

// An element with escaped text: <tag class="css_class">text</tag>.
std::string element(std::string_view tag, std::string_view text, std::string_view css_class = "");

struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;  // plain-text cells, as many per row as headers
  std::vector<std::size_t> numeric_columns;    // right-aligned, for figures
  std::vector<std::string> row_classes;        // per row, may be shorter than rows ("" for none)
  std::string css_class;
  std::string caption;
};

// A <table> with a header row; a row with fewer cells than headers is
// padded with empty ones.
std::string table(const Table& table);

// A <details> element, open or closed; works without script.
std::string details(std::string_view summary_html, std::string_view body_html, bool open = false,
                    std::string_view css_class = "");

// One node of a collapsible tree, in depth-first order: depth 0 for a
// root, each node at most one level below the node before it.
struct TreeNode {
  std::size_t depth = 0;
  std::string summary_html;
  std::string body_html;  // shown above the node's children
};

// The nodes as nested <details>, opened down to `open_depth` levels (0: all
// closed). Built without recursion, whatever the depth. std::invalid_argument
// when a node is more than one level below the one before it.
std::string tree(const std::vector<TreeNode>& nodes, std::size_t open_depth = 0);

struct PlotPoint {
  double x = 0.0;
  double y = 0.0;
  std::string x_text;  // the figures as the page shows them elsewhere, for the point's
  std::string y_text;  // data-x / data-y attributes and tooltip
};

struct PlotSeries {
  std::string name;       // in the legend and each point's data-series
  std::string css_class;  // the colour: series-a, series-b, series-c
  std::vector<PlotPoint> points;
};

struct Plot {
  std::string title;  // the SVG's accessible name
  std::string x_label;
  std::string y_label;
  std::vector<PlotSeries> series;
  int width = 460;
  int height = 260;
};

// An inline <svg> line plot: axes with ticks and labels, a legend, and one
// <circle class="point"> per point with data-series, data-x and data-y. An
// empty plot (no points) is an empty frame with its labels.
std::string svg_plot(const Plot& plot);

}  // namespace pdev_html
