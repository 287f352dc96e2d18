// The main window: the "Create Checksums" and "Verify Checksums" pages, the folder browsing
// controls, the dialogs, and the handlers that start the runs; it is the runs' sink, and shows
// what they give in its listing, its results and its labels.
#pragma once

#include "app/RunTexts.h"
#include "app/SettingsStore.h"
#include "app/StartArguments.h"
#include "digest/MD5Hash.h"
#include "lists/Runs.h"
#include "platform/BusyCursor.h"
#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QProgressBar;
class QShortcut;
class QSplitter;
class QTimer;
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

class TForm1 : public QWidget, public TSettingsWindow, public TBusyCursor, private TRunSink {
    Q_OBJECT

public:
    // The window shows real dialogs unless prompts are given (tests script them).
    explicit TForm1(std::unique_ptr<TPrompts> prompts = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // The pages: their file list, their options (the settings keep them too), the listing and
    // the results.
    TPrompts& Prompts() override { return *m_prompts; }
    void SetBusy(bool busy) override;
    std::string FolderPath() const override;
    bool IncludeSubfolders() const override;
    bool RelativePaths() const override;
    bool ReportNotInList() const override;
    int ListingLineCount() const;
    int ResultLineCount() const;
    std::string ResultLine(int index) const;
    // The results of the last verification as rows, in the order shown.
    const std::vector<TResultRow>& Rows() const { return m_rows; }
    std::string ListPath() const override { return m_listPath; }
    void SetListPath(const std::string& path) override;
    bool RunGoing() const { return m_runs.Going(); }
    // Asks the run going on to stop after what it is doing; its end is still shown.
    void StopRun() { m_runs.Stop(); }

    // What else the settings see of the window.
    void ApplyCreateFolder(const std::string& path) override;
    TFileDialog& OpenDialog() override { return open1; }
    void SetIncludeSubfolders(bool ticked) override;
    void SetRelativePaths(bool ticked) override;
    void SetReportNotInList(bool ticked) override;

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
    QCheckBox* SubfoldersBox; // "Include subfolders"
    QCheckBox* RelativeBox;   // "Relative paths"
    TRoundedGradientPanel* AdvSmoothPanel1;
    TDriveComboBox* DriveComboBox1;
    QSplitter* Splitter1;
    TDirectoryListBoxEx* DirectoryListBoxEx1;
    TFileListBox* FileListBox1;
    TFilterComboBox* FilterComboBox1;
    TGradientPanel* AdvPanel3;
    QProgressBar* bar1;
    QProgressBar* bar2;
    QLabel* RunStatus1; // what the creation run is doing, under the bars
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
    QLabel* RunStatus2; // what the verification is doing, under its bar
    TGradientPanel* AdvPanel9;
    TGlassButton* SaveBtn;
    QCheckBox* NotInListBox; // "Report files not in the list"
    QLabel* Label6;
    QLabel* Label5;
    TGradientPanel* Panel1;
    QLabel* Label4;
    TGradientPanel* AdvPanel11;
    TGradientPanel* AdvPanel10;
    TGlassButton* VerifyBtn;
    TGlassButton* Exit2Btn;

    // Entries of the last verification that ended in an error, and the files it found that the
    // list does not name.
    int ErrorCount = 0;
    int NotInListCount = 0;
    // Components without a face. The dialogs keep their settings between runs.
    TFileDialog open1;
    TFileDialog SaveDialog1;
    TImageList* ImageList1;
    TMD5Hash* md5;
    TUpdateChecker* upg1;

    // Starts asked for from outside the window: the program's paths, those a later copy hands
    // over, drops (read as ClassifyStart reads them). Taken at once when nothing is in the way;
    // they wait while a run goes on or a dialog is open, and are taken in the order they came.
    void OpenPaths(const std::vector<std::string>& paths,
                   TStartPlace place = TStartPlace::Arguments);
    // Verifies the list as "Open Checksum File" does once the list is chosen.
    void VerifyListFile(const std::string& path);
    // The create page on folder, with the named files of it selected when names are given.
    void ShowCreateFolder(const std::string& folder, const std::vector<std::string>& names = {});

protected:
    // Files and folders dropped on the create page are selected there as OpenPaths would; a
    // list dropped on the verify page is verified. No drop is taken while a run goes on.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void takeWaitingStart();
    void startAsAsked(const TStartRequest& request);

    std::deque<std::pair<std::vector<std::string>, TStartPlace>> m_waitingStarts;
    QTimer* m_startTimer = nullptr; // looks for a moment to take the next waiting start

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCreatePage();
    void buildVerifyPage();
    void setTabOrder();
    void nameForAssistiveTechnology();
    // What Copy Path and Open Containing Folder of the listing's and the results' rows name.
    void givePathsToRows();
    void wireHandlers();
    // The run's work goes on off this thread; the window stays live, with the controls that
    // would start another run, change the selection, the folder or the page, or export, off.
    void verifyList(const std::string& path);
    void startRun(TCreationJob job);
    void startRun(TVerificationJob job);
    // Shows what the run gave so far and draws the progress; at the end of the work, ends the
    // run and shows its end.
    void runTick();
    // Turns the controls off for a run's length, or on again after it.
    void showRunGoing(bool going);
    void drawProgress();
    // A slot that runs the handler inside the standard error report.
    std::function<void()> handler(void (TForm1::*method)());

    // The runs' sink: the listing, the results and their markers, the labels, the messages.
    void Row(const TResultRow& row) override;
    void Entry(const TCreationEntry& entry) override;
    void Unreadable(const std::string& path) override;
    void Ended(const TCheckSummary& summary) override;
    void Ended(const TCreationEnd& end) override;
    // The verify page without its results, their markers and the summary.
    void clearVerification();
    void setSaveLabel(const std::string& path);
    void showStatus(const std::string& text, std::uint32_t colour); // Label5

    std::unique_ptr<TPrompts> m_prompts;
    TRuns m_runs;
    bool m_creating = false; // the run going on (or the last one) writes a list
    std::vector<TResultRow> m_rows;
    // The timer that hands the run's results over and draws it.
    QTimer* m_runTimer;
    QShortcut* m_stopKey;
    bool m_draining = false;
    std::string m_listPath; // Label4's text as bytes
    std::string m_savePath; // Save_Lbl's text as bytes
    TSettingsStore m_settings;

public:
    // How far the run going on (or the last one) has come; the run counts into it.
    TRunProgress& Progress = m_runs.Progress;
};

} // namespace sumbrook
