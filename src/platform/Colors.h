#pragma once

#include <cstdint>

// Colour values as the program's texts name them: 0x00BBGGRR for the standard colours,
// and marker values for the desktop's system colours, which follow the user's scheme.
enum Color : std::uint32_t {
    colorBlack = 0x000000,
    colorMaroon = 0x000080,
    colorGreen = 0x008000,
    colorOlive = 0x008080,
    colorNavy = 0x800000,
    colorPurple = 0x800080,
    colorTeal = 0x808000,
    colorGray = 0x808080,
    colorSilver = 0xC0C0C0,
    colorRed = 0x0000FF,
    colorLime = 0x00FF00,
    colorYellow = 0x00FFFF,
    colorBlue = 0xFF0000,
    colorFuchsia = 0xFF00FF,
    colorAqua = 0xFFFF00,
    colorWhite = 0xFFFFFF,
    colorWindow = 0xFF000005,
    colorWindowText = 0xFF000008,
    colorHighlight = 0xFF00000D,
    colorHighlightText = 0xFF00000E,
    colorBtnFace = 0xFF00000F,
};

// Font style set: bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out.
using FontStyles = std::uint8_t;
constexpr FontStyles fontRegular = 0x00;
constexpr FontStyles fontBold = 0x01;
constexpr FontStyles fontItalic = 0x02;
constexpr FontStyles fontUnderline = 0x04;
constexpr FontStyles fontStrikeOut = 0x08;

constexpr int redOf(Color c) {
    return c & 0xFF;
}
constexpr int greenOf(Color c) {
    return (c >> 8) & 0xFF;
}
constexpr int blueOf(Color c) {
    return (c >> 16) & 0xFF;
}
