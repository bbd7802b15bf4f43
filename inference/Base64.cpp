/*
 * Decodes strict base64 through a table built at compile time that maps each byte to its 6-bit
 * value, or to -1 if the byte is not in the alphabet. Trailing '=' characters are counted as
 * padding and left out of the loop. Any other byte outside the alphabet, including an '=' before
 * the end, makes the call return nothing.
 */
#include "Base64.h"

#include <array>
#include <cstdint>

namespace cw::inference {

namespace {

constexpr std::array<int8_t, 256> makeTable()
{
    std::array<int8_t, 256> table{};
    // Every byte starts as -1, so whitespace, line breaks and '=' are all rejected when they are
    // read as data.
    for (auto& value : table)
        value = -1;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> decodeTable = makeTable();

} // namespace

std::optional<std::string> decodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // The length is already a multiple of four, so the padding can only be the last one or two
    // characters; a third '=' is read as data and rejected.
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    const size_t dataLength = text.size() - padding;
    uint32_t group = 0;
    int bits = 0;
    for (size_t i = 0; i < dataLength; ++i) {
        const int8_t value = decodeTable[static_cast<unsigned char>(text[i])];
        if (value < 0)
            return std::nullopt;
        group = (group << 6) | static_cast<uint32_t>(value);
        bits += 6;
        // A group of four characters with one '=' gives three values and 18 bits: two bytes come
        // out, and the 2 bits left over are dropped. Bits shifted out of the top of the 32-bit
        // group do not matter, because only the low 8 + bits are read.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return bytes;
}

} // namespace cw::inference
