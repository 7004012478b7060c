// Conversions between binary, octal, decimal and hexadecimal numerals, and the bit functions.
// Negative values are written as ten-digit two's complements: 10 bits in binary, 30 in octal
// and 40 in hexadecimal.
#include <cmath>
#include <cstdint>
#include <string>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "common/number_text.h"

namespace vantrel::functions {
namespace {

CalcValue num_error(const char* message, CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::NUM, message, cell);
}

constexpr int kBinary = 2;
constexpr int kOctal = 8;
constexpr int kHexadecimal = 16;

// The bits of the ten-digit complement of a base.
int complement_bits(int radix) { return radix == kBinary ? 10 : (radix == kOctal ? 30 : 40); }

// Remainders come out lowest digit first, so each is inserted at the front: 10 in base 2 yields 0,
// 1, 0, 1 and reads "1010".
std::string digits_of(std::uint64_t value, int radix) {
  std::string out;
  // The test comes after the body so that 0 still produces the single digit "0".
  do {
    const int d = static_cast<int>(value % static_cast<std::uint64_t>(radix));
    out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    value /= static_cast<std::uint64_t>(radix);
  } while (value != 0);
  return out;
}

// The value written in the radix: a negative value as its ten-digit complement (places then
// neither pads nor limits it); otherwise padded to places, or `too_long` when it needs more.
CalcValue write_in_base(std::int64_t value, int radix, std::optional<int> places, const char* too_long,
                        CellReferenceIndex cell) {
  if (value < 0) {
    // Adding the negative value to 2^bits wraps in unsigned arithmetic to the complement: -1 in
    // binary is 1024 - 1 = 1023, written "1111111111". The result has ten digits only if the value
    // is at least -2^(bits - 1), which the callers ensure before they get here.
    const std::uint64_t complement = (std::uint64_t{1} << complement_bits(radix)) + value;
    return CalcValue::string(digits_of(complement, radix));
  }
  std::string text = digits_of(static_cast<std::uint64_t>(value), radix);
  if (places) {
    // This check must precede the padding, whose unsigned subtraction would wrap for a longer
    // text. The value 5 is "101": two places are refused, five give "00101".
    if (text.size() > static_cast<std::size_t>(*places)) return num_error(too_long, cell);
    text.insert(0, static_cast<std::size_t>(*places) - text.size(), '0');
  }
  return CalcValue::string(std::move(text));
}

// The optional places argument: truncated, within 1 to 10.
Arg<std::optional<int>> read_places(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  // An omitted argument is an empty optional, not a number, so write_in_base can tell "no padding
  // wanted" from a given width.
  if (arguments.size() < 2) return std::optional<int>();
  const Arg<double> read = numeric_argument(model, arguments[1], cell);
  if (!read) return read.error();
  // Clamping before the cast keeps huge values within int. Both ends, -1 and 11, lie outside the
  // valid range, so places_valid still refuses whatever was clamped; NaN comes out of fmin as 11
  // and is refused too.
  return std::optional<int>(static_cast<int>(std::fmax(-1, std::fmin(11, std::trunc(*read)))));
}

// Kept apart from read_places so that each caller decides where a bad width ranks among its other
// errors.
bool places_valid(const std::optional<int>& places) { return !places || (*places >= 1 && *places <= 10); }

// The binary numeral a number is written as (1010 stands for ten): its digits must be 0 and 1
// and its value at most 1,023; 512 and above stand for negative values.
Expected<std::int64_t, const char*> binary_base_conversions(double value) {
  const char* unreadable = "cannot parse into binary";
  // Infinities, NaN and fractions have no digits to read as a binary numeral.
  if (!std::isfinite(value) || value != std::trunc(value)) return unreadable;
  const bool negative = value < 0;
  // The decimal digits of the whole number, most significant first.
  std::string digits = math::plain_decimal(std::fabs(value));
  // An int64 holds 63 binary digits besides its sign, so the loop below cannot overflow.
  if (digits.size() > 63) return unreadable;
  std::int64_t parsed = 0;
  for (const char c : digits) {
    if (c != '0' && c != '1') return unreadable;
    // Each step doubles what has been read and adds the next bit: 1010 passes through 1, 2, 5 and
    // 10.
    parsed = parsed * 2 + (c - '0');
  }
  // The sign is applied after the digits are checked, so -12 is reported as unreadable and -1 as
  // too large.
  if (negative) parsed = -parsed;
  if (parsed < 0 || parsed > 1023) return "too large";
  // Reads the number as ten-bit two's complement: 111111111 is 511 and stays, 1000000000 is 512
  // and becomes -512, and 1111111111 is 1023 and becomes -1.
  return parsed >= 512 ? parsed - 1024 : parsed;
}

// The numeral argument of BIN2…: a number, or a text read as one; an empty text is the numeral 0.
Arg<double> binary_numeral_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = value_to_scalar(model, evaluate(model, node, cell), cell);
  if (const auto* text = value.get_if<CalcValue::String>(); text && text->text.empty()) return 0.0;
  // Booleans are turned away here, before value_to_number gets a chance to convert them.
  if (value.is<CalcValue::Boolean>()) return CalcValue::error(ErrorKind::VALUE, "Expecting number", cell);
  return value_to_number(model, std::move(value), cell);
}

