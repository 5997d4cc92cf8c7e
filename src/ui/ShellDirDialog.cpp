#include "ui/ShellDirDialog.h"

#include "base/FileUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "ui/HistoryList.h"
#include "ui/MessageDialogs.h"
#include "ui/SelectDialog.h"
#include "ui/WindowPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Sizes before scaling; they pass through ScaledPixels wherever they are used.
constexpr int kDefaultTreeWidth = 360;
constexpr int kDefaultFileWidth = 520;
constexpr int kDefaultHeight = 420;

// Cleaned paths have one spelling, "/home/a/../b/" becoming "/home/b", so the rest of the code can
// compare them as plain strings.
QString cleanFolder(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// QFileInfo::isDir follows links, so a link to a folder counts as a folder here.
bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The delimiter keeps siblings apart: "/home/ab" is not below "/home/a", because the prefix tested
// is "/home/a/". A folder counts as below itself, and nothing is below an empty folder. Both
// arguments should already be cleaned.
bool isBelow(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(AddTrailingDelimiter(folder)));
}

QString existingOrHome(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    return isFolder(path) ? cleanFolder(path) : cleanFolder(QDir::homePath());
}

QString freeSpaceText(const QString &folder)
{
    const QStorageInfo volume(folder);
    // Virtual file systems can report a total size of 0, for which a free space text would say
    // nothing; the hint then stays empty.
    if (!volume.isValid() || !volume.isReady() || volume.bytesTotal() <= 0)
        return {};
    // Numbers as the language the texts are in writes them.
    const QChar point = QLocale(ActiveLanguage()).decimalPoint().front();
    return SizeToStr(volume.bytesAvailable(), false, point) + txd(" free of ") +
           SizeToStr(volume.bytesTotal(), false, point);
}

// Deleting the entries of a folder needs write access to the folder.
void makeOwnerWritable(const QString &path)
{
    const QFileDevice::Permissions perms = QFile::permissions(path);
    // Adds the owner's bits and keeps the others, so r-xr-xr-x becomes rwxr-xr-x. Read and execute
    // are needed as well, to list the folder and reach its entries.
    const QFileDevice::Permissions wanted =
        perms | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (perms != wanted)
        QFile::setPermissions(path, wanted);
}

// `done` is meant to be a counter inside the same `count`, so one call books either a success of
// that kind or a failure.
void countRemoval(bool removed, quint32 &done, TDeleteCount &count)
{
    if (removed)
        ++done;
    else
        ++count.failures;
}

// Works depth first, as rmdir only takes empty folders. One file that cannot be removed may add
// several failures: its own folder is then left alone without being counted, but the folder above
// still tries its rmdir, fails and is counted. The failure count therefore serves to tell zero
// from non-zero, not to number the items left.
void deleteTreeBelow(const QString &folder, TDeleteCount &count)
{
    makeOwnerWritable(folder);
    // Hidden and System bring in dot files, broken links, sockets and the like. Left out, they
    // would stay behind unseen and make the rmdir below fail.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // isDir is also true for a link to a folder, so the link test is what keeps the recursion from
    // leaving the tree.
    for (const QFileInfo &entry : entries)
        if (entry.isDir() && !entry.isSymLink())
            deleteTreeBelow(entry.filePath(), count);
    bool allFilesGone = true;
    // Second pass: what the first one skipped, including links to folders, is removed as a plain
    // entry.
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            continue;
        const bool removed = QFile::remove(entry.filePath());
        allFilesGone = allFilesGone && removed;
        countRemoval(removed, count.files, count);
    }
    // With a file left the rmdir could not succeed, and the file's failure is already counted. A
    // subfolder left behind does not clear the flag; it shows up as a failed rmdir here.
    if (allFilesGone)
        countRemoval(QDir().rmdir(folder), count.folders, count);
}

