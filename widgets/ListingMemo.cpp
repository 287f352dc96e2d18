/*
 * Throttles the listing's immediate repaints: repaintAt is the only place that paints, and it
 * stamps the time and clears the skip flag that RepaintNow sets and Flush reads.
 */
#include "ListingMemo.h"

#include <stdexcept>

namespace sumbrook {

TListingMemo::TListingMemo(QWidget* parent)
    : TLineView(parent)
    , m_clock([] { return std::chrono::steady_clock::now(); }) {
    setFollowEnd(true);
}

QColor TListingMemo::BackgroundColor() const {
    return palette().color(QPalette::Base);
}

void TListingMemo::SetBackgroundColor(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colour);
    setPalette(colours);
}

void TListingMemo::RepaintNow() {
    const auto now = m_clock();
    // With the 16 ms interval and a paint at 100 ms, a call at 110 ms is skipped and a call at 116
    // ms paints.
    if (m_lastRepaint && now - *m_lastRepaint < m_interval) {
        m_skipped = true;
        return;
    }
    repaintAt(now);
}

void TListingMemo::Flush() {
    if (m_skipped)
        repaintAt(m_clock());
}

void TListingMemo::SetClock(Clock clock) {
    if (!clock)
        throw std::invalid_argument("The listing needs a clock");
    m_clock = std::move(clock);
    // A time from the old clock cannot be compared with the new clock's times, so the next
    // RepaintNow paints.
    m_lastRepaint.reset();
}

void TListingMemo::repaintAt(std::chrono::steady_clock::time_point now) {
    applyPendingGeometry();
    repaint(); // the frame and scroll bars too, not only the rows

    m_lastRepaint = now;
    m_skipped = false;
}

} // namespace sumbrook
