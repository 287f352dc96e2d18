// The "Excel.Application" automation server: it keeps a workbook model of what the calls
// build, and hands each workbook to the user when the application is given to the user's
// control, or when its last reference goes while it is visible.
//
// Application: Visible (get, put), Workbooks (get), UserControl (get, put).
// Workbooks: Add, Count (get). Workbook: ActiveSheet, Worksheets (get).
// Worksheets: Add(Before, After) (a new sheet after the last one: Before left out or empty,
//             After the last sheet; it becomes the active sheet), Count (get).
// Worksheet: Name (get, put), Cells(row, column) (get; put of a text), Range(reference) (get),
//            Rows(row) (get), Activate.
// Range: Font, Interior, EntireColumn, EntireRow (get), VerticalAlignment (put), AutoFit.
// Font: Bold, Color (put). Interior: Color (put). Colours hold red in the low byte.
#pragma once

#include "Workbook.h"

#include <functional>

namespace sumbrook {

// What is done with a workbook handed to the user.
using TWorkbookHandOver = std::function<void(const TWorkbook& workbook)>;

// Registers the server: workbooks are written into the user's cache folder and opened with the
// desktop's application for .xlsx. Without one the object works all the same, and the hand-over
// fails with the path the workbook was saved under.
void RegisterSpreadsheetServer();
// Registers the server with handOver in place of the desktop.
void RegisterSpreadsheetServer(TWorkbookHandOver handOver);

} // namespace sumbrook
