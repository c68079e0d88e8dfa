#include "foundation/paper_size_lookup.h"

namespace {

struct LPaperSizeRow {
    double widthMm;
    double heightMm;
};

// Rows in id order from id 1; whole millimetres but the manual format (and
// A7 is 75 x 105, as the program has always had it).
constexpr LPaperSizeRow kPaperSizes[] = {
    {841, 1189},  {594, 841},  {420, 594}, {297, 420}, {210, 297}, {148, 210},       {105, 148}, {75, 105},
    {1000, 1414}, {707, 1000}, {500, 707}, {353, 500}, {250, 353}, {176, 250},       {125, 176}, {88, 125},
    {140, 216},   {216, 279},  {216, 356}, {279, 432}, {279, 432}, {127.54, 178.54},
};

}  // namespace

bool LPaperSizeLookup(int id, double* widthMm, double* heightMm) {
    constexpr int kCount = static_cast<int>(sizeof kPaperSizes / sizeof kPaperSizes[0]);
    const bool known = id >= 1 && id <= kCount;
    *widthMm = known ? kPaperSizes[id - 1].widthMm : 0;
    *heightMm = known ? kPaperSizes[id - 1].heightMm : 0;
    return known;
}
