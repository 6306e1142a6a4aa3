// How a record that crosses the pipe describes its JSON form, once, so that
// the reader and the writer (ipc/src/wire.cpp) both follow that description
// and cannot drift apart.
//
// A record lists its fields with a static `fields()`: a tuple of `field`s (an
// object of named fields, in writing order), or one `newtype` (the record is
// its single value). A record without `fields()` has none: as a variant it is
// its bare name. An enumeration is a `Table` of `Alternative`s, one row per
// variant in the variant's order; the table makes the std::variant, so a
// variant without its row cannot exist.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

namespace kovra::ipc {

// A name given as a template argument ("Wants").
template <std::size_t N>
struct Name {
  char text[N]{};
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// One named field. A field with a default may be missing from what is read:
// the record then keeps the value it was made with.
template <class R, class T>
struct Field {
  std::string_view name;
  T R::*member;
  bool has_default = false;
};
template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member) {
  return {name, member, false};
}
template <class R, class T>
constexpr Field<R, T> defaulted(std::string_view name, T R::*member) {
  return {name, member, true};
}

// A field written only when it holds a value, and read as a defaulted one:
// a record that does not hold it is written as it was before the field
// existed, and a peer that does not know it skips it.
template <class R, class T>
struct SparseField {
  std::string_view name;
  std::optional<T> R::*member;
  bool has_default = true;
};
template <class R, class T>
constexpr SparseField<R, T> sparse(std::string_view name, std::optional<T> R::*member) {
  return {name, member, true};
}
// One element of an array member as a named field (a table's rows named
// once, each element of the array under its row's name), with a default.
template <class R, class T, std::size_t N>
struct ElementField {
  std::string_view name;
  std::array<T, N> R::*member;
  std::size_t index;
  bool has_default = true;
};
template <class R, class T, std::size_t N>
constexpr ElementField<R, T, N> element(std::string_view name, std::array<T, N> R::*member, std::size_t index) {
  return {name, member, index, true};
}

// The value a field names in a record.
template <class R, class F>
constexpr auto& field_value(R& r, const F& f) {
  if constexpr (requires { f.index; })
    return (r.*(f.member))[f.index];
  else
    return r.*(f.member);
}

template <class F>
constexpr bool is_sparse = false;
template <class R, class T>
constexpr bool is_sparse<SparseField<R, T>> = true;

// A record that is one value: {"Name":value} as an alternative.
template <class R, class T>
struct Newtype {
  T R::*member;
};
template <class R, class T>
constexpr Newtype<R, T> newtype(T R::*member) {
  return {member};
}

// One variant of an enumeration: its name on the wire and its record. A
// record without fields is a bare "Name"; one with fields {"Name":{fields}};
// a newtype {"Name":value}.
template <Name N, class R>
struct Alternative {
  using Record = R;
  static constexpr std::string_view name = N.view();
};

namespace form_detail {

// The place of R among Rs; sizeof...(Rs) when it is not there.
template <class R, class... Rs>
constexpr std::size_t index_of() {
  constexpr std::array<bool, sizeof...(Rs)> same{std::is_same_v<R, Rs>...};
  for (std::size_t i = 0; i < same.size(); ++i)
    if (same[i]) return i;
  return sizeof...(Rs);
}

template <class R, class... Rs>
constexpr std::size_t count_of() {
  return (std::size_t{std::is_same_v<R, Rs>} + ... + 0);
}

template <std::size_t N>
constexpr bool distinct(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (names[i] == names[j]) return false;
  return true;
}

}  // namespace form_detail

// An enumeration: its name (for the reader's messages) and its rows.
template <Name EnumName, class... Rows>
struct Table {
  using Variant = std::variant<typename Rows::Record...>;
  static constexpr std::string_view name = EnumName.view();
  static constexpr std::array<std::string_view, sizeof...(Rows)> names{Rows::name...};
  static_assert(((form_detail::count_of<typename Rows::Record, typename Rows::Record...>() == 1) && ...),
                "a record has one row");
  static_assert(form_detail::distinct(names), "a name has one row");

  // The place and the row of one of the table's records.
  template <class R>
  static constexpr std::size_t index_of = form_detail::index_of<R, typename Rows::Record...>();
  template <class R>
  using row_of = std::tuple_element_t<index_of<R>, std::tuple<Rows...>>;
};

}  // namespace kovra::ipc
