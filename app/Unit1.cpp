#include "Unit1.h"

#include "app/PageFlows.h"
#include "app/ResultsExport.h"
#include "app/RunTexts.h"
#include "app/Version.h"
#include "app/WindowPlacement.h"
#include "export/DesktopHandOver.h"
#include "lists/CreationRun.h"
#include "lists/ListFormat.h"
#include "platform/DisplayText.h"
#include "platform/ErrorReport.h"
#include "platform/UpdateChecker.h"
#include "platform/VolumeSize.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/DriveComboBox.h"
#include "widgets/FileListBox.h"
#include "widgets/FilterComboBox.h"
#include "widgets/GlassButton.h"
#include "widgets/GradientPanel.h"
#include "widgets/ListingMemo.h"
#include "widgets/MarkerImages.h"
#include "widgets/PathLabel.h"
#include "widgets/QtPrompts.h"
#include "widgets/ResultsView.h"
#include "widgets/RoundedGradientPanel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace sumbrook {

namespace {

// Colours of the panels and buttons.
const QColor LeftPaneFrom{0x91, 0xA6, 0xEE};
const QColor LightBlue{0xDB, 0xEA, 0xF9};
const QColor RightPane{0xEE, 0xF3, 0xD8};
const QColor Green{0xD6, 0xE7, 0xD1};
const QColor VerifyStripFrom{0xBB, 0xC8, 0xF4};
const QColor Silver{0xC0, 0xC0, 0xC0};
// Text on the fixed light panels and in the listing, whatever the theme.
const QColor PanelText{0x00, 0x00, 0x00};
const QColor PanelDisabledText{0x6D, 0x6D, 0x6D};

template <class Widget, class... Args>
Widget* make(QWidget* parent, const char* name, Args&&... args) {
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QBoxLayout* layoutOf(QWidget* widget, QBoxLayout::Direction direction, int margin = 0,
                     int spacing = 0) {
    auto* layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

TGradientPanel* panel(QWidget* parent, const char* name, QColor from, QColor to = {}) {
    auto* widget = make<TGradientPanel>(parent, name);
    widget->SetGradient(from, to.isValid() ? to : from);
    return widget;
}

// A button keeps its size, but for a caption that needs more width in the font it is drawn
// with, which it gets. (Its height keeps room for the caption's line in any font.)
TGlassButton* button(QWidget* parent, const char* name, const char* caption, QSize size) {
    auto* widget = make<TGlassButton>(parent, name, QString::fromLatin1(caption));
    widget->setFixedSize(std::max(size.width(), widget->sizeHint().width()), size.height());
    return widget;
}

// Text on a panel of fixed colours is drawn in a colour chosen for that panel, whatever the
// theme's text colour: a dark theme's light text would vanish on these light panels. The
// colour goes on the role the widget paints its text with.
void setPanelTextColour(QWidget* widget, const QColor& colour) {
    widget->setForegroundRole(QPalette::WindowText);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Active, QPalette::WindowText, colour);
    colours.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    colours.setColor(QPalette::Disabled, QPalette::WindowText, PanelDisabledText);
    widget->setPalette(colours);
}

// A path as a list or its results name it, made absolute beside the list (where relative
// names are looked up); nothing without a list to go by.
std::optional<std::string> besideList(const std::string& path, const std::string& listPath) {
    if (path.empty())
        return std::nullopt;
    if (path.front() == '/')
        return path;
    if (listPath.empty())
        return std::nullopt;
    const std::string folder = SplitPath(listPath).folder;
    if (folder.empty() || folder.front() != '/')
        return std::nullopt;
    return (folder == "/" ? folder : folder + "/") + path;
}

QProgressBar* bar(QWidget* parent, const char* name, int maximum) {
    auto* widget = make<QProgressBar>(parent, name);
    widget->setRange(0, maximum);
    widget->setValue(0);
    widget->setTextVisible(false);
    return widget;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
    auto* widget = make<QCheckBox>(parent, name, QString::fromLatin1(caption));
    setPanelTextColour(widget, PanelText);
    return widget;
}

QFont boldPixelFont(QFont font, int pixels) {
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

QSplitter* splitter(QWidget* parent, const char* name, Qt::Orientation orientation) {
    auto* widget = make<QSplitter>(parent, name, orientation);
    widget->setHandleWidth(3);
    widget->setChildrenCollapsible(false);
    return widget;
}

// The bars' range: thousandths of the current file's bytes (bar1) or of the run's files.
constexpr int ProgressSteps = 1000;

} // namespace

TForm1::TForm1(std::unique_ptr<TPrompts> prompts, QWidget* parent)
    : QWidget(parent)
    , SaveDialog1(ListSaveDialog())
    , m_prompts(prompts ? std::move(prompts) : std::make_unique<TQtPrompts>(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sumbrook v") + QLatin1String(ProgramVersion));
    setFont(QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), 8));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(753, 504);
    move(274, 122);

    PageControl1 = make<QTabWidget>(this, "PageControl1");
    QFont tabFont = font();
    tabFont.setBold(true);
    PageControl1->tabBar()->setFont(tabFont);
    layoutOf(this, QBoxLayout::TopToBottom)->addWidget(PageControl1);

    buildCreatePage();
    buildVerifyPage();
    PageControl1->setCurrentIndex(0);

    // The design-time hash component: its stored values go to setters that ignore them.
    md5 = make<TMD5Hash>(this, "md5");
    md5->SetId(16);
    md5->SetAlgorithm("MD5");
    md5->SetHashSize(128);

    // The update checker, with the values stored with it.
    upg1 = new TUpdateChecker(InfoFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)),
                              TUpdateChecker::DefaultDelay, this);
    upg1->setObjectName(QStringLiteral("upg1"));
    upg1->SetPrompts(m_prompts.get());
    upg1->SetVersionControl(TUpdateChecker::byDate);
    upg1->SetVersionDate(QStringLiteral("12/01/2011"));
    upg1->SetVersionInfo(QLatin1String(ProgramVersion));
    upg1->SetCaption(QStringLiteral("Sumbrook"));
    upg1->SetMessage(QStringLiteral("The newer version of this software is available!...\r\n"
                                    "Would you like to upgrade this program?"));
    upg1->SetDownloadURL(DownloadFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)));
    upg1->SetMethod(TUpdateMethod::OpenInBrowser);
    upg1->SetActive(true);

    m_runTimer = new QTimer(this);
    // The tasks of a run are handed over, and the window drawn, at most once a frame.
    m_runTimer->setInterval(std::chrono::milliseconds(16));
    m_runTimer->callOnTimeout(this, [this] { Guarded([this] { runTick(); }); });
    m_stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopKey->setEnabled(false);
    connect(m_stopKey, &QShortcut::activated, this, [this] { StopRun(); });

    setTabOrder();
    nameForAssistiveTechnology();
    givePathsToRows();
    wireHandlers();
    setAcceptDrops(true);
    KeepOnScreen(*this);
    // A failure here is reported and creation goes on.
    handler (&TForm1::FormCreate)();
}

