#pragma once
// A record type declares its JSON fields once, here, and gets both the strict
// reader (object and positional-array form) and the writers from that list.
//
//   template <> struct tarvine::json::RecordFields<BrokerBinding> {
//     static constexpr std::string_view name = "BrokerBinding";
//     static constexpr auto fields = std::make_tuple(
//         required("broker_token", &BrokerBinding::broker_token),
//         required("broker_symbol", &BrokerBinding::broker_symbol));
//   };
//
// Enumerations written as lower-case names declare their name table:
//
//   template <> struct tarvine::json::EnumNames<ThemeMode> {
//     static constexpr std::array<std::string_view, 3> names = {"dark", "oled", "light"};
//   };
//
// A field absent on reading keeps the value the record's default constructor
// gave it; `optional` fields may be absent, `required` ones may not.

#include <string_view>
#include <tuple>
#include <type_traits>

namespace tarvine::json {

template <class T, class Enable = void>
struct Codec;  // value reader/writer per C++ type; see reader.h and writer.h

template <class T>
struct RecordFields;  // specialise for each record type

template <class T>
struct EnumNames;  // specialise for each enumeration written by name

// Uses the type's own Codec unless a field names another one.
struct DefaultCodec {};

template <class Owner, class Member, class FieldCodec = DefaultCodec>
struct Field {
  using owner_type = Owner;
  using member_type = Member;
  using codec_type =
      std::conditional_t<std::is_same_v<FieldCodec, DefaultCodec>, Codec<Member>, FieldCodec>;

  std::string_view key;
  Member Owner::*member;
  bool is_required;
};

template <class FieldCodec = DefaultCodec, class Owner, class Member>
constexpr Field<Owner, Member, FieldCodec> required(std::string_view key, Member Owner::*member) {
  return {key, member, true};
}

template <class FieldCodec = DefaultCodec, class Owner, class Member>
constexpr Field<Owner, Member, FieldCodec> optional(std::string_view key, Member Owner::*member) {
  return {key, member, false};
}

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordFields<T>::fields)>> : std::true_type {};

template <class T, class = void>
struct is_named_enum : std::false_type {};
template <class T>
struct is_named_enum<T, std::void_t<decltype(EnumNames<T>::names)>> : std::is_enum<T> {};

template <class T>
inline constexpr std::size_t field_count_v =
    std::tuple_size_v<std::decay_t<decltype(RecordFields<T>::fields)>>;

}  // namespace tarvine::json
