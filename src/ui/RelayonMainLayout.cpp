// The controls of the main window and how they are laid out.

#include "ui/RelayonMain.h"

#include "platform/Translate.h"
#include "ui/CheckMarkHint.h"
#include "ui/FileDetailsInLanguage.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Names the picture that symbolIcon draws; a new value needs its own case there, or the button
// stays blank.
enum class TSymbol { Add, Remove, Edit, Replace };

// Small pictures drawn here, so the buttons look the same whatever icon
// theme the desktop has (or none, as on a build machine).
QIcon symbolIcon(TSymbol symbol)
{
    QIcon icon;
    // The icon holds three sizes, so Qt can choose a matching pixmap on screens with a higher
    // pixel density instead of enlarging the smallest one.
    for (const int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // All coordinates below are on a 16 by 16 grid. For size 24 the factor is 1.5, so a line
        // from 3 to 13 runs from 4.5 to 19.5 and a pen of 2.4 becomes 3.6. Dividing by 16.0
        // matters: in integers 24 / 16 would be 1.
        p.scale(size / 16.0, size / 16.0);
        const auto pen = [&p](const QColor &colour, qreal width) {
            p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        };
        switch (symbol) {
        case TSymbol::Add:
            pen(QColor(0x2e, 0x7d, 0x32), 2.4);
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
            p.drawLine(QPointF(3, 8), QPointF(13, 8));
            break;
        case TSymbol::Remove:
            pen(QColor(0xc6, 0x28, 0x28), 2.4);
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case TSymbol::Edit: {
            pen(QColor(0x1e, 0x4f, 0x9a), 1.4);
            // The outline starts at the tip in the lower left, runs up to the blunt end at the
            // upper right and back along the other side. The brush fills it, the pen draws the
            // edge.
            QPainterPath pencil;
            pencil.moveTo(3, 13);
            pencil.lineTo(4, 10);
            pencil.lineTo(11, 3);
            pencil.lineTo(13, 5);
            pencil.lineTo(6, 12);
            pencil.closeSubpath();
            p.setBrush(QColor(0xff, 0xd5, 0x4f));
            p.drawPath(pencil);
            break;
        }
        case TSymbol::Replace:
            pen(QColor(0x1e, 0x4f, 0x9a), 1.8);
            // Two arrows, the upper one pointing right and the lower one left. Each is a shaft and
            // a single stroke for its head, which stays readable at 16 pixels.
            p.drawLine(QPointF(3, 5.5), QPointF(12, 5.5));
            p.drawLine(QPointF(9.5, 3), QPointF(12, 5.5));
            p.drawLine(QPointF(13, 10.5), QPointF(4, 10.5));
            p.drawLine(QPointF(6.5, 13), QPointF(4, 10.5));
            break;
        }
        // Painting has to end before the pixmap is handed to the icon; the painter would otherwise
        // still be active on it until the end of the loop body.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QToolButton *sideButton(const char *name, TSymbol symbol, const QString &hint)
{
    // The button is created without a parent. It gets one, and with it an owner, when its column
    // is added to the grid of a page.
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(symbolIcon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(28, 26);
    button->setToolTip(hint);
    return button;
}

QToolButton *browseButton(const char *name, const QString &hint)
{
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setText(u"..."_s);
    button->setFixedSize(28, 24);
    button->setToolTip(hint);
    return button;
}

QLineEdit *lineEdit(const char *name, bool readOnly = false)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(readOnly);
    // A field that only shows takes the window's colour, so nobody tries
    // to type into it.
    if (readOnly) {
        // palette() gives a copy, so the changed colour takes effect only through setPalette. The
        // window colour is read from the same palette and so follows the desktop's colours at the
        // time the field is made.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
    }
    return edit;
}

QListWidget *listBox(const char *name, bool multiSelect)
{
    auto *list = new QListWidget;
    list->setObjectName(QString::fromLatin1(name));
    // Extended selection lets several entries be removed at once; single selection suits lists
    // whose commands work on one entry.
    list->setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Qt may then measure one item and use its size for the rest. This holds as long as the
    // entries are single lines in the same font.
    list->setUniformItemSizes(true);
    // Entries are mostly paths and addresses, where the start and the end tell more than the
    // middle.
    list->setTextElideMode(Qt::ElideMiddle);
    return list;
}

// Shown under a file field while its path names no file.
QLabel *missingFileLabel(const char *name)
{
    auto *label = new QLabel(tx("This file does not exist."));
    label->setObjectName(QString::fromLatin1(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xb7, 0x1c, 0x1c));
    label->setPalette(palette);
    label->hide();
    return label;
}

// A label that names `buddy`, so its accelerator reaches the control.
QLabel *labelFor(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    // The "&" in the label's text marks the accelerator, and Qt passes the focus on to the buddy.
    // The control must therefore exist before its label, which is why the pages create their
    // fields first.
    label->setBuddy(buddy);
    return label;
}

// Buttons stacked beside a list: at the top, or with `bottom` at its
// bottom edge.
QVBoxLayout *buttonColumn(std::initializer_list<QToolButton *> buttons, bool bottom = false)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    // The stretch takes the spare height: placed before the buttons it pushes them down, placed
    // after them it pushes them up.
    if (bottom)
        column->addStretch();
    for (QToolButton *button : buttons)
        column->addWidget(button);
    if (!bottom)
        column->addStretch();
    return column;
}

QGroupBox *radioGroup(const char *name, const QString &title, const QStringList &items, QButtonGroup *&group)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(QString::fromLatin1(name));
    // The group comes back through the reference parameter. The box is its parent, so it lives
    // exactly as long as the radio buttons it manages.
    group = new QButtonGroup(box);
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items[i]);
        // The id of a button is its position in the list, starting at 0. Reordering the captions
        // therefore changes which id stands for which choice.
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    layout->addStretch();
    return box;
}

} // namespace

