// The window side of program start and closing: which task opens, the
// private-key password, the task list, and what closing writes to the
// settings file.

#include "MainWindowFixture.h"

#include "app/Config.h"
#include "testsupport/RelayonProcess.h"
#include "testsupport/TestFiles.h"
#include "ui/EditHistListDialog.h"
#include "ui/PasswordDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using namespace relayon::test;

namespace {

// Reads one value of [Config] as text, so numbers such as TaskCount are compared as strings.
QString config(const TIniFile &ini, const char *key)
{
    return ini.readString(u"Config"_s, QString::fromLatin1(key));
}

} // namespace

TEST_F(MainWindowTest, ClosingRewritesConfigKeepsCipherAndDropsNewTask)
{
    makeReleaseTree();
    const QString a = saveTask(releaseTask(), u"a.rlt"_s);
    const QString b = saveTask(releaseTask(), u"b.rlt"_s);
    const QString iniText = u"[Config]\r\nLastTask=x\r\nTaskCount=3\r\nTask00="_s + a + u"\r\nTask01=\r\nTask02="_s + b
                            + u"\r\n[Cipher]\r\nMask=17\r\n[Leftover]\r\nKey=1\r\n"_s
                            + u"[FtpServer]\r\nHistory0=ftp.example.org\r\n"_s;
    WriteFileOrFail(iniName, iniText.toUtf8());
    openWindow();
    EXPECT_EQ(form->taskHistory(), (QStringList{a, b})) << "an empty entry is skipped";
    EXPECT_EQ(form->task().TaskName, a) << "the newest entry opens";

    click(form->btnNew);
    EXPECT_EQ(form->taskHistory(), (QStringList{u"[New Task]"_s, a, b}));
    closeWindow();
    expectScriptDone();

    const TIniFile ini = ReadSettingsFile(iniName);
    EXPECT_EQ(ini.sectionNames().mid(0, 4),
              (QStringList{u"Unicode"_s, u"Config"_s, u"Cipher"_s, u"StatusWindow"_s}));
    EXPECT_EQ(ini.sectionNames().mid(4),
              (QStringList{u"FtpServer"_s, u"View"_s, u"DirectoryChooser"_s, u"MainWindow"_s}))
        << "each window's section after [Config]; what no one owns is gone";
    EXPECT_EQ(ini.keyNames(u"Config"_s),
              (QStringList{u"LastTask"_s, u"LastDir"_s, u"LastExe"_s, u"LastSetup"_s, u"LastTarget"_s,
                           u"LastTemplate"_s, u"TaskCount"_s, u"Task00"_s, u"Task01"_s}));
    EXPECT_EQ(config(ini, "TaskCount"), u"2"_s);
    EXPECT_EQ(config(ini, "Task00"), a);
    EXPECT_EQ(config(ini, "Task01"), b);
    EXPECT_EQ(config(ini, "LastTask"), QString()) << "the new task has no file";
    EXPECT_EQ(config(ini, "LastDir"), root + u"/tasks/"_s);
    EXPECT_EQ(ini.readString(u"Cipher"_s, u"Mask"_s), u"17"_s);
    EXPECT_EQ(ini.readString(u"FtpServer"_s, u"History0"_s), u"ftp.example.org"_s);
}

