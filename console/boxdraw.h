// Lines and boxes of code-page box-drawing characters that join what is
// already on the screen.
#pragma once
#include <cstdint>

#include "console/colors.h"

namespace qora {

// Arm descriptor of a box-drawing character.
constexpr uint8_t ARM_UP = 0x01, ARM_DOWN = 0x02, ARM_RIGHT = 0x04, ARM_LEFT = 0x08;
constexpr uint8_t ARMS_H_DOUBLE = 0x10, ARMS_V_DOUBLE = 0x20;

// The descriptor of a character 179-218 (0 for any other).
uint8_t BoxArms(int ch);
// The character with exactly these arms and weights (a blank for none, the
// straight line for a single arm).
int BoxCharFor(uint8_t arms);

// At most 255 cells, never past the screen's edge. style: 0 blocks,
// 1 single, 2 double (any other: single).
void DrawLine(int row, int col, int length, int style, bool vertical, ColorAttr attr, bool joinEverywhere);
// style 0-4 (horizontal/vertical: blocks, single, double, single/double,
// double/single); fill < 0: no fill.
void DrawBox(int top, int left, int bottom, int right, int style, ColorAttr attr, int fill, bool shadow,
             bool joinEverywhere);

}  // namespace qora