// The run's tasks touch the widgets, which go with this window: a run still going ends first.
TForm1::~TForm1() {
    try {
        m_runs.End();
    } catch (...) {
    }
}

void TForm1::buildCreatePage() {
    TabSheet1 = make<QWidget>(PageControl1, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("Create Checksums"));

    Splitter2 = splitter(TabSheet1, "Splitter2", Qt::Horizontal);
    layoutOf(TabSheet1, QBoxLayout::LeftToRight)->addWidget(Splitter2);

    // Left pane: the select-all bar, the browse block, the progress bars.
    AdvPanel1 = panel(Splitter2, "AdvPanel1", LeftPaneFrom, LightBlue);
    AdvPanel1->setMinimumWidth(200);
    QBoxLayout* left = layoutOf(AdvPanel1, QBoxLayout::TopToBottom);

    AdvPanel2 = panel(AdvPanel1, "AdvPanel2", LightBlue);
    AdvPanel2->setFixedHeight(41);
    AllBtn = button(AdvPanel2, "AllBtn", "Select &All Files", {105, 21});
    SubfoldersBox = checkBox(AdvPanel2, "SubfoldersBox", "Include &subfolders");
    RelativeBox = checkBox(AdvPanel2, "RelativeBox", "&Relative paths");
    auto* options = new QVBoxLayout;
    options->setSpacing(0);
    options->addWidget(SubfoldersBox);
    options->addWidget(RelativeBox);
    QBoxLayout* top = layoutOf(AdvPanel2, QBoxLayout::LeftToRight);
    top->setContentsMargins(8, 0, 8, 0);
    top->addLayout(options);
    top->addStretch();
    top->addWidget(AllBtn);
    left->addWidget(AdvPanel2);

    AdvSmoothPanel1 = make<TRoundedGradientPanel>(AdvPanel1, "AdvSmoothPanel1");
    AdvSmoothPanel1->SetFill(QColor(0xE9, 0xF1, 0xFA), QColor(0xC7, 0xD8, 0xED));
    AdvSmoothPanel1->SetMirror(QColor(0xC7, 0xD8, 0xED), QColor(0xE7, 0xF2, 0xFF));
    AdvSmoothPanel1->SetBorderColor(QColor(0x8D, 0xB2, 0xE3));
    AdvSmoothPanel1->SetRounding(10);
    QBoxLayout* browse = layoutOf(AdvSmoothPanel1, QBoxLayout::TopToBottom, 3, 3);
    DriveComboBox1 = make<TDriveComboBox>(AdvSmoothPanel1, "DriveComboBox1");
    Splitter1 = splitter(AdvSmoothPanel1, "Splitter1", Qt::Vertical);
    DirectoryListBoxEx1 = make<TDirectoryListBoxEx>(Splitter1, "DirectoryListBoxEx1");
    DirectoryListBoxEx1->setMinimumSize(150, 60);
    FileListBox1 = make<TFileListBox>(Splitter1, "FileListBox1");
    Splitter1->addWidget(DirectoryListBoxEx1);
    Splitter1->addWidget(FileListBox1);
    // A taller window gives both lists their share of the new height.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({97, 300});
    FilterComboBox1 = make<TFilterComboBox>(AdvSmoothPanel1, "FilterComboBox1");
    browse->addWidget(DriveComboBox1);
    browse->addWidget(Splitter1, 1);
    browse->addWidget(FilterComboBox1);
    left->addWidget(AdvSmoothPanel1, 1);

    AdvPanel3 = panel(AdvPanel1, "AdvPanel3", LightBlue);
    AdvPanel3->setFixedHeight(76);
    bar1 = bar(AdvPanel3, "bar1", ProgressSteps);
    bar2 = bar(AdvPanel3, "bar2", ProgressSteps);
    RunStatus1 = make<QLabel>(AdvPanel3, "RunStatus1");
    RunStatus1->setTextFormat(Qt::PlainText);
    RunStatus1->setAlignment(Qt::AlignCenter);
    RunStatus1->setFixedWidth(333);
    setPanelTextColour(RunStatus1, PanelText);
    QBoxLayout* bars = layoutOf(AdvPanel3, QBoxLayout::TopToBottom, 0, 6);
    bars->addStretch();
    for (QProgressBar* progress : {bar1, bar2}) {
        progress->setFixedSize(333, 16);
        bars->addWidget(progress, 0, Qt::AlignHCenter);
    }
    bars->addWidget(RunStatus1, 0, Qt::AlignHCenter);
    bars->addStretch();
    left->addWidget(AdvPanel3);

    // Right pane: the listing, the status strip, the button strip.
    AdvPanel4 = panel(Splitter2, "AdvPanel4", RightPane);
    QBoxLayout* right = layoutOf(AdvPanel4, QBoxLayout::TopToBottom);
    Memo1 = make<TListingMemo>(AdvPanel4, "Memo1");
    Memo1->SetBackgroundColor(Green);
    QPalette listingColours = Memo1->palette();
    listingColours.setColor(QPalette::Text, PanelText);
    Memo1->setPalette(listingColours);
    right->addWidget(Memo1, 1);

    AdvPanel6 = panel(AdvPanel4, "AdvPanel6", Green);
    AdvPanel6->setFixedHeight(27);
    AdvPanel6->setMinimumWidth(250);
    Label2 = make<QLabel>(AdvPanel6, "Label2", QStringLiteral("Saving To:"));
    QFont bold = font();
    bold.setBold(true);
    Label2->setFont(bold);
    Save_Lbl = make<TPathLabel>(AdvPanel6, "Save_Lbl");
    // 292 px where the strip has them; in a narrower strip the path shortens in the middle.
    Save_Lbl->setMaximumWidth(292);
    Save_Lbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setPanelTextColour(Label2, PanelText);
    setPanelTextColour(Save_Lbl, PanelText);
    QBoxLayout* status = layoutOf(AdvPanel6, QBoxLayout::LeftToRight, 0, 6);
    status->setContentsMargins(8, 0, 0, 0);
    status->addWidget(Label2);
    status->addWidget(Save_Lbl, 1);
    status->addStretch();
    right->addWidget(AdvPanel6);

    AdvPanel5 = panel(AdvPanel4, "AdvPanel5", Green);
    AdvPanel5->setFixedHeight(37);
    AdvPanel7 = panel(AdvPanel5, "AdvPanel7", Green);
    CreateBtn = button(AdvPanel7, "CreateBtn", "Crea&te", {90, 22});
    CreateBtn->SetBackgroundColor(QColor(0xFF, 0x80, 0x80));
    ExitBtn = button(AdvPanel7, "ExitBtn", "E&xit", {90, 22});
    ExitBtn->SetGlowColor(LeftPaneFrom);
    QBoxLayout* group = layoutOf(AdvPanel7, QBoxLayout::LeftToRight, 0, 8);
    group->addWidget(CreateBtn);
    group->addWidget(ExitBtn);
    QBoxLayout* strip = layoutOf(AdvPanel5, QBoxLayout::LeftToRight);
    strip->setContentsMargins(0, 0, 8, 0);
    strip->addStretch();
    strip->addWidget(AdvPanel7);
    right->addWidget(AdvPanel5);

    Splitter2->addWidget(AdvPanel1);
    Splitter2->addWidget(AdvPanel4);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({352, 398});

    FilterComboBox1->SetFilter(FilterText());
    DirectoryListBoxEx1->SetFileList(FileListBox1);
    FilterComboBox1->SetFileList(FileListBox1);
    DriveComboBox1->StartOn(FileListBox1->Directory());
}

