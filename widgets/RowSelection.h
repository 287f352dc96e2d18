// Which rows of a line view are selected, its current row and the anchor a range extends from.
// One flag per row: adding a row is one step, whatever the number of rows and selected rows.
#pragma once

#include <vector>

namespace sumbrook {

// How selecting a row changes the selection.
enum class TSelect {
    Only,     // the row alone (a click)
    Toggle,   // the row flips, the others stay (Ctrl+click)
    Range,    // the rows from the anchor to the row, alone (Shift+click)
    AddRange, // the rows from the anchor to the row, added to the others (Ctrl+Shift+click)
};

class TRowSelection {
public:
    // No rows; no current row and no anchor.
    void Clear();
    // One more row, not selected.
    void Append() { m_selected.push_back(false); }
    int RowCount() const { return static_cast<int>(m_selected.size()); }

    // Each of these says whether the set of selected rows changed; a row outside 0 to
    // RowCount() - 1 throws std::out_of_range. The row becomes the current one; it becomes the
    // anchor too unless a range was made (a range without an anchor starts at the row).
    bool Select(int row, TSelect how);
    bool SelectAll();
    bool SelectNone();

    bool IsSelected(int row) const;
    int SelectedCount() const { return m_selectedCount; }
    // The selected rows in ascending order.
    std::vector<int> SelectedRows() const;
    // The row a click or a key last went to; -1 when none.
    int Current() const { return m_current; }

private:
    void check(int row) const;
    void set(int row, bool selected);

    std::vector<bool> m_selected;
    int m_selectedCount = 0;
    int m_current = -1;
    int m_anchor = -1;
};

} // namespace sumbrook
