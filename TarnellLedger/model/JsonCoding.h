/*
 * Turns model values into nlohmann JSON values and back, with the C++ types steering the walk at
 * compile time. encodeValue and decodeValue choose a codec from the type: plain scalars, a few
 * model types with codecs of their own, structs with a Fields list, and last the containers, whose
 * codecs call back into the same two functions for their elements. Failures travel as thrown
 * DecodeFailure or EncodeFailure, so a target may be left partly filled when one is thrown. One
 * Decoder goes by reference through the nested calls, so a note made deep inside reaches the
 * outermost caller.
 */
#pragma once
// The machinery of the model's JSON coding: each coded type lists its fields once (name,
// member, presence rule) in WorkbookJSON.cpp, and the templates here encode, decode and spell
// the keys from that list. Only WorkbookJSON.cpp includes this header: the field lists it
// specialises must be seen wherever the templates are made.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "model/OptionalText.h"
#include "model/UnicodeText.h"
#include "model/WorkbookJSON.h"

namespace tarnell::jsoncoding {

using json = nlohmann::json;

// ---- failures (internal; the public functions turn them into FileError) ----

struct DecodeFailure {
  bool missing = false;  // a required key was missing or null
};
// Thrown by encodeScalar for a double that is infinite or not a number, which JSON cannot spell.
struct EncodeFailure {};

struct Decoder {
  // Cell keys that are not A1 text (or name a cell twice) are noted rather than fatal;
  // the loader of stored workbooks reports them with its own sentence.
  bool noteBadCellKeys = false;
  bool sawBadCellKey = false;
};

// The decoders count on these two not returning: the code after a check uses the value as if the
// check had held, for example a cast right after a range test.
[[noreturn]] inline void failFormat() { throw DecodeFailure{false}; }
[[noreturn]] inline void failMissing() { throw DecodeFailure{true}; }

// ---- field lists ----

enum class Presence {
  automatic,     // required, or optional when the member is optional
  lenient,       // always written; missing or null reads as the member's default
  nonZero,       // written only when not zero; missing or null reads as zero
};

template <typename C, typename M>
struct Field {
  const char* name;
  M C::*member;
  // Looked at for members that are not optional. An optional member is left out when empty and may
  // be absent on reading, whatever stands here.
  Presence presence;
};

template <typename C, typename M>
constexpr Field<C, M> field(const char* name, M C::*member, Presence presence = Presence::automatic) {
  return {name, member, presence};
}

// A member read and set through functions of its struct.
template <typename C, typename M>
struct AccessedField {
  const char* name;
  const M& (C::*get)() const;
  void (C::*set)(M);
  Presence presence;
};

// A getter and setter pair selects this overload, a plain data member the one above. Both
// functions must agree on M: the getter returns const M& and the setter takes M by value,
// otherwise M cannot be deduced.
template <typename C, typename M>
constexpr AccessedField<C, M> field(const char* name, const M& (C::*get)() const, void (C::*set)(M),
                                    Presence presence = Presence::automatic) {
  return {name, get, set, presence};
}

template <typename C, typename M>
const M& fieldValue(const C& value, const Field<C, M>& f) {
  return value.*(f.member);
}
template <typename C, typename M>
const M& fieldValue(const C& value, const AccessedField<C, M>& f) {
  return (value.*(f.get))();
}

// Calls fill with the member to decode into, and keeps what it filled.
template <typename C, typename M, typename Fill>
void fillField(C& value, const Field<C, M>& f, Fill&& fill) {
  fill(value.*(f.member));
}
// Decodes into a fresh M and hands it to the setter only afterwards. If fill throws, the setter is
// not called and the struct keeps its earlier value for this field.
template <typename C, typename M, typename Fill>
void fillField(C& value, const AccessedField<C, M>& f, Fill&& fill) {
  M member{};
  fill(member);
  (value.*(f.set))(std::move(member));
}

template <typename T>
struct Fields;  // specialised below for every coded struct

// True once Fields<T> has been specialised with a list() function. The answer is fixed at the
// first use for a type, so the specialisation must come earlier; without it a struct falls through
// to encodeContainer or decodeContainer, where no overload takes it, and the build fails.
template <typename T, typename = void>
struct HasFields : std::false_type {};
template <typename T>
struct HasFields<T, std::void_t<decltype(Fields<T>::list())>> : std::true_type {};

// Marks the holders whose empty state is coded as an absent key. A new kind of optional needs a
// specialisation both here and in OptionalInner: decodeField asks this trait first, then takes the
// type to decode from the other.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsOptional<SharedOptional<T>> : std::true_type {};
template <>
struct IsOptional<OptionalText> : std::true_type {};
template <typename T>
struct IsOptional<IndirectOptional<T>> : std::true_type {};

template <typename T>
struct OptionalInner;
template <typename T>
struct OptionalInner<std::optional<T>> { using type = T; };
template <typename T>
struct OptionalInner<SharedOptional<T>> { using type = T; };
template <>
struct OptionalInner<OptionalText> { using type = std::string; };
template <typename T>
struct OptionalInner<IndirectOptional<T>> { using type = T; };

// ---- value codecs ----

template <typename T>
void encodeValue(json& out, const T& value);
template <typename T>
void decodeValue(const json& in, T& value, Decoder& decoder);

inline void encodeScalar(json& out, bool v) { out = v; }
inline void encodeScalar(json& out, std::int64_t v) { out = v; }
inline void encodeScalar(json& out, std::uint64_t v) { out = v; }
inline void encodeScalar(json& out, double v) {
  if (!std::isfinite(v)) throw EncodeFailure{};
  out = v;
}
inline void encodeScalar(json& out, const std::string& v) { out = v; }

inline void decodeScalar(const json& in, bool& v) {
  if (!in.is_boolean()) failFormat();
  v = in.get<bool>();
}

// Accepts a whole number however it is spelled, so 3 and 3.0 both read as 3 while 3.5 fails.
inline void decodeScalar(const json& in, std::int64_t& v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  // The unsigned test must come first, because nlohmann's is_number_integer is also true for
  // unsigned values. Above the signed maximum the cast would change the value, so that fails.
  if (in.is_number_unsigned()) {
    const std::uint64_t u = in.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) failFormat();
    v = static_cast<std::int64_t>(u);
  } else if (in.is_number_integer()) {
    v = in.get<std::int64_t>();
  } else if (in.is_number_float()) {
    const double d = in.get<double>();
    // The limits are lopsided because -2^63 fits in the type while 2^63 is one too many, and the
    // true maximum, 2^63 - 1, has no exact double. Written this way round, the floor test also
    // refuses NaN; an infinity passes it but fails the range.
    if (!(d == std::floor(d)) || d < -kTwo63 || d >= kTwo63) failFormat();
    v = static_cast<std::int64_t>(d);
  } else {
    failFormat();
  }
}

