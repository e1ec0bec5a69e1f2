// What a parsed JSON document holds, summed the same way for every parser's
// result, so that a benchmark can tell that each method read the whole input
// and read it right: objects, numbers, texts, member-name bytes, text bytes
// and the sum of the numbers.
#pragma once

#include <rapidjson/document.h>
#include <simdjson.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "power/interfaces/utn_dag.h"

namespace bench {

struct DIGEST {
  uint64_t objects = 0;
  uint64_t numbers = 0;
  uint64_t strings = 0;
  uint64_t name_bytes = 0;
  uint64_t text_bytes = 0;
  double sum = 0.0;

  uint64_t nodes() const { return objects + numbers + strings; }
};

// The first field in which `got` differs from `want` ("" when none). With
// `typed` false, numbers and texts are counted together and text bytes are
// not compared (PropertyTree keeps every value as text).
inline std::string digest_difference(const DIGEST& got, const DIGEST& want, bool typed = true) {
  auto differs = [](const char* what, double a, double b) {
    return std::string(what) + ": got " + std::to_string(a) + ", expected " + std::to_string(b);
  };
  if (got.objects != want.objects) return differs("objects", got.objects, want.objects);
  if (got.name_bytes != want.name_bytes) return differs("member name bytes", got.name_bytes, want.name_bytes);
  if (got.sum != want.sum) return differs("sum of the numbers", got.sum, want.sum);
  if (!typed) {
    if (got.numbers + got.strings != want.numbers + want.strings)
      return differs("leaves", got.numbers + got.strings, want.numbers + want.strings);
    return "";
  }
  if (got.numbers != want.numbers) return differs("numbers", got.numbers, want.numbers);
  if (got.strings != want.strings) return differs("texts", got.strings, want.strings);
  if (got.text_bytes != want.text_bytes) return differs("text bytes", got.text_bytes, want.text_bytes);
  return "";
}

inline void digest_rapidjson(const rapidjson::Value& value, DIGEST& d) {
  if (value.IsObject()) {
    ++d.objects;
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
      d.name_bytes += member->name.GetStringLength();
      digest_rapidjson(member->value, d);
    }
  } else if (value.IsNumber()) {
    ++d.numbers;
    d.sum += value.GetDouble();
  } else if (value.IsString()) {
    ++d.strings;
    d.text_bytes += value.GetStringLength();
  }
}

inline void digest_tree(UTN_DAG_NODE node, DIGEST& d) {
  if (!node.is_leaf()) {
    ++d.objects;
    for (UTN_DAG_NODE child : node.get_children()) {
      d.name_bytes += std::strlen(utn_get_debug_string(child.key()));
      digest_tree(child, d);
    }
    return;
  }
  const UTN_VARIANT value = node.get_stored_value();
  if (value.holds_float()) {
    ++d.numbers;
    d.sum += static_cast<double>(value.get_float());
  } else {
    ++d.strings;
    d.text_bytes += std::strlen(value.get_string());
  }
}

inline void digest_nlohmann(const nlohmann::ordered_json& value, DIGEST& d) {
  if (value.is_object()) {
    ++d.objects;
    for (auto it = value.begin(); it != value.end(); ++it) {
      d.name_bytes += it.key().size();
      digest_nlohmann(it.value(), d);
    }
  } else if (value.is_number()) {
    ++d.numbers;
    d.sum += value.get<double>();
  } else if (value.is_string()) {
    ++d.strings;
    d.text_bytes += value.get_ref<const std::string&>().size();
  }
}

// PropertyTree keeps every value as text: leaves are not told apart, and the
// numbers are summed from their texts.
inline void digest_ptree(const boost::property_tree::ptree& tree, DIGEST& d) {
  if (!tree.empty()) {
    ++d.objects;
    for (const auto& child : tree) {
      d.name_bytes += child.first.size();
      digest_ptree(child.second, d);
    }
    return;
  }
  const std::string& data = tree.data();
  if (data.empty()) {
    ++d.strings;
  } else {
    ++d.numbers;
    d.sum += std::strtod(data.c_str(), nullptr);
  }
}

// simdjson On-Demand parses while it is walked: this walk, which reads every
// member name (unescaped) and every value, is that parser's whole load.
namespace od = simdjson::ondemand;

inline simdjson::error_code walk_object(od::object object, DIGEST& d);

inline simdjson::error_code walk_value(od::value value, DIGEST& d) {
  od::json_type type;
  if (auto err = value.type().get(type)) return err;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (auto err = value.get_object().get(object)) return err;
      return walk_object(object, d);
    }
    case od::json_type::number: {
      double number;
      if (auto err = value.get_double().get(number)) return err;
      ++d.numbers;
      d.sum += number;
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view text;
      if (auto err = value.get_string().get(text)) return err;
      ++d.strings;
      d.text_bytes += text.size();
      return simdjson::SUCCESS;
    }
    default:
      return simdjson::INCORRECT_TYPE;
  }
}

inline simdjson::error_code walk_object(od::object object, DIGEST& d) {
  ++d.objects;
  for (auto member : object) {
    od::field field;
    if (auto err = std::move(member).get(field)) return err;
    std::string_view name;
    if (auto err = field.unescaped_key().get(name)) return err;
    d.name_bytes += name.size();
    if (auto err = walk_value(field.value(), d)) return err;
  }
  return simdjson::SUCCESS;
}

// Parses and walks a padded text with `parser`.
inline simdjson::error_code walk_document(od::parser& parser, simdjson::padded_string_view text, DIGEST& d) {
  od::document document;
  simdjson::error_code err = parser.iterate(text).get(document);
  od::object root;
  if (!err) err = document.get_object().get(root);
  if (!err) err = walk_object(root, d);
  return err;
}

}  // namespace bench
