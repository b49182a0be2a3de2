// The system formatter. Integers are converted in a small local buffer;
// floating-point values are converted exactly (big-number arithmetic on the
// binary value, round half to even on exact ties) and streamed digit by digit,
// so nothing here needs the heap and the stack use stays bounded.
#include "printf.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// Without a sink, at most size - 1 characters land in buffer and the last byte is kept for
// finish's terminator, but length counts every character produced: with size 4, "hello" stores
// "hel" and length ends at 5, which becomes the return value.
struct Output {
    char* buffer;
    size_t size;
    size_t length;
    // With a sink, buffer is a piece of `size` bytes handed on each time it
    // fills (and once more at the end); nothing is NUL-terminated.
    VoraPrintfSink sink = nullptr;
    void* context = nullptr;
    size_t fill = 0;

    void put(char c) {
        if(sink) {
            buffer[fill++] = c;
            if(fill == size) flush();
        } else if(length + 1 < size) {
            // With size 0 nothing is ever stored and only length grows.
            buffer[length] = c;
        }
        ++length;
    }
    // Runs when the piece fills and once more from vora_vcbprintf at the end; it hands over only
    // the bytes that are pending.
    void flush() {
        if(fill > 0) sink(buffer, fill, context);
        fill = 0;
    }
    void repeat(char c, size_t count) {
        for(size_t i = 0; i < count; ++i) put(c);
    }
    void write(const char* text, size_t count) {
        for(size_t i = 0; i < count; ++i) put(text[i]);
    }
};

// The result of parsing one conversion: its flags, its width, its precision and its length
// modifier.
struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    size_t width = 0;
    int precision = -1; // -1: not given
    char length = 0; // 'H' hh, 'h', 'l', 'q' ll, 'j', 'z', 't', 'L'
};

// Lays out [spaces][prefix][zeros][body][spaces] for a body of body_length
// characters; `zeros` are the leading zeros the conversion itself asks for.
// Calls write_body(out) to produce the body.
template <typename Body>
void emit_padded(
    Output& out,
    const Directive& d,
    bool zero_pad,
    const char* prefix,
    size_t zeros,
    size_t body_length,
    Body write_body) {
    // Padding is whatever width the prefix, the zeros and the body leave unused: width 8, prefix
    // "-" and body "123" give pad 4, so the result is "    -123", or "-0000123" when zero padded,
    // or "-123    " when left aligned; left alignment always pads with spaces.
    size_t prefix_length = strlen(prefix);
    size_t total = prefix_length + zeros + body_length;
    size_t pad = d.width > total ? d.width - total : 0;
    if(!d.left && !zero_pad) out.repeat(' ', pad);
    out.write(prefix, prefix_length);
    if(!d.left && zero_pad) out.repeat('0', pad);
    out.repeat('0', zeros);
    write_body(out);
    if(d.left) out.repeat(' ', pad);
}

// ---------------------------------------------------------------- integers

void format_integer(Output& out, const Directive& d, uint64_t magnitude, bool negative, char conv) {
    // Digits are written from the end of the buffer backwards, and 64 places hold any 64-bit value
    // even in base 2.
    unsigned base = 10;
    const char* digit_set = "0123456789abcdef";
    bool is_signed = conv == 'd' || conv == 'i';
    if(conv == 'x') base = 16;
    if(conv == 'X') {
        base = 16;
        digit_set = "0123456789ABCDEF";
    }
    if(conv == 'o') base = 8;
    if(conv == 'b') base = 2;

    // A magnitude of 0 produces no digits here at all, and the zeros from the precision supply the
    // "0".
    char digits[64];
    size_t count = 0;
    for(uint64_t v = magnitude; v != 0; v /= base) {
        digits[sizeof(digits) - 1 - count] = digit_set[v % base];
        ++count;
    }
    // Precision 0 with the value 0 prints no digit; otherwise at least one.
    size_t precision = d.precision < 0 ? 1 : (size_t)d.precision;
    // '#' with octal makes the precision one more than the digit count, so the output starts with
    // 0: 8 becomes "010", and 0 at precision 0 becomes "0".
    if(conv == 'o' && d.alt && precision <= count) precision = count + 1;
    size_t zeros = precision > count ? precision - count : 0;

    const char* prefix = "";
    if(is_signed) {
        if(negative)
            prefix = "-";
        else if(d.plus)
            prefix = "+";
        else if(d.space)
            prefix = " ";
    } else if(d.alt && magnitude != 0) {
        // The base prefix is only added to nonzero values.
        if(conv == 'x') prefix = "0x";
        if(conv == 'X') prefix = "0X";
        if(conv == 'b') prefix = "0b";
    }
    // The 0 flag counts only when there is no precision and no '-', so "%08.3d" pads with spaces.
    bool zero_pad = d.zero && !d.left && d.precision < 0;
    const char* first = &digits[sizeof(digits) - count];
    emit_padded(out, d, zero_pad, prefix, zeros, count, [&](Output& o) { o.write(first, count); });
}

