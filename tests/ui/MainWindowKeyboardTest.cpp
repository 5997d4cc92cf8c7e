// The main window worked from the keyboard: Alt+letter reaches every
// button, tab and named field, in English and in German, and Esc takes a
// question back.

#include "MainWindowFixture.h"

#include "platform/Translate.h"
#include "ui/CharTableDialog.h"
#include "ui/EditHistListDialog.h"
#include "ui/FtpDialog.h"
#include "ui/FtpProxyDialog.h"
#include "ui/InputTextDialog.h"
#include "ui/ShellDirDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

// The accelerators of what `window` shows now: the tabs, the buttons and
// check boxes with a caption, the group titles and the labels that name a
// field, all in one table, since Alt+letter reaches any of them. Radio
// buttons are reached through their group, so a group holding them needs
// its letter; a group whose controls each have their own gains nothing from
// one. Pictures-only buttons are reached through the tab order. A dialog's
// OK and Cancel need a letter only not to share one: Enter presses the
// default button and Esc rejects the dialog, in a button box (accept and
// reject roles) and outside one alike (a plain OK counts only as the
// default button; every plain Cancel of ours rejects, and the progress
// window's Esc presses its one button). Other buttons of a button box, such as Skip,
// answer neither key and need a letter. Each faulty caption is reported.
QStringList acceleratorFaults(const QWidget &window)
{
    QMap<QString, QString> owners; // key -> caption
    QStringList faults;
    const auto add = [&](const QString &caption, bool needsKey) {
        if (caption.isEmpty()) // a prompt its caller fills in
            return;
        const QString key = QKeySequence::mnemonic(caption).toString().toLower();
        if (key.isEmpty()) {
            if (needsKey)
                faults << u"no accelerator: "_s + caption;
        } else if (owners.contains(key)) {
            faults << u"\""_s + caption + u"\" clashes with \""_s + owners[key] + u'"';
        } else {
            owners.insert(key, caption);
        }
    };
    const auto answersEnterOrEsc = [](const QAbstractButton *button) {
        if (const auto *box = qobject_cast<const QDialogButtonBox *>(button->parent())) {
            const QDialogButtonBox::ButtonRole role = box->buttonRole(const_cast<QAbstractButton *>(button));
            return role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::RejectRole;
        }
        const auto *push = qobject_cast<const QPushButton *>(button);
        return push && qobject_cast<const QDialog *>(button->window())
               && ((push->text() == txd("OK") && push->isDefault()) || push->text() == txd("Cancel"));
    };
    for (const QTabWidget *tabs : window.findChildren<QTabWidget *>())
        if (tabs->isVisible())
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabText(i), true);
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !qobject_cast<const QRadioButton *>(button)
            && !qobject_cast<const QToolButton *>(button) && !qobject_cast<const QTabBar *>(button->parent()))
            add(button->text(), !answersEnterOrEsc(button));
    }
    for (const QGroupBox *group : window.findChildren<QGroupBox *>())
        if (group->isVisible() && !group->title().isEmpty())
            add(group->title(), !group->findChildren<QRadioButton *>().isEmpty());
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (label->isVisible() && label->buddy())
            add(label->text(), true);
    return faults;
}

// What `window` shows on each tab of each of its tab widgets.
void expectOwnAccelerators(QWidget &window, const std::string &where)
{
    QApplication::processEvents();
    EXPECT_EQ(acceleratorFaults(window).join(u'\n').toStdString(), "") << where;
    for (QTabWidget *tabs : window.findChildren<QTabWidget *>()) {
        const int shown = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_EQ(acceleratorFaults(window).join(u'\n').toStdString(), "")
                << where << ", tab " << tabs->tabText(page).toStdString();
        }
        tabs->setCurrentIndex(shown);
    }
}

// Makes `dialog` the window that keys go to. A dialog reports itself active
// while its parent is, yet its accelerators answer only once it is.
bool activate(QDialog &dialog)
{
    dialog.activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; });
}

// Presses the Alt+letter of every label of `dialog` whose field can be
// edited now and expects the focus in that field, starting each time from
// a button so that no field has it before. Returns the labels it pressed.
QSet<QString> expectLabelsMoveTheFocus(QDialog &dialog, QWidget &start, const std::string &where)
{
    QSet<QString> pressed;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        QWidget *field = label->buddy();
        if (!field || !label->isVisible() || !field->isEnabled())
            continue;
        start.setFocus();
        QTest::keySequence(&dialog, QKeySequence::mnemonic(label->text()));
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == field || field->isAncestorOf(focus))
            << where << ": " << label->text().toStdString() << " left the focus on "
            << (focus ? focus->metaObject()->className() : "nothing");
        pressed.insert(label->text());
    }
    return pressed;
}

// Every label of `dialog` that names a field, sorted.
QStringList buddyLabels(const QDialog &dialog)
{
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->buddy() && label->isVisible())
            labels << label->text();
    labels.sort();
    return labels;
}

QStringList sorted(const QSet<QString> &texts)
{
    QStringList list(texts.begin(), texts.end());
    list.sort();
    return list;
}

// Runs `check` with English and then German active; English stays.
void inEnglishAndGerman(const std::function<void(const QString &language)> &check)
{
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    for (const QString &language : {u"en"_s, u"de"_s}) {
        ActivateLanguage(language, catalogs);
        EXPECT_EQ(ActiveLanguage(), language);
        if (ActiveLanguage() == language)
            check(language);
    }
    ActivateLanguage(u"en"_s, catalogs);
}

} // namespace