void TForm1::buildVerifyPage() {
    TabSheet2 = make<QWidget>(PageControl1, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("Verify Checksums"));

    Splitter3 = splitter(TabSheet2, "Splitter3", Qt::Horizontal);
    layoutOf(TabSheet2, QBoxLayout::LeftToRight)->addWidget(Splitter3);

    AdvPanel8 = panel(Splitter3, "AdvPanel8", LightBlue);
    QBoxLayout* results = layoutOf(AdvPanel8, QBoxLayout::TopToBottom);
    ImageList1 = make<TImageList>(this, "ImageList1");
    AdvMemo1 = make<TResultsView>(AdvPanel8, "AdvMemo1");
    AdvMemo1->SetImages(ImageList1);
    bar3 = bar(AdvPanel8, "bar3", ProgressSteps);
    bar3->setFixedHeight(29);
    RunStatus2 = make<QLabel>(AdvPanel8, "RunStatus2");
    RunStatus2->setTextFormat(Qt::PlainText);
    RunStatus2->setContentsMargins(4, 2, 4, 2);
    setPanelTextColour(RunStatus2, PanelText);
    results->addWidget(AdvMemo1, 1);
    results->addWidget(bar3);
    results->addWidget(RunStatus2);

    AdvPanel9 = panel(Splitter3, "AdvPanel9", LightBlue);
    AdvPanel9->setMinimumWidth(236);
    QBoxLayout* column = layoutOf(AdvPanel9, QBoxLayout::TopToBottom);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    column->addLayout(side, 1);
    SaveBtn = button(AdvPanel9, "SaveBtn", "&Save Results To File", {128, 22});
    Label6 = make<QLabel>(AdvPanel9, "Label6");
    Label6->setFixedSize(213, 41);
    Label6->setFont(boldPixelFont(font(), 24));
    Label5 = make<QLabel>(AdvPanel9, "Label5", QStringLiteral("Errors found"));
    // 213 x 24, taller where a count of files not in the list makes its text wrap.
    Label5->setFixedSize(213, 24);
    Label5->setWordWrap(true);
    Label5->setFont(boldPixelFont(font(), 19));
    for (QLabel* label : {Label6, Label5}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        setPanelTextColour(label, Qt::red);
        label->hide();
    }
    side->setContentsMargins(8, 8, 0, 0);
    side->addWidget(SaveBtn, 0, Qt::AlignLeft);
    NotInListBox = checkBox(AdvPanel9, "NotInListBox", "Report files &not in the list");
    side->addWidget(NotInListBox, 0, Qt::AlignLeft);
    side->addSpacing(12);
    side->addWidget(Label6, 0, Qt::AlignHCenter);
    side->addWidget(Label5, 0, Qt::AlignHCenter);
    side->addStretch();

    Panel1 = panel(AdvPanel9, "Panel1", Silver);
    Panel1->setFixedHeight(24);
    Label4 = make<QLabel>(Panel1, "Label4");
    Label4->setTextFormat(Qt::PlainText);
    setPanelTextColour(Label4, PanelText);
    Label4->setMinimumWidth(1); // a long path is cut at the strip's end, never widening it
    QBoxLayout* pathStrip = layoutOf(Panel1, QBoxLayout::LeftToRight);
    pathStrip->setContentsMargins(4, 0, 4, 0);
    pathStrip->addWidget(Label4);

    AdvPanel11 = panel(AdvPanel9, "AdvPanel11", VerifyStripFrom, LightBlue);
    AdvPanel11->setFixedHeight(40);
    AdvPanel10 = panel(AdvPanel11, "AdvPanel10", VerifyStripFrom, LightBlue);
    VerifyBtn = button(AdvPanel10, "VerifyBtn", "Open Checksum &File", {128, 22});
    Exit2Btn = button(AdvPanel10, "Exit2Btn", "E&xit", {83, 22});
    QBoxLayout* group = layoutOf(AdvPanel10, QBoxLayout::LeftToRight, 0, 8);
    group->addWidget(VerifyBtn);
    group->addWidget(Exit2Btn);
    QBoxLayout* strip = layoutOf(AdvPanel11, QBoxLayout::LeftToRight);
    strip->setContentsMargins(0, 0, 8, 0);
    strip->addStretch();
    strip->addWidget(AdvPanel10);

    column->addWidget(Panel1);
    column->addWidget(AdvPanel11);

    Splitter3->addWidget(AdvPanel8);
    Splitter3->addWidget(AdvPanel9);
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setSizes({514, 236});
}