// Arguments narrower than int arrive promoted, so they are read as unsigned int and then cut down
// to their own width.
uint64_t read_unsigned(const Directive& d, va_list& args) {
    switch(d.length) {
    case 'H':
        return (unsigned char)va_arg(args, unsigned int);
    case 'h':
        return (unsigned short)va_arg(args, unsigned int);
    case 'l':
        return va_arg(args, unsigned long);
    case 'q':
        return va_arg(args, unsigned long long);
    case 'j':
        return va_arg(args, uintmax_t);
    case 'z':
        return va_arg(args, size_t);
    case 't':
        // ptrdiff_t is read signed and reinterpreted as its unsigned type of the same width.
        return (std::make_unsigned_t<ptrdiff_t>)va_arg(args, ptrdiff_t);
    default:
        return va_arg(args, unsigned int);
    }
}

int64_t read_signed(const Directive& d, va_list& args) {
    switch(d.length) {
    case 'H':
        return (signed char)va_arg(args, int);
    case 'h':
        return (short)va_arg(args, int);
    case 'l':
        return va_arg(args, long);
    case 'q':
        return va_arg(args, long long);
    case 'j':
        return va_arg(args, intmax_t);
    case 'z':
        return (std::make_signed_t<size_t>)va_arg(args, size_t);
    case 't':
        return va_arg(args, ptrdiff_t);
    default:
        return va_arg(args, int);
    }
}

// ---------------------------------------------------------- floating point

// Unsigned big integer, enough for the integer part of the largest double
// (1024 bits) and for a fraction of the smallest one scaled by ten (1078 bits).
struct BigNum {
    // 36 limbs give 1152 bits, enough for the two sizes named above.
    static constexpr int kLimbs = 36;
    uint32_t limb[kLimbs];
    int count; // limbs in use; limb[i] for i >= count is 0

    // Loads value << shift across three limbs; count takes in all three, even when the upper ones
    // are zero. For value 1 and shift 33, limb[1] becomes 2.
    void set(uint64_t value, int shift) {
        memset(limb, 0, sizeof(limb));
        int word = shift / 32;
        int bit = shift % 32;
        limb[word] = (uint32_t)(value << bit);
        limb[word + 1] = bit == 0 ? (uint32_t)(value >> 32) : (uint32_t)(value >> (32 - bit));
        limb[word + 2] = bit == 0 ? 0 : (uint32_t)(value >> (64 - bit));
        count = word + 3;
    }
    bool is_zero() const {
        for(int i = 0; i < count; ++i)
            if(limb[i] != 0) return false;
        return true;
    }
    // Divides in place, returns the remainder.
    uint32_t divide(uint32_t divisor) {
        // Long division from the most significant limb down; trimming the zero limbs at the top
        // keeps later divisions and is_zero short.
        uint64_t rest = 0;
        for(int i = count - 1; i >= 0; --i) {
            uint64_t current = (rest << 32) | limb[i];
            limb[i] = (uint32_t)(current / divisor);
            rest = current % divisor;
        }
        while(count > 0 && limb[count - 1] == 0) --count;
        return (uint32_t)rest;
    }
    void multiply(uint32_t factor) {
        uint64_t carry = 0;
        for(int i = 0; i < count; ++i) {
            uint64_t current = (uint64_t)limb[i] * factor + carry;
            limb[i] = (uint32_t)current;
            carry = current >> 32;
        }
        // A carry left after the top limb adds one more limb.
        if(carry != 0 && count < kLimbs) limb[count++] = (uint32_t)carry;
    }
    // Returns the bits at and above `bit` (a small value) and clears them.
    uint32_t take_above(int bit) {
        // With a fraction below 2^bit that has just been multiplied by 10, the bits at and above
        // `bit` form the next decimal digit 0 to 9, and clearing them leaves the new fraction.
        // With bit 1 and fraction 1 (0.5), times 10 gives 0b1010, which yields 5 and leaves 0.
        int word = bit / 32;
        int shift = bit % 32;
        uint32_t value = limb[word] >> shift;
        if(shift != 0 && word + 1 < kLimbs) value |= limb[word + 1] << (32 - shift);
        limb[word] &= shift == 0 ? 0 : ((1u << shift) - 1);
        for(int i = word + 1; i < count; ++i) limb[i] = 0;
        return value;
    }
};