// Follows the signed reader, with 0 as the lower limit and 2^64 as the excluded upper one. The
// signed branch sees only values stored as signed integers, so it has just the sign to check.
inline void decodeScalar(const json& in, std::uint64_t& v) {
  constexpr double kTwo64 = 18446744073709551616.0;
  if (in.is_number_unsigned()) {
    v = in.get<std::uint64_t>();
  } else if (in.is_number_integer()) {
    const std::int64_t s = in.get<std::int64_t>();
    if (s < 0) failFormat();
    v = static_cast<std::uint64_t>(s);
  } else if (in.is_number_float()) {
    const double d = in.get<double>();
    if (!(d == std::floor(d)) || d < 0 || d >= kTwo64) failFormat();
    v = static_cast<std::uint64_t>(d);
  } else {
    failFormat();
  }
}

// Integers are accepted too and converted, so 5 reads as 5.0; beyond 2^53 the conversion may round
// to a neighbouring double.
inline void decodeScalar(const json& in, double& v) {
  if (!in.is_number()) failFormat();
  v = in.get<double>();
  if (!std::isfinite(v)) failFormat();
}

inline void decodeScalar(const json& in, std::string& v) {
  if (!in.is_string()) failFormat();
  v = in.get<std::string>();
}

// Containers.
template <typename T>
void encodeList(json& out, const std::vector<T>& list) {
  out = json::array();
  for (const T& element : list) {
    json item;
    encodeValue(item, element);
    out.push_back(std::move(item));
  }
}