// QFile::moveToTrash of Qt 6.4 reports success when it cannot set up the
// trash folder, having moved the folder into "./files" below the current
// directory. The data folder that holds the trash is therefore made first,
// and a trash path that is not absolute undoes the move and counts as a
// failure.
bool moveToTrash(const QString &path)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    // An absolute path means the folder really reached a trash folder.
    if (QDir::isAbsolutePath(inTrash))
        return true;
    // The relative path is resolved against the current directory, where the stray "files" folder
    // was made.
    const QString stray = QDir::current().absoluteFilePath(inTrash);
    QFile::rename(stray, path);
    // The trash keeps a description beside each entry: "files/x" belongs to "info/x.trashinfo". It
    // has to go too, or "info" would not be empty for the rmdir below.
    QFile::remove(QDir::current().absoluteFilePath(u"info/"_s + QFileInfo(stray).fileName() +
                                                   u".trashinfo"_s));
    // rmdir removes only empty folders, so a "files" or "info" folder that holds anything else
    // stays.
    QDir::current().rmdir(u"files"_s);
    QDir::current().rmdir(u"info"_s);
    return false;
}

QToolButton *rootButton(const QIcon &icon, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setText(text);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

QToolButton *commandButton(QStyle::StandardPixmap icon, const QString &hint, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Only the top level is sorted out here; deleteTreeBelow does the rest. A path that is neither a
// link nor a folder, such as a plain file or a missing entry, is left alone and counts as one
// failure.
TDeleteCount DeleteDirectoryTree(const QString &path)
{
    TDeleteCount count;
    const QFileInfo start(path);
    // Tested before isDir, which would follow the link and lead to emptying its target. A removed
    // link is counted as a folder.
    if (start.isSymLink())
        countRemoval(QFile::remove(path), count.folders, count);
    else if (start.isDir())
        deleteTreeBelow(cleanFolder(path), count);
    else
        ++count.failures;
    return count;
}

// Looked up anew on each call, since mounts can appear and vanish while the program runs. An empty
// result makes isBelow false for every path, so goToFolder then never picks the network root.
QString TShellDirDialog::NetworkFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString gvfs = runtime.isEmpty() ? QString() : runtime + u"/gvfs"_s;
    return isFolder(gvfs) ? cleanFolder(gvfs) : QString();
}

QString TShellDirDialog::RootFolder(TRoot root)
{
    switch (root) {
    case TRoot::Desktop:
        return existingOrHome(QStandardPaths::DesktopLocation);
    case TRoot::Documents:
        return existingOrHome(QStandardPaths::DocumentsLocation);
    case TRoot::Network:
        return NetworkFolder();
    case TRoot::Computer:
    // A TRoot::Folder tree has its path given to setRoot, which does not ask here for it; "/" is
    // only the value for completeness.
    case TRoot::Folder:
        break;
    }
    return u"/"_s;
}

TShellDirDialog::TShellDirDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(txd("Select directory"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    ShellTreeView = new QTreeView(this);
    ShellTreeView->setHeaderHidden(true);
    ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    ShellTreeView->setSortingEnabled(true);
    ShellTreeView->sortByColumn(0, Qt::AscendingOrder);
    ShellTreeView->viewport()->installEventFilter(this);
    ShellTreeView->installEventFilter(this);
    ShellTreeView->verticalScrollBar()->installEventFilter(this);
    ShellListView = new QTreeView(this);
    ShellListView->setRootIsDecorated(false);
    ShellListView->setItemsExpandable(false);
    ShellListView->setSortingEnabled(true);
    ShellListView->sortByColumn(0, Qt::AscendingOrder);
    ShellListView->setSelectionMode(QAbstractItemView::NoSelection);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(ShellTreeView);
    splitter->addWidget(ShellListView);
    splitter->setChildrenCollapsible(false);
    connect(splitter, &QSplitter::splitterMoved, this, &TShellDirDialog::fitFileColumns);

    auto *top = new QHBoxLayout;
    m_rootPanel = buildRootPanel();
    top->addWidget(m_rootPanel);
    top->addWidget(splitter, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buildBottomPanel());

    buildPopupMenu();
    ScaleButtonPictures(this, 96, qRound(screen()->logicalDotsPerInch()));
    makeModels();
    setRoot(TRoot::Computer);
    resize(ScaledPixels(kDefaultTreeWidth + 200, this), ScaledPixels(kDefaultHeight, this));
    ShellListView->hide();
    KeepOnScreen(this);
}

TShellDirDialog::~TShellDirDialog() = default;

QWidget *TShellDirDialog::buildRootPanel()
{
    auto *panel = new QWidget(this);
    btnDesktop = rootButton(style()->standardIcon(QStyle::SP_DesktopIcon), txd("Desktop"), panel);
    btnDocuments = rootButton(style()->standardIcon(QStyle::SP_DirHomeIcon), txd("Documents"), panel);
    btnComputer = rootButton(style()->standardIcon(QStyle::SP_ComputerIcon), txd("Computer"), panel);
    btnNetwork = rootButton(style()->standardIcon(QStyle::SP_DriveNetIcon), txd("Network"), panel);
    // The button ids are the TRoot values, which lets onRootButton cast an id straight back.
    // TRoot::Folder has no button, so none is checked while it is the root.
    m_rootButtons = new QButtonGroup(this);
    m_rootButtons->addButton(btnDesktop, int(TRoot::Desktop));
    m_rootButtons->addButton(btnDocuments, int(TRoot::Documents));
    m_rootButtons->addButton(btnComputer, int(TRoot::Computer));
    m_rootButtons->addButton(btnNetwork, int(TRoot::Network));
    connect(m_rootButtons, &QButtonGroup::idClicked, this, &TShellDirDialog::onRootButton);

    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    for (QToolButton *button : {btnDesktop, btnDocuments, btnComputer, btnNetwork})
        column->addWidget(button);
    column->addStretch();
    // The panel is fixed to the widest button plus a margin, so resizing the dialog benefits the
    // splitter alone.
    int width = 0;
    for (QToolButton *button : {btnDesktop, btnDocuments, btnComputer, btnNetwork})
        width = std::max(width, button->sizeHint().width());
    panel->setFixedWidth(width + ScaledPixels(12, this));
    return panel;
}

QWidget *TShellDirDialog::buildBottomPanel()
{
    auto *panel = new QWidget(this);
    cbxSelectedDir = new QComboBox(panel);
    cbxSelectedDir->setEditable(true);
    cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
    cbxSelectedDir->setMaxVisibleItems(kHistoryMax);
    cbxSelectedDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbxSelectedDir->setMinimumContentsLength(40);
    cbxSelectedDir->completer()->setCaseSensitivity(Qt::CaseSensitive);
    auto *dirLabel = new QLabel(txd("&Directory:"), panel);
    dirLabel->setBuddy(cbxSelectedDir);
    connect(cbxSelectedDir, &QComboBox::editTextChanged, this, &TShellDirDialog::onDirTextChanged);
    connect(cbxSelectedDir, &QComboBox::activated, this,
            [this](int index) { goToFolder(cbxSelectedDir->itemText(index)); });

    spbHome = commandButton(QStyle::SP_DirHomeIcon, QString(), panel);
    spbUp = commandButton(QStyle::SP_FileDialogToParent, txd("One folder up"), panel);
    spbNew = commandButton(QStyle::SP_FileDialogNewFolder, txd("Create new folder"), panel);
    connect(spbHome, &QToolButton::clicked, this, &TShellDirDialog::goToDefault);
    connect(spbUp, &QToolButton::clicked, this, &TShellDirDialog::folderUp);
    connect(spbNew, &QToolButton::clicked, this, &TShellDirDialog::createFolder);

    cbxFiles = new QCheckBox(txd("&Show files"), panel);
    connect(cbxFiles, &QCheckBox::toggled, this, &TShellDirDialog::showFilePanel);
    laVolHint = new QLabel(panel);
    laVolHint->setEnabled(false); // a quiet hint, not a control

    OKBtn = new QPushButton(txd("OK"), panel);
    OKBtn->setDefault(true);
    auto *cancel = new QPushButton(txd("Cancel"), panel);
    connect(OKBtn, &QPushButton::clicked, this, &TShellDirDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *commands = new QHBoxLayout;
    commands->setSpacing(0);
    commands->addWidget(spbHome);
    commands->addWidget(spbUp);
    commands->addWidget(spbNew);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addWidget(cancel);

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(dirLabel, 0, 0);
    grid->addWidget(cbxSelectedDir, 0, 1, 1, 2);
    grid->addLayout(commands, 0, 3);
    grid->addWidget(cbxFiles, 1, 0);
    grid->addWidget(laVolHint, 1, 1);
    grid->addLayout(buttons, 1, 2, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    return panel;
}

void TShellDirDialog::buildPopupMenu()
{
    pmTree = new QMenu(this);
    pmTree->addAction(txd("Create folder"), this, &TShellDirDialog::createFolder);
    QAction *remove = pmTree->addAction(txd("Delete folder"), this, &TShellDirDialog::deleteFolder);
    pmTree->addSeparator();
    pmTree->addAction(txd("Update"), this, &TShellDirDialog::refresh);
    // Has no slot; choosing it just closes the menu.
    pmTree->addAction(txd("Cancel"));
    // Deleting the file system root is never what anyone means.
    connect(pmTree, &QMenu::aboutToShow, this, [this, remove] {
        remove->setEnabled(isFolder(m_current) && m_current != u"/"_s);
    });
    connect(ShellTreeView, &QTreeView::customContextMenuRequested, this, &TShellDirDialog::showTreeMenu);
}

// Replaces both models, since a fresh model is how the hidden filter changes and how refresh gets
// a new listing. The views lose their root and selection with the old models, so setRoot has to
// follow before the tree is of use.
void TShellDirDialog::makeModels()
{
    const QDir::Filters hidden = m_hidden ? QDir::Hidden | QDir::System : QDir::Filters();
    auto *dirs = new QFileSystemModel(this);
    dirs->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot | hidden);
    dirs->setReadOnly(true);
    auto *files = new QFileSystemModel(this);
    files->setFilter(QDir::Files | QDir::NoDotAndDotDot | hidden);
    files->setReadOnly(true);

    // A view keeps its old selection model; it goes with the old model.
    std::unique_ptr<QItemSelectionModel> oldTreeSelection(ShellTreeView->selectionModel());
    std::unique_ptr<QItemSelectionModel> oldListSelection(ShellListView->selectionModel());
    // The old models are deleted when these pointers go out of scope, by which time the views
    // already use the new ones. On the first call both pointers are null and nothing is deleted.
    std::unique_ptr<QFileSystemModel> oldDirs(m_dirModel);
    std::unique_ptr<QFileSystemModel> oldFiles(m_fileModel);
    // Connected before the view's selection model, which moves the current
    // row to a neighbour when the model drops it.
    connect(dirs, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_modelChanging = true; });
    // Queued, so that afterModelChange runs once the model and the view have finished their own
    // updates and the selection can be changed again. Until then m_modelChanging stays set.
    connect(dirs, &QAbstractItemModel::rowsRemoved, this, &TShellDirDialog::afterModelChange,
            Qt::QueuedConnection);
    connect(dirs, &QAbstractItemModel::rowsInserted, this, &TShellDirDialog::afterModelChange,
            Qt::QueuedConnection);
    m_dirModel = dirs;
    m_fileModel = files;
    ShellTreeView->setModel(dirs);
    ShellListView->setModel(files);
    // The columns fit the texts, which arrive after the folder is listed.
    connect(files, &QFileSystemModel::directoryLoaded, this, &TShellDirDialog::fitFileColumns,
            Qt::QueuedConnection);
    // The tree shows names only; size, type and date are hidden. The columns exist only once the
    // model is set, so this is repeated for each new model.
    for (int column = 1; column < dirs->columnCount(); ++column)
        ShellTreeView->hideColumn(column);
    // setModel gives the view a new selection model, so this connection has to be made after it,
    // every time.
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onTreeCurrentChanged(current); });
    // Rows arrive from a worker thread and are sorted later; the folder
    // just gone to is kept in view until the user moves around.
    connect(dirs, &QFileSystemModel::directoryLoaded, this, &TShellDirDialog::revealCurrent);
    connect(dirs, &QFileSystemModel::layoutChanged, this, &TShellDirDialog::revealCurrent);
}