// Powers of ten used to split base 10^9 chunks into single digits.
constexpr uint32_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The exact decimal digits of mantissa * 2^exponent, most significant first:
// the integer part (at least one digit, "0" for values below 1), then the
// fraction, then zeros forever.
struct DigitSource {
    // 36 chunks of nine digits leave room for the integer part of the largest double.
    uint32_t chunk[36]; // integer part in base 10^9, least significant first
    int chunks;
    int int_digits;
    BigNum fraction; // fraction = fraction / 2^fraction_bits
    int fraction_bits;
    int position;

    // Every call starts the digit stream again from the top, so callers call it again whenever
    // they need to replay digits they have already read.
    void init(uint64_t mantissa, int exponent) {
        position = 0;
        chunks = 0;
        if(exponent >= 0) {
            fraction_bits = 0;
            // A non-negative exponent means an integer: it is built in the BigNum and then divided
            // by 10^9 again and again, giving chunks from the lowest upward.
            fraction.set(mantissa, exponent);
            while(!fraction.is_zero()) chunk[chunks++] = fraction.divide(1000000000u);
            fraction.set(0, 0);
        } else {
            // The mantissa is split into its integer bits and the bits below the binary point;
            // from 64 fraction bits up the integer part is 0.
            fraction_bits = -exponent;
            uint64_t integer = fraction_bits >= 64 ? 0 : mantissa >> fraction_bits;
            uint64_t rest = fraction_bits >= 64 ? mantissa : mantissa & ((UINT64_C(1) << fraction_bits) - 1);
            fraction.set(rest, 0);
            while(integer != 0) {
                chunk[chunks++] = (uint32_t)(integer % 1000000000u);
                integer /= 1000000000u;
            }
        }
        // A value below 1 gets a single zero chunk, so that its integer part prints as one "0".
        if(chunks == 0) chunk[chunks++] = 0;
        // top is the digit count of the highest chunk: 1234567890123 gives chunks 567890123 and
        // 1234, top 4, so 13 integer digits.
        int top = 1;
        while(top < 9 && chunk[chunks - 1] >= kPow10[top]) ++top;
        int_digits = (chunks - 1) * 9 + top;
    }
    // Index 0 is the most significant digit; from_right picks the chunk and the power of ten
    // within it.
    int int_digit(int index) const {
        int from_right = int_digits - 1 - index;
        return (int)(chunk[from_right / 9] / kPow10[from_right % 9] % 10);
    }
    // Reading moves the position forward, so each digit can only be read once until init is called
    // again.
    int next() {
        int index = position++;
        // After the integer digits, a source with no fraction bits returns zeros, and any other
        // source gets its next fraction digit by multiplying by 10.
        if(index < int_digits) return int_digit(index);
        if(fraction_bits == 0) return 0;
        fraction.multiply(10);
        return (int)fraction.take_above(fraction_bits);
    }
    // Checks the integer digits still unread and the fraction still left; plan_rounding uses it as
    // the sticky bit.
    bool rest_is_zero() const {
        for(int i = position; i < int_digits; ++i)
            if(int_digit(i) != 0) return false;
        return fraction.is_zero();
    }
    void skip(int count) {
        for(int i = 0; i < count; ++i) next();
    }
};

