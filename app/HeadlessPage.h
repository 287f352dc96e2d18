// The page without widgets: its file list, listing, results, bars and labels are data, its
// dialogs and questions are answered from a script, and every message is recorded. The tests
// and the benchmark tool run the real runs on it.
#pragma once

#include "Page.h"
#include "lists/ResultsModel.h"
#include "platform/ScriptedPrompts.h"

#include <functional>
#include <vector>

namespace sumbrook {

struct TLabelModel {
    bool visible = false;
    std::string text;
    std::uint32_t colour = 0;
};

class THeadlessPage final : public TPage {
public:
    THeadlessPage();

    // Lists the folder's files as the window's file list does (see ListFiles) with the mask,
    // none selected.
    void ListFolder(const std::string& folder);
    // Runs a handler inside the standard error report; false when it ended in one, whose text
    // is then in errorReports.
    bool Run(const std::function<void(TPage&)>& handler);

    TPrompts& Prompts() override { return prompts; }
    void SetBusy(bool busy) override { busyDepth += busy ? 1 : -1; }

    std::string FolderPath() const override { return folder; }
    int ItemCount() const override { return static_cast<int>(items.size()); }
    bool HasSelection() const override;
    bool IsSelected(int index) const override {
        return selected.at(static_cast<std::size_t>(index));
    }
    std::string ItemName(int index) const override {
        return items.at(static_cast<std::size_t>(index));
    }
    std::string FileMask() const override { return mask; }
    bool IncludeSubfolders() const override { return includeSubfolders; }
    bool RelativePaths() const override { return relativePaths; }

    void ClearListing() override { listing.clear(); }
    void AppendListing(const std::string& line) override { listing.push_back(line); }
    int ListingLineCount() const override { return static_cast<int>(listing.size()); }
    void SetSaveLabel(const std::string& path) override { saveLabel = path; }

    bool ReportNotInList() const override { return reportNotInList; }
    void ClearResults() override { results.rows.clear(); }
    void ClearMarkers() override { results.markers.Clear(); }
    void AppendResult(const std::string& line) override { results.rows.push_back(line); }
    int ResultLineCount() const override { return static_cast<int>(results.rows.size()); }
    std::string ResultLine(int index) const override {
        return results.rows.at(static_cast<std::size_t>(index));
    }
    void SetMarker(int row, int image) override { results.markers.Set(row, image); }
    std::string ListPath() const override { return label4; }
    void SetListPath(const std::string& path) override { label4 = path; }
    void ShowStatus(const std::string& text, std::uint32_t colour) override {
        label5 = {true, text, colour};
    }
    void HideStatus() override { label5.visible = false; }
    void ShowErrorCount(const std::string& text) override { label6 = {true, text, label6.colour}; }
    void HideErrorCount() override { label6.visible = false; }

    // The marker of a row; -1 when it has none.
    int MarkerOf(int row) const;

    TScriptedPrompts prompts;
    int busyDepth = 0;
    std::string folder;
    std::vector<std::string> items;
    std::vector<bool> selected;
    std::string mask = "*.*";
    bool includeSubfolders = false;
    bool relativePaths = false;
    bool reportNotInList = false;
    std::vector<std::string> listing;
    std::string saveLabel;
    TResultsModel results;
    std::string label4;
    TLabelModel label5{false, "Errors found", Red};
    TLabelModel label6{false, "", Red};
    std::vector<std::string> errorReports;
};

} // namespace sumbrook