void TForm1::setTabOrder() {
    // Create page: the filter box, the file list, the folder list, the drive box, the listing.
    QWidget::setTabOrder(PageControl1->tabBar(), FilterComboBox1);
    QWidget::setTabOrder(FilterComboBox1, FileListBox1);
    QWidget::setTabOrder(FileListBox1, DirectoryListBoxEx1);
    QWidget::setTabOrder(DirectoryListBoxEx1, DriveComboBox1);
    QWidget::setTabOrder(DriveComboBox1, Memo1);
    // Then the page's buttons, top to bottom and left to right.
    QWidget::setTabOrder(Memo1, SubfoldersBox);
    QWidget::setTabOrder(SubfoldersBox, RelativeBox);
    QWidget::setTabOrder(RelativeBox, AllBtn);
    QWidget::setTabOrder(AllBtn, CreateBtn);
    QWidget::setTabOrder(CreateBtn, ExitBtn);
    // Verify page: the results view, then its buttons.
    QWidget::setTabOrder(ExitBtn, AdvMemo1);
    QWidget::setTabOrder(AdvMemo1, SaveBtn);
    QWidget::setTabOrder(SaveBtn, NotInListBox);
    QWidget::setTabOrder(NotInListBox, VerifyBtn);
    QWidget::setTabOrder(VerifyBtn, Exit2Btn);
}

