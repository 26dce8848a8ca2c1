// Guid: a 128-bit identifier in the native layout of the media framework and of stored records:
// a 32-bit, two 16-bit little-endian fields, then 8 bytes. Used for media types, format types,
// class ids, filter categories and everything written to disk or to the trace log.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    constexpr bool isNull() const { return *this == Guid{}; }

    // Registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.
    std::string toString() const;

    // Parses the registry form (braces required, either case). Returns nothing on any other text.
    static constexpr std::optional<Guid> parse(std::string_view text);

    // The 16 bytes as stored in records and format blocks (fields little-endian).
    void toBytes(uint8_t* out16) const;
    static Guid fromBytes(const uint8_t* in16);

    // A "FOURCC" media subtype: {XXXXXXXX-0000-0010-8000-00AA00389B71} with data1 = code.
    static constexpr Guid fromFourCc(uint32_t fourcc) {
        return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    }
    // Whether this is of that form (any data1: a four-character code or a wave format tag).
    constexpr bool isFourCc() const { return *this == fromFourCc(data1); }

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// Four-character code from text, first character in the lowest byte ("XVID" -> 0x44495658).
constexpr uint32_t makeFourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

namespace detail {
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
constexpr std::optional<uint64_t> hexField(std::string_view s) {
    uint64_t v = 0;
    for (char c : s) {
        int h = hexValue(c);
        if (h < 0)
            return std::nullopt;
        v = v << 4 | uint64_t(h);
    }
    return v;
}
}  // namespace detail

constexpr std::optional<Guid> Guid::parse(std::string_view t) {
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' ||
        t[19] != '-' || t[24] != '-')
        return std::nullopt;
    auto a = detail::hexField(t.substr(1, 8));
    auto b = detail::hexField(t.substr(10, 4));
    auto c = detail::hexField(t.substr(15, 4));
    auto d = detail::hexField(t.substr(20, 4));
    auto e = detail::hexField(t.substr(25, 12));
    if (!a || !b || !c || !d || !e)
        return std::nullopt;
    Guid g;
    g.data1 = uint32_t(*a);
    g.data2 = uint16_t(*b);
    g.data3 = uint16_t(*c);
    g.data4[0] = uint8_t(*d >> 8);
    g.data4[1] = uint8_t(*d);
    for (int i = 0; i < 6; ++i)
        g.data4[2 + i] = uint8_t(*e >> (8 * (5 - i)));
    return g;
}

// Compile-time literal: constexpr Guid kX = "{...}"_guid; a malformed literal does not compile.
consteval Guid operator""_guid(const char* s, std::size_t n) {
    auto g = Guid::parse(std::string_view(s, n));
    if (!g)
        throw "malformed GUID literal";
    return *g;
}

}  // namespace tessaly

template <>
struct std::hash<tessaly::Guid> {
    std::size_t operator()(const tessaly::Guid& g) const noexcept {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
