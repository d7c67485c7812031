#pragma once

// One description per record serves its strict JSON reading, its writing and
// its diagnostic rendering.
//
// A record type R is described by specialising Record<R>:
//
//   template <> struct Record<General> {
//     static constexpr std::string_view name = "General";
//     static constexpr auto fields = std::tuple{
//         field("autoStart", "auto_start", &General::auto_start),
//         field("trayClick", "tray_click", &General::tray_click)};
//   };
//
// The record's default constructor gives its default value. Strict reading:
// keys match exactly; unknown keys are skipped; a key given twice, a value of
// the wrong kind, a name outside an enumeration or an integer outside its
// width fails the whole read; absent members keep their defaults; an array is
// the positional form (members in declaration order). Writing lists every
// member in declaration order.
//
// Enumerations are described by specialising EnumNames<E> with their JSON
// names and rendered names in declared order; the code of a value is its
// position in that list.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"
#include "core/json/node.h"
#include "core/json/render.h"
#include "core/time/rfc3339.h"

namespace sv::core::json {

// ---- Reading errors -------------------------------------------------------

// "invalid type: {found}, expected {expected}"
[[nodiscard]] Error invalid_type(const Node& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
[[nodiscard]] Error invalid_value(const Node& found, std::string_view expected);
// "unknown variant `{name}`, expected {names}"
[[nodiscard]] Error unknown_variant(std::string_view name, std::span<const std::string_view> names,
                                    const Node& at);
// "duplicate field `{key}`"
[[nodiscard]] Error duplicate_field(std::string_view key, const std::optional<Position>& at);
// "missing field `{key}`"
[[nodiscard]] Error missing_field(std::string_view key, const std::optional<Position>& at);
// "invalid length {n}, expected {expected}"
[[nodiscard]] Error invalid_length(std::size_t n, std::string_view expected,
                                   const std::optional<Position>& at);

// An enumeration's names for error texts: "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
[[nodiscard]] std::string expected_names(std::span<const std::string_view> names);

// ---- Codecs ---------------------------------------------------------------

// Codec<T> reads, writes and renders one type:
//   static Result<T> read(const Node&);
//   static Document write(const T&);
//   static void render(std::string& out, const T&);
template <class T, class Enable = void>
struct Codec;

template <class T>
[[nodiscard]] Result<T> read_node(const Node& node) {
  return Codec<T>::read(node);
}

template <class T>
void render_into(std::string& out, const T& value) {
  Codec<T>::render(out, value);
}

// ---- Enumerations ---------------------------------------------------------

template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  EnumNames<E>::json;
  EnumNames<E>::rendered;
};

template <NamedEnum E>
[[nodiscard]] constexpr std::uint8_t enum_code(E e) {
  return static_cast<std::uint8_t>(e);
}

template <NamedEnum E>
[[nodiscard]] constexpr std::string_view enum_name(E e) {
  return EnumNames<E>::json[enum_code(e)];
}

template <NamedEnum E>
[[nodiscard]] constexpr std::optional<E> enum_from_code(std::uint8_t code) {
  if (code >= EnumNames<E>::json.size()) return std::nullopt;
  return static_cast<E>(code);
}

template <NamedEnum E>
[[nodiscard]] constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::json;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Reads an enumeration given as its name, or as an object holding exactly
// one key, the name, whose value is null.
[[nodiscard]] Result<std::size_t> read_variant_index(const Node& node,
                                                     std::span<const std::string_view> names);

template <NamedEnum E>
struct Codec<E> {
  static Result<E> read(const Node& node) {
    SV_TRY(auto index, read_variant_index(node, EnumNames<E>::json));
    return static_cast<E>(index);
  }
  static Document write(const E& e) { return std::string(enum_name(e)); }
  static void render(std::string& out, const E& e) { out += EnumNames<E>::rendered[enum_code(e)]; }
};

// ---- Records --------------------------------------------------------------

enum FieldFlags : unsigned {
  kNoFlags = 0,
  kRequired = 1,       // absence is a "missing field" error
  kOmitWhenEmpty = 2,  // left out of the written form while empty
};

template <class R, class M>
struct Field {
  using Member = M;
  std::string_view key;       // JSON key
  std::string_view rendered;  // member name in diagnostic renderings
  M R::*member;
  unsigned flags = kNoFlags;
};

template <class R, class M>
[[nodiscard]] constexpr Field<R, M> field(std::string_view key, std::string_view rendered,
                                          M R::*member, unsigned flags = kNoFlags) {
  return {key, rendered, member, flags};
}

template <class R>
struct Record;

template <class R>
concept DescribedRecord = requires {
  Record<R>::name;
  Record<R>::fields;
};

namespace detail {

template <class Tuple, class F>
constexpr void for_each_indexed(const Tuple& t, F&& f) {
  std::apply(
      [&](const auto&... fields) {
        std::size_t i = 0;
        (f(fields, i++), ...);
      },
      t);
}

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
}

// Number of leading members that the positional form must hold: up to the
// last required member.
template <class R>
constexpr std::size_t required_prefix() {
  std::size_t n = 0;
  for_each_indexed(Record<R>::fields, [&](const auto& f, std::size_t i) {
    if (f.flags & kRequired) n = i + 1;
  });
  return n;
}

template <class M>
Result<void> read_into(const Node& node, M& target) {
  SV_TRY(auto value, Codec<M>::read(node));
  target = std::move(value);
  return {};
}

}  // namespace detail