TEST_F(MainWindowTest, WhichTaskOpensAtStart)
{
    makeReleaseTree();
    const QString newest = saveTask(releaseTask(), u"newest.rlt"_s);
    const QString named = saveTask(releaseTask(), u"named.rlt"_s);
    // Each row gives the stored history, newest first, the command line, and the task expected to
    // open; an empty name stands for a new task.
    const struct {
        const char *what;
        QStringList history;
        QStringList arguments;
        QString opens;
    } rows[] = {
        {"the command line's task", {newest}, {named}, named},
        {"a missing command-line task: the newest of the history", {newest}, {root + u"/tasks/gone.rlt"_s}, newest},
        {"nothing named: the newest of the history", {newest, named}, {}, newest},
        {"nothing at all: a new task", {}, {}, QString()},
        {"a missing task and no history: a new task", {}, {root + u"/tasks/gone.rlt"_s}, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty settings object, so the history that the previous row's
        // window wrote on closing does not reach the next one.
        TIniFile ini;
        TConfig c;
        for (const QString &entry : row.history)
            c.history.appendLoaded(entry);
        c.write(ini);
        ASSERT_TRUE(ini.save(iniName));
        openWindow(row.arguments);
        EXPECT_EQ(form->task().TaskName, row.opens);
        // The opened task leads the list even when it came from the command line: with newest
        // stored and named given, named is at index 0.
        EXPECT_EQ(form->cbTaskName->currentIndex(), 0);
        EXPECT_EQ(form->cbTaskName->currentText(), row.opens.isEmpty() ? u"[New Task]"_s : row.opens);
        // The exe field tells a loaded task from one that is merely listed: a new task leaves it
        // empty.
        EXPECT_EQ(form->edExeFile->text(), row.opens.isEmpty() ? QString() : root + u"/build/App.exe"_s);
        closeWindow();
    }
    expectScriptDone();
}

TEST_F(MainWindowTest, PrivateKeyPasswordIsAskedAtStartWhenCertfilesNeedIt)
{
    // One start record serves all three windows; the certificate names are added to it after the
    // first call.
    TStartup start = startup({});
    EXPECT_TRUE(TMainForm(start).askKeyPassword()) << "no certificate files: nothing to ask";

    // This test writes none of these three files, so the question must come from the configured
    // names alone and not from reading the key.
    start.certs.rootCertFile = root + u"/ca.pem"_s;
    start.certs.certFile = root + u"/client.pem"_s;
    start.certs.keyFile = root + u"/client.key"_s;
    QString prompt;
    modals.then([&](QWidget *window) {
        auto *dialog = qobject_cast<TPasswordDialog *>(window);
        // A fatal assertion leaves only the lambda it stands in, not the test; it protects the
        // lines below from a null dialog.
        ASSERT_NE(dialog, nullptr);
        // Title and prompt are joined with a bar so that one comparison covers both. They are read
        // before the click that closes the dialog.
        prompt = dialog->windowTitle() + u'|' + dialog->lblPrompt->text();
        dialog->edtPwd->setText(u"key secret"_s);
        dialog->OKBtn->click();
    });
    // Every call builds its own window, so a password typed into an earlier one is not held there
    // for the next.
    EXPECT_TRUE(TMainForm(start).askKeyPassword());
    EXPECT_TRUE(prompt.startsWith(u"Secure FTP connection|Enter the password to read the private key"_s))
        << prompt.toStdString();

    modals.then(Cancel());
    // The result tells the caller whether to go on: true after a password or when none is needed,
    // false after a cancel.
    EXPECT_FALSE(TMainForm(start).askKeyPassword()) << "cancel ends the program";
    expectScriptDone();
}

TEST_F(MainWindowTest, TaskListEditAndClear)
{
    makeReleaseTree();
    const QString a = saveTask(releaseTask(), u"a.rlt"_s);
    const QString b = saveTask(releaseTask(), u"b.rlt"_s);
    const QString c = saveTask(releaseTask(), u"c.rlt"_s);
    TIniFile ini;
    TConfig config;
    // Loaded entries keep their order, so a comes first and is the task that opens.
    for (const QString &entry : {a, b, c})
        config.history.appendLoaded(entry);
    config.write(ini);
    ASSERT_TRUE(ini.save(iniName));
    openWindow();

    // The entry shown stays shown when it survives the edit.
    modals.then([](QWidget *window) {
        auto *editor = qobject_cast<TEditHistListDialog *>(window);
        ASSERT_NE(editor, nullptr);
        // The dialog shared for history lists must not offer free editing of the entries here.
        EXPECT_FALSE(editor->btnEdit->isVisible());
        // Row 1 is b, while a is the entry shown; the deletion must not disturb the display.
        editor->lbxStringList->setCurrentRow(1);
        editor->btnDelete->click();
        // Called through the base class, where accept() is public; it is virtual, so an override
        // in the dialog still runs.
        static_cast<QDialog *>(editor)->accept();
    });
    form->pmiEdit->trigger();
    EXPECT_EQ(form->taskHistory(), (QStringList{a, c}));
    EXPECT_EQ(form->cbTaskName->currentText(), a);

    // The shown entry removed: the first one is shown.
    modals.then([](QWidget *window) {
        auto *editor = qobject_cast<TEditHistListDialog *>(window);
        ASSERT_NE(editor, nullptr);
        // The list now holds a and c, so row 0 is the entry on display and c has to take its
        // place.
        editor->lbxStringList->setCurrentRow(0);
        editor->btnDelete->click();
        static_cast<QDialog *>(editor)->accept();
    });
    form->pmiEdit->trigger();
    EXPECT_EQ(form->taskHistory(), QStringList{c});
    EXPECT_EQ(form->cbTaskName->currentText(), c);

    QString question;
    modals.then(Answer(QMessageBox::Yes, &question));
    form->pmiClear->trigger();
    EXPECT_EQ(question, u"Remove all items from list?"_s);
    EXPECT_TRUE(form->taskHistory().isEmpty());
    // Clearing empties the box completely and does not put a "[New Task]" entry in its place.
    EXPECT_EQ(form->cbTaskName->count(), 0);
    EXPECT_FALSE(form->task().isModified()) << "the list is not part of the task";
    expectScriptDone();
}

// Without GnuPG a signature cannot be asked for, but one a task asks for
// can be switched off: such a task's runs stop before any target.
TEST_F(MainWindowTest, LoadingNeverAsksForTheKeyId)
{
    makeReleaseTree();
    for (const bool signedTask : {true, false}) {
        CopyTask task = releaseTask();
        task.CreatePgp = signedTask;
        task.PgpID = u"0x1234"_s;
        const QString file = saveTask(task, signedTask ? u"signed.rlt"_s : u"unsigned.rlt"_s);
        for (const bool gpg : {true, false}) {
            SCOPED_TRACE(std::string(signedTask ? "signed" : "unsigned") + (gpg ? ", gpg" : ", no gpg"));
            gpgInstalled = gpg;
            openWindow({file});
            EXPECT_EQ(form->cbGpgSig->isChecked(), signedTask);
            EXPECT_EQ(form->cbGpgSig->isEnabled(), gpg || signedTask);
            if (!gpg && signedTask) {
                form->PageControl->setCurrentIndex(TMainForm::tsFiles);
                click(form->cbGpgSig);
                EXPECT_FALSE(form->task().CreatePgp) << "switched off without GnuPG";
            }
            closeWindow();
        }
    }
    expectScriptDone(); // no question came up
}

TEST_F(MainWindowTest, InformationBoxNamesProgramVersionAndDate)
{
    openWindow();
    QString text;
    QString title;
    modals.then([&](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        // Title and text are copied while the box is open, because the checks run after it has
        // been accepted.
        text = box->text();
        box->accept();
    });
    click(form->btnInfo);
    expectScriptDone();
    EXPECT_EQ(title, u"Relayon"_s);
    // The comparison stops before the version number, so a new version does not break the test.
    EXPECT_TRUE(text.startsWith(u"Relayon (Version "_s)) << text.toStdString();
}

namespace {

// Sets the display variables for one case and puts them back afterwards.
class DisplayEnvironment {
public:
    // An empty string means "not set". The arguments must not be null, since set() looks at their
    // first character.
    DisplayEnvironment(const char *display, const char *wayland, const char *platform)
    {
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
        set("QT_QPA_PLATFORM", platform);
    }
    // A null value marks a variable that did not exist before; it is removed again, because an
    // empty variable is not the same as a missing one.
    ~DisplayEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // A copy would put the same variables back a second time, possibly in the middle of another
    // case.
    DisplayEnvironment(const DisplayEnvironment &) = delete;
    DisplayEnvironment &operator=(const DisplayEnvironment &) = delete;

private:
    void set(const char *name, const char *value)
    {
        // The old value is saved before the change. The name is kept as a pointer, so it must
        // outlive this object, as the string literals passed here do.
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (*value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

} // namespace

TEST(FrontEndChoice, TheWindowWhereOneCanBeShownAndSeen)
{
    const struct {
        const char *display, *wayland, *platform;
        QStringList arguments;
        TFrontEnd expected;
        const char *why;
    } rows[] = {
        {"", "", "", {}, TFrontEnd::Console, "no display at all"},
        {"", "", "", {u"-force"_s, u"t.rlt"_s}, TFrontEnd::Console, "unattended without a display"},
        {":0", "", "", {}, TFrontEnd::Window, "X11"},
        {"", "wayland-0", "", {u"t.rlt"_s}, TFrontEnd::Window, "Wayland"},
        {":0", "", "", {u"-force"_s, u"t.rlt"_s}, TFrontEnd::Console, "unattended on a desktop: the console"},
        {":99", "", "", {u"-force"_s, u"-continue"_s, u"t.rlt"_s}, TFrontEnd::Console, "a CI job under xvfb-run"},
        {":0", "", "", {u"-force"_s, u"--window"_s, u"t.rlt"_s}, TFrontEnd::Window, "the window asked for"},
        {"", "", "", {u"-force"_s, u"--window"_s, u"t.rlt"_s}, TFrontEnd::Console, "no display to show it"},
        {"", "", "offscreen", {}, TFrontEnd::Window, "a platform named explicitly"},
        {"", "", "offscreen", {u"-f"_s, u"t.rlt"_s}, TFrontEnd::Console, "nobody sees an offscreen progress window"},
        {"", "", "offscreen", {u"-force"_s}, TFrontEnd::Console, "-force without a task is refused on the console"},
        {"", "", "xcb", {u"-f"_s, u"t.rlt"_s}, TFrontEnd::Console, "a real platform named, no --window"},
        {":0", "", "", {u"--help"_s}, TFrontEnd::Console, "help is text"},
        {":0", "", "", {u"--check"_s, u"t.rlt"_s}, TFrontEnd::Console, "a check is text"},
    };
    for (const auto &row : rows) {
        DisplayEnvironment environment(row.display, row.wayland, row.platform);
        EXPECT_EQ(ChooseFrontEnd(ParseCommandLine(row.arguments)), row.expected) << row.why;
    }
}

// Runs the built program as a process of its own, so the choice of front end is followed through
// to the copied file.
TEST_F(MainWindowTest, ForceOnAHeadlessPlatformRunsOnTheConsole)
{
    makeReleaseTree();
    CopyTask task = releaseTask();
    task.TargetDirs = {{root + u"/out/"_s, false}};
    const QString file = saveTask(task, u"console.rlt"_s);
    RelayonProcess relayon;
    // The platform is set for the child process only; offscreen together with -force and a task is
    // the case that leads to the console.
    relayon.environment().insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    const ProcessResult result = relayon.run({u"-force"_s, u"-continue"_s, file});
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.err.toStdString();
    // The count has to arrive on standard output, which shows that the run reported as text.
    EXPECT_TRUE(result.out.contains(u"1 file(s) copied"_s)) << result.out.toStdString();
    // The copy carries the version in its name, but its bytes must equal those of the plain
    // Setup.exe.
    EXPECT_EQ(ReadFile(root + u"/out/Setup-4.7.exe"_s), ReadFile(root + u"/build/Setup.exe"_s));
}