// Rounding of the `count` digits that follow the source's position.
struct Rounding {
    // up is the decision itself; the indices are counted from the first of the planned digits.
    bool up;
    int last_non9; // index of the last digit that is not 9, -1 if none
    int last_nonzero; // index of the last nonzero digit before rounding
    // A carry happens when every kept digit is 9: rounding 9.96 to one decimal reads 9,9 followed
    // by 6, so the result is "10.0" and has one digit more.
    bool carry() const { return up && last_non9 < 0; }
    // Index of the last nonzero digit after rounding (-1: all zero).
    int rounded_last_nonzero() const { return up ? (last_non9 < 0 ? 0 : last_non9) : last_nonzero; }
};

Rounding plan_rounding(DigitSource& source, int count) {
    Rounding r{false, -1, -1};
    int last = 0;
    for(int i = 0; i < count; ++i) {
        last = source.next();
        if(last != 9) r.last_non9 = i;
        if(last != 0) r.last_nonzero = i;
    }
    int following = source.next();
    bool sticky = !source.rest_is_zero();
    r.up = following > 5 || (following == 5 && (sticky || (last & 1) != 0));
    return r;
}

// Replays the digits with the rounding applied; with a carry out of the first
// digit the stream is 1 followed by zeros.
struct RoundedDigits {
    // The source has to be initialised again and skipped to the same start as when the rounding
    // was planned.
    DigitSource& source;
    Rounding rounding;
    int index = 0;

    char next() {
        int i = index++;
        // On a carry the replay is 1 followed by zeros; the caller accounts for the extra digit
        // with one more integer digit or with exponent + 1.
        if(rounding.carry()) return i == 0 ? '1' : '0';
        int digit = source.next();
        // Rounding up adds one at the last digit that is not 9 and turns the nines after it into
        // zeros: 1.2996 at three decimals reads 1,2,9,9 followed by 6 and gives "1.300".
        if(rounding.up) {
            if(i == rounding.last_non9) digit += 1;
            if(i > rounding.last_non9) digit = 0;
        }
        return (char)('0' + digit);
    }
    void write(Output& out, int count) {
        for(int i = 0; i < count; ++i) out.put(next());
    }
};

// Position of the first significant digit in the source and its decimal
// exponent; 0 and 0 for the value zero.
void find_first_digit(DigitSource& source, bool is_zero, int* start, int* exponent) {
    // With a nonzero integer part the first digit is index 0; otherwise the integer "0" is skipped
    // and fraction digits are counted up to the first nonzero one: 0.00123 gives k 3, start 3 and
    // exponent -3.
    source.position = 0;
    if(is_zero || source.chunks > 1 || source.chunk[0] != 0) {
        *start = 0;
        *exponent = is_zero ? 0 : source.int_digits - 1;
        return;
    }
    source.skip(source.int_digits);
    int k = 1;
    while(source.next() == 0) ++k;
    *start = source.int_digits + k - 1;
    *exponent = -k;
}

// The exponent is printed with at least two digits and with three from 100 up.
size_t exponent_length(int exponent) {
    int magnitude = exponent < 0 ? -exponent : exponent;
    return magnitude >= 100 ? 5 : 4; // e, sign, at least two digits
}

void write_exponent(Output& out, char letter, int exponent) {
    out.put(letter);
    out.put(exponent < 0 ? '-' : '+');
    int magnitude = exponent < 0 ? -exponent : exponent;
    if(magnitude >= 100) out.put((char)('0' + magnitude / 100));
    out.put((char)('0' + magnitude / 10 % 10));
    out.put((char)('0' + magnitude % 10));
}

struct FloatValue {
    bool negative;
    bool is_zero;
    uint64_t mantissa;
    int exponent;
};

void format_fixed(Output& out, const Directive& d, const char* prefix, DigitSource& source, const FloatValue& v, int precision) {
    source.init(v.mantissa, v.exponent);
    Rounding r = plan_rounding(source, source.int_digits + precision);
    int int_length = source.int_digits + (r.carry() ? 1 : 0);
    bool point = precision > 0 || d.alt;
    size_t body = (size_t)int_length + (point ? 1 : 0) + (size_t)precision;
    // Unlike integers, floats pad with zeros after the sign even when a precision is given.
    emit_padded(out, d, d.zero && !d.left, prefix, 0, body, [&](Output& o) {
        source.init(v.mantissa, v.exponent);
        RoundedDigits digits{source, r};
        digits.write(o, int_length);
        if(point) o.put('.');
        digits.write(o, precision);
    });
}

