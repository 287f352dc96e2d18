/*
 * Keeps the full path and elides it only when painting, at the width the label has then; the size
 * hints ask for the whole text's width but accept zero, so a layout may squeeze the label.
 */
#include "PathLabel.h"

#include <QPainter>

namespace sumbrook {

TPathLabel::TPathLabel(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TPathLabel::SetText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout is told to ask for it again.
    updateGeometry();
    update();
}

QString TPathLabel::ShownText() const {
    // One line always: line breaks in the text are drawn as spaces.
    QString line = m_text;
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width());
}

QSize TPathLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize TPathLabel::minimumSizeHint() const {
    // Zero width lets a layout shrink the label as far as it likes; ShownText then elides to fit.
    return {0, fontMetrics().height()};
}

void TPathLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText());
}

} // namespace sumbrook