// Leaves the root itself as the current folder. Callers that still need the old m_current or
// m_rootPath must copy them first, as both are overwritten.
void TShellDirDialog::setRoot(TRoot root, const QString &folder)
{
    m_root = root;
    m_rootPath = root == TRoot::Folder ? cleanFolder(folder) : RootFolder(root);
    m_dirModel->setRootPath(root == TRoot::Computer ? QString() : m_rootPath);
    // Under "Computer" the view gets an invalid root index, which makes "/" a visible node. For
    // other roots the view starts inside the folder, so the folder has no row.
    ShellTreeView->setRootIndex(root == TRoot::Computer ? QModelIndex() : m_dirModel->index(m_rootPath));
    ShellTreeView->setCurrentIndex(QModelIndex());
    // An exclusive group does not let its checked button be unchecked, yet all of them must be off
    // for TRoot::Folder. Exclusiveness is therefore lifted during the update.
    m_rootButtons->setExclusive(false);
    for (QAbstractButton *button : m_rootButtons->buttons())
        button->setChecked(m_rootButtons->id(button) == int(root));
    m_rootButtons->setExclusive(true);
    // Clearing the current index above sends a signal only if there was one, so m_current is set
    // here in any case.
    m_current = m_rootPath;
    if (root == TRoot::Computer)
        selectFolder(m_rootPath);
    else
        showFolder();
}