// The main window and every dialog it opens, each as it shows: every
// caption has its own letter, in the dialogs as in the main window.
TEST_F(MainWindowTest, EveryWindowHasItsOwnAcceleratorsInEnglishAndGerman)
{
    inEnglishAndGerman([&](const QString &language) {
        openWindow();
        expectOwnAccelerators(*form, language.toStdString() + ", main window");
        const QList<QDialog *> dialogs = form->findChildren<QDialog *>();
        EXPECT_GE(dialogs.size(), 6);
        for (QDialog *dialog : dialogs) {
            dialog->show();
            expectOwnAccelerators(*dialog, language.toStdString() + ", " + dialog->metaObject()->className());
            dialog->hide();
        }
        // These exist only while they are shown.
        std::vector<std::unique_ptr<QDialog>> passing;
        passing.push_back(std::make_unique<TFtpProxyDialog>(form.get()));
        passing.push_back(std::make_unique<TEditHistListDialog>(form.get()));
        passing.push_back(std::make_unique<TInputTextDialog>(form.get()));
        passing.push_back(std::make_unique<TCharTableDialog>(form.get()));
        for (const std::unique_ptr<QDialog> &dialog : passing) {
            dialog->show();
            expectOwnAccelerators(*dialog, language.toStdString() + ", " + dialog->metaObject()->className());
        }
        passing.clear();
        closeWindow();
    });
}

// The question the directory chooser asks before it deletes a folder is a
// window of its own, made for each folder; taken back, it deletes nothing.
TEST_F(MainWindowTest, TheDeleteQuestionHasItsOwnAccelerators)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString victim = temp.path() + u"/victim"_s;
    ASSERT_TRUE(QDir().mkpath(victim));
    inEnglishAndGerman([&](const QString &language) {
        openWindow();
        auto *chooser = form->findChild<TShellDirDialog *>();
        ASSERT_NE(chooser, nullptr);
        modals
            .then([&](QWidget *) {
                chooser->deleteFolder();
                chooser->reject();
            })
            .then([&](QWidget *question) {
                expectOwnAccelerators(*question, language.toStdString() + ", delete question");
                QTest::keyClick(question, Qt::Key_Escape);
            });
        QString folder = victim;
        chooser->Execute(QString(), false, false, false, victim, folder);
        expectScriptDone();
        EXPECT_TRUE(QFileInfo::exists(victim));
        closeWindow();
    });
}

// Alt+letter reaches the field, not the text of the field that has focus.
TEST_F(MainWindowTest, AnAcceleratorMovesTheFocusToItsField)
{
    openWindow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->edExeFile->setFocus();
    QTest::keyClick(form->edExeFile, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(form->edExeFile->text(), QString());
    EXPECT_TRUE(form->edProjPrefix->hasFocus());
}

// In the server dialog and its proxy dialog each label's Alt+letter puts
// the focus in its field, in English and German. The SSH fields can be
// edited only for SFTP with a key file, the password only without one, so
// the server dialog is gone through in both states.
TEST_F(MainWindowTest, EveryLabelOfTheServerDialogsMovesTheFocusToItsField)
{
    inEnglishAndGerman([&](const QString &language) {
        openWindow();
        const std::string where = language.toStdString() + ", server dialog";
        auto *dialog = form->findChild<TFtpDialog *>();
        ASSERT_NE(dialog, nullptr);
        QSet<QString> pressed;
        QStringList labels;
        const auto pressLabels = [&](const std::string &state) {
            modals.then([&, state](QWidget *) {
                ASSERT_TRUE(activate(*dialog));
                labels = buddyLabels(*dialog);
                pressed += expectLabelsMoveTheFocus(*dialog, *dialog->OKBtn, where + " (" + state + ")");
                dialog->reject();
            });
        };
        TFtpParams server = DefaultValues(TFtpParams());
        pressLabels("FTP");
        dialog->Execute(server, true, true, true);
        server.Protocol = TServerProtocol::Sftp;
        server.SshAuth = TSshAuth::KeyFile;
        pressLabels("SFTP, key file");
        dialog->Execute(server, true, true, true);
        expectScriptDone();
        EXPECT_EQ(sorted(pressed).join(u'\n').toStdString(), labels.join(u'\n').toStdString())
            << where << ": a label never pressed";
        EXPECT_EQ(labels.size(), 11) << where;

        {
            TFtpProxyDialog proxy(dialog);
            TFtpProxyParams proxyServer;
            modals.then([&](QWidget *) {
                ASSERT_TRUE(activate(proxy));
                auto *cancel = proxy.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
                pressed = expectLabelsMoveTheFocus(proxy, *cancel, language.toStdString() + ", proxy dialog");
                EXPECT_EQ(sorted(pressed), buddyLabels(proxy));
                EXPECT_EQ(pressed.size(), 4);
                proxy.reject();
            });
            proxy.Execute(proxyServer, true);
            expectScriptDone();
        }
        closeWindow();
    });
}

// Esc on "Save modified task?" is Cancel: the window and the task stay.
TEST_F(MainWindowTest, TheSaveQuestionCanBeTakenBack)
{
    openWindow();
    typeInto(form->edProjPrefix, u"myapp"_s);
    ASSERT_TRUE(form->task().isModified());

    QString question;
    modals.then([&](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        ASSERT_NE(box, nullptr);
        question = box->text();
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    form->close();
    expectScriptDone();
    EXPECT_EQ(question, u"Save modified task?"_s);
    EXPECT_TRUE(form->isVisible());

    modals.then(Answer(QMessageBox::Cancel));
    click(form->btnNew);
    expectScriptDone();
    EXPECT_EQ(form->edProjPrefix->text(), u"myapp"_s) << "New was taken back";

    modals.then(Answer(QMessageBox::No));
    closeWindow();
    expectScriptDone();
}

} // namespace relayon::test