void TForm1::nameForAssistiveTechnology() {
    // Labels that show text name themselves by it; these show values or nothing at all.
    const std::pair<QWidget*, const char*> names[] = {
        {DriveComboBox1, "Volume"},
        {DirectoryListBoxEx1, "Folders"},
        {FileListBox1, "Files"},
        {FilterComboBox1, "File type"},
        {bar1, "Progress of the current file"},
        {bar2, "Progress of the files"},
        {Memo1, "Checksums written"},
        {Save_Lbl, "Saving to"},
        {AdvMemo1, "Verification results"},
        {bar3, "Progress of the verification"},
        {Label4, "Checksum list"},
        {Label6, "Number of errors"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QString::fromLatin1(name));
}

void TForm1::givePathsToRows() {
    // A listing line is an entry of the list being written; relative entries lie beside it.
    Memo1->SetRowPath([this](int row) -> std::optional<std::string> {
        const std::optional<TListEntry> entry = ParseEntry(Memo1->Line(row));
        return entry ? besideList(entry->name, m_savePath) : std::nullopt;
    });
    // A result names the file it judged, as the list names it; a line the list could not read
    // names none.
    AdvMemo1->SetRowPath([this](int row) -> std::optional<std::string> {
        if (row < 0 || static_cast<std::size_t>(row) >= Rows().size())
            return std::nullopt;
        const TResultRow& result = Rows()[static_cast<std::size_t>(row)];
        if (result.kind == TRowKind::Unrecognised)
            return std::nullopt;
        return besideList(result.shown, m_listPath);
    });
    // A row's folder is shown as a folder, by the desktop's application for folders.
    const auto showFolder = [](const QUrl& folder) {
        Guarded([&folder] { OpenFolderOnDesktop(folder); });
    };
    Memo1->SetFolderOpener(showFolder);
    AdvMemo1->SetFolderOpener(showFolder);
}

std::function<void()> TForm1::handler(void (TForm1::*method)()) {
    return [this, method] { Guarded([this, method] { (this->*method)(); }); };
}

void TForm1::wireHandlers() {
    connect(DriveComboBox1, &TDriveComboBox::Change, this, handler(&TForm1::DriveComboBox1Change));
    connect(AllBtn, &QPushButton::clicked, this, handler(&TForm1::AllBtnClick));
    connect(FileListBox1, &TFileListBox::Click, this, handler(&TForm1::FileListBox1Change));
    connect(ExitBtn, &QPushButton::clicked, this, handler(&TForm1::ExitBtnClick));
    connect(Exit2Btn, &QPushButton::clicked, this, handler(&TForm1::Exit2BtnClick));
    connect(CreateBtn, &QPushButton::clicked, this, handler(&TForm1::CreateBtnClick));
    connect(VerifyBtn, &QPushButton::clicked, this, handler(&TForm1::VerifyBtnClick));
    connect(SaveBtn, &QPushButton::clicked, this, handler(&TForm1::SaveBtnClick));
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == TabSheet2)
            handler (&TForm1::TabSheet2Show)();
    });
}

