// The creation run's listing: read-only lines in the window's font on a settable background,
// no gutter, following the last line appended. RepaintNow paints at once so the new line shows
// while the run blocks the event loop, but not more often than the screen refreshes: a repaint
// asked for within the interval of the last one is skipped, and what it would have shown is
// painted by the next RepaintNow after the interval or by Flush at the end of the run.
#pragma once

#include "LineView.h"

#include <chrono>
#include <functional>
#include <optional>

namespace sumbrook {

class TListingMemo final : public TLineView {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds DefaultRepaintInterval{16};

    explicit TListingMemo(QWidget* parent = nullptr);

    QColor BackgroundColor() const;
    void SetBackgroundColor(const QColor& colour);

    void RepaintNow();
    // Paints a state a skipped RepaintNow left unpainted; nothing when none was skipped.
    void Flush();

    // The time source of the throttle (steady_clock::now unless replaced) and its interval.
    void SetClock(Clock clock);
    void SetRepaintInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    std::chrono::milliseconds RepaintInterval() const { return m_interval; }

private:
    void repaintAt(std::chrono::steady_clock::time_point now);

    Clock m_clock;
    std::chrono::milliseconds m_interval = DefaultRepaintInterval;
    std::optional<std::chrono::steady_clock::time_point> m_lastRepaint;
    bool m_skipped = false;
};

} // namespace sumbrook
