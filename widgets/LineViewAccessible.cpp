/*
 * Presents a TLineView to assistive technology as a list whose children are its rows. A factory,
 * installed once, makes the list interface for each TLineView. The list makes light row items on
 * demand, registers them with Qt and remembers their ids by row, reusing any that Qt still holds.
 * Row items read text, selection, focus and geometry from the view each time they are asked. They
 * are all deleted when the view emits linesCleared or the list interface is destroyed.
 */
#include "LineViewAccessible.h"

#include "LineView.h"
#include "platform/DisplayText.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <memory>
#include <unordered_map>

namespace sumbrook {

namespace {

// One row of a view. It holds no object of its own; Qt's registry owns it.
class TRowAccessible final : public QAccessibleInterface {
public:
    TRowAccessible(TLineView* view, int row)
        : m_view(view)
        , m_row(row) {}

    const TLineView* View() const { return m_view; }
    int Row() const { return m_row; }

    // A row is valid while the view lives and its line still exists; after Clear every row item is
    // invalid until it is dropped.
    bool isValid() const override { return m_view && m_row < m_view->LineCount(); }
    // No QObject stands behind a row, so Qt can only find it through the id the list registered.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        // The parent is the list interface that the factory made for the view.
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text which) const override {
        if (!isValid())
            return {};
        switch (which) {
        case QAccessible::Name:
            // The row's text is its name, and anything the view adds comes from RowDescription.
            return DisplayText(m_view->Line(m_row));
        case QAccessible::Description:
            return m_view->RowDescription(m_row);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect row = m_view->RowRect(m_row);
        // Assistive technology expects screen coordinates, so the viewport-relative rect is mapped
        // to global.
        return QRect(m_view->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m_view->IsRowSelected(m_row);
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->CurrentRow() == m_row;
        // A row scrolled out of the viewport is reported as offscreen.
        state.offscreen = !m_view->viewport()->rect().intersects(m_view->RowRect(m_row));
        return state;
    }

private:
    // QPointer becomes null when the view is destroyed, so a row item that outlives it reports
    // invalid.
    QPointer<TLineView> m_view;
    int m_row;
};

// The view as a list of rows; the scroll bars and the viewport are not items of it.
class TLineViewAccessible final : public QAccessibleWidget {
public:
    explicit TLineViewAccessible(TLineView* view)
        : QAccessibleWidget(view, QAccessible::List)
        , m_cleared(
              QObject::connect(view, &TLineView::linesCleared, view, [this] { dropRows(); })) {}

    ~TLineViewAccessible() override {
        QObject::disconnect(m_cleared);
        dropRows();
    }

    int childCount() const override { return isValid() ? view()->LineCount() : 0; }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // accessibleInterface returns null for an id Qt no longer holds; a new item is made then.
        if (const auto made = m_rows.find(index); made != m_rows.end())
            if (QAccessibleInterface* row = QAccessible::accessibleInterface(made->second))
                return row;
        auto row = std::make_unique<TRowAccessible>(view(), index);
        QAccessibleInterface* const shown = row.get();
        // After registering, Qt owns the item; only its id is kept.
        m_rows[index] = QAccessible::registerAccessibleInterface(row.release());
        return shown;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const TRowAccessible*>(child);
        // Only valid rows of this same view have an index; anything else gives -1.
        return row && row->View() == view() && row->isValid() ? row->Row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (!isValid())
            return nullptr;
        // Qt passes screen coordinates; points outside the viewport, such as on a scroll bar, have
        // no row.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!view()->viewport()->rect().contains(at))
            return nullptr;
        // RowAt gives -1 below the last line, and child turns that into null.
        return child(view()->RowAt(at.y()));
    }

    QAccessibleInterface* focusChild() const override {
        // While the view has focus, its current row is the focused child.
        if (isValid() && view()->hasFocus() && view()->CurrentRow() >= 0)
            return child(view()->CurrentRow());
        return QAccessibleWidget::focusChild();
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Ctrl+click and Shift+click selections are reported as multiple and extended selection.
        state.multiSelectable = true;
        state.extSelectable = true;
        return state;
    }

private:
    TLineView* view() const { return static_cast<TLineView*>(widget()); }

    // The rows' items die with the lines they stood for.
    void dropRows() {
        for (const auto& [row, id] : m_rows)
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    // The map is mutable because the const child() creates and records items.
    mutable std::unordered_map<int, QAccessible::Id> m_rows;
    QMetaObject::Connection m_cleared;
};

QAccessibleInterface* lineViewFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TLineView*>(object))
        return new TLineViewAccessible(view); // Qt registers and owns it
    return nullptr;
}

} // namespace

void InstallLineViewAccessibility() {
    // The static initialiser runs once, so the factory is installed only once however many views
    // are made.
    static const bool installed = [] {
        QAccessible::installFactory(&lineViewFactory);
        return true;
    }();
    static_cast<void>(installed);
}

} // namespace sumbrook
