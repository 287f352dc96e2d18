// The main window: the "Create Checksums" and "Verify Checksums" pages, the folder browsing
// controls, the dialogs, and the handlers that wire them to the runs.
#pragma once

#include "digest/MD5Hash.h"
#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QTabWidget;

namespace sumbrook {

class TDirectoryListBoxEx;
class TDriveComboBox;
class TFileListBox;
class TFilterComboBox;
class TGlassButton;
class TGradientPanel;
class TPathLabel;
class TRoundedGradientPanel;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The window shows real dialogs unless prompts are given (tests script them).
    explicit TForm1(std::unique_ptr<TPrompts> prompts = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    TPrompts& Prompts() { return *m_prompts; }

    // Handlers.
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
    QPlainTextEdit* Memo1;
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
    QPlainTextEdit* AdvMemo1;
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

    // Components without a face.
    TFileDialog open1;
    TFileDialog SaveDialog1;
    TMD5Hash* md5;

private:
    void buildCreatePage();
    void buildVerifyPage();
    void setTabOrder();
    void wireHandlers();
    // A slot that runs the handler inside the standard error report.
    std::function<void()> handler(void (TForm1::*method)());

    std::unique_ptr<TPrompts> m_prompts;
};

} // namespace sumbrook
