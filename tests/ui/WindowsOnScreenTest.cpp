// Every window of the program on a small screen and on a high-DPI one, in
// English and German: it fits the free area of the screen, its OK and
// Cancel stay in view, and no push button's text fills it edge to edge.
//
// Each screen runs in a child process of this program (RunOnScreen).

#include "MainWindowFixture.h"
#include "testsupport/ScreenChild.h"
#include "testsupport/TestFiles.h"

#include "platform/Translate.h"
#include "ui/CharTableDialog.h"
#include "ui/EditHistListDialog.h"
#include "ui/FindDialog.h"
#include "ui/FtpDialog.h"
#include "ui/FtpProxyDialog.h"
#include "ui/InputTextDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/PasswordDialog.h"
#include "ui/SelectDialog.h"
#include "ui/SelectFtpDialog.h"
#include "ui/ShellDirDialog.h"
#include "ui/ShowTextDialog.h"
#include "ui/TransferStatus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

struct TScreenCase {
    TChildScreen screen;
    const char *language;
};

const TScreenCase kScreens[] = {
    {{1366, 720, "1"}, "en"},
    {{1366, 720, "1"}, "de"},
    {{1600, 1000, "2"}, "en"},
    {{1600, 1000, "2"}, "de"},
};

QString rectText(const QRect &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A button of the window itself, not one on a page that scrolls.
bool onScrollingPage(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(w))
            return true;
    return false;
}

int shownTextWidth(const QPushButton *button)
{
    QString shown = button->text();
    shown.replace(u"&&"_s, u"\x01"_s);
    shown.remove(u'&');
    shown.replace(u"\x01"_s, u"&"_s);
    int width = button->fontMetrics().horizontalAdvance(shown);
    if (!button->icon().isNull())
        width += button->iconSize().width();
    return width;
}

// What a user would see wrong in `window`, one line per fault.
QStringList faultsOf(QWidget *window, const QString &name)
{
    QApplication::processEvents();
    QStringList faults;
    const QRect area = window->screen()->availableGeometry();
    if (!area.contains(window->frameGeometry()))
        faults << name + u": window "_s + rectText(window->frameGeometry()) + u" outside the screen's "_s
                      + rectText(area);
    for (const QPushButton *button : window->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(window) || button->window() != window)
            continue;
        const QString label = name + u": button \""_s + button->text() + u"\""_s;
        if (!onScrollingPage(button, window)) {
            const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!area.contains(global) || button->visibleRegion().boundingRect() != button->rect())
                faults << label + u" not wholly in view at "_s + rectText(global);
        }
        if (button->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width()
                         - 2 * button->fontMetrics().averageCharWidth();
        if (shownTextWidth(button) > room)
            faults << label + u" text %1 px in %2 px"_s.arg(shownTextWidth(button)).arg(room);
    }
    return faults;
}

class WindowsOnScreen : public MainWindowTest {
protected:
    // Opens a modal window with `open` and looks at it as it shows.
    void inspectModal(const QString &name, const std::function<void()> &open)
    {
        bool seen = false;
        modals.then([&](QWidget *window) {
            seen = true;
            faults << faultsOf(window, name);
            QTest::keyClick(window, Qt::Key_Escape);
        });
        open();
        EXPECT_TRUE(seen) << name.toStdString() << " did not open";
    }

    QStringList faults;
};

} // namespace

TEST(WindowsOnScreenTest, EveryWindowFitsSmallAndHighDpiScreensInEnglishAndGerman)
{
    for (const TScreenCase &c : kScreens)
        RunOnScreen(c.screen, "WindowsOnScreen.*", QString::fromLatin1(c.language));
}