void TMainForm::buildWidgets()
{
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    m_topPanel = buildTopPanel();
    layout->addWidget(m_topPanel);

    PageControl = new QTabWidget;
    PageControl->setObjectName(u"PageControl"_s);
    m_pages = {buildBasicPage(), buildFtpPage(), buildFilesPage(), buildTargetsPage(), buildHtmlPage()};
    const QStringList titles{tx("&Basic settings"), tx("FT&P Settings"), tx("F&iles"), tx("&Targets"), tx("&HTML pages")};
    // A page taller than a small screen scrolls inside its tab.
    for (int i = 0; i < m_pages.size(); ++i)
        PageControl->addTab(ScrollingPage(m_pages[i]), titles[i]);
    layout->addWidget(PageControl, 1);
    layout->addWidget(buildBottomPanel());
    setCentralWidget(central);
    resize(720, 500);
    KeepOnScreen(this);
}

QWidget *TMainForm::buildTopPanel()
{
    auto *panel = new QWidget;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    cbTaskName = new QComboBox;
    cbTaskName->setObjectName(u"cbTaskName"_s);
    cbTaskName->setMaxVisibleItems(15);
    // The width comes from the 30 characters set below and not from the longest entry, so a long
    // task file name cannot widen the window.
    cbTaskName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbTaskName->setMinimumContentsLength(30);
    // With this policy a right click emits customContextMenuRequested instead of opening a menu of
    // the control's own.
    cbTaskName->setContextMenuPolicy(Qt::CustomContextMenu);
    row->addWidget(labelFor(tx("Task &filename:"), cbTaskName));
    row->addWidget(cbTaskName, 1);
    // Creating a button also appends it to the row, so the order of the calls below is the order
    // on the screen.
    const auto button = [row](const char *name, const QString &text) {
        auto *b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };
    btnNew = button("btnNew", tx("&New"));
    btnLoad = button("btnLoad", tx("&Load"));
    btnSave = button("btnSave", tx("&Save"));
    btnSaveAs = button("btnSaveAs", tx("Save &as"));

    // The menu is in no layout that would adopt it, so the window is given as its parent and
    // deletes it.
    pmTasks = new QMenu(this);
    pmTasks->setObjectName(u"pmTasks"_s);
    pmiEdit = pmTasks->addAction(tx("Edit list"));
    pmiEdit->setObjectName(u"pmiEdit"_s);
    pmiClear = pmTasks->addAction(tx("Clear list"));
    pmiClear->setObjectName(u"pmiClear"_s);
    return panel;
}

