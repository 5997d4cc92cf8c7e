#include "ui/ShellDirDialog.h"

#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "testsupport/GuiApp.h"
#include "testsupport/WhenModal.h"
#include "ui/SelectDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::WhenModal;

namespace {

void collectBox(QString &text)
{
    WhenModal<QMessageBox>([&text](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
}

void chooseInDeleteDialog(int button)
{
    WhenModal<TSelectDialog>([button](TSelectDialog *d) {
        EXPECT_EQ(d->windowTitle(), u"Delete directory"_s);
        EXPECT_TRUE(d->stCaption->font().bold());
        EXPECT_EQ(d->focusWidget(), d->buttons.last()) << "Cancel has the focus";
        d->buttons[button < 0 ? d->buttons.size() - 1 : button]->click();
    });
}

// True only if the file opened and all bytes were written. An existing file is replaced, and the
// default content is one byte.
bool makeFile(const QString &path, QByteArrayView bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), bytes.size()) == bytes.size();
}

// The immutable flag stands for a file another program holds locked: even
// root cannot delete it. Cleared again on destruction.
class ImmutableFile {
public:
    // m_set records whether the flag really took hold. It stays false where the file system does
    // not know the flag or the process may not set it, and the test then skips itself.
    explicit ImmutableFile(QString path) : m_path(std::move(path)) { m_set = setFlag(true); }
    ~ImmutableFile()
    {
        // Clears just what this object has set. While the flag is on, the temporary folder could
        // not be removed, so the object has to die before the fixture's tmp; as a local of the
        // test body it does.
        if (m_set)
            setFlag(false);
    }
    // A copy would clear the flag when it dies, while the first object still counts on it.
    ImmutableFile(const ImmutableFile &) = delete;
    ImmutableFile &operator=(const ImmutableFile &) = delete;
    bool isSet() const { return m_set; }

private:
    bool setFlag(bool on) const
    {
        // Opened for reading, since an immutable file cannot be opened for writing and the flag
        // could then not be cleared again. O_NONBLOCK keeps the open from waiting on special
        // files.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        // The set call replaces the whole flag word, so the current flags are read first and one
        // bit is changed in them; the file's other flags survive.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString m_path;
    bool m_set = false;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : m_name(name)
    {
        // An unset variable and an empty one are different states. m_old stays without a value for
        // the first, and the destructor then unsets the variable instead of leaving it empty.
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the string literals
    // used below do.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

class ShellDirDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Cleaned so that paths built as root plus a slash and a name can be compared as plain
        // strings with those the dialog reports.
        root = QDir::cleanPath(tmp.path());
    }

    // Makes missing parents too and returns the full path without a trailing slash. It uses EXPECT
    // because a fatal ASSERT cannot stand in a function that returns a value.
    QString mkdir(const QString &relative)
    {
        const QString path = root + u'/' + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Runs the dialog on `start` and lets `act` work the dialog before it
    // accepts; returns the folder Execute gives back, or nullopt.
    std::optional<QString> run(const QString &start, std::function<void(TShellDirDialog *)> act,
                               bool fileView = true)
    {
        QString dir = start;
        WhenModal<TShellDirDialog>(act);
        if (!dialog.Execute(u"Select target directory"_s, true, fileView, true, home, dir))
            return std::nullopt;
        return dir;
    }

    // The application must exist before the dialog member is made.
    struct GuiFirst {
        // Members are made in the order of their declaration, so this one must stay above dialog:
        // Qt aborts when a widget is made without an application.
        GuiFirst() { test::EnsureGuiApp(); }
    } gui;
    QTemporaryDir tmp;
    QString root;
    // Empty unless a test sets it; the dialog then hides its button for the default folder.
    QString home;
    TShellDirDialog dialog;
};

} // namespace

TEST_F(ShellDirDialogTest, ChoosingAFolderReturnsItWithATrailingSlash)
{
    const QString folder = mkdir(u"a/b"_s);
    const auto chosen = run(folder, [&](TShellDirDialog *d) {
        EXPECT_EQ(d->currentFolder(), folder);
        EXPECT_EQ(d->currentRoot(), TShellDirDialog::TRoot::Computer);
        EXPECT_TRUE(d->btnComputer->isChecked());
        EXPECT_EQ(d->cbxSelectedDir->currentText(), folder);
        EXPECT_TRUE(d->OKBtn->isEnabled());
        EXPECT_TRUE(d->laVolHint->text().contains(u" free of "_s)) << d->laVolHint->text().toStdString();
        EXPECT_FALSE(d->spbHome->isVisible()) << "no default folder given";
        d->OKBtn->click();
    });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, folder + u'/');
    // The history keeps the path without the slash that the returned folder carries.
    EXPECT_EQ(dialog.history().first(), folder);

