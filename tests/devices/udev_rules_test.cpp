// The udev rules shipped with the program tag exactly the controllers that
// the model factories may take, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "devices/input_device_factories.h"
#include "devices/input_device_models.h"

namespace {

TEST(UdevRules, every_known_controller_has_a_rule_and_nothing_else_does) {
    LInitInputDeviceModels();
    // The rules file is found relative to VD_TEST_SOURCE_ROOT.
    std::ifstream file(std::string(VD_TEST_SOURCE_ROOT) + "/../resources/70-vantrel-dictate.rules");
    ASSERT_TRUE(file.good());
    std::set<std::pair<int, int>> tagged;
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        // Blank lines and comment lines are skipped; every other line must match the one accepted
        // form exactly.
        if (line.empty() || line[0] == '#') continue;
        char vendor[5] = {};
        char product[5] = {};
        int used = 0;
        // %n stores how many characters matched, so comparing it with the line length rejects
        // trailing text. %4[0-9a-f] accepts only lowercase hex, and the strlen checks reject ids
        // shorter than four digits.
        const int fields = std::sscanf(line.c_str(),
                                       "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%4[0-9a-f]\", "
                                       "ATTRS{idProduct}==\"%4[0-9a-f]\", TAG+=\"uaccess\"%n",
                                       vendor, product, &used);
        ASSERT_TRUE(fields == 2 && used == static_cast<int>(line.size()) && std::strlen(vendor) == 4 &&
                    std::strlen(product) == 4)
            << "line " << lineNumber << ": " << line;
        // insert gives false in .second for a pair already seen, which flags a repeated rule.
        EXPECT_TRUE(tagged.insert({std::stoi(vendor, nullptr, 16), std::stoi(product, nullptr, 16)}).second)
            << "line " << lineNumber << " repeats a device";
    }
    std::set<std::pair<int, int>> known;
    for (const LInpDevUsbIds& ids : LInpDevModelFactoryList::MatchedIds())
        known.insert({ids.vendor, ids.product});
    EXPECT_EQ(tagged, known);
    // Pins the catalogue to ten distinct pairs, so a pair added or dropped in both places at once
    // still fails.
    EXPECT_EQ(known.size(), 10u);
}

}  // namespace