// Replaces what the list held. A null element counts as a missing value, not as a wrong format,
// and is refused before its codec could see it.
template <typename T>
void decodeList(const json& in, std::vector<T>& list, Decoder& decoder) {
  if (!in.is_array()) failFormat();
  list.clear();
  list.reserve(in.size());
  for (const json& element : in) {
    if (element.is_null()) failMissing();
    T value{};
    decodeValue(element, value, decoder);
    list.push_back(std::move(value));
  }
}

template <typename T>
void encodeMap(json& out, const std::map<std::string, T>& map) {
  out = json::object();
  // out[key] first creates a null entry, which encodeValue then fills in place.
  for (const auto& [key, value] : map) encodeValue(out[key], value);
}

template <typename T>
void decodeMap(const json& in, std::map<std::string, T>& map, Decoder& decoder) {
  if (!in.is_object()) failFormat();
  map.clear();
  for (auto it = in.begin(); it != in.end(); ++it) {
    if (it.value().is_null()) failMissing();
    T value{};
    decodeValue(it.value(), value, decoder);
    map.emplace(it.key(), std::move(value));
  }
}

// Structs with field lists.
template <typename C>
void encodeStruct(json& out, const C& value) {
  out = json::object();
  // The fold runs the inner lambda once for each listed field, in list order. A return inside that
  // lambda skips only the one field, not the rest of the struct.
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& member = fieldValue(value, f);
              using M = std::decay_t<decltype(member)>;
              if constexpr (std::is_same_v<M, OptionalText>) {
                if (member.has_value()) encodeScalar(out[f.name], std::string(*member));
              } else if constexpr (IsOptional<M>::value) {
                if (member.has_value()) encodeValue(out[f.name], *member);
              } else {
                if (f.presence == Presence::nonZero) {
                  // Arithmetic types include bool, so a nonZero field that is false is left out as
                  // well. For a member of another type nonZero has no effect on writing, only on
                  // reading.
                  if constexpr (std::is_arithmetic_v<M>) {
                    if (member == M{}) return;
                  }
                }
                encodeValue(out[f.name], member);
              }
            }(),
            ...);
      },
      Fields<C>::list());
}

// Needs in to be an object, which decodeStruct has checked. A key that is absent and a key holding
// null are treated alike.
template <typename C, typename F>
void decodeField(const json& in, C& value, const F& f, Decoder& decoder) {
  fillField(value, f, [&](auto& member) {
    using M = std::decay_t<decltype(member)>;
    auto found = in.find(f.name);
    const bool absent = found == in.end() || found->is_null();
    if constexpr (IsOptional<M>::value) {
      if (absent) {
        // Assigned, not skipped, so that a reused target does not keep an old value.
        member = M{};
        return;
      }
      typename OptionalInner<M>::type inner{};
      decodeValue(*found, inner, decoder);
      member = std::move(inner);
    } else {
      if (absent) {
        if (f.presence == Presence::automatic) failMissing();
        // The fallback is a value-initialised M, not the initialiser the member may have in its
        // struct: a std::int64_t member declared with = 5 would read as 0 here.
        member = M{};
        return;
      }
      decodeValue(*found, member, decoder);
    }
  });
}

// Looks up only the listed names, so keys of the object that no field names are ignored without a
// failure.
template <typename C>
void decodeStruct(const json& in, C& value, Decoder& decoder) {
  if (!in.is_object()) failFormat();
  std::apply([&](const auto&... f) { (decodeField(in, value, f, decoder), ...); }, Fields<C>::list());
}

// Model-specific values, coded in WorkbookJSON.cpp.
void encodePivotAtom(json& out, const PivotAtom& atom);
void decodePivotAtom(const json& in, PivotAtom& atom);

void encodeStyleBox(json& out, const CellStyleBox& box);
void decodeStyleBox(const json& in, CellStyleBox& box, Decoder& decoder);
void encodeCells(json& out, const CellStore& cells);
void decodeCells(const json& in, CellStore& cells, Decoder& decoder);