// The significant digits of %e and %g: `count` digits from the first
// significant one, rounded; *exponent is the decimal exponent after rounding.
Rounding plan_significant(DigitSource& source, const FloatValue& v, int count, int* start, int* exponent) {
    // Makes two passes: the first finds where the significant digits begin, the second starts
    // again, skips to there and rounds count digits. A carry raises the exponent, so 9.99 under
    // "%.1e" becomes "1.0e+01".
    source.init(v.mantissa, v.exponent);
    find_first_digit(source, v.is_zero, start, exponent);
    source.init(v.mantissa, v.exponent);
    source.skip(*start);
    Rounding r = plan_rounding(source, count);
    if(r.carry()) *exponent += 1;
    return r;
}

// Replays one digit, the optional point, then the remaining shown digits and the exponent.
void write_scientific(Output& out, DigitSource& source, const FloatValue& v, int start, Rounding r, int digits_shown, bool point, char letter, int exponent) {
    source.init(v.mantissa, v.exponent);
    source.skip(start);
    RoundedDigits digits{source, r};
    digits.write(out, 1);
    if(point) out.put('.');
    digits.write(out, digits_shown - 1);
    write_exponent(out, letter, exponent);
}

// Precision counts the digits after the point, so precision + 1 significant digits are planned.
void format_exponential(Output& out, const Directive& d, const char* prefix, DigitSource& source, const FloatValue& v, int precision, bool upper) {
    int start = 0;
    int exponent = 0;
    Rounding r = plan_significant(source, v, precision + 1, &start, &exponent);
    bool point = precision > 0 || d.alt;
    size_t body = 1 + (point ? 1 : 0) + (size_t)precision + exponent_length(exponent);
    emit_padded(out, d, d.zero && !d.left, prefix, 0, body, [&](Output& o) {
        write_scientific(o, source, v, start, r, precision + 1, point, upper ? 'E' : 'e', exponent);
    });
}

// Precision counts significant digits, with 0 treated as 1. The style follows the exponent after
// rounding: scientific when it is below -4 or at least the precision, so 123456 prints as "123456"
// and 1234567 as "1.23457e+06".
void format_general(Output& out, const Directive& d, const char* prefix, DigitSource& source, const FloatValue& v, int precision, bool upper) {
    int significant = precision == 0 ? 1 : precision;
    int start = 0;
    int exponent = 0;
    Rounding r = plan_significant(source, v, significant, &start, &exponent);
    // Digits kept: all of them with "#", otherwise up to the last nonzero one.
    int keep = d.alt ? significant : r.rounded_last_nonzero() + 1;
    // For zero every digit is 0 and rounded_last_nonzero is -1, so keep is forced up to one digit,
    // "0".
    if(keep < 1) keep = 1;
    bool zero_pad = d.zero && !d.left;

    if(exponent < -4 || exponent >= significant) {
        bool point = keep > 1 || d.alt;
        size_t body = (size_t)keep + (point ? 1 : 0) + exponent_length(exponent);
        emit_padded(out, d, zero_pad, prefix, 0, body, [&](Output& o) {
            write_scientific(o, source, v, start, r, keep, point, upper ? 'E' : 'e', exponent);
        });
        return;
    }
    if(exponent >= 0) {
        int int_length = exponent + 1;
        // The integer part takes exponent + 1 digits and the fraction whatever is left of keep,
        // never less than none: 123.5 keeps 4 digits and prints "123.5", or "123.500" with '#'.
        int fraction = (keep > int_length ? keep : int_length) - int_length;
        bool point = fraction > 0 || d.alt;
        size_t body = (size_t)int_length + (point ? 1 : 0) + (size_t)fraction;
        emit_padded(out, d, zero_pad, prefix, 0, body, [&](Output& o) {
            source.init(v.mantissa, v.exponent);
            source.skip(start);
            RoundedDigits digits{source, r};
            digits.write(o, int_length);
            if(point) o.put('.');
            digits.write(o, fraction);
        });
        return;
    }
    // For exponents -1 to -4 the output is "0.", then -exponent - 1 zeros, then the kept digits:
    // 0.00123 gives "0.00" followed by "123".
    size_t leading = (size_t)(-exponent - 1);
    size_t body = 2 + leading + (size_t)keep;
    emit_padded(out, d, zero_pad, prefix, 0, body, [&](Output& o) {
        o.write("0.", 2);
        o.repeat('0', leading);
        source.init(v.mantissa, v.exponent);
        source.skip(start);
        RoundedDigits digits{source, r};
        digits.write(o, keep);
    });
}