void TForm1::DriveComboBox1Change() {
    const std::string root = DriveComboBox1->Drive();
    if (!DiskAvail(root)) {
        m_prompts->ShowMessage("Drive " + root + " is not ready");
        // Raises the change again, so this handler runs once more for the root volume.
        DriveComboBox1->SetDrive("/");
    }
    DirectoryListBoxEx1->SetDrive(DriveComboBox1->Drive());
}

bool TForm1::DiskAvail(const std::string& root) {
    return VolumeSize(root) != -1;
}

void TForm1::AllBtnClick() {
    FileListBox1->SelectAll();
}

void TForm1::FileListBox1Change() {
    Memo1->Clear();
}

void TForm1::ExitBtnClick() {
    close();
}

void TForm1::Exit2BtnClick() {
    close();
}

void TForm1::FormCreate() {
    m_settings.FormCreate(*this);
}

void TForm1::FormClose() {
    m_settings.FormClose(*this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A run going on stops first; its end message, and the rows it has not shown yet, are not
    // shown to a window being closed.
    if (RunGoing()) {
        Guarded([this] { m_runs.Abandon(); });
        m_runTimer->stop();
        showRunGoing(false);
    }
    handler (&TForm1::FormClose)();
    event->accept();
}

void TForm1::ApplyCreateFolder(const std::string& path) {
    DirectoryListBoxEx1->SetDirectory(path);
    DriveComboBox1->StartOn(FileListBox1->Directory());
}

// The summary goes with the results it summed up.
void TForm1::TabSheet2Show() {
    SetListPath("");
    clearVerification();
}

// During a run the page's run button is its Stop button.
void TForm1::CreateBtnClick() {
    if (RunGoing()) {
        StopRun();
        return;
    }
    // Below the folder the run takes every file, whatever is selected.
    const bool subfolders = SubfoldersBox->isChecked();
    if (!subfolders && !FileListBox1->selectionModel()->hasSelection()) {
        m_prompts->ShowMessage("Please select some files first.");
        return;
    }
    Memo1->Clear();
    if (!ChooseListPath(*m_prompts, SaveDialog1))
        return;
    TCreationJob job{FileListBox1->Directory(), {},
                     SaveDialog1.FileName,      subfolders,
                     RelativeBox->isChecked(),  FileListBox1->Mask()};
    setSaveLabel(job.output);
    for (int index = 0; index < FileListBox1->Count() && !subfolders; ++index)
        if (FileListBox1->Selected(index))
            job.names.push_back(FileListBox1->Item(index));
    startRun(std::move(job));
}

void TForm1::VerifyBtnClick() {
    if (RunGoing()) {
        StopRun();
        return;
    }
    clearVerification();
    SetListPath("");
    open1.Filter = OpenListFilter;
    if (!m_prompts->RunOpenDialog(open1))
        return;
    verifyList(std::string(open1.FileName));
}

void TForm1::verifyList(const std::string& path) {
    // The open dialog keeps the list's name: it starts in the list's folder the next time.
    open1.FileName = path;
    clearVerification();
    SetListPath(path);
    startRun(TVerificationJob{path, NotInListBox->isChecked()});
}

void TForm1::startRun(TCreationJob job) {
    m_creating = true;
    m_runs.Start(std::move(job), *this);
    showRunGoing(true);
    m_runTimer->start();
}

void TForm1::startRun(TVerificationJob job) {
    m_creating = false;
    m_runs.Start(std::move(job), *this);
    showRunGoing(true);
    m_runTimer->start();
}

void TForm1::runTick() {
    // A message box a task shows runs the event loop, and this timer with it.
    if (m_draining)
        return;
    m_draining = true;
    bool ended = false;
    try {
        ended = m_runs.Drain();
    } catch (...) {
        m_draining = false;
        m_runTimer->stop();
        showRunGoing(false);
        // No list was written: the save label goes before the failure is reported.
        if (m_creating)
            setSaveLabel("");
        throw;
    }
    m_draining = false;
    if (!ended) {
        drawProgress();
        return;
    }
    m_runTimer->stop();
    showRunGoing(false);
    m_runs.Finish();
}

void TForm1::showRunGoing(bool going) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             AllBtn, DriveComboBox1, DirectoryListBoxEx1, FileListBox1, FilterComboBox1, SaveBtn,
             PageControl1->tabBar(), SubfoldersBox, RelativeBox, NotInListBox})
        control->setEnabled(!going);
    const bool creating = PageControl1->currentWidget() == TabSheet1;
    CreateBtn->setEnabled(!going || creating);
    VerifyBtn->setEnabled(!going || !creating);
    CreateBtn->setText(going ? QStringLiteral("&Stop") : QStringLiteral("Crea&te"));
    VerifyBtn->setText(going ? QStringLiteral("&Stop") : QStringLiteral("Open Checksum &File"));
    m_stopKey->setEnabled(going);
    if (going) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        drawProgress();
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    bar2->setRange(0, ProgressSteps);
    for (QProgressBar* progress : {bar1, bar2, bar3})
        progress->setValue(0);
    RunStatus1->clear();
    RunStatus2->clear();
}

