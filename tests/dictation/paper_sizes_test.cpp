// The paper-size table: ids 1 to 22 have their millimetre sizes, any other id
// gives 0 x 0.
#include "dictation/paper_sizes.h"

#include <gtest/gtest.h>

namespace {

TEST(PaperSizes, sizes_by_id_and_nothing_outside_the_table) {
    // The table is initialised before any lookup.
    LInitPaperSizes();
    struct Case {
        int id;
        bool known;
        double width;
        double height;
    } cases[] = {
        {-1, false, 0, 0},    {0, false, 0, 0},      {1, true, 841, 1189},       {5, true, 210, 297},
        {8, true, 75, 105},   {9, true, 1000, 1414}, {16, true, 88, 125},        {17, true, 140, 216},
        {18, true, 216, 279}, {21, true, 279, 432},  {22, true, 127.54, 178.54}, {23, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 catches a lookup that writes nothing: an unknown id must set both width
        // and height to 0.
        double width = -1, height = -1;
        LGetPaperSize(c.id, &width, &height);
        // An id counts as known only if it has info, is nonzero and gives a positive width. Ids
        // -1, 0 and 23 must fail this check.
        EXPECT_EQ(LGetPaperSizeInfo(c.id) != nullptr && c.id != 0 && width > 0, c.known) << c.id;
        EXPECT_DOUBLE_EQ(width, c.width) << c.id;
        EXPECT_DOUBLE_EQ(height, c.height) << c.id;
    }
}

}  // namespace