// %a: 0x1.hhhp+e for normal values, 0x0.hhhp-1022 for subnormal ones.
void format_hex_float(Output& out, const Directive& d, const char* sign, const FloatValue& v, bool subnormal, bool upper) {
    // Without a precision, trailing zero nibbles of the 52-bit fraction are dropped. With a
    // precision below 13 the dropped bits are rounded half to even against the last kept nibble,
    // or against the leading digit at precision 0, and a carry goes into the leading digit: 0x1.f
    // under "%.0a" becomes "0x2p+0".
    const char* digit_set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    uint64_t fraction = v.mantissa & ((UINT64_C(1) << 52) - 1);
    int lead = (v.is_zero || subnormal) ? 0 : 1;
    // Adding 52 turns the exponent of the integer mantissa into that of its leading bit: 1.0 has
    // exponent -52 and prints p+0. Subnormals are shown with a leading 0 and p-1022.
    int exponent = v.is_zero ? 0 : (subnormal ? -1022 : v.exponent + 52);
    int precision = d.precision;
    if(precision < 0) {
        precision = 13;
        while(precision > 0 && ((fraction >> (4 * (13 - precision))) & 0xF) == 0) --precision;
    } else if(precision < 13) {
        int dropped = 4 * (13 - precision);
        uint64_t rest = fraction & ((UINT64_C(1) << dropped) - 1);
        uint64_t half = UINT64_C(1) << (dropped - 1);
        fraction >>= dropped;
        uint64_t last_kept = precision > 0 ? fraction : (uint64_t)lead;
        if(rest > half || (rest == half && (last_kept & 1) != 0)) ++fraction;
        if(fraction >> (4 * precision) != 0) { // carried into the leading digit
            fraction &= (UINT64_C(1) << (4 * precision)) - 1;
            ++lead;
        }
        fraction <<= dropped;
    }
    // Sign, "0x" and the terminating zero fit in four bytes.
    char prefix[4] = {0};
    size_t n = 0;
    if(*sign) prefix[n++] = *sign;
    prefix[n++] = '0';
    prefix[n++] = upper ? 'X' : 'x';
    bool point = precision > 0 || d.alt;
    int magnitude = exponent < 0 ? -exponent : exponent;
    // Unlike %e, the binary exponent is printed with only as many digits as it needs.
    size_t exponent_digits = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
    size_t body = 1 + (point ? 1 : 0) + (size_t)precision + 2 + exponent_digits;
    emit_padded(out, d, d.zero && !d.left, prefix, 0, body, [&](Output& o) {
        o.put(digit_set[lead]);
        if(point) o.put('.');
        // Nibble i comes from bits 48 - 4i upward; places beyond the 13 that exist print as 0.
        for(int i = 0; i < precision; ++i) o.put(i < 13 ? digit_set[(fraction >> (48 - 4 * i)) & 0xF] : '0');
        o.put(upper ? 'P' : 'p');
        o.put(exponent < 0 ? '-' : '+');
        char digits[4];
        for(size_t i = 0; i < exponent_digits; ++i, magnitude /= 10) digits[exponent_digits - 1 - i] = (char)('0' + magnitude % 10);
        o.write(digits, exponent_digits);
    });
}