// Does nothing when the folder is unknown to the model or lies outside the tree: with
// "/home/u/Documents" as root, a call for "/etc" keeps the selection. Callers that may leave the
// tree switch the root first.
void TShellDirDialog::selectFolder(const QString &folder)
{
    const QString path = cleanFolder(folder);
    const QModelIndex index = m_dirModel->index(path);
    // The root of the tree has no node of its own, except "/" under "Computer".
    if (path == m_rootPath && m_root != TRoot::Computer) {
        ShellTreeView->setCurrentIndex(QModelIndex());
        m_current = m_rootPath;
        showFolder();
        return;
    }
    if (!index.isValid() || !isBelow(path, m_rootPath))
        return;
    ShellTreeView->setCurrentIndex(index);
    ShellTreeView->expand(index);
    // The rows around the folder may not be listed or sorted yet, so the flag lets revealCurrent
    // repeat the scrolling as they arrive.
    m_revealPending = true;
    revealCurrent();
    // onTreeCurrentChanged normally does this already, but it is not called when the index was
    // current before, and it ignores changes while m_modelChanging is set.
    m_current = path;
    showFolder();
}

// The flag is not cleared after scrolling, because each further listing or sort can push the row
// out of view again. Only the user's input, seen by eventFilter, ends it.
void TShellDirDialog::revealCurrent()
{
    if (m_revealPending && ShellTreeView->currentIndex().isValid())
        ShellTreeView->scrollTo(ShellTreeView->currentIndex(), QAbstractItemView::PositionAtCenter);
}