// A positional form with more elements than the record has members: read
// from text it fails as "trailing characters" (the reader meets elements it
// has no place for), from a document as "invalid length {n}, expected fewer
// elements in array".
[[nodiscard]] Error too_many_elements(const Node& array, std::size_t allowed);

template <DescribedRecord R>
[[nodiscard]] Result<R> read_record(const Node& node) {
  using Info = Record<R>;
  constexpr std::size_t count = detail::field_count<R>();
  R out{};
  Result<void> status;

  if (node.is_object()) {
    std::array<bool, count> seen{};
    for (const auto& m : node.members) {
      detail::for_each_indexed(Info::fields, [&](const auto& f, std::size_t i) {
        if (!status || f.key != m.key) return;
        if (seen[i]) {
          status = fail(duplicate_field(m.key, m.key_end));
        } else {
          seen[i] = true;
          status = detail::read_into(m.value, out.*(f.member));
        }
      });
      SV_TRY(status);
    }
    detail::for_each_indexed(Info::fields, [&](const auto& f, std::size_t i) {
      if (status && (f.flags & kRequired) && !seen[i]) {
        status = fail(missing_field(f.key, node.close));
      }
    });
    SV_TRY(status);
    return out;
  }

  if (node.is_array()) {
    if (node.elements.size() > count) return fail(too_many_elements(node, count));
    constexpr std::size_t required = detail::required_prefix<R>();
    if (node.elements.size() < required) {
      return fail(invalid_length(node.elements.size(),
                                 fmt::format("struct {} with {} elements", Info::name, count),
                                 node.close));
    }
    detail::for_each_indexed(Info::fields, [&](const auto& f, std::size_t i) {
      if (status && i < node.elements.size()) {
        status = detail::read_into(node.elements[i], out.*(f.member));
      }
    });
    SV_TRY(status);
    return out;
  }

  return fail(invalid_type(node, fmt::format("struct {}", Info::name)));
}

template <DescribedRecord R>
[[nodiscard]] Document write_record(const R& record) {
  Document out = Document::object();
  detail::for_each_indexed(Record<R>::fields, [&](const auto& f, std::size_t) {
    const auto& value = record.*(f.member);
    if constexpr (requires { value.empty(); }) {
      if ((f.flags & kOmitWhenEmpty) && value.empty()) return;
    }
    out[std::string(f.key)] = Codec<std::remove_cvref_t<decltype(value)>>::write(value);
  });
  return out;
}

template <DescribedRecord R>
void render_record(std::string& out, const R& record) {
  RecordRendering rendering(out, Record<R>::name);
  detail::for_each_indexed(Record<R>::fields, [&](const auto& f, std::size_t) {
    const auto& value = record.*(f.member);
    Codec<std::remove_cvref_t<decltype(value)>>::render(rendering.member(f.rendered), value);
  });
}

template <DescribedRecord R>
struct Codec<R> {
  static Result<R> read(const Node& node) { return read_record<R>(node); }
  static Document write(const R& r) { return write_record(r); }
  static void render(std::string& out, const R& r) { render_record(out, r); }
};

// ---- Scalars and containers -----------------------------------------------

template <>
struct Codec<bool> {
  static Result<bool> read(const Node& node);
  static Document write(bool v) { return v; }
  static void render(std::string& out, bool v) { out += v ? "true" : "false"; }
};

// Reads an integer of the given range, naming the type ("u8", "i64") in errors.
[[nodiscard]] Result<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                               std::string_view type);
[[nodiscard]] Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max,
                                                  std::string_view type);

template <std::integral I>
requires(!std::same_as<I, bool>) struct Codec<I> {
  static constexpr std::string_view type_name() {
    if constexpr (std::is_unsigned_v<I>) {
      if constexpr (sizeof(I) == 1)
        return "u8";
      else if constexpr (sizeof(I) == 2)
        return "u16";
      else if constexpr (sizeof(I) == 4)
        return "u32";
      else
        return "u64";
    } else {
      if constexpr (sizeof(I) == 1)
        return "i8";
      else if constexpr (sizeof(I) == 2)
        return "i16";
      else if constexpr (sizeof(I) == 4)
        return "i32";
      else
        return "i64";
    }
  }
  static Result<I> read(const Node& node) {
    if constexpr (std::is_unsigned_v<I>) {
      SV_TRY(auto v, read_unsigned(node, std::numeric_limits<I>::max(), type_name()));
      return static_cast<I>(v);
    } else {
      SV_TRY(auto v, read_signed(node, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                 type_name()));
      return static_cast<I>(v);
    }
  }
  static Document write(I v) { return v; }
  static void render(std::string& out, I v) { out += fmt::format("{}", v); }
};