// Takes the double apart into sign, 11-bit biased exponent and 52-bit fraction, so that the value
// is exactly mantissa * 2^exponent. A normal value gets the hidden bit and exponent biased - 1075
// (1.0 becomes 2^52 * 2^-52), and a subnormal keeps exponent -1074.
__attribute__((noinline)) void format_float(Output& out, const Directive& d, double value, char conv) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    FloatValue v{};
    v.negative = (bits >> 63) != 0;
    int biased = (int)((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((UINT64_C(1) << 52) - 1);
    bool upper = conv == 'F' || conv == 'E' || conv == 'G' || conv == 'A';
    const char* sign = v.negative ? "-" : d.plus ? "+" : d.space ? " " : "";

    // An all-ones exponent is NaN when the fraction is nonzero and infinity otherwise; the sign is
    // still printed, and the 0 flag is ignored.
    if(biased == 0x7FF) {
        const char* text = fraction != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        emit_padded(out, d, false, sign, 0, 3, [&](Output& o) { o.write(text, 3); });
        return;
    }
    if(biased == 0) {
        v.mantissa = fraction;
        v.exponent = -1074;
    } else {
        v.mantissa = fraction | (UINT64_C(1) << 52);
        v.exponent = biased - 1075;
    }
    v.is_zero = v.mantissa == 0;
    if(conv == 'a' || conv == 'A') {
        format_hex_float(out, d, sign, v, biased == 0, upper);
        return;
    }

    // The default precision 6 applies to f, e and g; %a handles its own above.
    int precision = d.precision < 0 ? 6 : d.precision;
    DigitSource source;
    switch(conv) {
    case 'f':
    case 'F':
        format_fixed(out, d, sign, source, v, precision);
        break;
    case 'e':
    case 'E':
        format_exponential(out, d, sign, source, v, precision, upper);
        break;
    // g and G, together with any conversion character that reaches this point.
    default:
        format_general(out, d, sign, source, v, precision, upper);
        break;
    }
}

// ------------------------------------------------------------ other kinds

void format_text(Output& out, const Directive& d, const char* text) {
    // A null string prints as "(null)", also subject to the precision.
    if(text == nullptr) text = "(null)";
    size_t length = 0;
    // With a precision, at most that many bytes are read, so the text need not be terminated
    // within that length.
    if(d.precision < 0) {
        length = strlen(text);
    } else {
        while(length < (size_t)d.precision && text[length] != '\0') ++length;
    }
    emit_padded(out, d, false, "", 0, length, [&](Output& o) { o.write(text, length); });
}

void format_char(Output& out, const Directive& d, char c) {
    emit_padded(out, d, false, "", 0, 1, [&](Output& o) { o.put(c); });
}

// Pointers print in uppercase hex with no prefix and at least 8 digits, so null prints as
// "00000000".
void format_pointer(Output& out, const Directive& d, const void* pointer) {
    uintptr_t value = (uintptr_t)pointer;
    char digits[2 * sizeof(uintptr_t)];
    size_t count = 0;
    for(uintptr_t v = value; v != 0; v >>= 4) {
        digits[sizeof(digits) - 1 - count] = "0123456789ABCDEF"[v & 0xF];
        ++count;
    }
    size_t zeros = count < 8 ? 8 - count : 0;
    const char* first = &digits[sizeof(digits) - count];
    emit_padded(out, d, false, "", zeros, count, [&](Output& o) { o.write(first, count); });
}

// Reads every digit but saturates at INT_MAX, so a huge width or precision cannot wrap.
size_t parse_number(const char** cursor) {
    size_t value = 0;
    while(**cursor >= '0' && **cursor <= '9') {
        if(value < (size_t)INT_MAX) value = value * 10 + (size_t)(**cursor - '0');
        ++*cursor;
    }
    return value < (size_t)INT_MAX ? value : (size_t)INT_MAX;
}

// Each directive is parsed in the order flags, width, precision, length and conversion; the
// argument list is read once, in the same order as the directives.
void format_all(Output& out, const char* format, va_list& args) {
    const char* p = format;
    while(*p != '\0') {
        if(*p != '%') {
            out.put(*p++);
            continue;
        }
        ++p;
        Directive d;
        // Flags may repeat and come in any order; the default case leaves the loop with p still on
        // the first character that is not a flag.
        for(bool flag = true; flag;) {
            switch(*p) {
            case '-': d.left = true; break;
            case '+': d.plus = true; break;
            case ' ': d.space = true; break;
            case '#': d.alt = true; break;
            case '0': d.zero = true; break;
            default: flag = false; continue;
            }
            ++p;
        }
        if(*p == '*') {
            int width = va_arg(args, int);
            // A negative width from "*" means left alignment at its absolute value; INT_MIN is
            // clamped because it cannot be negated.
            if(width < 0) {
                d.left = true;
                d.width = width == INT_MIN ? (size_t)INT_MAX : (size_t)(-width);
            } else {
                d.width = (size_t)width;
            }
            ++p;
        } else {
            d.width = parse_number(&p);
        }
        if(*p == '.') {
            ++p;
            if(*p == '*') {
                int precision = va_arg(args, int);
                // A negative precision from "*" counts as if no precision were given.
                d.precision = precision < 0 ? -1 : precision;
                ++p;
            } else {
                // A "." followed by no digits means precision 0.
                d.precision = (int)parse_number(&p);
            }
        }
        switch(*p) {
        case 'h':
            // "hh" is stored as 'H' and "ll" as 'q' so that one character can stand for each
            // modifier.
            d.length = p[1] == 'h' ? 'H' : 'h';
            p += p[1] == 'h' ? 2 : 1;
            break;
        case 'l':
            d.length = p[1] == 'l' ? 'q' : 'l';
            p += p[1] == 'l' ? 2 : 1;
            break;
        case 'j':
        case 'z':
        case 't':
        // 'L' only affects the float conversions; integer conversions read it as the default int.
        case 'L':
            d.length = *p++;
            break;
        default:
            break;
        }

        char conv = *p;
        // A format that ends inside a directive stops there, without output for it.
        if(conv == '\0') break;
        ++p;
        switch(conv) {
        case 'd':
        case 'i': {
            int64_t value = read_signed(d, args);
            // Negating through unsigned arithmetic turns INT64_MIN into 2^63 without signed
            // overflow.
            uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
            format_integer(out, d, magnitude, value < 0, conv);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'b':
            format_integer(out, d, read_unsigned(d, args), false, conv);
            break;
        case 'c':
            format_char(out, d, (char)va_arg(args, int));
            break;
        case 's':
            format_text(out, d, va_arg(args, const char*));
            break;
        case 'p':
            format_pointer(out, d, va_arg(args, const void*));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // A long double is narrowed to double, so it prints with a double's digits.
            double value = d.length == 'L' ? (double)va_arg(args, long double) : va_arg(args, double);
            format_float(out, d, value, conv);
            break;
        }
        case '%':
            out.put('%');
            break;
        // An unknown conversion character is printed as itself, and its flags and width are
        // dropped.
        default:
            out.put(conv);
            break;
        }
    }
}

int finish(Output& out) {
    // Terminates after the last character kept, or at size - 1 when the output was cut short; a
    // result longer than INT_MAX is reported as -1.
    if(out.size > 0) out.buffer[out.length < out.size ? out.length : out.size - 1] = '\0';
    return out.length > (size_t)INT_MAX ? -1 : (int)out.length;
}

} // namespace