CalcValue from_binary(Model& model, const NodeList& arguments, CellReferenceIndex cell, int radix) {
  const bool to_decimal = radix == 10;
  const Arg<double> number = binary_numeral_argument(model, arguments[0], cell);
  if (!number) return number.error();
  const Arg<std::optional<int>> places = read_places(model, arguments, cell);
  if (!places) return places.error();
  // For hexadecimal the width is judged before the numeral, for octal after it. With a numeral of
  // 2 and 11 places, BIN2HEX therefore reports the places and BIN2OCT the unreadable numeral.
  if (radix == kHexadecimal && !places_valid(*places)) return num_error("Not enough places", cell);
  const Expected<std::int64_t, const char*> value = binary_base_conversions(*number);
  if (!value) return num_error(value.error(), cell);
  if (to_decimal) return CalcValue::number(static_cast<double>(*value));
  if (!places_valid(*places)) return num_error("Not enough places", cell);
  return write_in_base(*value, radix, *places, "Not enough places", cell);
}

CalcValue from_decimal(Model& model, const NodeList& arguments, CellReferenceIndex cell, int radix) {
  const Arg<double> number = numeric_argument(model, arguments[0], cell);
  if (!number) return number.error();
  const Arg<std::optional<int>> places = read_places(model, arguments, cell);
  if (!places) return places.error();
  if (!places_valid(*places)) return num_error("Not enough places", cell);
  // Half the complement range lies on each side of zero: 512 for binary, 2^29 for octal and 2^39
  // for hexadecimal. DEC2BIN thus takes -512 to 511.
  const double limit = std::ldexp(1.0, complement_bits(radix) - 1);
  // Truncating before the range test lets 511.9 pass as 511 and -512.5 as -512.
  const double value = std::trunc(*number);
  // Written as a negation so that NaN is refused as well, which keeps the cast to an integer below
  // defined.
  if (!(value >= -limit && value < limit)) return num_error("Out of bounds", cell);
  return write_in_base(static_cast<std::int64_t>(value), radix, *places, "Out of bounds", cell);
}

// HEX2… (from 16) and OCT2… (from 8) into `radix` (10 for the number itself).
CalcValue from_text(Model& model, const NodeList& arguments, CellReferenceIndex cell, int from, int radix) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  std::optional<int> places;
  // A result in base 10 is a number without padding, so places stays empty there and passes the
  // check below.
  if (radix != 10) {
    const Arg<std::optional<int>> read = read_places(model, arguments, cell);
    if (!read) return read.error();
    places = *read;
  }
  // Ten hexadecimal digits fill the 40 bits of the complement; an eleventh would leave its range.
  if (from == kHexadecimal && text->size() > 10) return num_error("Value too large", cell);
  if (!places_valid(places)) return num_error("Not enough places", cell);
  // An empty numeral is 0, as BIN2DEC("") is.
  const std::optional<std::int64_t> parsed = text->empty() ? std::optional<std::int64_t>(0) : math::decimal_step(*text, from);
  if (!parsed) return num_error("Error parsing hex number", cell);
  if (*parsed < 0) return num_error("Negative value", cell);
  const int bits = complement_bits(from);
  std::int64_t value = *parsed;
  // The upper half of the range stands for negative values: FFFFFFFFFF is 2^40 - 1, and taking off
  // 2^40 leaves -1.
  if (value >= (std::int64_t{1} << (bits - 1))) value -= std::int64_t{1} << bits;
  if (radix == 10) return CalcValue::number(static_cast<double>(value));
  // The target base may hold less than the source, so the signed value is tested again: HEX2BIN
  // accepts 1FF, which is 511, and refuses 200, which is 512.
  const std::int64_t limit = std::int64_t{1} << (complement_bits(radix) - 1);
  if (value < -limit || value >= limit) return num_error("Out of bounds", cell);
  return write_in_base(value, radix, places, "Out of bounds", cell);
}

// The limit is below 2^53, so a double holds it and every smaller whole number exactly.
constexpr double kBitLimit = 281474976710655.0;  // 2^48 - 1

// The checks of a bit function's operand(s), in the order integer, non-negative, in range.
std::optional<CalcValue> check_bit_operands(std::initializer_list<double> values, CellReferenceIndex cell) {
  // Three separate passes make the kind of error outrank the operand's position: for -1 and 1.5
  // the message is about integers, although the first operand is negative. NaN differs from itself
  // and stops in this pass; infinity gets through to the range test.
  for (const double v : values) {
    if (v != std::trunc(v)) return num_error("numbers must be integers", cell);
  }
  for (const double v : values) {
    if (v < 0) return num_error("numbers must be positive or zero", cell);
  }
  for (const double v : values) {
    if (v > kBitLimit) return num_error("numbers must be less than 2^48-1", cell);
  }
  return std::nullopt;
}

