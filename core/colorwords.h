// Colour names and the colour words "[BRI] [BLI] fg ON bg", as the
// configuration and the colour commands read them.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace qora {

// The PC text attribute: bits 0-2 foreground, 3 bright, 4-6 background, 7 blink.
using ColorAttr = uint8_t;
// Colour directive value: bits 0-7 a ColorAttr, 8-15 a border colour; 0 unset.
using ColorSetting = uint32_t;

// The blank- or tab-separated words of a colour text.
std::vector<std::string_view> SplitWords(std::string_view text);
// 0-7 for a colour name (first three letters, any case), else -1.
int ColorIndexFromName(std::string_view word);
// Reads "[BRI] [BLI] fg ON bg" from the front of `text`; fg includes the
// bright (8) and blink (0x80) bits. fg and bg stay -1 when missing or invalid.
void ParseColorWords(std::string_view text, int& fg, int& bg);

}  // namespace qora