bool TShellDirDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Once the user works the tree, it stays where the user puts it.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        m_revealPending = false;
        break;
    default:
        break;
    }
    // The events are only observed; they go on to the watched widget as usual.
    return QDialog::eventFilter(watched, event);
}

// The model lists folders in a worker thread and may drop a node for a
// moment, for instance one just created, before listing it again. The
// folder the user chose stays chosen as long as it exists.
void TShellDirDialog::afterModelChange()
{
    m_modelChanging = false;
    const QModelIndex shown = ShellTreeView->currentIndex();
    // No current row stands for the root of the tree, the same convention as in
    // onTreeCurrentChanged.
    const QString shownPath = shown.isValid() ? m_dirModel->filePath(shown) : m_rootPath;
    if (shownPath == m_current)
        return;
    // The folder is really gone, so the row the view moved to is taken over as the choice.
    // m_modelChanging was cleared above, or this call would be ignored.
    if (!isFolder(m_current)) {
        onTreeCurrentChanged(shown);
        return;
    }
    // The folder still exists, so its row is chosen again. If the model has no index for it yet,
    // nothing happens until a later rowsInserted brings another try.
    const QModelIndex wanted = m_dirModel->index(m_current);
    if (wanted.isValid() && m_current != m_rootPath)
        ShellTreeView->setCurrentIndex(wanted);
}

void TShellDirDialog::onTreeCurrentChanged(const QModelIndex &current)
{
    // While rows are being removed the view jumps to a neighbour by itself; taking that for the
    // user's choice would lose the real one in m_current.
    if (m_modelChanging)
        return;
    m_current = current.isValid() ? m_dirModel->filePath(current) : m_rootPath;
    showFolder();
}

void TShellDirDialog::showFolder()
{
    // A link to a folder stands for the folder it points to.
    const QFileInfo info(m_current);
    // Only the box gets the target; m_current keeps the path of the link. OK thus returns the real
    // folder, while deleteFolder removes the link itself. Setting the text also updates the OK
    // button through onDirTextChanged.
    cbxSelectedDir->setEditText(info.isSymLink() ? info.symLinkTarget() : m_current);
    laVolHint->setText(freeSpaceText(m_current));
    // isVisibleTo ignores whether the dialog itself is open, so the list is filled before exec
    // too. A hidden list is not kept up to date; showFilePanel calls here again when it appears.
    if (ShellListView->isVisibleTo(this)) {
        m_fileModel->setRootPath(m_current);
        ShellListView->setRootIndex(m_fileModel->index(m_current));
    }
}