QWidget *TMainForm::buildBasicPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    edExeFile = lineEdit("edExeFile");
    btnExeFile = browseButton("btnExeFile", tx("Select exe file with version info"));
    edSetupFile = lineEdit("edSetupFile");
    btnSetup = browseButton("btnSetup", tx("Select setup file"));
    edProjPrefix = lineEdit("edProjPrefix");
    edProjPrefix->setMaximumWidth(220);
    edExeFile->setToolTip(tx("The program whose version resource gives the release its version"));
    edSetupFile->setToolTip(tx("The file that is published, under a name with the version"));
    edProjPrefix->setToolTip(tx("Names this product in the HTML templates (prefix-version ...) and goes "
                                "before the names of the marked additional files"));
    laExeMissing = missingFileLabel("laExeMissing");
    laSetupMissing = missingFileLabel("laSetupMissing");

    // What the chosen exe gives, next to its field: the version read from
    // it and the setup name the run will produce.
    laExeVersion = new QLabel;
    laExeVersion->setObjectName(u"laExeVersion"_s);
    laExeVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *exeLabels = new QHBoxLayout;
    exeLabels->addWidget(labelFor(tx("Original &exe file with version info:"), edExeFile));
    exeLabels->addStretch();
    exeLabels->addWidget(laExeVersion);
    grid->addLayout(exeLabels, 0, 0);
    grid->addWidget(edExeFile, 1, 0);
    grid->addWidget(btnExeFile, 1, 1);
    grid->addItem(new QSpacerItem(0, 6), 2, 0);
    grid->addWidget(laExeMissing, 2, 0);
    grid->addWidget(labelFor(tx("Set&up file:"), edSetupFile), 3, 0);
    grid->addWidget(edSetupFile, 4, 0);
    grid->addWidget(btnSetup, 4, 1);
    grid->addItem(new QSpacerItem(0, 6), 5, 0);
    grid->addWidget(laSetupMissing, 5, 0);

    auto *prefixRow = new QHBoxLayout;
    prefixRow->setSpacing(8);
    prefixRow->addWidget(labelFor(tx("Pr&oject prefix:"), edProjPrefix));
    prefixRow->addWidget(edProjPrefix, 1);
    prefixRow->addStretch(1);
    grid->addLayout(prefixRow, 6, 0);
    grid->addItem(new QSpacerItem(0, 6), 7, 0);

    // The two groups share the width of the setup file field. The level
    // captions show the form of a name, the same in every language.
    rgLevel = radioGroup("rgLevel", tx("&Version level in setup name"),
                         {u"Name-1"_s, u"Name-1.2"_s, u"Name-1.2.03"_s, u"Name-1.2.0304"_s}, rgLevelItems);
    rgKeep = radioGroup("rgKeep", tx("&Retain previous version"),
                        {tx("never"), tx("if level 1 changes"), tx("if level 2 changes"), tx("if level 3 changes"),
                         tx("always")},
                        rgKeepItems);
    rgLevel->setToolTip(tx("How many parts of the version go into the name of the published setup"));
    rgKeep->setToolTip(tx("Which earlier releases stay in the targets: those whose version differs from the new "
                          "one up to the chosen level; \"never\" keeps none, \"always\" all others"));
    auto *groups = new QHBoxLayout;
    groups->setSpacing(9);
    groups->addWidget(rgLevel, 1);
    groups->addWidget(rgKeep, 1);
    grid->addLayout(groups, 8, 0);
    grid->setRowStretch(9, 1);
    return page;
}

