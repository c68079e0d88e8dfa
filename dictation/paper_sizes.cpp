/*
 * Fills and reads a 24-row table of paper sizes indexed by id. LInitPaperSizes writes every row
 * through Row, and the two getters then read the rows, checking only the id they are given.
 */
#include "dictation/paper_sizes.h"

namespace {

LPaperSizeInfo g_paperSizes[kLPaperSizeCount];

// Stores one row at its own id, so each row's id field equals its index; LInitPaperSizes gives ids
// 0 to 23 in order.
void Row(int id, double width, double height, int group, const char* key, const char* name) {
    g_paperSizes[id] = {id, width, height, group, key, name};
}

}  // namespace

void LInitPaperSizes() {
    // Millimetres for A0 to A7, row i going to id 1 + i; the kB rows go to id 9 + i, so B0 is id 9
    // and B7 is id 16.
    static const double kA[8][2] = {{841, 1189}, {594, 841}, {420, 594}, {297, 420},
                                    {210, 297},  {148, 210}, {105, 148}, {75, 105}};
    static const double kB[8][2] = {{1000, 1414}, {707, 1000}, {500, 707}, {353, 500},
                                    {250, 353},   {176, 250},  {125, 176}, {88, 125}};
    static const char* const kAKeys[8] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
    static const char* const kANames[8] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7"};
    static const char* const kBKeys[8] = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"};
    static const char* const kBNames[8] = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"};
    Row(0, 0, 0, 0, "invalid", "Invalid");
    for (int i = 0; i < 8; ++i) {
        Row(1 + i, kA[i][0], kA[i][1], 1, kAKeys[i], kANames[i]);
        Row(9 + i, kB[i][0], kB[i][1], 2, kBKeys[i], kBNames[i]);
    }
    Row(17, 140, 216, 3, "usstatement", "Statement");
    Row(18, 216, 279, 3, "usletter", "Letter");
    Row(19, 216, 356, 3, "uslegal", "Legal");
    Row(20, 279, 432, 3, "usledger", "Ledger");
    Row(21, 279, 432, 3, "ustabloid", "Tabloid");
    Row(22, 127.54, 178.54, 4, "vidozazodizoz", "Manual");
    Row(23, 0, 0, 0, "max", "Max");
}

const LPaperSizeInfo* LGetPaperSizeInfo(int id) {
    return id >= 0 && id < kLPaperSizeCount ? &g_paperSizes[id] : nullptr;
}

void LGetPaperSize(int id, double* widthMm, double* heightMm) {
    // Only ids 1 to 22 count as sizes, so the invalid row 0 and the end row 23 both give 0 by 0,
    // though LGetPaperSizeInfo still returns those rows.
    const bool known = id >= 1 && id <= kLPaperSizeManual;
    *widthMm = known ? g_paperSizes[id].widthMm : 0;
    *heightMm = known ? g_paperSizes[id].heightMm : 0;
}
