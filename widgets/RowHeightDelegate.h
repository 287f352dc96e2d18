// Item painting for the folder and file lists: the standard look in rows of a fixed height.
#pragma once

#include <QStyledItemDelegate>

namespace sumbrook {

class TRowHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Rows are height pixels high, or as high as the font needs when that is more.
    explicit TRowHeightDelegate(int height, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_height;
};

} // namespace sumbrook