void TForm1::drawProgress() {
    const TProgressSnapshot progress = Progress.Snapshot();
    const auto part = [](std::uint64_t done, std::uint64_t total, int steps) {
        return total == 0 ? 0
                          : static_cast<int>(std::min(done, total) * static_cast<double>(steps) /
                                             static_cast<double>(total));
    };
    const bool creating = PageControl1->currentWidget() == TabSheet1;
    // While a folder tree is searched the run's files are not known yet: the bar shows it works.
    if (creating)
        bar2->setRange(0, progress.walking ? 0 : ProgressSteps);
    (creating ? bar2 : bar3)
        ->setValue(part(progress.filesDone, progress.filesTotal, ProgressSteps));
    if (creating)
        bar1->setValue(part(progress.fileBytesDone, progress.fileBytesTotal, ProgressSteps));
    (creating ? RunStatus1 : RunStatus2)
        ->setText(QString::fromStdString(ProgressText(progress, creating ? "File" : "Entry")));
}

void TForm1::SaveBtnClick() {
    SaveResults(*m_prompts, *this, SaveDialog1, m_rows);
}

void TForm1::SetBusy(bool busy) {
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

std::string TForm1::FolderPath() const {
    return FileListBox1->Directory();
}
bool TForm1::IncludeSubfolders() const {
    return SubfoldersBox->isChecked();
}
bool TForm1::RelativePaths() const {
    return RelativeBox->isChecked();
}
bool TForm1::ReportNotInList() const {
    return NotInListBox->isChecked();
}
void TForm1::SetIncludeSubfolders(bool ticked) {
    SubfoldersBox->setChecked(ticked);
}
void TForm1::SetRelativePaths(bool ticked) {
    RelativeBox->setChecked(ticked);
}
void TForm1::SetReportNotInList(bool ticked) {
    NotInListBox->setChecked(ticked);
}

int TForm1::ListingLineCount() const {
    return Memo1->LineCount();
}

void TForm1::setSaveLabel(const std::string& path) {
    m_savePath = path;
    Save_Lbl->SetText(DisplayName(path));
    Save_Lbl->setAccessibleDescription(Save_Lbl->Text());
    Save_Lbl->setToolTip(Save_Lbl->Text());
}

int TForm1::ResultLineCount() const {
    return AdvMemo1->LineCount();
}
std::string TForm1::ResultLine(int index) const {
    return AdvMemo1->Line(index);
}

void TForm1::SetListPath(const std::string& path) {
    m_listPath = path;
    Label4->setText(DisplayName(path));
    Label4->setAccessibleDescription(Label4->text());
    Label4->setToolTip(Label4->text());
    Label4->setVisible(!path.empty());
}

void TForm1::clearVerification() {
    AdvMemo1->Clear();
    AdvMemo1->ClearMarkers();
    m_rows.clear();
    Label5->hide();
    Label6->hide();
    ErrorCount = 0;
    NotInListCount = 0;
}

void TForm1::showStatus(const std::string& text, std::uint32_t colour) {
    setPanelTextColour(Label5, QColor(QRgb(colour)));
    Label5->setText(QString::fromStdString(text));
    // As tall as its wrapped text needs: a count of files not in the list takes more lines.
    Label5->setFixedHeight(std::max(24, Label5->heightForWidth(Label5->width())));
    Label5->show();
}

void TForm1::Row(const TResultRow& row) {
    const int marker = MarkerOf(row.kind);
    AdvMemo1->AppendLine(ResultLineText(row));
    AdvMemo1->SetMarker(AdvMemo1->LineCount() - 1, marker);
    m_rows.push_back(row);
    if (marker == MarkerError)
        ++ErrorCount;
    else if (marker == MarkerNew)
        ++NotInListCount;
}

void TForm1::Entry(const TCreationEntry& entry) {
    Memo1->AppendLine(entry.line);
}

void TForm1::Unreadable(const std::string& path) {
    m_prompts->ShowError(UnableToOpenMessage(path));
}

void TForm1::Ended(const TCheckSummary& summary) {
    const TSummaryWords words = SummaryWords(summary);
    showStatus(words.status, SummaryColour(summary));
    if (!words.errors.empty()) {
        Label6->setText(QString::fromStdString(words.errors));
        Label6->setAccessibleDescription(Label6->text());
        Label6->show();
    }
    if (summary.unreadFolders > 0)
        m_prompts->ShowMessage(UnreadFoldersMessage(summary.unreadFolders));
}

void TForm1::Ended(const TCreationEnd& end) {
    m_prompts->ShowMessage(CreationReport(end));
}

} // namespace sumbrook

