// What the runs see of their page: the file list, the listing, the results view, the bars, the
// labels, the dialogs and the messages. The main window implements it with its widgets; the
// headless page implements it with data, for the tests and the benchmark tool.
#pragma once

#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <cstdint>
#include <string>
#include <string_view>

class QObject;

namespace sumbrook {

// A progress bar as the runs drive it: a range from 0, a step, and a position.
class TProgress {
public:
    virtual ~TProgress() = default;
    virtual int Position() const = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Max() const = 0;
    virtual void SetMax(int max) = 0;
    virtual void SetStep(int step) = 0;
    // Advances by the step, stopping at the end of the range.
    virtual void StepIt() = 0;
};

// The marker images beside results.
inline constexpr int MarkerOk = 0;
inline constexpr int MarkerError = 1;

// Label colours as 0xRRGGBB.
inline constexpr std::uint32_t Red = 0xFF0000;
inline constexpr std::uint32_t DarkGreen = 0x008000;

// The save dialog's filter for checksum lists.
inline constexpr std::string_view ListFileFilter = "md5 Files (*.md5)|*.md5|All Files (*.*)|*.*";

class TPage {
public:
    // The save dialog starts with its title, default extension, options and filter.
    TPage();
    virtual ~TPage() = default;

    virtual TPrompts& Prompts() = 0;
    // The owner of the hash components the runs make.
    virtual QObject* Owner() = 0;
    // The busy cursor on or off; calls nest.
    virtual void SetBusy(bool busy) = 0;

    // The file list.
    virtual std::string FolderPath() const = 0;
    virtual int ItemCount() const = 0;
    virtual bool HasSelection() const = 0;
    virtual bool IsSelected(int index) const = 0;
    virtual std::string ItemName(int index) const = 0;

    // The creation page.
    virtual void ClearListing() = 0;
    virtual void AppendListing(const std::string& line) = 0;
    virtual int ListingLineCount() const = 0;
    // Shows the listing's new lines now (no more often than the screen refreshes).
    virtual void RepaintListing() = 0;
    virtual void SetSaveLabel(const std::string& path) = 0;
    virtual TProgress& Bar1() = 0;
    virtual TProgress& Bar2() = 0;

    // The verify page.
    virtual void ClearResults() = 0;
    virtual void ClearMarkers() = 0;
    virtual void AppendResult(const std::string& line) = 0;
    virtual int ResultLineCount() const = 0;
    virtual std::string ResultLine(int index) const = 0;
    // A row keeps the first marker put on it.
    virtual void SetMarker(int row, int image) = 0;
    virtual std::string ListPath() const = 0;
    virtual void SetListPath(const std::string& path) = 0;
    virtual void ShowStatus(const std::string& text, std::uint32_t colour) = 0; // Label5
    virtual void HideStatus() = 0;
    virtual void ShowErrorCount(const std::string& text) = 0; // Label6
    virtual void HideErrorCount() = 0;
    virtual TProgress& Bar3() = 0;

    // The dialogs keep their settings between runs.
    TFileDialog open1;
    TFileDialog SaveDialog1;
    // Entries of the last verification that ended in an error.
    int ErrorCount = 0;
};

// The busy cursor for as long as the scope runs; restored on every way out of it.
class TBusyScope {
public:
    explicit TBusyScope(TPage& page)
        : m_page(page) {
        m_page.SetBusy(true);
    }
    ~TBusyScope() { m_page.SetBusy(false); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TPage& m_page;
};

} // namespace sumbrook
