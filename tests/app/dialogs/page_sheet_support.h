// Shared by the tests of single property pages: runs one page of type P
// (made with args) alone in a sheet with the title, and body on the sheet
// and the page once the sheet is up; true when the sheet ended with OK.
#pragma once

#include <functional>
#include <utility>

#include "tests/app/dialogs/dialog_test_support.h"
#include "ui/controls/containers/property_sheet.h"

namespace vd::test {

template <class P, class... Args>
bool RunPageInSheet(const char* title, const std::function<void(LWindow* sheet, P& page)>& body, Args&&... args) {
    LPropertySheet sheet;
    P page(std::forward<Args>(args)...);  // goes before the sheet
    sheet.AddPage(&page, P::Template(), nullptr);
    WhenDialogShows([&](LWindow* shown) { body(shown, page); });
    return sheet.DoModal(nullptr, title, 0);
}

}  // namespace vd::test