enum class BitOperation { And, Or, Xor };

CalcValue bit_operation(Model& model, const NodeList& arguments, CellReferenceIndex cell, BitOperation op) {
  const Arg<double> a = number_argument(model, arguments[0], cell);
  if (!a) return a.error();
  const Arg<double> b = number_argument(model, arguments[1], cell);
  if (!b) return b.error();
  if (auto refused = check_bit_operands({*a, *b}, cell)) return *refused;
  // After the checks both operands are whole and at most 2^48 - 1, so the casts lose nothing, and
  // neither does the way back to double. For 13 and 25, AND gives 9, OR 29 and XOR 20.
  const auto x = static_cast<std::uint64_t>(*a);
  const auto y = static_cast<std::uint64_t>(*b);
  const std::uint64_t r = op == BitOperation::And ? (x & y) : (op == BitOperation::Or ? (x | y) : (x ^ y));
  return CalcValue::number(static_cast<double>(r));
}

CalcValue bit_shift(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool left) {
  const Arg<double> number = number_argument(model, arguments[0], cell);
  if (!number) return number.error();
  const Arg<double> amount = number_argument(model, arguments[1], cell);
  if (!amount) return amount.error();
  if (auto refused = check_bit_operands({*number}, cell)) return *refused;
  // The limit applies before truncation, so 53 is accepted and 53.5 is not. NaN fails the
  // comparison and is refused, which protects the cast below.
  if (!(std::fabs(*amount) <= 53)) return num_error("shift amount must be less than 53", cell);
  // Both directions become one signed left shift: 12 shifted right by 2 and 12 shifted left by -2
  // both use -2 and give 3.
  const int shift = static_cast<int>(std::trunc(*amount)) * (left ? 1 : -1);
  // Shifts by powers of two are exact in doubles; a right shift drops the bits shifted out.
  const double result = shift >= 0 ? std::ldexp(*number, shift) : std::floor(std::ldexp(*number, shift));
  // The result must fit the same 48 bits as the operands: 1 shifted left by 47 passes, by 48 it is
  // refused. The message follows the function called, so BITRSHIFT with a negative amount reports
  // under its own name.
  if (result > kBitLimit) return num_error(left ? "BITLSHIFT overflow" : "BITRSHIFT overflow", cell);
  return CalcValue::number(result);
}

}  // namespace

// The last argument is the target base; 10 asks for a number, the other bases for a text.
CalcValue fn_bin2dec(Model& m, const NodeList& a, CellReferenceIndex c) { return from_binary(m, a, c, 10); }
CalcValue fn_bin2hex(Model& m, const NodeList& a, CellReferenceIndex c) { return from_binary(m, a, c, kHexadecimal); }
CalcValue fn_bin2oct(Model& m, const NodeList& a, CellReferenceIndex c) { return from_binary(m, a, c, kOctal); }
CalcValue fn_dec2bin(Model& m, const NodeList& a, CellReferenceIndex c) { return from_decimal(m, a, c, kBinary); }
CalcValue fn_dec2hex(Model& m, const NodeList& a, CellReferenceIndex c) { return from_decimal(m, a, c, kHexadecimal); }
CalcValue fn_dec2oct(Model& m, const NodeList& a, CellReferenceIndex c) { return from_decimal(m, a, c, kOctal); }
CalcValue fn_hex2bin(Model& m, const NodeList& a, CellReferenceIndex c) { return from_text(m, a, c, kHexadecimal, kBinary); }
CalcValue fn_hex2dec(Model& m, const NodeList& a, CellReferenceIndex c) { return from_text(m, a, c, kHexadecimal, 10); }
CalcValue fn_hex2oct(Model& m, const NodeList& a, CellReferenceIndex c) { return from_text(m, a, c, kHexadecimal, kOctal); }
CalcValue fn_oct2bin(Model& m, const NodeList& a, CellReferenceIndex c) { return from_text(m, a, c, kOctal, kBinary); }
CalcValue fn_oct2dec(Model& m, const NodeList& a, CellReferenceIndex c) { return from_text(m, a, c, kOctal, 10); }
CalcValue fn_oct2hex(Model& m, const NodeList& a, CellReferenceIndex c) { return from_text(m, a, c, kOctal, kHexadecimal); }
CalcValue fn_bitand(Model& m, const NodeList& a, CellReferenceIndex c) { return bit_operation(m, a, c, BitOperation::And); }
CalcValue fn_bitor(Model& m, const NodeList& a, CellReferenceIndex c) { return bit_operation(m, a, c, BitOperation::Or); }
CalcValue fn_bitxor(Model& m, const NodeList& a, CellReferenceIndex c) { return bit_operation(m, a, c, BitOperation::Xor); }
CalcValue fn_bitlshift(Model& m, const NodeList& a, CellReferenceIndex c) { return bit_shift(m, a, c, true); }
CalcValue fn_bitrshift(Model& m, const NodeList& a, CellReferenceIndex c) { return bit_shift(m, a, c, false); }

}  // namespace vantrel::functions