    // The root already ends with a slash, so adding one blindly would give two. If the dialog were
    // cancelled, value_or would turn the missing result into an empty string and the check would
    // fail.
    const auto top = run(u"/"_s, [](TShellDirDialog *d) {
        EXPECT_EQ(d->currentFolder(), u"/"_s);
        d->OKBtn->click();
    });
    EXPECT_EQ(top.value_or(QString()), u"/"_s) << "the root, too, ends with one slash";
}

// Enter is the OK button: a folder that does not exist is refused by both.
TEST_F(ShellDirDialogTest, ATypedFolderThatDoesNotExistIsRefusedByOkAndByEnter)
{
    const QString missing = root + u"/not/yet"_s;
    bool stillOpen = false;
    const auto chosen = run(root, [&](TShellDirDialog *d) {
        d->cbxSelectedDir->setEditText(missing);
        EXPECT_FALSE(d->OKBtn->isEnabled());
        QTest::keyClick(d->cbxSelectedDir->lineEdit(), Qt::Key_Return);
        // Noted right after the key, before reject closes the window; it tells whether Enter was
        // refused.
        stillOpen = d->isVisible();
        d->reject();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(chosen);

    // The counterpart with a folder that exists: here Enter alone closes the dialog, so the
    // refusal above is not just a key that goes nowhere.
    const auto typed = run(root, [&](TShellDirDialog *d) {
        d->cbxSelectedDir->setEditText(root);
        QTest::keyClick(d->cbxSelectedDir->lineEdit(), Qt::Key_Return);
    });
    ASSERT_TRUE(typed);
    EXPECT_EQ(*typed, root + u'/');
}

// German writes a decimal comma, whatever the system's locale is.
TEST_F(ShellDirDialogTest, TheFreeSpaceFollowsTheLanguage)
{
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    ActivateLanguage(u"de"_s, catalogs);
    QString hint;
    // The hint is copied while German is active and checked after English is back.
    run(root, [&](TShellDirDialog *d) {
        hint = d->laVolHint->text();
        d->reject();
    });
    ActivateLanguage(u"en"_s, catalogs);
    // Text of the form "12,5 GiB ... 98,3 GiB" fits, "12.5 GiB" does not. The first number may
    // lack decimals and be in KiB or MiB; the second needs a comma and must be in GiB.
    EXPECT_TRUE(hint.contains(QRegularExpression(u"^\\d+(,\\d+)? [KMG]iB .* \\d+,\\d+ GiB$"_s)))
        << hint.toStdString();
}

TEST_F(ShellDirDialogTest, TheSixteenthFolderDropsTheOldestHistoryEntry)
{
    // Sixteen choices, f0 to f15, are one too many for the list: f15 to f1 remain, fifteen entries
    // with the newest first, and f0 is gone.
    for (int i = 0; i < 16; ++i) {
        const QString folder = mkdir(u"f%1"_s.arg(i));
        ASSERT_TRUE(run(folder, [](TShellDirDialog *d) { d->OKBtn->click(); }));
    }
    const QStringList history = dialog.history();
    ASSERT_EQ(history.size(), TShellDirDialog::kHistoryMax);
    EXPECT_EQ(history.first(), root + u"/f15"_s);
    EXPECT_EQ(history.last(), root + u"/f1"_s);
    EXPECT_FALSE(history.contains(root + u"/f0"_s));

    // Choosing a folder again moves it up; local paths keep their letter case.
    const QString upper = mkdir(u"F3"_s);
    // f3 is in the list already, so it moves to the front without a second entry. F3 is another
    // folder that differs by case alone, so it is added as new, and the oldest entry, f1, drops
    // out to keep the size.
    ASSERT_TRUE(run(root + u"/f3"_s, [](TShellDirDialog *d) { d->OKBtn->click(); }));
    ASSERT_TRUE(run(upper, [](TShellDirDialog *d) { d->OKBtn->click(); }));
    EXPECT_EQ(dialog.history().mid(0, 2), (QStringList{upper, root + u"/f3"_s}));
    EXPECT_EQ(dialog.history().size(), TShellDirDialog::kHistoryMax);

    // A history entry chosen from the list goes to that folder.
    run(root, [&](TShellDirDialog *d) {
        EXPECT_EQ(d->cbxSelectedDir->count(), TShellDirDialog::kHistoryMax);
        d->cbxSelectedDir->setCurrentIndex(1);
        // Qt emits activated when a user picks an entry, not when code sets the index, so the test
        // sends the signal itself. Entry 1 is f3, right behind F3.
        Q_EMIT d->cbxSelectedDir->activated(1);
        EXPECT_EQ(d->currentFolder(), root + u"/f3"_s);
        d->reject();
    });
}

TEST_F(ShellDirDialogTest, OneFolderUpAndTheRootButtons)
{
    const QString deep = mkdir(u"x/y/z"_s);
    const QString docs = mkdir(u"home/Documents"_s);
    mkdir(u"home/Documents/letters"_s);
    mkdir(u"home/Desktop"_s);
    const QString gvfs = mkdir(u"runtime/gvfs"_s);
    // An ordinary folder named like a mounted network share, so no server is needed.
    const QString share = mkdir(u"runtime/gvfs/smb-share:server=nas,share=pub"_s);
    // With these three variables inside the temporary tree, the real home, settings and mounts of
    // the user do not decide where the buttons lead. The old values return when the test ends.
    const ScopedEnv homeEnv("HOME", root + u"/home"_s);
    const ScopedEnv configEnv("XDG_CONFIG_HOME", root + u"/home/.config"_s);
    const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", root + u"/runtime"_s);

    run(deep, [&](TShellDirDialog *d) {
        d->spbUp->click();
        EXPECT_EQ(d->currentFolder(), root + u"/x/y"_s);

        d->btnDocuments->click();
        EXPECT_EQ(d->currentRoot(), TShellDirDialog::TRoot::Documents);
        EXPECT_EQ(d->rootPath(), docs);
        d->goToFolder(docs + u"/letters"_s); // another go roots at "Computer"
        // The dialog is now in letters with the root at Computer; the click has to lead back to
        // the Documents folder itself.
        d->btnDocuments->click();
        EXPECT_EQ(d->currentFolder(), docs);
        // Documents is the top of its own view, so Up cannot climb there. It changes the root to
        // Computer and leaves the folder as it is; another click would then go higher.
        d->spbUp->click();
        EXPECT_EQ(d->currentRoot(), TShellDirDialog::TRoot::Computer) << "up from a root";
        EXPECT_EQ(d->currentFolder(), docs);

        d->btnDesktop->click();
        EXPECT_EQ(d->rootPath(), root + u"/home/Desktop"_s);
        EXPECT_TRUE(d->btnNetwork->isVisible());
        d->btnNetwork->click();
        EXPECT_EQ(d->rootPath(), gvfs);
        // The root buttons exclude one another: choosing Network releases Desktop.
        EXPECT_FALSE(d->btnDesktop->isChecked());
        d->reject();
    });

    // No button is clicked here: the start folder alone, lying below the gvfs folder, selects the
    // Network root.
    run(share, [&](TShellDirDialog *d) {
        EXPECT_EQ(d->currentRoot(), TShellDirDialog::TRoot::Network) << "a network mount roots at Network";
        EXPECT_TRUE(d->btnNetwork->isChecked());
        EXPECT_EQ(d->currentFolder(), share);
        d->reject();
    });

    // The second change of the same variable keeps the first one's value as its old one. Locals
    // die in reverse order, so the variable passes back through that value to the original.
    const ScopedEnv noRuntime("XDG_RUNTIME_DIR", root + u"/nothing"_s);
    run(deep, [](TShellDirDialog *d) {
        EXPECT_FALSE(d->btnNetwork->isVisible()) << "no network mounts, no button";
        d->reject();
    });
}

TEST_F(ShellDirDialogTest, DefaultFolderButtonGoesThereOrDropsAMissingOneFromTheHistory)
{
    const QString other = mkdir(u"other"_s);
    // run() passes this member to Execute, so setting it here makes the default folder button
    // appear.
    home = mkdir(u"data"_s);
    run(other, [&](TShellDirDialog *d) {
        EXPECT_TRUE(d->spbHome->isVisible());
        EXPECT_EQ(d->spbHome->toolTip(), u"Default: "_s + home);
        d->spbHome->click();
        EXPECT_EQ(d->currentFolder(), home);
        d->OKBtn->click();
    });
    EXPECT_EQ(dialog.history().first(), home);

    // The folder vanishes after it has entered the history, so the button now points to something
    // that is gone.
    ASSERT_TRUE(QDir(home).removeRecursively());
    QString box;
    run(other, [&](TShellDirDialog *d) {
        // Queued before the click, because the click does not return until the message box is
        // closed.
        collectBox(box);
        d->spbHome->click();
        EXPECT_EQ(d->currentFolder(), other);
        EXPECT_EQ(d->cbxSelectedDir->findText(home), -1);
        d->reject();
    });
    EXPECT_EQ(box, u"Directory not found:\n"_s + home + u'!');
    // The entry is gone from the history as well as from the combo box, although the dialog was
    // cancelled.
    EXPECT_FALSE(dialog.history().contains(home));
}

TEST_F(ShellDirDialogTest, CreateNewFolderMakesEveryMissingLevelAndSelectsIt)
{
    const QString base = mkdir(u"base"_s);
    makeFile(root + u"/plain"_s);
    QString title;
    QString error;
    run(base, [&](TShellDirDialog *d) {
        WhenModal<QInputDialog>([&title](QInputDialog *input) {
            title = input->windowTitle();
            EXPECT_EQ(input->labelText(), u"New subdirectory:"_s);
            input->setTextValue(u"new/deeper"_s);
            input->accept();
        });
        d->spbNew->click();
        EXPECT_EQ(d->currentFolder(), base + u"/new/deeper"_s);
        // The folder model lists the new folder in its own time; the choice
        // must survive that.
        QTest::qWait(300);
        EXPECT_EQ(d->currentFolder(), base + u"/new/deeper"_s);
        EXPECT_EQ(d->cbxSelectedDir->currentText(), base + u"/new/deeper"_s);

        d->goToFolder(root);
        WhenModal<QInputDialog>([](QInputDialog *input) {
            input->setTextValue(u"plain/sub"_s); // below a file
            input->accept();
        });
        collectBox(error);
        d->spbNew->click();
        d->reject();
    });
    EXPECT_EQ(title, base);
    EXPECT_TRUE(QFileInfo(base + u"/new/deeper"_s).isDir());
    EXPECT_EQ(error, u"Could not create directory:\n"_s + root + u"/plain/sub!"_s);
}

TEST_F(ShellDirDialogTest, DefinitelyDeletesTheTreeWithReadOnlyFilesAndReportsTheCounts)
{
    // section() with -3 drops the last two parts of the path, so victim/sub/subsub is created and
    // the path up to victim is kept.
    const QString victim = mkdir(u"victim/sub/subsub"_s).section(u'/', 0, -3);
    ASSERT_TRUE(makeFile(victim + u"/a.txt"_s));
    ASSERT_TRUE(makeFile(victim + u"/sub/.hidden"_s));
    ASSERT_TRUE(makeFile(victim + u"/sub/subsub/ro.txt"_s));
    QFile::setPermissions(victim + u"/sub/subsub/ro.txt"_s, QFileDevice::ReadOwner);
    // On Linux, removing an entry takes write permission on its folder. Without it on sub, neither
    // .hidden nor subsub can go until the permission is changed, unless root runs the test.
    QFile::setPermissions(victim + u"/sub"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    QString info;
    run(victim, [&](TShellDirDialog *d) {
        // No message box is expected after Cancel, so none is collected.
        chooseInDeleteDialog(-1);
        d->deleteFolder();
        EXPECT_TRUE(QFileInfo::exists(victim)) << "Cancel deletes nothing";

        chooseInDeleteDialog(0);
        collectBox(info);
        d->deleteFolder();
        EXPECT_EQ(d->currentFolder(), root) << "the tree moved one folder up first";
        d->reject();
    });
    EXPECT_FALSE(QFileInfo::exists(victim));
    // The folders are victim, sub and subsub; the files are a.txt, .hidden and ro.txt, so the
    // hidden and the read-only one count too.
    EXPECT_EQ(info, u"3 directories with 3 files deleted!"_s);
}

TEST_F(ShellDirDialogTest, ALockedFileStaysWithItsFoldersAndTheErrorIsShown)
{
    const QString victim = mkdir(u"victim/keep"_s).section(u'/', 0, -2);
    mkdir(u"victim/gone"_s);
    ASSERT_TRUE(makeFile(victim + u"/keep/locked.txt"_s));
    ASSERT_TRUE(makeFile(victim + u"/gone/free.txt"_s));
    ASSERT_TRUE(makeFile(victim + u"/top.txt"_s));
    // Made after the files, as the flag is set on an existing one, and released at the end of the
    // test.
    const ImmutableFile lock(victim + u"/keep/locked.txt"_s);
    if (!lock.isSet())
        GTEST_SKIP() << "cannot set the immutable flag here";

    QString error;
    run(victim, [&](TShellDirDialog *d) {
        chooseInDeleteDialog(0);
        collectBox(error);
        d->deleteFolder();
        d->reject();
    });
    EXPECT_EQ(error, u"Error deleting directory:\n"_s + victim + u'!');
    // One failure does not stop the deletion: gone and top.txt are removed, while keep and victim
    // stay because they still hold the locked file.
    EXPECT_TRUE(QFileInfo::exists(victim + u"/keep/locked.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(victim + u"/gone"_s));
    EXPECT_FALSE(QFileInfo::exists(victim + u"/top.txt"_s));
}

TEST_F(ShellDirDialogTest, DeletingNeverFollowsLinks)
{
    const QString outside = mkdir(u"outside"_s);
    ASSERT_TRUE(makeFile(outside + u"/precious.txt"_s));
    const QString victim = mkdir(u"victim"_s);
    // One link lies inside the tree and the other is the start of a deletion itself; both lead to
    // the folder with the precious file.
    ASSERT_TRUE(QFile::link(outside, victim + u"/link-to-outside"_s));
    const QString startLink = root + u"/start-link"_s;
    ASSERT_TRUE(QFile::link(outside, startLink));

    // Called without the dialog, so that the counts can be checked directly.
    const TDeleteCount tree = DeleteDirectoryTree(victim);
    EXPECT_EQ(tree.failures, 0u);
    EXPECT_EQ(tree.files, 1u) << "the link is removed as a file";
    EXPECT_FALSE(QFileInfo::exists(victim));

    const TDeleteCount link = DeleteDirectoryTree(startLink);
    EXPECT_EQ(link.failures, 0u);
    // isSymLink looks at the link itself, whereas exists() would follow it and report on the
    // target.
    EXPECT_FALSE(QFileInfo(startLink).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + u"/precious.txt"_s));
}

TEST_F(ShellDirDialogTest, ToRecycleBinMovesTheFolderToTheTrash)
{
    const QString victim = mkdir(u"trashme"_s);
    ASSERT_TRUE(makeFile(victim + u"/f.txt"_s));
    // The data folder does not exist yet; the trash is made inside it.
    const ScopedEnv data("XDG_DATA_HOME", root + u"/data"_s);
    QString info;
    run(victim, [&](TShellDirDialog *d) {
        chooseInDeleteDialog(1);
        collectBox(info);
        d->deleteFolder();
        d->reject();
    });
    EXPECT_EQ(info, victim + u" moved to Recycle Bin!"_s);
    EXPECT_FALSE(QFileInfo::exists(victim));
    // Desktop trash folders keep the deleted data under Trash/files. With XDG_DATA_HOME in the
    // temporary tree, the user's own trash is left alone.
    EXPECT_TRUE(QFileInfo::exists(root + u"/data/Trash/files/trashme/f.txt"_s));
}

TEST_F(ShellDirDialogTest, ATrashThatCannotBeMadeIsAFailureAndTheFolderStays)
{
    const QString victim = mkdir(u"keepme"_s);
    ASSERT_TRUE(makeFile(root + u"/blocker"_s));
    // The data folder would have to lie below a plain file, so the trash cannot be created,
    // whatever rights the process has.
    const ScopedEnv data("XDG_DATA_HOME", root + u"/blocker/data"_s);
    const QString cwd = mkdir(u"cwd"_s);
    const QString oldCwd = QDir::currentPath();
    // An empty current directory shows whether a failed trash path was taken as a relative one:
    // anything created that way would turn up here.
    ASSERT_TRUE(QDir::setCurrent(cwd));
    QString error;
    run(victim, [&](TShellDirDialog *d) {
        chooseInDeleteDialog(1);
        collectBox(error);
        d->deleteFolder();
        d->reject();
    });
    // Set back before the checks, so that the process does not stay in a folder that is about to
    // be removed.
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(error, u"Error deleting directory:\n"_s + victim + u'!');
    EXPECT_TRUE(QFileInfo(victim).isDir());
    EXPECT_TRUE(QDir(cwd).isEmpty()) << "nothing left below the current directory";
}

TEST_F(ShellDirDialogTest, FileListShowsTheFilesOfTheSelectedFolderOnlyWithFileView)
{
    const QString folder = mkdir(u"withfiles"_s);
    ASSERT_TRUE(makeFile(folder + u"/one.txt"_s));
    ASSERT_TRUE(makeFile(folder + u"/two.txt"_s));
    mkdir(u"withfiles/subfolder"_s);

    // The false at the end of this call switches the file view off: the check box is then missing,
    // not merely unchecked.
    run(folder, [](TShellDirDialog *d) {
        EXPECT_FALSE(d->cbxFiles->isVisible());
        EXPECT_FALSE(d->ShellListView->isVisible());
        d->reject();
    }, false);

    run(folder, [&](TShellDirDialog *d) {
        EXPECT_TRUE(d->cbxFiles->isVisible());
        const int narrow = d->width();
        d->cbxFiles->setChecked(true);
        EXPECT_TRUE(d->ShellListView->isVisible());
        EXPECT_GT(d->width(), narrow) << "the dialog makes room for the list";
        auto *model = d->ShellListView->model();
        const QModelIndex shown = d->ShellListView->rootIndex();
        // The model reads the folder in the background, so the rows are awaited for up to 5
        // seconds. The folder has three entries; two rows mean that the subfolder is left out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(shown) == 2; }, 5000));
        QStringList names;
        for (int row = 0; row < model->rowCount(shown); ++row)
            names << model->index(row, 0, shown).data().toString();
        // Sorted because the test is about which names appear, not about their order.
        names.sort();
        EXPECT_EQ(names, (QStringList{u"one.txt"_s, u"two.txt"_s})) << "files only";
        d->reject();
    });
}

TEST_F(ShellDirDialogTest, ALinkToAFolderShowsItsTarget)
{
    const QString target = mkdir(u"real"_s);
    const QString link = root + u"/alias"_s;
    ASSERT_TRUE(QFile::link(target, link));
    run(link, [&](TShellDirDialog *d) {
        EXPECT_EQ(d->cbxSelectedDir->currentText(), target);
        d->reject();
    });
}

TEST_F(ShellDirDialogTest, SettingsKeepHistoryPlaceAndFileView)
{
    const QString a = mkdir(u"a"_s);
    const QString b = mkdir(u"b"_s);
    ASSERT_TRUE(run(a, [](TShellDirDialog *d) { d->OKBtn->click(); }));
    ASSERT_TRUE(run(b, [](TShellDirDialog *d) {
        d->cbxFiles->setChecked(true);
        d->OKBtn->click();
    }));
    TIniFile ini;
    ini.writeString(u"DirDialog"_s, u"History20"_s, u"stale"_s);
    dialog.saveSettings(ini, u"DirDialog"_s);
    EXPECT_EQ(ini.readString(u"DirDialog"_s, u"History0"_s), b);
    EXPECT_EQ(ini.readString(u"DirDialog"_s, u"History1"_s), a);
    EXPECT_FALSE(ini.valueExists(u"DirDialog"_s, u"History20"_s));
    EXPECT_TRUE(ini.readBool(u"DirDialog"_s, u"Fileview"_s, false));
    for (const char16_t *key : {u"Geometry", u"DirWidth", u"FileWidth"})
        EXPECT_TRUE(ini.valueExists(u"DirDialog"_s, QString::fromUtf16(key))) << QString::fromUtf16(key).toStdString();

    // The place an earlier version kept.
    ini.deleteKey(u"DirDialog"_s, u"Geometry"_s);
    ini.writeInteger(u"DirDialog"_s, u"Top"_s, 0);
    ini.writeInteger(u"DirDialog"_s, u"Height"_s, 500);
    TShellDirDialog second;
    second.loadSettings(ini, u"DirDialog"_s);
    EXPECT_EQ(second.history(), (QStringList{b, a}));
    EXPECT_TRUE(second.cbxFiles->isChecked());
    EXPECT_EQ(second.height(), 500);
}
