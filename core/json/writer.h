#pragma once
// JSON writers (nlohmann-json). Records declared in RecordFields are turned
// into JSON values with their keys in field order; enumerations become their
// names, std::optional null when empty, floats the shortest text that reads
// back to the same double (with ".0" when integral; NaN and infinities null).
//
//   dump_pretty    files: two-space indent, field order, no final line break
//   dump_compact   compact, field order
//   dump_compact_sorted  request bodies: compact, object keys in byte order

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/result.h"
#include "core/json/fields.h"

namespace tarvine::json {

using ordered_json = nlohmann::ordered_json;

template <class T>
ordered_json to_json_value(const T& value);

namespace detail {

template <class C, class M, class = void>
struct has_write : std::false_type {};
template <class C, class M>
struct has_write<C, M, std::void_t<decltype(C::write(std::declval<const M&>()))>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_std_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_std_map<std::map<K, V, C, A>> : std::true_type {};

template <class T>
inline constexpr bool dependent_false = false;

template <class T, std::size_t... I>
ordered_json record_to_json(const T& record, std::index_sequence<I...>) {
  // Keys are distinct by declaration, so members are appended without the
  // look-up that operator[] would do for each one.
  ordered_json::object_t members;
  members.reserve(sizeof...(I));
  auto put = [&](const auto& field) {
    using F = std::decay_t<decltype(field)>;
    using M = typename F::member_type;
    using C = typename F::codec_type;
    if constexpr (has_write<C, M>::value) {
      members.emplace_back(std::string(field.key), C::write(record.*(field.member)));
    } else {
      members.emplace_back(std::string(field.key), to_json_value(record.*(field.member)));
    }
  };
  (put(std::get<I>(RecordFields<T>::fields)), ...);
  return ordered_json(std::move(members));
}

}  // namespace detail

template <class T>
ordered_json to_json_value(const T& value) {
  if constexpr (is_record<T>::value) {
    return detail::record_to_json(value, std::make_index_sequence<field_count_v<T>>{});
  } else if constexpr (is_named_enum<T>::value) {
    return std::string(EnumNames<T>::names[static_cast<std::size_t>(value)]);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_arithmetic_v<T>) {
    return ordered_json(value);
  } else if constexpr (detail::is_std_optional<T>::value) {
    return value ? to_json_value(*value) : ordered_json(nullptr);
  } else if constexpr (detail::is_vector<T>::value) {
    ordered_json j = ordered_json::array();
    for (const auto& item : value) j.push_back(to_json_value(item));
    return j;
  } else if constexpr (detail::is_std_map<T>::value) {
    using K = typename T::key_type;
    static_assert(is_named_enum<K>::value || std::is_same_v<K, std::string>,
                  "map keys must be strings or named enumerations");
    ordered_json j = ordered_json::object();
    for (const auto& [k, v] : value) {
      if constexpr (is_named_enum<K>::value) {
        j[std::string(EnumNames<K>::names[static_cast<std::size_t>(k)])] = to_json_value(v);
      } else {
        j[k] = to_json_value(v);
      }
    }
    return j;
  } else {
    static_assert(detail::dependent_false<T>, "no JSON form for this type");
  }
}

// Fail only on text that is not UTF-8 (the writers never replace bytes).
Result<std::string> dump_pretty(const ordered_json& j);
Result<std::string> dump_compact(const ordered_json& j);
Result<std::string> dump_compact_sorted(const nlohmann::json& j);
Result<std::string> dump_compact_sorted(const ordered_json& j);

template <class T>
Result<std::string> write_pretty(const T& value) {
  return dump_pretty(to_json_value(value));
}
template <class T>
Result<std::string> write_compact(const T& value) {
  return dump_compact(to_json_value(value));
}

}  // namespace tarvine::json