void TShellDirDialog::onDirTextChanged(const QString &text)
{
    OKBtn->setEnabled(isFolder(text));
}

void TShellDirDialog::onRootButton(int id)
{
    setRoot(TRoot(id));
}

// An empty `dir` means the default folder. If that is no folder either, the documents folder is
// tried, which itself falls back to home, and then the current directory.
void TShellDirDialog::goToFolder(const QString &dir)
{
    QString folder = cleanFolder(dir.isEmpty() ? FDefaultDir : dir);
    if (!isFolder(folder)) {
        folder = RootFolder(TRoot::Documents);
        if (!isFolder(folder))
            folder = QDir::currentPath();
        setRoot(TRoot::Computer);
    } else {
        const QString network = NetworkFolder();
        // Folders below the network mounts open in their own tree, all others in the one that
        // starts at "/".
        setRoot(isBelow(folder, network) ? TRoot::Network : TRoot::Computer);
    }
    selectFolder(folder);
}

void TShellDirDialog::folderUp()
{
    // At the top of the tree the first step only widens the view: "/home/u/Documents" stays
    // selected but now under "Computer", and the next step goes to "/home/u".
    if (m_current == m_rootPath) {
        const QString folder = m_current;
        setRoot(TRoot::Computer);
        selectFolder(folder);
    } else if (m_root == TRoot::Documents) {
        selectFolder(ParentDir(m_current));
    } else {
        // Taken before setRoot, which resets m_current.
        const QString parent = ParentDir(m_current);
        setRoot(TRoot::Computer);
        selectFolder(parent);
    }
}

void TShellDirDialog::goToDefault()
{
    // A default folder that no longer exists is reported and also dropped from the history.
    if (!isFolder(FDefaultDir)) {
        ErrorDialog(SafeFormat(txd("Directory not found:\r\n%s!"), {FDefaultDir}));
        DirList.removeAll(FDefaultDir);
        updateHistoryBox();
        return;
    }
    const QString folder = cleanFolder(FDefaultDir);
    // A mount point such as "/media/disk" gets a tree of its own. "/" is left out because
    // "Computer" already shows it.
    const bool volumeRoot = QStorageInfo(folder).rootPath() == folder && folder != u"/"_s;
    if ((m_root != TRoot::Network && volumeRoot) || m_root == TRoot::Network) {
        setRoot(TRoot::Folder, folder);
    } else {
        setRoot(TRoot::Computer);
        selectFolder(folder);
    }
}

void TShellDirDialog::createFolder()
{
    const QString base = m_current;
    QInputDialog input(this);
    input.setWindowTitle(base);
    input.setLabelText(txd("New subdirectory:"));
    input.setOkButtonText(txd("OK"));
    input.setCancelButtonText(txd("Cancel"));
    if (input.exec() != QDialog::Accepted || input.textValue().isEmpty())
        return;
    // mkpath creates missing parents, so entering "a/b" makes both folders. It also succeeds for a
    // folder that already exists, which is then simply selected.
    const QString folder = AddTrailingDelimiter(base) + input.textValue();
    if (!QDir().mkpath(folder)) {
        ErrorDialog(SafeFormat(txd("Could not create directory:\r\n%s!"), {folder}));
        return;
    }
    // The new folder is shown in the tree from "/", whichever root was active before.
    setRoot(TRoot::Computer);
    selectFolder(folder);
}

void TShellDirDialog::deleteFolder()
{
    const QString folder = m_current;
    if (!isFolder(folder) || folder == u"/"_s)
        return;
    TSelectRequest request;
    request.title = txd("Delete directory");
    request.caption = SafeFormat(txd("Delete \"%s\""), {folder});
    request.type = TMsgDlgType::Warning;
    request.boldCaption = true;
    request.buttons = QStringList{txd("&Definitely"), txd("To &recycle bin")};
    request.cancelText = txd("Cancel");
    const int choice = SelectOption(request);
    if (choice < 0)
        return;
    folderUp();
    if ((choice & 0xFF) == 1) {
        if (moveToTrash(folder))
            InfoDialog(SafeFormat(txd("%s moved to Recycle Bin!"), {folder}));
        else
            ErrorDialog(SafeFormat(txd("Error deleting directory:\r\n%s!"), {folder}));
    } else {
        const TDeleteCount count = DeleteDirectoryTree(folder);
        if (count.failures == 0)
            InfoDialog(SafeFormat(txd("%u directories with %u files deleted!"),
                                  {count.folders, count.files}));
        else
            ErrorDialog(SafeFormat(txd("Error deleting directory:\r\n%s!"), {folder}));
    }
    refresh();
}

