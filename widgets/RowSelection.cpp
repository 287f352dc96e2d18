/*
 * Keeps one flag per row plus a running count of set flags. Every flag change goes through set,
 * which keeps the count right, and Select compares against a copy of the flags to report whether
 * anything changed.
 */
#include "RowSelection.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sumbrook {

void TRowSelection::Clear() {
    // Swapping with an empty vector frees the storage as well as emptying it.
    std::vector<bool>().swap(m_selected);
    m_selectedCount = 0;
    m_current = -1;
    m_anchor = -1;
}

bool TRowSelection::Select(int row, TSelect how) {
    check(row);
    // Copied because the count alone can stay the same when the set changes, as when Only moves
    // the selection from one row to another.
    const std::vector<bool> before = m_selected;
    const int countBefore = m_selectedCount;
    switch (how) {
    case TSelect::Only:
        SelectNone();
        set(row, true);
        m_anchor = row;
        break;
    case TSelect::Toggle:
        set(row, !IsSelected(row));
        m_anchor = row;
        break;
    case TSelect::Range:
    case TSelect::AddRange:
        if (how == TSelect::Range)
            SelectNone();
        // A Range does not move the anchor: with anchor 2, Shift+clicks on 5 and then 0 select
        // rows 2 to 5 and then 0 to 2.
        if (m_anchor < 0 || m_anchor >= RowCount())
            m_anchor = row;
        for (int each = std::min(m_anchor, row); each <= std::max(m_anchor, row); ++each)
            set(each, true);
        break;
    }
    m_current = row;
    return m_selectedCount != countBefore || m_selected != before;
}

bool TRowSelection::SelectAll() {
    if (m_selectedCount == RowCount())
        return false;
    std::fill(m_selected.begin(), m_selected.end(), true);
    m_selectedCount = RowCount();
    return true;
}

bool TRowSelection::SelectNone() {
    if (m_selectedCount == 0)
        return false;
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    return true;
}

bool TRowSelection::IsSelected(int row) const {
    check(row);
    return m_selected[static_cast<std::size_t>(row)];
}

std::vector<int> TRowSelection::SelectedRows() const {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(m_selectedCount));
    // Stops once as many rows as the count have been found, so the tail is not scanned.
    for (int row = 0; row < RowCount() && static_cast<int>(rows.size()) < m_selectedCount; ++row)
        if (m_selected[static_cast<std::size_t>(row)])
            rows.push_back(row);
    return rows;
}

void TRowSelection::check(int row) const {
    if (row < 0 || row >= RowCount())
        throw std::out_of_range("No row " + std::to_string(row));
}

void TRowSelection::set(int row, bool selected) {
    // flag is a vector<bool> reference, so assigning to it writes the row's bit.
    auto flag = m_selected[static_cast<std::size_t>(row)];
    if (flag == selected)
        return;
    flag = selected;
    m_selectedCount += selected ? 1 : -1;
}

} // namespace sumbrook