QWidget *TMainForm::buildFtpPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    // Single selection, because editing and removing a server both work on the current row.
    lbFtpServer = listBox("lbFtpServer", false);
    btnEditFtpServer = sideButton("btnEditFtpServer", TSymbol::Edit, tx("Edit FTP settings"));
    btnAddFtpServer = sideButton("btnAddFtpServer", TSymbol::Add, tx("Add FTP server to list"));
    btnRemFtpServer = sideButton("btnRemFtpServer", TSymbol::Remove, tx("Remove FTP server from list"));
    // The list and the details below it span columns 0 and 1; column 2 belongs to the buttons, so
    // the details end flush with the list.
    grid->addWidget(labelFor(tx("Tar&get FTP server:"), lbFtpServer), 0, 0, 1, 2);
    grid->addWidget(lbFtpServer, 1, 0, 1, 2);
    grid->addLayout(buttonColumn({btnEditFtpServer, btnAddFtpServer, btnRemFtpServer}), 1, 2);

    // Shows the selected server; the settings dialog is where it is edited.
    edServer = lineEdit("edServer", true);
    edPort = lineEdit("edPort", true);
    edPort->setMaximumWidth(80);
    edDir = lineEdit("edDir", true);
    edUser = lineEdit("edUser", true);
    auto *details = new QGridLayout;
    // Only the column of the server name stretches. The port beside it stays narrow, limited to 80
    // pixels.
    details->setColumnStretch(1, 1);
    details->addWidget(labelFor(tx("Server na&me:"), edServer), 0, 0);
    details->addWidget(edServer, 0, 1);
    details->addWidget(labelFor(tx("P&ort:"), edPort), 0, 2);
    details->addWidget(edPort, 0, 3);
    details->addWidget(labelFor(tx("&Remote root directory:"), edDir), 1, 0);
    // Directory and user name span columns 1 to 3, so their right edge lines up with that of the
    // port field.
    details->addWidget(edDir, 1, 1, 1, 3);
    details->addWidget(labelFor(tx("&User name:"), edUser), 2, 0);
    details->addWidget(edUser, 2, 1, 1, 3);
    // The text is fixed; showServerDetails shows the label for a server in passive mode and hides
    // it otherwise.
    laPass = new QLabel(tx("Use passive mode"));
    laPass->setObjectName(u"laPass"_s);
    laStatus = new QLabel;
    laStatus->setObjectName(u"laStatus"_s);
    // The status is two lines, a caption and the mode, or empty without a server. Room for two
    // lines is reserved so that the list above does not change its height with the selection.
    laStatus->setMinimumHeight(2 * fontMetrics().lineSpacing());
    auto *states = new QHBoxLayout;
    states->addWidget(laStatus);
    states->addSpacing(24);
    states->addWidget(laPass, 0, Qt::AlignTop);
    states->addStretch();
    details->addLayout(states, 3, 1, 1, 3);
    grid->addLayout(details, 2, 0, 1, 2);
    // The list gets the spare height, while the details keep the height they need.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    return page;
}