template <>
struct Codec<double> {
  static Result<double> read(const Node& node);
  static Document write(double v) { return v; }
  static void render(std::string& out, double v) { out += render_float(v); }
};

template <>
struct Codec<std::string> {
  static Result<std::string> read(const Node& node);
  static Document write(const std::string& v) { return v; }
  static void render(std::string& out, const std::string& v) { out += render_text(v); }
};

// Date-times as RFC 3339 text; any offset is read and taken as UTC, and UTC
// is written with "Z".
template <>
struct Codec<time::UtcTime> {
  static Result<time::UtcTime> read(const Node& node);
  static Document write(const time::UtcTime& v) { return time::format_rfc3339(v); }
  static void render(std::string& out, const time::UtcTime& v) { out += time::format_rfc3339(v); }
};

// A JSON document kept as it is.
template <>
struct Codec<Document> {
  static Result<Document> read(const Node& node) { return document_from_node(node); }
  static Document write(const Document& v) { return v; }
  static void render(std::string& out, const Document& v) { out += v.dump(); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(const Node& node) {
    if (node.kind == Node::Kind::Null) return std::optional<T>{};
    SV_TRY(auto v, Codec<T>::read(node));
    return std::optional<T>(std::move(v));
  }
  static Document write(const std::optional<T>& v) {
    return v ? Codec<T>::write(*v) : Document(nullptr);
  }
  static void render(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    Codec<T>::render(out, *v);
    out += ')';
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> read(const Node& node) {
    if (!node.is_array()) return fail(invalid_type(node, "a sequence"));
    std::vector<T> out;
    out.reserve(node.elements.size());
    for (const auto& e : node.elements) {
      SV_TRY(auto v, Codec<T>::read(e));
      out.push_back(std::move(v));
    }
    return out;
  }
  static Document write(const std::vector<T>& v) {
    Document out = Document::array();
    for (const auto& e : v) out.push_back(Codec<T>::write(e));
    return out;
  }
  static void render(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      Codec<T>::render(out, v[i]);
    }
    out += ']';
  }
};

// Maps from text, written with their keys in ascending order.
template <class V>
struct Codec<std::map<std::string, V>> {
  static Result<std::map<std::string, V>> read(const Node& node) {
    if (!node.is_object()) return fail(invalid_type(node, "a map"));
    std::map<std::string, V> out;
    for (const auto& m : node.members) {
      SV_TRY(auto v, Codec<V>::read(m.value));
      out.insert_or_assign(m.key, std::move(v));
    }
    return out;
  }
  static Document write(const std::map<std::string, V>& v) {
    Document out = Document::object();
    for (const auto& [k, e] : v) out[k] = Codec<V>::write(e);
    return out;
  }
  static void render(std::string& out, const std::map<std::string, V>& v) {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ", ";
      first = false;
      out += render_text(k);
      out += ": ";
      Codec<V>::render(out, e);
    }
    out += '}';
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static void render(std::string& out, const std::pair<A, B>& v) {
    out += '(';
    Codec<A>::render(out, v.first);
    out += ", ";
    Codec<B>::render(out, v.second);
    out += ')';
  }
};

// ---- Entry points ---------------------------------------------------------

// Strictly reads a value from JSON text; errors carry " at line L column C".
template <class T>
[[nodiscard]] Result<T> read_text(std::string_view text) {
  SV_TRY(auto node, parse_text(text));
  return Codec<T>::read(node);
}

// Strictly reads a value from a parsed document; errors carry no position.
template <class T>
[[nodiscard]] Result<T> read_document(const Document& document) {
  return Codec<T>::read(node_from_document(document));
}

template <class T>
[[nodiscard]] Document write_document(const T& value) {
  return Codec<T>::write(value);
}

// The text form of a document: two spaces of indentation per level, one
// member or element per line, "{}" and "[]" for empty containers, UTF-8 kept
// as it is, no line break at the end.
[[nodiscard]] std::string pretty_text(const Document& document);

template <class T>
[[nodiscard]] std::string write_text(const T& value) {
  return pretty_text(Codec<T>::write(value));
}

template <class T>
[[nodiscard]] std::string render(const T& value) {
  std::string out;
  Codec<T>::render(out, value);
  return out;
}

}  // namespace sv::core::json
