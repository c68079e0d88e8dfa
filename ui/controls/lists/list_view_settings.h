// A list view's column widths in a settings section the view is given:
// "ColumnWidth1", "ColumnWidth2", ... for the shown columns in their order.
//
// Main thread.
#pragma once

// The stored width of column number (from 1), or fallback.
double LReadColumnWidth(const char* section, int number, double fallback);
bool LWriteColumnWidth(const char* section, int number, const char* width);