void TShellDirDialog::refresh()
{
    // Copied because setRoot overwrites all three members.
    const TRoot root = m_root;
    const QString rootPath = m_rootPath;
    QString current = m_current;
    // Climbs to the nearest folder that still exists: if "/a/b" is gone, "/a/b/c" becomes "/a".
    // The second test ends the loop at the top, where the parent is the folder itself. If the
    // climb leaves the tree, selectFolder ignores it and the root stays current.
    while (!isFolder(current) && current != ParentDir(current))
        current = ParentDir(current);
    makeModels();
    setRoot(root, rootPath);
    selectFolder(current);
}

void TShellDirDialog::showTreeMenu(const QPoint &pos)
{
    const QModelIndex index = ShellTreeView->indexAt(pos);
    // The menu's commands work on m_current, so the row under the mouse is made current first. A
    // click on empty space keeps the selection.
    if (index.isValid())
        ShellTreeView->setCurrentIndex(index);
    pmTree->popup(ShellTreeView->viewport()->mapToGlobal(pos));
}

void TShellDirDialog::showFilePanel()
{
    // The check box may be on while the caller of Execute wants no file list, for example after
    // loadSettings, so both must agree.
    const bool show = m_fileView && cbxFiles->isChecked();
    if (show == ShellListView->isVisibleTo(this))
        return;
    ShellListView->setVisible(show);
    fitDialogWidth();
    if (show)
        showFolder();
    fitFileColumns();
}

// The folder tree keeps its width; the dialog grows or shrinks by the file
// list.
void TShellDirDialog::fitDialogWidth()
{
    // Before the dialog is open the tree has no meaningful width, so the remembered one is used,
    // or the default if there is none.
    const int treeWidth = ShellTreeView->isVisible() ? ShellTreeView->width()
                          : m_dirWidth > 0           ? m_dirWidth
                                                     : ScaledPixels(kDefaultTreeWidth, this);
    const int fileWidth = m_fileWidth > 0 ? m_fileWidth : ScaledPixels(kDefaultFileWidth, this);
    const bool files = ShellListView->isVisibleTo(this);
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    int wanted = margins.left() + m_rootPanel->width() + spacing + treeWidth + margins.right();
    // The sizes are given to the splitter explicitly; otherwise it would share the new width out
    // itself and the tree would not keep its own.
    if (files) {
        wanted += splitter->handleWidth() + fileWidth;
        splitter->setSizes({treeWidth, fileWidth});
    }
    resize(std::max(wanted, minimumSizeHint().width()), height());
}

void TShellDirDialog::fitFileColumns()
{
    if (!ShellListView->isVisibleTo(this))
        return;
    // Shares of the width, but never less than the column's texts need;
    // the name takes what is left, at least its own texts' width.
    const int w = ShellListView->viewport()->width();
    const QAbstractItemView *view = ShellListView; // its sizeHintForColumn is public
    const int percent[] = {48, 12, 15, 17};
    int others = 0;
    for (int column = 1; column < 4; ++column) {
        const int needed = std::max(view->sizeHintForColumn(column),
                                    ShellListView->header()->sectionSizeHint(column));
        // For a viewport of 500 pixels the shares are 60, 75 and 85, together 220, which leaves
        // 280 for the name. Long texts can make the sum wider than the viewport.
        const int width = std::max(w * percent[column] / 100, needed);
        ShellListView->setColumnWidth(column, width);
        others += width;
    }
    ShellListView->setColumnWidth(0, std::max(w - others, view->sizeHintForColumn(0)));
}

void TShellDirDialog::updateHistoryBox()
{
    SetComboItems(*cbxSelectedDir, DirList);
}

void TShellDirDialog::setHistory(const QStringList &entries)
{
    DirList = entries.mid(0, kHistoryMax);
    updateHistoryBox();
}

