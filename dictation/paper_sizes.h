// The paper sizes the PDF report can print on: 24 rows in id order, from
// "invalid" (0) through the ISO A and B series and the US sizes to the
// manual format (22) and the end row "max" (23).
//
// The table is empty until LInitPaperSizes fills it; the program's start-up
// does that once on the main thread before any other thread exists, and the
// table is read-only afterwards.
#pragma once

#include <cstdint>

struct LPaperSizeInfo {
    int32_t id = 0;
    double widthMm = 0;
    double heightMm = 0;
    int32_t group = 0;  // 0 none, 1 ISO A, 2 ISO B, 3 US, 4 manual
    const char* key = "";
    const char* name = "";
};

inline constexpr int kLPaperSizeCount = 24;
inline constexpr int kLPaperSizeManual = 22;

void LInitPaperSizes();
// The row of the id (0..23), or null.
const LPaperSizeInfo* LGetPaperSizeInfo(int id);
// Width and height in millimetres for 1 <= id <= 22; 0 and 0 otherwise (and
// before the table is filled).
void LGetPaperSize(int id, double* widthMm, double* heightMm);
