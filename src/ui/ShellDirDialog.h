#pragma once

#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeView;

namespace relayon {

class TIniFile;

// What deleting a folder tree did.
struct TDeleteCount {
    quint32 folders = 0;
    quint32 files = 0;
    quint32 failures = 0;
};

// Deletes a folder with everything below it: every subfolder first, then
// the files, then the folder itself when all its files went. Links are
// removed as links and never followed; a link given as `path` is removed
// itself. Folders are made writable by their owner first, since that is
// what deleting their entries needs here.
TDeleteCount DeleteDirectoryTree(const QString &path);

// Picks a local folder in a folder tree, with an optional list of the files
// of the selected folder, a history of chosen folders and the free space of
// the folder's volume.
class TShellDirDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHistoryMax = 15;
    enum class TRoot { Desktop, Documents, Computer, Network, Folder };

    explicit TShellDirDialog(QWidget *parent = nullptr);
    ~TShellDirDialog() override;

    // `Hidden` shows hidden folders and files. Archives are always files
    // here, so `ZipAsFiles` changes nothing. On OK `Dir` receives the
    // directory box's text with a trailing "/".
    bool Execute(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                 const QString &HomeDir, QString &Dir);

    // Chosen folders, newest first, at most kHistoryMax.
    QStringList history() const { return DirList; }
    void setHistory(const QStringList &entries);

    // Keys "History0".."History14", "Geometry", "DirWidth", "FileWidth"
    // and "Fileview" of `section`. Without a geometry the dialog centres
    // itself, or takes "Top", "Left" and "Height" of an earlier version
    // (a top of 0 centres it).
    void loadSettings(const TIniFile &ini, const QString &section);
    void saveSettings(TIniFile &ini, const QString &section) const;

    // The desktop's network mounts ($XDG_RUNTIME_DIR/gvfs), empty when
    // there are none.
    static QString NetworkFolder();
    // The folder behind a root button: the desktop and documents folders
    // fall back to the home folder, "Computer" is "/".
    static QString RootFolder(TRoot root);

    TRoot currentRoot() const { return m_root; }
    QString rootPath() const { return m_rootPath; }
    // The selected folder (the tree's root when nothing is selected).
    QString currentFolder() const { return m_current; }

    // The commands of the buttons and the popup menu.
    void goToFolder(const QString &dir);
    void folderUp();
    void goToDefault();
    void createFolder();
    void deleteFolder();
    void refresh();

    void accept() override;

    QToolButton *btnDesktop = nullptr;
    QToolButton *btnDocuments = nullptr;
    QToolButton *btnComputer = nullptr;
    QToolButton *btnNetwork = nullptr;
    QTreeView *ShellTreeView = nullptr;
    QTreeView *ShellListView = nullptr;
    QSplitter *splitter = nullptr;
    QCheckBox *cbxFiles = nullptr;
    QToolButton *spbHome = nullptr;
    QToolButton *spbUp = nullptr;
    QToolButton *spbNew = nullptr;
    QComboBox *cbxSelectedDir = nullptr;
    QLabel *laVolHint = nullptr;
    QPushButton *OKBtn = nullptr;
    QMenu *pmTree = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildRootPanel();
    QWidget *buildBottomPanel();
    void buildPopupMenu();
    void makeModels();
    void setRoot(TRoot root, const QString &folder = {});
    void selectFolder(const QString &folder);
    void onTreeCurrentChanged(const QModelIndex &current);
    void revealCurrent();
    void afterModelChange();
    void showFolder();
    void onDirTextChanged(const QString &text);
    void onRootButton(int id);
    void showFilePanel();
    void fitFileColumns();
    void showTreeMenu(const QPoint &pos);
    void updateHistoryBox();

    void fitDialogWidth();

    QWidget *m_rootPanel = nullptr;
    QFileSystemModel *m_dirModel = nullptr;
    QFileSystemModel *m_fileModel = nullptr;
    QButtonGroup *m_rootButtons = nullptr;
    QString FDefaultDir;
    QStringList DirList;
    TRoot m_root = TRoot::Computer;
    QString m_rootPath;
    QString m_current;
    bool m_hidden = false;
    bool m_fileView = false;
    QString m_chosen;
    int m_dirWidth = 0;    // pixels, from the settings; 0 for the default
    int m_fileWidth = 0;
    bool m_placed = false; // position taken from the settings
    bool m_revealPending = false;
    bool m_modelChanging = false;
};

} // namespace relayon