int vora_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    // A null buffer counts as size 0, so only the length is computed, which lets a caller measure
    // the size it needs. The copy leaves the caller's va_list unused.
    Output out{buffer, buffer == nullptr ? 0 : size, 0};
    va_list copy;
    va_copy(copy, args);
    format_all(out, format, copy);
    va_end(copy);
    return finish(out);
}

int vora_vcbprintf(VoraPrintfSink sink, void* context, const char* format, va_list args) {
    char piece[64];
    // Output goes to the sink in pieces of at most 64 bytes from this stack buffer; the return
    // value is the total length, however many pieces there were.
    Output out{piece, sizeof(piece), 0, sink, context};
    va_list copy;
    va_copy(copy, args);
    format_all(out, format, copy);
    va_end(copy);
    out.flush();
    return out.length > (size_t)INT_MAX ? -1 : (int)out.length;
}

int vora_cbprintf(VoraPrintfSink sink, void* context, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vora_vcbprintf(sink, context, format, args);
    va_end(args);
    return result;
}

int vora_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vora_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

int vora_sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // SIZE_MAX makes the buffer unbounded, so the whole result and its terminator are always
    // written.
    Output out{buffer, SIZE_MAX, 0};
    format_all(out, format, args);
    va_end(args);
    return finish(out);
}
