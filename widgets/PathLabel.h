// A one-line label for paths: a text too wide for the label is shortened in the middle with
// "…", so both the start and the file name stay visible. Plain text, transparent background.
#pragma once

#include <QString>
#include <QWidget>

namespace sumbrook {

class TPathLabel : public QWidget {
    Q_OBJECT

public:
    explicit TPathLabel(QWidget* parent = nullptr);

    const QString& Text() const { return m_text; }
    void SetText(const QString& text);

    // The text as painted at the label's present width.
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace sumbrook