QWidget *TMainForm::buildFilesPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    edVersionInfoFile = lineEdit("edVersionInfoFile");
    btnVersionInfoFile = browseButton("btnVersionInfoFile", tx("Select version info file"));
    edVersionSetup = lineEdit("edVersionSetup", true);
    auto *infoLabels = new QHBoxLayout;
    infoLabels->addWidget(labelFor(tx("&Version info file:"), edVersionInfoFile));
    infoLabels->addStretch();
    auto *extensions = new QLabel(u".ver / .loc"_s);
    extensions->setEnabled(false); // a hint, not a setting
    infoLabels->addWidget(extensions);
    grid->addLayout(infoLabels, 0, 0);
    grid->addWidget(edVersionInfoFile, 1, 0);
    grid->addWidget(btnVersionInfoFile, 1, 1);
    grid->addWidget(labelFor(tx("Setup file &with version:"), edVersionSetup), 2, 0);
    grid->addWidget(edVersionSetup, 3, 0);

    cbHash = new QCheckBox(tx("Create checksum files (&MD5 and SHA256)"));
    cbHash->setObjectName(u"cbHash"_s);
    cbGpgSig = new QCheckBox(tx("Create OpenPGP si&gnature"));
    cbGpgSig->setObjectName(u"cbGpgSig"_s);
    cbChecksumList = new QCheckBox(tx("Create chec&ksum list of all files"));
    cbChecksumList->setObjectName(u"cbChecksumList"_s);
    cbChecksumList->setToolTip(tx("One list per release that \"sha256sum -c\" checks in every target folder"));
    auto *options = new QHBoxLayout;
    options->addWidget(cbHash);
    options->addSpacing(16);
    options->addWidget(cbGpgSig);
    options->addStretch();
    // A line of its own: beside the others it would widen the window.
    auto *optionLines = new QVBoxLayout;
    optionLines->addLayout(options);
    optionLines->addWidget(cbChecksumList);
    grid->addItem(new QSpacerItem(0, 4), 4, 0);
    grid->addLayout(optionLines, 5, 0, 1, 2);

    edReportFile = lineEdit("edReportFile");
    edReportFile->setToolTip(tx("Every run writes a report in JSON here; empty: none"));
    btnReportFile = browseButton("btnReportFile", tx("Select the run report file"));
    auto *report = new QHBoxLayout;
    report->addWidget(labelFor(tx("Run report (&JSON):"), edReportFile));
    report->addWidget(edReportFile, 1);
    grid->addLayout(report, 6, 0);
    grid->addWidget(btnReportFile, 6, 1);
    grid->addItem(new QSpacerItem(0, 4), 7, 0);

    lbFiles = listBox("lbFiles", true);
    btnReplFile = sideButton("btnReplFile", TSymbol::Replace, tx("Replace selected file"));
    btnAddFiles = sideButton("btnAddFiles", TSymbol::Add, tx("Add files"));
    btnRemFiles = sideButton("btnRemFiles", TSymbol::Remove, tx("Remove selected files from list"));
    grid->addWidget(labelFor(tx("A&dditional files:"), lbFiles), 8, 0);
    new TCheckMarkHint(lbFiles, tx("Marked: copied with the project prefix before its name"));
    grid->addWidget(lbFiles, 9, 0);
    grid->addLayout(buttonColumn({btnReplFile, btnAddFiles, btnRemFiles}), 9, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(tx("Add project prefix to all marked files")), 10, 0);
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(0, 1);
    return page;
}

QWidget *TMainForm::buildTargetsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    lbDirs = listBox("lbDirs", true);
    btnAddDirs = sideButton("btnAddDirs", TSymbol::Add, tx("Add target directories"));
    btnRemDirs = sideButton("btnRemDirs", TSymbol::Remove, tx("Remove selected directories from list"));
    lbFtp = listBox("lbFtp", false);
    btnAddFtpTarget = sideButton("btnAddFtpTarget", TSymbol::Add, tx("Add target on FTP server"));
    btnRemFtpTarget = sideButton("btnRemFtpTarget", TSymbol::Remove, tx("Remove target from list"));
    laTargetHint = new QLabel(tx("Version info file is copied to all marked targets"));
    laTargetHint->setObjectName(u"laTargetHint"_s);
    for (QListWidget *list : {lbDirs, lbFtp})
        new TCheckMarkHint(list, tx("Marked: gets the version info files (.ver, .loc) too"));

    grid->addWidget(labelFor(tx("&Directories:"), lbDirs), 0, 0);
    grid->addWidget(lbDirs, 1, 0);
    grid->addLayout(buttonColumn({btnAddDirs, btnRemDirs}, true), 1, 1);
    grid->addItem(new QSpacerItem(0, 8), 2, 0);
    grid->addWidget(labelFor(tx("Targets &on FTP server"), lbFtp), 3, 0);
    grid->addWidget(lbFtp, 4, 0);
    grid->addLayout(buttonColumn({btnAddFtpTarget, btnRemFtpTarget}, true), 4, 1);
    grid->addWidget(laTargetHint, 5, 0);
    // Both lists take half of the height.
    grid->setRowStretch(1, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    return page;
}

