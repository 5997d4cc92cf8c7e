#pragma once

#include "app/Startup.h"
#include "ui/RelayonMain.h"

#include <QObject>
#include <QString>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

class QAbstractButton;
class QMessageBox;

namespace relayon::test {

// Answers the modal windows that open while a test works the main window,
// one step per window in the order they open. A modal window that no step
// expects is cancelled and remembered, so a wrong turn fails the test
// instead of hanging it.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget *)>;

    ModalScript();
    ~ModalScript() override;

    ModalScript &then(Step step);
    bool finished() const { return m_steps.empty(); }
    // Caption and text of each window nobody expected.
    QStringList unexpected() const { return m_unexpected; }
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handle(const QPointer<QWidget> &window);

    std::deque<Step> m_steps;
    QStringList m_unexpected;
};

// Steps for the usual windows.
// A file dialog: chooses `files` (full paths, all in one folder) and accepts.
ModalScript::Step ChooseFiles(const QStringList &files);
// Looks at the dialog's state before answering it.
ModalScript::Step CheckFileDialog(std::function<void(class QFileDialog *)> check, const QStringList &files);
// A message box: keeps its text in `text` (when given) and presses `button`.
ModalScript::Step Answer(int button, QString *text = nullptr);
// A dialog: Escape.
ModalScript::Step Cancel();
// The progress window with the run's result: keeps its lines in `lines`
// (when given) and closes it with its button.
ModalScript::Step CloseResult(QStringList *lines = nullptr);
// The directory chooser: types `folder` and presses OK.
ModalScript::Step ChooseFolder(const QString &folder);
// The FTP target dialog: picks the server at `index` and the subfolder.
ModalScript::Step ChooseTarget(int index, const QString &subDir);
// The FTP settings dialog: host, user, password and folder; port 21.
ModalScript::Step EnterServer(const QString &host, const QString &user, const QString &password,
                              const QString &dir);

// What a user sees in a check list: texts and marks.
struct ListState {
    QStringList texts;
    QList<bool> marks;
};
ListState StateOf(const class QListWidget *list);

// A server of a task, complete enough to be saved: user "ann", folder "pub".
TFtpSettings TestServer(const QString &host, qint32 id);


// A main window on folders of its own: settings, documents, a release tree.
class MainWindowTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The start sequence as the desktop program runs it once the window is
    // shown.
    void openWindow(const QStringList &arguments = {});
    void closeWindow();
    TStartup startup(const QStringList &arguments) const;

    // The exe with version 4.7.3.12, the setup, two documents.
    void makeReleaseTree();
    // A task file of the release tree saved with the core.
    QString saveTask(CopyTask task, const QString &name) const;
    CopyTask releaseTask() const;

    void click(QAbstractButton *button);
    void typeInto(class QLineEdit *edit, const QString &text);
    void selectRow(class QListWidget *list, int row);
    // Opens the FTP settings of the server in `row`, lets `change` edit the
    // dialog, presses OK and goes back to the first tab.
    void editServer(int row, std::function<void(class TFtpDialog *)> change);
    void expectScriptDone();

    QString m_workingDir;
    QTemporaryDir m_dir;
    QString root;
    QString iniName;
    ModalScript modals;
    std::unique_ptr<TMainForm> form;
    bool gpgInstalled = false;
};

} // namespace relayon::test
