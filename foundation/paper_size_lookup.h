// The paper sizes the program prints on, by paper id: 1-8 the ISO A series
// A0-A7, 9-16 the ISO B series B0-B7, 17-21 the US sizes Statement, Letter,
// Legal, Ledger and Tabloid, 22 the manual format. The PDF report asks here
// for its page size.
//
// A constant table; any thread.
#pragma once

// Width and height in millimetres of the paper id; false, with 0 and 0, for
// an id outside 1..22.
bool LPaperSizeLookup(int id, double* widthMm, double* heightMm);