QWidget *TMainForm::buildHtmlPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    lvHtml = new QTreeWidget;
    lvHtml->setObjectName(u"lvHtml"_s);
    // Column 0 is the template and column 1 the target text. addHtmlRow, renewTargetTexts and
    // lvHtmlDblClick use these numbers directly.
    lvHtml->setColumnCount(2);
    lvHtml->setHeaderLabels({tx("HTML-Template"), tx("FTP target")});
    // The tree serves as a flat table, so the space for expanding arrows at the left is dropped.
    lvHtml->setRootIsDecorated(false);
    // A click in either column selects the whole row, so the commands need not care which column
    // was hit.
    lvHtml->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHtml->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHtml->setUniformRowHeights(true);
    lvHtml->setTextElideMode(Qt::ElideMiddle);
    // The two columns share the list's width.
    lvHtml->header()->setSectionResizeMode(QHeaderView::Stretch);
    btnReplHtml = sideButton("btnReplHtml", TSymbol::Replace, tx("Replace selected HTML page template"));
    btnAddHtml = sideButton("btnAddHtml", TSymbol::Add, tx("Add HTML page template"));
    btnRemHtml = sideButton("btnRemHtml", TSymbol::Remove, tx("Remove selected HTML page template"));
    grid->addWidget(lvHtml, 0, 0);
    grid->addLayout(buttonColumn({btnReplHtml, btnAddHtml, btnRemHtml}), 0, 1);
    grid->setColumnStretch(0, 1);
    return page;
}

QWidget *TMainForm::buildBottomPanel()
{
    auto *panel = new QWidget;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    btnInfo = new QToolButton;
    btnInfo->setObjectName(u"btnInfo"_s);
    btnInfo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    btnInfo->setToolTip(tx("Program information"));
    btnViewLog = new QToolButton;
    btnViewLog->setObjectName(u"btnViewLog"_s);
    btnViewLog->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    btnViewLog->setToolTip(tx("Show log file"));
    // Both tool buttons get the same size here and are added in this order, information first.
    for (QToolButton *b : {btnInfo, btnViewLog}) {
        b->setIconSize(QSize(20, 20));
        b->setFixedSize(32, 30);
        row->addWidget(b);
    }
    // The stretch separates the tool buttons at the left from the push buttons at the right.
    row->addStretch();
    const auto button = [row](const char *name, const QString &text) {
        auto *b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        // A common minimum width keeps the three buttons alike although their captions differ in
        // length, also after translation.
        b->setMinimumWidth(110);
        row->addWidget(b);
        return b;
    };
    btnTest = button("btnTest", tx("Test &configuration"));
    btnCopy = button("btnCopy", tx("Start cop&y"));
    btnQuit = button("btnQuit", tx("&Quit"));
    btnQuit->setToolTip(tx("Quit program"));
    btnCopy->setDefault(true);
    return panel;
}

// Qt's own dialogs: the same on every desktop, and testable offscreen.
// Each use gets a fresh dialog, so no selection of an earlier chooser
// lingers in it; the state it leaves goes on to the next one.
void TMainForm::prepareFileDialog(QFileDialog &dialog) const
{
    // Qt wants this option set before other properties of the dialog are changed, so it comes
    // ahead of the details and the restored state.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    ShowFileDetailsInLanguage(dialog);
    // Before any state has been kept there is nothing to restore, and the dialog opens with Qt's
    // defaults.
    if (!m_fileDialogState.isEmpty())
        dialog.restoreState(m_fileDialogState);
}

} // namespace relayon
