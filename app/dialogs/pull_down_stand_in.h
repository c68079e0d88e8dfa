// Stand-in for the pull-down list calls of the controls layer (the same
// names and forms as ui/controls/control_api_choices.h) until that layer's
// pull-down list is merged: a plain QComboBox tagged with the id, whose
// user picks send the id as the window's command. Goes with the merge.
#pragma once

#include <cstdint>

class LWindow;
class QComboBox;

QComboBox* LCreatePullDownList(LWindow* window, std::int64_t id, int x, int y, int w, int h);
int LPullDownListAddItem(LWindow* window, std::int64_t id, const char* text);
int LPullDownListAddItemWithData(LWindow* window, std::int64_t id, const char* text, std::int64_t data);
void LPullDownListAddItems(LWindow* window, std::int64_t id, const char* const* texts);
void LPullDownListDeleteAll(LWindow* window, std::int64_t id);
void LPullDownListSelectIndex(LWindow* window, std::int64_t id, int index);
int LPullDownListGetSelectedIndex(LWindow* window, std::int64_t id);
char* LPullDownListGetSelectedText(LWindow* window, std::int64_t id, char* buffer);
void LPullDownListSelectByText(LWindow* window, std::int64_t id, const char* text);
std::int64_t LPullDownListGetItemData(LWindow* window, std::int64_t id, int index);
int LPullDownListFindData(LWindow* window, std::int64_t id, std::int64_t data);