// Declared ahead of encodeValue and decodeValue because the calls run in a circle: encodeValue
// calls encodeContainer, whose list and map forms call encodeValue again for each element. Nested
// types such as a map of lists resolve through this loop.
template <typename T>
void encodeContainer(json& out, const std::vector<T>& v);
template <typename T>
void encodeContainer(json& out, const std::map<std::string, T>& m);
template <typename T>
void encodeContainer(json& out, const Shared<T>& s);
template <typename T>
void decodeContainer(const json& in, std::vector<T>& v, Decoder& d);
template <typename T>
void decodeContainer(const json& in, std::map<std::string, T>& m, Decoder& d);
template <typename T>
void decodeContainer(const json& in, Shared<T>& s, Decoder& d);

// The first matching branch wins and the others are not compiled for that T. A type with a codec
// of its own must be tested before HasFields and the container fallback, or it would be coded by
// those instead.
template <typename T>
void encodeValue(json& out, const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
    encodeScalar(out, value);
  } else if constexpr (std::is_same_v<T, CellStyleBox>) {
    encodeStyleBox(out, value);
  } else if constexpr (std::is_same_v<T, CellStore>) {
    encodeCells(out, value);
  } else if constexpr (std::is_same_v<T, PivotAtom>) {
    encodePivotAtom(out, value);
  } else if constexpr (std::is_same_v<T, PivotAggregation>) {
    out = std::string(pivotAggregationText(value));
  } else if constexpr (std::is_same_v<T, PackageBytes>) {
    // JSON has no byte type, so the bytes travel as base64 text, which decodeValue turns back.
    out = base64Encode(value.bytes());
  } else if constexpr (std::is_same_v<T, PreservedRecord>) {
    out = value.json();
  } else if constexpr (HasFields<T>::value) {
    encodeStruct(out, value);
  } else {
    // Containers and shared holders.
    encodeContainer(out, value);
  }
}

template <typename T>
void encodeContainer(json& out, const std::vector<T>& v) { encodeList(out, v); }
template <typename T>
void encodeContainer(json& out, const std::map<std::string, T>& m) { encodeMap(out, m); }
template <typename T>
void encodeContainer(json& out, const Shared<T>& s) { encodeValue(out, *s); }

template <typename T>
void decodeValue(const json& in, T& value, Decoder& decoder) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
    decodeScalar(in, value);
  } else if constexpr (std::is_same_v<T, CellStyleBox>) {
    decodeStyleBox(in, value, decoder);
  } else if constexpr (std::is_same_v<T, CellStore>) {
    decodeCells(in, value, decoder);
  } else if constexpr (std::is_same_v<T, PivotAtom>) {
    decodePivotAtom(in, value);
  } else if constexpr (std::is_same_v<T, PivotAggregation>) {
    if (!in.is_string()) failFormat();
    // A text that names no known aggregation fails the whole decode; no default is put in its
    // place.
    std::optional<PivotAggregation> aggregation = pivotAggregationFromText(in.get_ref<const std::string&>());
    if (!aggregation) failFormat();
    value = *aggregation;
  } else if constexpr (std::is_same_v<T, PackageBytes>) {
    if (!in.is_string()) failFormat();
    std::optional<std::vector<std::uint8_t>> bytes = base64Decode(in.get_ref<const std::string&>());
    if (!bytes) failFormat();
    value = PackageBytes(std::move(*bytes));
  } else if constexpr (std::is_same_v<T, PreservedRecord>) {
    // Takes the JSON value whole, of whatever kind, without checking its shape; encodeValue writes
    // it back from json().
    value = PreservedRecord(in);
  } else if constexpr (HasFields<T>::value) {
    decodeStruct(in, value, decoder);
  } else {
    decodeContainer(in, value, decoder);
  }
}

template <typename T>
void decodeContainer(const json& in, std::vector<T>& v, Decoder& d) { decodeList(in, v, d); }
template <typename T>
void decodeContainer(const json& in, std::map<std::string, T>& m, Decoder& d) { decodeMap(in, m, d); }
template <typename T>
void decodeContainer(const json& in, Shared<T>& s, Decoder& d) {
  // Decodes into a separate T and puts it in a new holder, so nothing is written through the
  // holder s had before.
  T inner{};
  decodeValue(in, inner, d);
  s = Shared<T>(std::move(inner));
}

}  // namespace tarnell::jsoncoding