namespace sumbrook {

void TForm1::OpenPaths(const std::vector<std::string>& paths, TStartPlace place) {
    if (paths.empty())
        return;
    m_waitingStarts.emplace_back(paths, place);
    if (!m_startTimer) {
        m_startTimer = new QTimer(this);
        m_startTimer->setInterval(std::chrono::milliseconds(50));
        m_startTimer->callOnTimeout(this, [this] { takeWaitingStart(); });
    }
    m_startTimer->start();
    // Nothing in the way: taken now, so a window opened on paths shows them from the start.
    if (m_waitingStarts.size() == 1)
        takeWaitingStart();
}

// A start waits for the run going on to end (its end message read) and for any dialog to be
// answered, so that neither is disturbed; then it is read against the files as they are now.
void TForm1::takeWaitingStart() {
    if (m_waitingStarts.empty()) {
        m_startTimer->stop();
        return;
    }
    if (RunGoing() || QApplication::activeModalWidget() != nullptr)
        return;
    const auto [paths, place] = std::move(m_waitingStarts.front());
    m_waitingStarts.pop_front();
    if (m_waitingStarts.empty())
        m_startTimer->stop();
    Guarded([&] { startAsAsked(ClassifyStart(paths, place)); });
}

void TForm1::startAsAsked(const TStartRequest& request) {
    switch (request.kind) {
    case TStartRequest::TKind::Nothing:
        return;
    case TStartRequest::TKind::Refused:
        m_prompts->ShowMessage(request.problem);
        return;
    case TStartRequest::TKind::VerifyList:
        VerifyListFile(request.list);
        return;
    case TStartRequest::TKind::OpenFolder:
    case TStartRequest::TKind::SelectFiles:
        ShowCreateFolder(request.folder, request.names);
        return;
    }
}

void TForm1::VerifyListFile(const std::string& path) {
    PageControl1->setCurrentWidget(TabSheet2);
    verifyList(path);
}

void TForm1::ShowCreateFolder(const std::string& folder, const std::vector<std::string>& names) {
    PageControl1->setCurrentWidget(TabSheet1);
    ApplyCreateFolder(folder);
    if (names.empty())
        return;
    const auto rows = [this] {
        std::unordered_map<std::string, int> row;
        for (int index = 0; index < FileListBox1->Count(); ++index)
            row.emplace(FileListBox1->Item(index), index);
        return row;
    };
    std::unordered_map<std::string, int> rowOf = rows();
    // Files asked for by name are shown whatever the filter: it goes back to all files when
    // one of them is not listed under it.
    const bool allListed = std::all_of(
        names.begin(), names.end(), [&](const std::string& name) { return rowOf.contains(name); });
    if (!allListed && FilterComboBox1->currentIndex() != 0) {
        FilterComboBox1->setCurrentIndex(0);
        rowOf = rows();
    }
    FileListBox1->clearSelection();
    Memo1->Clear();
    std::vector<std::string> unlisted;
    std::vector<int> namedRows;
    for (const std::string& name : names) {
        const auto found = rowOf.find(name);
        if (found == rowOf.end()) {
            unlisted.push_back(name);
            continue;
        }
        namedRows.push_back(found->second);
    }
    // One selection of the whole set: thousands of files cost no more than a few.
    FileListBox1->SelectItems(namedRows);
    if (!namedRows.empty())
        FileListBox1->scrollToItem(FileListBox1->item(namedRows.front()));
    if (!unlisted.empty())
        m_prompts->ShowMessage(UnofferedFilesMessage(unlisted));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!RunGoing() && !DroppedPaths(*event->mimeData()).empty())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!RunGoing())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = DroppedPaths(*event->mimeData());
    if (RunGoing() || paths.empty())
        return;
    event->acceptProposedAction();
    // Taken once the drop is over: the program the files came from waits for its end.
    const TStartPlace place = PageControl1->currentWidget() == TabSheet2 ? TStartPlace::VerifyPage
                                                                         : TStartPlace::CreatePage;
    QTimer::singleShot(0, this, [this, paths, place] { OpenPaths(paths, place); });
}

} // namespace sumbrook
