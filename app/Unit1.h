// The main window: the "Create Checksums" and "Verify Checksums" pages, the folder browsing
// controls, the dialogs, and the handlers that wire them to the runs.
#pragma once

#include "app/SettingsStore.h"
#include "digest/MD5Hash.h"
#include "lists/Page.h"
#include "platform/Prompts.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QSplitter;
class QTabWidget;

namespace sumbrook {

class TDirectoryListBoxEx;
class TImageList;
class TListingMemo;
class TResultsView;
class TDriveComboBox;
class TFileListBox;
class TFilterComboBox;
class TGlassButton;
class TGradientPanel;
class TPathLabel;
class TRoundedGradientPanel;
class TUpdateChecker;

// Drives a progress bar as the runs do: Delphi-style steps over a range from 0.
class TProgressDriver final : public TProgress {
public:
    explicit TProgressDriver(QProgressBar*& bar)
        : m_bar(bar) {}
    int Position() const override;
    void SetPosition(int position) override;
    int Max() const override;
    void SetMax(int max) override;
    void SetStep(int step) override { m_step = step; }
    void StepIt() override;

private:
    QProgressBar*& m_bar;
    int m_step = 10;
};

class TForm1 : public QWidget, public TPage, public TSettingsWindow {
    Q_OBJECT

public:
    // The window shows real dialogs unless prompts are given (tests script them).
    explicit TForm1(std::unique_ptr<TPrompts> prompts = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // The page the runs work on.
    TPrompts& Prompts() override { return *m_prompts; }
    QObject* Owner() override { return this; }
    void SetBusy(bool busy) override;
    std::string FolderPath() const override;
    int ItemCount() const override;
    bool HasSelection() const override;
    bool IsSelected(int index) const override;
    std::string ItemName(int index) const override;
    void ClearListing() override;
    void AppendListing(const std::string& line) override;
    int ListingLineCount() const override;
    void RepaintListing() override;
    void SetSaveLabel(const std::string& path) override;
    TProgress& Bar1() override { return m_bar1; }
    TProgress& Bar2() override { return m_bar2; }
    void ClearResults() override;
    void ClearMarkers() override;
    void AppendResult(const std::string& line) override;
    int ResultLineCount() const override;
    std::string ResultLine(int index) const override;
    void SetMarker(int row, int image) override;
    std::string ListPath() const override { return m_listPath; }
    void SetListPath(const std::string& path) override;
    void ShowStatus(const std::string& text, std::uint32_t colour) override;
    void HideStatus() override;
    void ShowErrorCount(const std::string& text) override;
    void HideErrorCount() override;
    TProgress& Bar3() override { return m_bar3; }

    // What the settings see besides the page (Prompts, FolderPath, ListPath, SetListPath).
    void ApplyCreateFolder(const std::string& path) override;
    TFileDialog& OpenDialog() override { return open1; }

    // Handlers.
    void FormCreate();
    void FormClose();
    void DriveComboBox1Change();
    bool DiskAvail(const std::string& root);
    void AllBtnClick();
    void FileListBox1Change();
    void ExitBtnClick();
    void Exit2BtnClick();
    void TabSheet2Show();
    void CreateBtnClick();
    void VerifyBtnClick();
    void SaveBtnClick();

    // Create page.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    TGradientPanel* AdvPanel1;
    TGradientPanel* AdvPanel2;
    TGlassButton* AllBtn;
    TRoundedGradientPanel* AdvSmoothPanel1;
    TDriveComboBox* DriveComboBox1;
    QSplitter* Splitter1;
    TDirectoryListBoxEx* DirectoryListBoxEx1;
    TFileListBox* FileListBox1;
    TFilterComboBox* FilterComboBox1;
    TGradientPanel* AdvPanel3;
    QProgressBar* bar1;
    QProgressBar* bar2;
    QSplitter* Splitter2;
    TGradientPanel* AdvPanel4;
    TListingMemo* Memo1;
    TGradientPanel* AdvPanel6;
    QLabel* Label2;
    TPathLabel* Save_Lbl;
    TGradientPanel* AdvPanel5;
    TGradientPanel* AdvPanel7;
    TGlassButton* CreateBtn;
    TGlassButton* ExitBtn;

    // Verify page.
    QWidget* TabSheet2;
    QSplitter* Splitter3;
    TGradientPanel* AdvPanel8;
    TResultsView* AdvMemo1;
    QProgressBar* bar3;
    TGradientPanel* AdvPanel9;
    TGlassButton* SaveBtn;
    QLabel* Label6;
    QLabel* Label5;
    TGradientPanel* Panel1;
    QLabel* Label4;
    TGradientPanel* AdvPanel11;
    TGradientPanel* AdvPanel10;
    TGlassButton* VerifyBtn;
    TGlassButton* Exit2Btn;

    // Components without a face (the dialogs open1 and SaveDialog1 belong to the page).
    TImageList* ImageList1;
    TMD5Hash* md5;
    TUpdateChecker* upg1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCreatePage();
    void buildVerifyPage();
    void setTabOrder();
    void wireHandlers();
    // A slot that runs the handler inside the standard error report.
    std::function<void()> handler(void (TForm1::*method)());

    std::unique_ptr<TPrompts> m_prompts;
    TProgressDriver m_bar1{bar1};
    TProgressDriver m_bar2{bar2};
    TProgressDriver m_bar3{bar3};
    std::string m_listPath; // Label4's text as bytes
    TSettingsStore m_settings;
};

} // namespace sumbrook
