#pragma once

#include <cstdint>

// Colour values as the program's texts name them: 0x00BBGGRR for the standard colours,
// and marker values for the desktop's system colours, which follow the user's scheme.
enum TColor : std::uint32_t {
    clBlack = 0x000000,
    clMaroon = 0x000080,
    clGreen = 0x008000,
    clOlive = 0x008080,
    clNavy = 0x800000,
    clPurple = 0x800080,
    clTeal = 0x808000,
    clGray = 0x808080,
    clSilver = 0xC0C0C0,
    clRed = 0x0000FF,
    clLime = 0x00FF00,
    clYellow = 0x00FFFF,
    clBlue = 0xFF0000,
    clFuchsia = 0xFF00FF,
    clAqua = 0xFFFF00,
    clWhite = 0xFFFFFF,
    clWindow = 0xFF000005,
    clWindowText = 0xFF000008,
    clHighlight = 0xFF00000D,
    clHighlightText = 0xFF00000E,
    clBtnFace = 0xFF00000F,
};

// Font style set: bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out.
using TFontStyles = std::uint8_t;
constexpr TFontStyles fsRegular = 0x00;
constexpr TFontStyles fsBold = 0x01;
constexpr TFontStyles fsItalic = 0x02;
constexpr TFontStyles fsUnderline = 0x04;
constexpr TFontStyles fsStrikeOut = 0x08;

constexpr bool isSystemColor(TColor c) {
    return (c & 0xFF000000u) != 0;
}
constexpr int redOf(TColor c) {
    return c & 0xFF;
}
constexpr int greenOf(TColor c) {
    return (c >> 8) & 0xFF;
}
constexpr int blueOf(TColor c) {
    return (c >> 16) & 0xFF;
}
