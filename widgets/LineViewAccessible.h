// The line views as assistive technology sees them: a list (named by the view's
// accessibleName) whose items are the rows, each read as the view shows it (DisplayText), with
// the view's RowDescription as its description, and selectable, selected and focused as the
// row is. Row items are made when first asked for and kept until the lines are cleared, so a
// view of 100,000 rows costs nothing until someone reads its rows.
#pragma once

namespace sumbrook {

// Lets Qt's accessibility find these interfaces for every TLineView. Every view's constructor
// calls it, before anything can ask for the view's interface (Qt keeps the first interface it
// gives an object); calls after the first do nothing.
void InstallLineViewAccessibility();

} // namespace sumbrook
