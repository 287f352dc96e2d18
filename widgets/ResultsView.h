// The verification results view: read-only lines in Liberation Mono 13 px, black on white, with
// a right-margin line at column 80 and a gutter of line numbers and marker images. Markers are a
// list of (row, image) pairs kept apart from the lines: a row holds at most one, and a marker is
// drawn only beside a row that holds a line (row 0 is drawn even when the view is empty), so a
// marker put on a negative row or past the last line waits there until the view holds that row.
// It holds one empty line when made. Assistive technology hears a row's marker as a word.
#pragma once

#include "LineView.h"
#include "MarkerImages.h"
#include "lists/ResultsModel.h"

#include <QPointer>
#include <algorithm>
#include <optional>

namespace sumbrook {

class TResultsView final : public TLineView {
    Q_OBJECT

public:
    static constexpr int MinimumGutterWidth = 38;
    static constexpr int RightMarginColumn = 80;

    explicit TResultsView(QWidget* parent = nullptr);

    // Removes every marker; the lines stay.
    void ClearMarkers();
    // Puts image on row unless the row already has a marker, which then stays as it is.
    void SetMarker(int row, int image);
    std::optional<int> Marker(int row) const;
    // The images markers name; markers whose image the list lacks draw nothing.
    void SetImages(const TImageList* images);

    // 38 px, or wider when the highest line number needs more room beside the marker.
    int GutterWidth() const override;
    // Where row's marker image is drawn, in viewport coordinates.
    QRect MarkerRect(int row) const;

    // The word for row's marker: "OK" for image 0, "error" for image 1; nothing for a row
    // without a marker or with another image.
    QString RowDescription(int row) const override;

protected:
    void paintGutter(QPainter& painter, const QRect& strip, int first, int last) override;
    int gutterRows() const override { return std::max(1, LineCount()); }
    void changeEvent(QEvent* event) override;

private:
    int digitWidth() const;

    int m_digitWidth = digitWidth(); // kept, as the gutter width is asked at every append
    TResultMarkers m_markers;
    QPointer<const TImageList> m_images;
};

} // namespace sumbrook
