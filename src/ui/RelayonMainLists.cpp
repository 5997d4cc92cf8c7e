// The main window's lists of additional files, target directories and HTML
// pages: their choosers, replacements and removals.

#include "ui/RelayonMain.h"

#include "base/FileNames.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "ui/MessageDialogs.h"
#include "ui/SelectFtpDialog.h"
#include "ui/ShellDirDialog.h"
#include "ui/WindowPlacement.h"

#include <QFileInfo>
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace relayon {

// Builds a row that can be checked, for the file, directory and FTP target lists. Flags, mark and
// tooltip are set while the item belongs to no list, so no itemChanged is emitted for them. The
// tooltip repeats the text because the lists shorten long entries in the middle. The list that the
// item is added to becomes its owner.
QListWidgetItem *CheckListItem(const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(text);
    return item;
}

namespace {

// The entry a single-entry command works on: the current one when it is
// selected, otherwise the first selected one; -1 without a selection.
int selectedRow(const QListWidget *list)
{
    // In a list with extended selection a Ctrl+click can deselect the current item, so being
    // current is not enough.
    const QListWidgetItem *current = list->currentItem();
    if (current && current->isSelected())
        return list->row(current);
    const QList<QListWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

int selectedRow(const QTreeWidget *list)
{
    // lvHtml allows a single selection, so the first selected item is the one there is.
    const QList<QTreeWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->indexOfTopLevelItem(items.first());
}

// Removes the selected entries of a list and of the task's matching
// vector, from last to first; nothing stays selected.
template <typename Entry>
void removeSelected(QListWidget *list, std::vector<Entry> &entries)
{
    // Going backwards keeps the rows still to be visited in place. With rows 1 and 2 selected,
    // removing 2 and then 1 hits both; going forwards, removing 1 would move the second entry to
    // row 1 and the loop would pass it by.
    for (int row = list->count() - 1; row >= 0; --row) {
        if (!list->item(row)->isSelected())
            continue;
        delete list->takeItem(row);
        entries.erase(entries.begin() + row);
    }
    // Qt may make a neighbour current when the current item is taken out. Clearing both states
    // keeps a second click on the button from removing an entry the user did not pick.
    list->clearSelection();
    list->setCurrentItem(nullptr);
}

QString folderOf(const QString &path)
{
    // An empty path stays empty; "/a/b.txt" gives "/a".
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// "*" and the file's extension.
QString selectedTypeFilter(const QString &file)
{
    // A file without an extension gives the pattern "*", which matches all files.
    const QString ext = GetExt(file);
    return tx("Selected type") + u" (*"_s + (ext.isEmpty() ? QString() : u'.' + ext) + u')';
}

QStringList templateFilters()
{
    return {tx("HTML templates") + u" (*.htt)"_s, AllFilesFilter()};
}

} // namespace

void TMainForm::connectLists()
{
    // The three lists with check marks share one handler, which finds out from the item which list
    // it belongs to.
    for (QListWidget *list : {lbFiles, lbDirs, lbFtp})
        connect(list, &QListWidget::itemChanged, this, &TMainForm::listCheckToggled);
    connect(lbFiles, &QListWidget::itemDoubleClicked, this, &TMainForm::btnReplFileClick);
    connect(lbDirs, &QListWidget::itemDoubleClicked, this, &TMainForm::lbDirsDblClick);
    connect(lbFtp, &QListWidget::itemDoubleClicked, this, &TMainForm::lbFtpDblClick);
    connect(lbFtpServer, &QListWidget::itemDoubleClicked, this, &TMainForm::lbFtpServerDblClick);
    // This signal also comes when code or the keyboard changes the row, not just from a click.
    // Methods that rebuild or shorten the server list therefore block it.
    connect(lbFtpServer, &QListWidget::currentRowChanged, this, &TMainForm::lbFtpServerClick);
    connect(lvHtml, &QTreeWidget::itemDoubleClicked, this, &TMainForm::lvHtmlDblClick);

    // The handlers take no arguments, so the checked state that clicked carries is dropped.
    const auto click = [this](QToolButton *button, void (TMainForm::*handler)()) {
        connect(button, &QToolButton::clicked, this, handler);
    };
    click(btnAddFiles, &TMainForm::btnAddFilesClick);
    click(btnReplFile, &TMainForm::btnReplFileClick);
    click(btnRemFiles, &TMainForm::btnRemFilesClick);
    click(btnAddDirs, &TMainForm::btnAddDirsClick);
    click(btnRemDirs, &TMainForm::btnRemDirsClick);
    click(btnAddHtml, &TMainForm::btnAddHtmlClick);
    // Replace and a double click run the same handler; the edit button for servers below does
    // likewise.
    click(btnReplHtml, &TMainForm::lvHtmlDblClick);
    click(btnRemHtml, &TMainForm::btnRemHtmlClick);
    click(btnEditFtpServer, &TMainForm::lbFtpServerDblClick);
    click(btnAddFtpServer, &TMainForm::btnAddFtpServerClick);
    click(btnRemFtpServer, &TMainForm::btnRemFtpServerClick);
    click(btnAddFtpTarget, &TMainForm::btnAddFtpTargetClick);
    click(btnRemFtpTarget, &TMainForm::btnRemFtpTargetClick);
}

void TMainForm::showFileList()
{
    // The list is rebuilt in the order of the task's vector, so row n shows entry n. The other
    // methods rely on this when they use a row as an index.
    lbFiles->clear();
    for (const FileEntry &file : m_task.AdditionalFiles)
        lbFiles->addItem(CheckListItem(file.Name, file.Prefix));
}

void TMainForm::showDirList()
{
    lbDirs->clear();
    for (const TargetDirEntry &dir : m_task.TargetDirs)
        lbDirs->addItem(CheckListItem(dir.Name, dir.Levelinfo));
}

void TMainForm::showTargetList()
{
    lbFtp->clear();
    // none
    for (const FtpTargetEntry &target : m_task.FtpTargets)
        lbFtp->addItem(CheckListItem(targetText(target.Target), target.Levelinfo));
}

void TMainForm::showHtmlList()
{
    lvHtml->clear();
    for (const HtmlPageEntry &page : m_task.HtmlPages)
        addHtmlRow(page);
}

void TMainForm::addHtmlRow(const HtmlPageEntry &page)
{
    // Passing the tree as parent appends the item to it as the last row, so rows follow the order
    // in which pages are added.
    auto *item = new QTreeWidgetItem(lvHtml, {page.Template, targetText(page.Target)});
    item->setToolTip(0, page.Template);
    item->setToolTip(1, item->text(1));
}

// A check mark toggled by the user: the mark of the entry in the task.
void TMainForm::listCheckToggled(QListWidgetItem *item)
{
    // Changes of text and tooltip made by the program arrive here too; callers set m_filling
    // around them.
    if (m_filling)
        return;
    QListWidget *list = item->listWidget();
    const size_t row = size_t(list->row(item));
    const bool checked = item->checkState() == Qt::Checked;
    bool *mark = nullptr;
    // The row is checked against the vector that belongs to the list. If no list matches or the
    // row has no entry, mark stays null and nothing is written.
    if (list == lbFiles && row < m_task.AdditionalFiles.size())
        mark = &m_task.AdditionalFiles[row].Prefix;
    else if (list == lbDirs && row < m_task.TargetDirs.size())
        mark = &m_task.TargetDirs[row].Levelinfo;
    else if (list == lbFtp && row < m_task.FtpTargets.size())
        mark = &m_task.FtpTargets[row].Levelinfo;
    // itemChanged does not say what has changed. An equal mark means it was something else, and
    // the task is left as it is.
    if (!mark || *mark == checked)
        return;
    *mark = checked;
    rgLevelClick();
}

bool TMainForm::confirmBelow(const QString &question, const QWidget *control) const
{
    return ConfirmDialogPos(question, BottomLeftPos(control), true);
}

// --- additional files -----------------------------------------------------------

void TMainForm::btnAddFilesClick()
{
    // The chooser opens in the folder of the file added last, or in the task's path as long as
    // none was added.
    const QStringList files =
        execOpenDialog({tx("Select files"), {AllFilesFilter()}, QFileDialog::ExistingFiles,
                        m_lastFile.isEmpty() ? m_task.TaskPath : folderOf(m_lastFile), {}});
    if (files.isEmpty())
        return;
    for (const QString &file : files) {
        // Entry and row are appended together, both unmarked, which keeps row and index equal.
        m_task.AdditionalFiles.push_back({file, false});
        lbFiles->addItem(CheckListItem(file, false));
    }
    m_lastFile = files.first();
    rgLevelClick();
}

// The entry keeps its mark.
void TMainForm::btnReplFileClick()
{
    const int row = selectedRow(lbFiles);
    if (row < 0)
        return;
    // A copy of the name is taken, as it supplies the dialog's title, its type filter, its folder
    // and the suggested file name.
    const QString old = m_task.AdditionalFiles[size_t(row)].Name;
    const QString name = QFileInfo(old).fileName();
    const QStringList files = execOpenDialog({SafeFormat(tx("Replace \"%s\" by"), {name}),
                                              {selectedTypeFilter(old), AllFilesFilter()}, QFileDialog::ExistingFile,
                                              folderOf(old), name});
    if (files.isEmpty())
        return;
    m_task.AdditionalFiles[size_t(row)].Name = files.first();
    m_filling = true;
    lbFiles->item(row)->setText(files.first());
    lbFiles->item(row)->setToolTip(files.first());
    m_filling = false;
    rgLevelClick();
}

void TMainForm::btnRemFilesClick()
{
    if (!confirmBelow(tx("Remove selected file?"), btnRemFiles))
        return;
    // With nothing selected the loop inside finds no entry to remove, and the task keeps its
    // files.
    removeSelected(lbFiles, m_task.AdditionalFiles);
    rgLevelClick();
}

// --- target directories ---------------------------------------------------------

bool TMainForm::chooseDirectory(const QString &title, QString &folder)
{
    // The last argument works both ways: it brings in the folder to start from and returns the
    // chosen one.
    return m_dirDialog->Execute(title, true, true, true, m_start.paths.userPath, folder);
}

void TMainForm::btnAddDirsClick()
{
    // Starts from the target chosen last, or from the task's path if there is none yet.
    QString folder = m_config.lastTarget.isEmpty() ? m_task.TaskPath : m_config.lastTarget;
    if (!chooseDirectory(tx("Select target directory"), folder))
        return;
    m_task.TargetDirs.push_back({folder, false});
    lbDirs->addItem(CheckListItem(folder, false));
    m_config.lastTarget = folder;
    rgLevelClick();
}

void TMainForm::lbDirsDblClick()
{
    const int row = selectedRow(lbDirs);
    if (row < 0)
        return;
    // The dialog gets a copy, and the entry is written only after it was accepted. The mark of the
    // entry is not touched.
    QString folder = m_task.TargetDirs[size_t(row)].Name;
    if (!chooseDirectory(tx("Replace selected target directory"), folder))
        return;
    m_task.TargetDirs[size_t(row)].Name = folder;
    m_filling = true;
    lbDirs->item(row)->setText(folder);
    lbDirs->item(row)->setToolTip(folder);
    m_filling = false;
    m_config.lastTarget = folder;
    rgLevelClick();
}

void TMainForm::btnRemDirsClick()
{
    if (!confirmBelow(tx("Remove selected target directory from list?"), btnRemDirs))
        return;
    removeSelected(lbDirs, m_task.TargetDirs);
    rgLevelClick();
}

// --- HTML pages -------------------------------------------------------------------

// The server and subfolder of an FTP target or HTML page, edited in place.
bool TMainForm::chooseTarget(TVarField &target)
{
    // Each text travels with its server's ID, so the choice does not depend on the order or the
    // wording of the entries.
    QList<TFtpServerItem> servers;
    for (const TFtpSettings &server : m_task.FtpServers)
        servers.append({serverText(server), server.ID});
    // The dialog changes these local values. Callers pass references into the task and count on
    // Cancel leaving the target as it was.
    qint32 id = target.serverId;
    QString subDir = target.subFolder;
    if (!m_selectFtp->Execute(servers, id, subDir))
        return false;
    target = {id, subDir};
    return true;
}

void TMainForm::btnAddHtmlClick()
{
    const QString &last = m_config.lastTemplate;
    const QStringList files = execOpenDialog({tx("Select HTML template"), templateFilters(), QFileDialog::ExistingFile,
                                              last.isEmpty() ? m_start.paths.userPath : folderOf(last), {}});
    if (files.isEmpty())
        return;
    // The template is remembered before the target is chosen, so the next chooser opens in its
    // folder even if the target dialog is cancelled.
    m_config.lastTemplate = files.first();
    HtmlPageEntry page{files.first(), {0, QString()}};
    if (!chooseTarget(page.Target))
        return;
    // The page enters the task only after both choices are made; cancelling either dialog adds
    // neither an entry nor a row.
    m_task.HtmlPages.push_back(page);
    addHtmlRow(page);
    lvHtml->setCurrentItem(lvHtml->topLevelItem(lvHtml->topLevelItemCount() - 1));
    rgLevelClick();
}

// A new template counts as a change even when the target dialog is then
// cancelled: the row already shows the new template.
void TMainForm::lvHtmlDblClick()
{
    const int row = selectedRow(lvHtml);
    if (row < 0)
        return;
    const QString old = m_task.HtmlPages[size_t(row)].Template;
    // An entry without a template falls back to the folder of the one used last.
    const QString folder = folderOf(old.isEmpty() ? m_config.lastTemplate : old);
    const QStringList files = execOpenDialog(
        {tx("Select HTML template"), templateFilters(), QFileDialog::ExistingFile, folder, QFileInfo(old).fileName()});
    if (files.isEmpty())
        return;
    HtmlPageEntry &page = m_task.HtmlPages[size_t(row)];
    QTreeWidgetItem *item = lvHtml->topLevelItem(row);
    page.Template = files.first();
    item->setText(0, page.Template);
    item->setToolTip(0, page.Template);
    m_config.lastTemplate = page.Template;
    rgLevelClick();
    if (chooseTarget(page.Target)) {
        item->setText(1, targetText(page.Target));
        item->setToolTip(1, item->text(1));
    }
}

void TMainForm::btnRemHtmlClick()
{
    if (!confirmBelow(tx("Remove selected template from list?"), btnRemHtml))
        return;
    const int row = selectedRow(lvHtml);
    if (row >= 0) {
        // The tree gives up ownership of the item, so it is deleted here. Row and entry go
        // together to keep the indexes equal.
        delete lvHtml->takeTopLevelItem(row);
        m_task.HtmlPages.erase(m_task.HtmlPages.begin() + row);
        // The selection moves to the entry that took the removed place, or to the last one: with
        // three pages and row 2 removed, min(2, 1) gives row 1. After the last page has gone
        // nothing is selected.
        const int count = lvHtml->topLevelItemCount();
        if (count > 0)
            lvHtml->setCurrentItem(lvHtml->topLevelItem(std::min(row, count - 1)));
    }
    rgLevelClick();
}

} // namespace relayon
