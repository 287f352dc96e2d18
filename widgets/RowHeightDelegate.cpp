/*
 * Keeps the standard item width and painting, and only raises the row height to the fixed height.
 */
#include "RowHeightDelegate.h"

#include <algorithm>

namespace sumbrook {

TRowHeightDelegate::TRowHeightDelegate(int height, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_height(height) {}

QSize TRowHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A height of 18 with a 22 px font gives 22 px rows.
    size.setHeight(std::max(m_height, option.fontMetrics.height()));
    return size;
}

} // namespace sumbrook