TEST_F(WindowsOnScreen, EveryWindow)
{
    const QString language = ScreenCase();
    if (language.isEmpty())
        GTEST_SKIP() << "runs in the child processes of WindowsOnScreenTest";
    const QString catalogs = QFileInfo(QStringLiteral(RELAYON_BINARY)).absolutePath() + u"/locale"_s;
    ActivateLanguage(language, catalogs);
    ASSERT_EQ(ActiveLanguage(), language);
    makeReleaseTree();
    openWindow();
    const QRect area = form->screen()->availableGeometry();
    ASSERT_LT(area.height(), 721) << "the child runs on its small screen";

    for (int page = 0; page < form->PageControl->count(); ++page) {
        form->PageControl->setCurrentIndex(page);
        faults << faultsOf(form.get(), u"main window, tab "_s + form->PageControl->tabText(page));
    }
    form->PageControl->setCurrentIndex(0);

    auto *server = form->findChild<TFtpDialog *>();
    ASSERT_NE(server, nullptr);
    for (const TServerProtocol protocol : {TServerProtocol::Ftp, TServerProtocol::Sftp}) {
        TFtpParams par;
        par.Protocol = protocol;
        inspectModal(u"server dialog "_s + ProtocolName(protocol), [&] { server->Execute(par, true, true, true); });
    }
    inspectModal(u"proxy dialog"_s, [&] {
        TFtpProxyDialog proxy(server);
        TFtpProxyParams proxyPar;
        proxy.Execute(proxyPar, true);
    });
    inspectModal(u"password dialog"_s, [&] {
        QString pwd;
        int enc = 0;
        form->findChild<TPasswordDialog *>()->Execute(NoPosition, u"Key"_s, u"Pass phrase:"_s, true, true, pwd, enc);
    });
    inspectModal(u"target dialog"_s, [&] {
        qint32 id = 1;
        QString sub;
        form->findChild<TSelectFtpDialog *>()->Execute({{u"ftp.example.org"_s, 1}}, id, sub);
    });
    inspectModal(u"directory chooser"_s, [&] {
        QString chosen;
        form->findChild<TShellDirDialog *>()->Execute(u"Folder"_s, false, true, false, root, chosen);
    });
    inspectModal(u"viewer"_s, [&] {
        WriteFileOrFail(root + u"/run.log"_s, "line one\r\nline two\r\n");
        TShowTextRequest request;
        request.title = u"Log"_s;
        request.fileName = root + u"/run.log"_s;
        request.buttons = sbOpen | sbErase | sbPrint | sbSearch | sbSection | sbError | sbFont | sbCodepage;
        form->findChild<TShowTextDialog *>()->execute(request);
    });
    inspectModal(u"list editor"_s, [&] {
        QStringList entries{u"/home/ann/one.rlt"_s, u"/home/ann/two.rlt"_s};
        int index = 0;
        EditHistList(NoPosition, u"Edit list"_s, u"Tasks:"_s, entries, true, true, index);
    });
    inspectModal(u"text input"_s, [&] {
        QString text;
        InputText(NoPosition, u"Input"_s, u"Text:"_s, text, false, nullptr, QString(), true);
    });
    inspectModal(u"character table"_s, [&] { SelectCharacter(NoPosition, form->font().family()); });
    inspectModal(u"choice"_s, [&] {
        TSelectRequest request;
        request.title = u"Question"_s;
        request.caption = u"Which one?"_s;
        request.buttons = {tx("Save as"), tx("Test configuration")};
        request.optionText = u"Remember the choice"_s;
        SelectOption(request);
    });
    inspectModal(u"message box"_s, [&] {
        TMessageRequest request;
        request.text = u"A message"_s;
        request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        MessageDialog(request);
    });
    {
        TFindDialog find(form.get());
        find.show();
        faults << faultsOf(&find, u"find dialog"_s);
    }
    auto *status = form->findChild<TTransferStatus *>();
    ASSERT_NE(status, nullptr);
    status->showWindow(u"Task: myapp"_s, u"ftp.example.org"_s, tx("Copy files"));
    faults << faultsOf(status, u"progress window"_s);
    inspectModal(u"progress window's result"_s, [&] { status->closeWindow(0, 3); });

    EXPECT_EQ(faults.join(u'\n').toStdString(), "") << language.toStdString();
}

} // namespace relayon::test
