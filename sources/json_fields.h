// Reading fields of untrusted JSON without exceptions: a missing field or
// one of another type reads as absent.
#pragma once

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace cirra::sources {

using Json = nlohmann::json;

// The body parsed; a discarded value (is_discarded) when it is no JSON.
inline Json ParseJson(std::string_view body) { return Json::parse(body.begin(), body.end(), nullptr, false); }

inline const Json* Field(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

inline std::string Str(const Json& j, std::string_view key) {
  const Json* f = Field(j, key);
  return f != nullptr && f->is_string() ? f->get<std::string>() : std::string();
}

// A number, or a string that is one ("10", "10+" reads 10).
inline std::optional<double> Num(const Json& j, std::string_view key) {
  const Json* f = Field(j, key);
  if (f == nullptr) return std::nullopt;
  if (f->is_number()) {
    double v = f->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  if (f->is_string()) {
    const std::string s = f->get<std::string>();
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() && std::isfinite(v)) return v;
  }
  return std::nullopt;
}

// The "value" of a {unitCode, value} field (NWS quantities).
inline std::optional<double> Quantity(const Json& j, std::string_view key) {
  const Json* f = Field(j, key);
  return f == nullptr ? std::nullopt : Num(*f, "value");
}

// The object itself, or its "properties" when it is a GeoJSON feature.
inline const Json& Properties(const Json& j) {
  const Json* p = Field(j, "properties");
  return p != nullptr && p->is_object() ? *p : j;
}

}  // namespace cirra::sources