// `Dir` is both the starting folder and the result, and it stays unchanged when the user cancels.
// The dialog can be run repeatedly; the history, the widths and the state of the check box carry
// over.
bool TShellDirDialog::Execute(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString &HomeDir, QString &Dir)
{
    Q_UNUSED(ZipAsFiles); // archives are files to the folder model
    setWindowTitle(ATitle);
    FDefaultDir = HomeDir;
    if (Hidden != m_hidden) {
        m_hidden = Hidden;
        // The views have no root after this until goToFolder sets one further down.
        makeModels();
    }
    m_fileView = FileView;
    cbxFiles->setVisible(FileView);
    // Set before fitDialogWidth, which reads the list's visibility to decide the width.
    ShellListView->setVisible(FileView && cbxFiles->isChecked());
    fitDialogWidth();
    btnNetwork->setVisible(!NetworkFolder().isEmpty());
    spbHome->setVisible(!FDefaultDir.isEmpty());
    spbHome->setToolTip(txd("Default: ") + FDefaultDir);
    updateHistoryBox();
    goToFolder(Dir);
    if (exec() != QDialog::Accepted)
        return false;
    Dir = m_chosen;
    return true;
}

void TShellDirDialog::accept()
{
    const QString text = cbxSelectedDir->currentText();
    // Blank text keeps the dialog open. Whether the folder exists is not tested here; that is
    // settled by OKBtn, which is enabled only for a folder.
    if (text.trimmed().isEmpty())
        return;
    AddToHistory(DirList, text, kHistoryMax, Qt::CaseSensitive);
    updateHistoryBox();
    // The history keeps the text as it stands in the box, and only the result gets the trailing
    // "/". It must be stored before QDialog::accept ends the exec call in Execute, which reads it.
    m_chosen = AddTrailingDelimiter(text);
    QDialog::accept();
}

void TShellDirDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_placed)
        CentreOnScreen(this);
    m_placed = true; // later uses open where this one was left
    MoveIntoWorkArea(this);
    fitFileColumns();
    // Runs once the event loop is reached again, when the layout has its final size; scrolling now
    // could centre the row for the wrong height.
    QTimer::singleShot(0, this, &TShellDirDialog::revealCurrent);
}

void TShellDirDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F5:
        refresh();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is the OK button: what OK refuses, Enter refuses too.
        if (OKBtn->isEnabled())
            accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TShellDirDialog::hideEvent(QHideEvent *event)
{
    // The widths the user left are kept for the next time and the settings.
    m_dirWidth = ShellTreeView->width();
    // Without the list its width means nothing, so the remembered one is kept. isVisible would not
    // do here, as it is false once the dialog is hidden.
    if (ShellListView->isVisibleTo(this))
        m_fileWidth = ShellListView->width();
    QDialog::hideEvent(event);
}

void TShellDirDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitFileColumns();
}

void TShellDirDialog::loadSettings(const TIniFile &ini, const QString &section)
{
    QStringList entries;
    if (LoadHistory(ini, section, DefaultHistoryPrefix(), false, kHistoryMax, entries))
        setHistory(entries);
    m_dirWidth = std::max(ini.readInteger(section, u"DirWidth"_s, 0), 0);
    m_fileWidth = std::max(ini.readInteger(section, u"FileWidth"_s, 0), 0);
    cbxFiles->setChecked(ini.readBool(section, u"Fileview"_s, cbxFiles->isChecked()));
    m_placed = RestoreWindowGeometry(ini, section, this);
    if (m_placed)
        return;
    const qint32 top = ini.readInteger(section, u"Top"_s, 0);
    const qint32 left = ini.readInteger(section, u"Left"_s, 0);
    const qint32 height = ini.readInteger(section, u"Height"_s, 0);
    if (height > 0)
        resize(width(), height);
    m_placed = top != 0;
    if (m_placed)
        move(left, top);
}

void TShellDirDialog::saveSettings(TIniFile &ini, const QString &section) const
{
    SaveHistory(ini, section, DefaultHistoryPrefix(), false, kHistoryMax, DirList, true);
    SaveWindowGeometry(ini, section, this);
    ini.writeInteger(section, u"DirWidth"_s, m_dirWidth > 0 ? m_dirWidth : ShellTreeView->width());
    ini.writeInteger(section, u"FileWidth"_s, m_fileWidth);
    ini.writeBool(section, u"Fileview"_s, cbxFiles->isChecked());
}

} // namespace relayon
