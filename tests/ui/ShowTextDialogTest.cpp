#include "base/CodePages.h"
#include "base/TextFileIo.h"
#include "ui/FindDialog.h"
#include "ui/ShowTextDialog.h"
#include "ui/TextPrinter.h"

#include "platform/CodePage.h"
#include "tasks/IniFile.h"
#include "testsupport/GuiApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

namespace {

// The default of request(). Buttons for sections, errors and code pages are not among them, so a
// test that needs those names its own set.
const TShowDlgButtons kLogButtons = sbOpen | sbErase | sbPrint | sbSearch;

// Answers the next modal message box with `key`, noting its text.
void answerNextBox(QString *text, Qt::Key key = Qt::Key_Return)
{
    // A zero timer fires as soon as an event loop runs, which is meant to be the one of the
    // message box. Unlike a poll it looks once, so the box must be the next thing to open.
    QTimer::singleShot(0, [text, key] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // A null pointer means that the caller does not care about the text; otherwise the string
        // must live until the box has been answered.
        if (text)
            *text = box->text();
        QTest::keyClick(box, key);
    });
}

class ShowTextDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApp();
        // Made here and not as a plain member, because the application has to exist before any
        // widget.
        viewer = std::make_unique<TShowTextDialog>();
    }

    // Without a name the same file is written again and its old content replaced, which the reload
    // test relies on. The file is closed on return, so the viewer finds all the bytes.
    QString write(const QByteArray &bytes, const QString &name = u"run.log"_s)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file that cannot be opened gives an empty array, just like an empty file; tests that care
    // about the difference ask QFile::exists.
    QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TShowTextRequest request(const QString &path, TShowDlgButtons buttons = kLogButtons)
    {
        TShowTextRequest r;
        r.title = u"Relayon"_s;
        r.fileName = path;
        r.filter = u"Log files|*.log|all|*.*"_s;
        // Modeless, so execute() returns while the viewer is open. A test for the modal case
        // changes this field and has to queue its clicks beforehand.
        r.dlgType = stShow;
        r.buttons = buttons;
        return r;
    }

    // Opens modeless and makes the viewer the active window, so that its
    // keys work.
    void open(const TShowTextRequest &r)
    {
        viewer->execute(r);
        QApplication::setActiveWindow(viewer.get());
        pane()->setFocus();
    }

    QPlainTextEdit *pane() const { return viewer->findChild<QPlainTextEdit *>(u"Memo"_s); }
    QToolButton *button(const char *name) const
    {
        return viewer->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    QString panel(const char *name) const { return viewer->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    TFindDialog *findDialog() const { return viewer->findChild<TFindDialog *>(); }
    // Qt puts U+2029 where the selection crosses a line end, so compare text from within one line
    // here.
    QString selected() const { return pane()->textCursor().selectedText(); }
    // Counts lines from 0, while the line field of a request and the line panel count from 1.
    void caretTo(int line)
    {
        pane()->setTextCursor(QTextCursor(pane()->document()->findBlockByNumber(line)));
    }
    // Positions are those of the loaded text, where a line end is one character although the file
    // has two. In "one\r\ntwo\r\n" the range 0 to 4 is "one" with its line end.
    void select(int from, int to)
    {
        QTextCursor cursor(pane()->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        pane()->setTextCursor(cursor);
    }

    QTemporaryDir dir;
    std::unique_ptr<TShowTextDialog> viewer;
};

} // namespace

TEST(DecodeTextBytesTest, MarksCodePagesAndNulBytes)
{
    // Bytes without a mark are read in the system's code set, which differs between machines, so
    // the expected text is computed.
    const QString system = platform::decodeSystem("caf\xC3\xA9");
    // Code page 0 lets the mark at the start decide. Rows with zero bytes give their length, as a
    // plain literal would end at the first zero. Some literals are split before an e, which would
    // otherwise be read as another hex digit of the escape.
    const struct {
        QByteArray bytes;
        int codePage;
        QString text;
        const char *why;
    } rows[] = {
        {QByteArray("a\0b\r\nc\0\r\n", 9), 0, u"ab\nc\n"_s, "NUL bytes dropped, CR LF read"},
        {"\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e", 0, u"Grüße"_s, "UTF-8 mark"},
        {QByteArray("\xFF\xFEG\0r\0\xFC\0\r\0\n\0", 12), 0, u"Grü\n"_s, "UTF-16 LE mark keeps its zero bytes"},
        {QByteArray("\xFE\xFF\0O\0K", 6), 0, u"OK"_s, "UTF-16 BE mark"},
        {"caf\xC3\xA9", 0, system, "no mark: the system's code set"},
        {"Gr\xFC\xDF" "e", 1252, u"Grüße"_s, "a chosen code page"},
        {"\xEF\xBB\xBFok", CP_UTF8, u"ok"_s, "a chosen code page skips its mark"},
        {"one\rtwo", 0, u"one\ntwo"_s, "a lone CR ends a line"},
    };
    for (const auto &row : rows) {
        const TDecodedText decoded = DecodeTextBytes(row.bytes, row.codePage);
        EXPECT_EQ(decoded.text, row.text) << row.why;
        EXPECT_FALSE(decoded.codePageRejected) << row.why;
    }
    // An unusable code page does not lose the text: it is decoded with the default one, and the
    // flag tells the caller to say so.
    const TDecodedText fallback = DecodeTextBytes("x", 4711);
    EXPECT_TRUE(fallback.codePageRejected);
    EXPECT_EQ(fallback.codePage, AnsiCodePage());
    EXPECT_EQ(fallback.text, u"x"_s);
}

TEST_F(ShowTextDialogTest, TheLogOpensAtItsEndWithTheLogButtons)
{
    const QString path = write("first\r\nsecond\r\nthird\r\n");
    TShowTextRequest r = request(path);
    r.pos = QPoint(60, 40);
    open(r);
    ASSERT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), u"Relayon ["_s + path + u']');
    EXPECT_EQ(pane()->toPlainText(), u"first\nsecond\nthird\n"_s);
    EXPECT_TRUE(pane()->textCursor().atEnd());
    // The line end after "third" opens a fourth, empty line, and the caret stands there because a
    // log opens at its end.
    EXPECT_EQ(panel("LinePanel"), u" Line: 4 of 4"_s);
    EXPECT_EQ(viewer->pos(), QPoint(60, 40));

    for (const char *shown : {"OpenBtn", "UpdateBtn", "PrintBtn", "DeleteTextBtn", "DeleteBtn", "SearchBtn", "EndeBtn"})
        EXPECT_TRUE(button(shown)->isVisible()) << shown;
    for (const char *hidden : {"FontBtn", "EncBtn", "PrevSectBtn", "NextSectBtn", "PrevErrBtn", "NextErrBtn"})
        EXPECT_FALSE(button(hidden)->isVisible()) << hidden;
    EXPECT_TRUE(button("PrintBtn")->isEnabled()) << "a PDF file needs no printer";
    // The positions from left to right are compared, since the right buttons could be visible in
    // the wrong order.
    EXPECT_LT(button("OpenBtn")->x(), button("UpdateBtn")->x());
    EXPECT_LT(button("DeleteBtn")->x(), button("SearchBtn")->x());
    // right() is the last pixel column inside the button and the viewer's last one is width - 1,
    // so width - 3 leaves a gap of two pixels.
    EXPECT_EQ(button("EndeBtn")->geometry().right(), viewer->width() - 3) << "Close sits at the right edge";

    QTest::mouseClick(button("EndeBtn"), Qt::LeftButton);
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(ShowTextDialogTest, ALineNumberPutsTheCaretOnThatLine)
{
    TShowTextRequest r = request(write("a\r\nb\r\nc\r\nd\r\n"));
    r.line = 2;
    open(r);
    EXPECT_EQ(pane()->textCursor().blockNumber(), 1);
    EXPECT_EQ(panel("LinePanel"), u" Line: 2 of 5"_s);
}

TEST_F(ShowTextDialogTest, AMissingFileGivesAnErrorBoxInsteadOfTheViewer)
{
    const QString path = dir.filePath(u"absent.log"_s);
    QString text;
    // The box comes up inside execute(), so the answer must be waiting before the call.
    answerNextBox(&text);
    EXPECT_EQ(viewer->execute(request(path)), QDialog::Rejected);
    EXPECT_EQ(text, u"File: \""_s + path + u"\" not found!"_s);
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(ShowTextDialogTest, AnUnusableCodePageFallsBackWithAnErrorBox)
{
    TShowTextRequest r = request(write("x"), kLogButtons | sbCodepage);
    r.codePage = 4711;
    QString text;
    answerNextBox(&text);
    open(r);
    // The error does not keep the viewer from opening: after the box is answered, the text is
    // there in the default code page.
    EXPECT_EQ(text, u"Invalid code page - Windows default is used!"_s);
    EXPECT_EQ(viewer->codePage(), AnsiCodePage());
    EXPECT_EQ(pane()->toPlainText(), u"x"_s);
}

TEST_F(ShowTextDialogTest, ChoosingACodePageReloadsTheFile)
{
    // In code page 1252 the bytes FC and DF are ü and ß, so the text at the end shows that the
    // file was decoded with the chosen page.
    open(request(write("Gr\xFC\xDF" "e\r\n"), sbCodepage));
    QToolButton *encButton = button("EncBtn");
    QTest::mouseClick(encButton, Qt::LeftButton);
    auto *popup = viewer->findChild<QWidget *>(u"CodePageList"_s);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    // The offscreen platform gives every window a frame of a few pixels,
    // the pop-up too, so its corner is compared with that much play.
    const QPoint below = encButton->mapToGlobal(QPoint(0, encButton->height() + 2));
    // The pop-up is expected two pixels below the button; manhattanLength adds the horizontal and
    // vertical differences, so together they may be 4 at most.
    EXPECT_LE((popup->pos() - below).manhattanLength(), 4);
    EXPECT_LE(popup->height(), pane()->height());

    auto *list = popup->findChild<QListWidget *>();
    const QList<QListWidgetItem *> items = list->findItems(u"ANSI - Latin I - (1252)"_s, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // An item outside the visible part has no place to click, so the list is scrolled first.
    list->scrollToItem(items[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
    // Gives the event loop time for work that the click has put off.
    QTest::qWait(20);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(viewer->codePage(), 1252);
    EXPECT_EQ(pane()->toPlainText(), u"Grüße\n"_s);

    QTest::mouseClick(encButton, Qt::LeftButton);
    EXPECT_EQ(list->currentItem()->text(), u"ANSI - Latin I - (1252)"_s) << "the code page in use is selected";
    popup->close();
}

TEST_F(ShowTextDialogTest, SearchWithCtrlFAndF3)
{
    // Positions in the loaded text: beta at 6, Beta at 11, betamax at 22 and the last beta at 30.
    // The numbers below refer to these.
    open(request(write("alpha beta\r\nBeta gamma\r\nbetamax beta\r\n")));

    QString text;
    answerNextBox(&text);
    QTest::keyClick(pane(), Qt::Key_F3);
    EXPECT_EQ(text, u"\"\" not found!"_s) << "F3 before any search text";

    QTest::keyClick(pane(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(findDialog()->isVisible());
    findDialog()->setFindText(u"beta"_s);
    EXPECT_FALSE(findDialog()->down()) << "loading turns the search upwards";
    findDialog()->setDown(true);
    // The log opened with the caret at its end, where a search downwards would find nothing.
    caretTo(0);
    QTest::keyClick(pane(), Qt::Key_F3);
    EXPECT_EQ(pane()->textCursor().selectionStart(), 6);
    QTest::keyClick(pane(), Qt::Key_F3);
    EXPECT_EQ(pane()->textCursor().blockNumber(), 1) << "not case-sensitive";
    findDialog()->setMatchCase(true);
    findDialog()->setWholeWord(true);
    QTest::keyClick(pane(), Qt::Key_F3);
    EXPECT_EQ(pane()->textCursor().selectionStart(), 30) << "whole words only: betamax is skipped";
    // The match at 30 is the last one and the search does not start over at the top, so a box is
    // expected.
    answerNextBox(&text);
    QTest::keyClick(pane(), Qt::Key_F3);
    EXPECT_EQ(text, u"\"beta\" not found!"_s);
    EXPECT_EQ(selected(), u"beta"_s) << "the selection stays";
    EXPECT_EQ(pane()->textCursor().selectionStart(), 30);

    findDialog()->setDown(false);
    QTest::mouseClick(findDialog()->findChild<QPushButton *>(u"FindNextButton"_s), Qt::LeftButton);
    // Case and whole words still count, so on the way up from 30 both betamax at 22 and Beta at 11
    // are passed over.
    EXPECT_EQ(pane()->textCursor().selectionStart(), 6) << "upwards from before the selection";
    EXPECT_EQ(panel("LinePanel"), u" Line: 1 of 4"_s);
}

TEST_F(ShowTextDialogTest, SectionAndErrorNavigation)
{
    TShowTextRequest r = request(write("== one\r\nok\r\n== two\r\n==> Error: x\r\nok\r\n"),
                                 sbSection | sbError | sbSearch);
    r.sectText = u"== "_s;
    r.errText = u"==> Error"_s;
    r.prevSectHint = u"Previous section"_s;
    r.nextSectHint = u"Next section"_s;
    open(r);
    EXPECT_EQ(button("PrevSectBtn")->toolTip(), u"Previous section"_s);

    // The caret starts at the end of the text, so the first step back reaches the second section.
    QTest::mouseClick(button("PrevSectBtn"), Qt::LeftButton);
    EXPECT_EQ(pane()->textCursor().blockNumber(), 2);
    EXPECT_TRUE(panel("MessagePanel").isEmpty());
    QTest::mouseClick(button("PrevSectBtn"), Qt::LeftButton);
    EXPECT_EQ(pane()->textCursor().blockNumber(), 0);
    QTest::mouseClick(button("PrevSectBtn"), Qt::LeftButton);
    EXPECT_EQ(panel("MessagePanel"), u"No further sections!"_s);
    // A search that finds nothing upwards leaves the caret at the very start of the text.
    EXPECT_EQ(pane()->textCursor().position(), 0);

    QTest::mouseClick(button("NextSectBtn"), Qt::LeftButton);
    EXPECT_EQ(pane()->textCursor().blockNumber(), 0);
    // F3 repeats the search of the button used last, here the one for sections.
    QTest::keyClick(pane(), Qt::Key_F3);
    EXPECT_EQ(pane()->textCursor().blockNumber(), 2) << "F3 goes on downwards";

    QTest::mouseClick(button("NextErrBtn"), Qt::LeftButton);
    EXPECT_EQ(pane()->textCursor().blockNumber(), 3);
    QTest::mouseClick(button("NextErrBtn"), Qt::LeftButton);
    EXPECT_EQ(panel("MessagePanel"), u"No further errors!"_s);
    // Downwards it is the other way round: after the one error, the failed search puts the caret
    // at the end.
    EXPECT_TRUE(pane()->textCursor().atEnd());
}

TEST_F(ShowTextDialogTest, DeleteWithoutSelectionAskedNoKeepsTheFileAndClosesTheModalViewer)
{
    const QString path = write("keep me\r\n");
    TShowTextRequest r = request(path);
    r.dlgType = stModal;
    QString question;
    // The modal execute() blocks, so the click is queued before it. Inside, the answer is queued
    // before the click in turn, because the click blocks on the question.
    QTimer::singleShot(0, [&] {
        answerNextBox(&question, Qt::Key_N);
        QTest::mouseClick(button("DeleteBtn"), Qt::LeftButton);
    });
    // Answering No keeps the file, yet the modal viewer closes and reports Rejected, the same
    // result as after Yes.
    EXPECT_EQ(viewer->execute(r), QDialog::Rejected);
    EXPECT_EQ(question, u"Delete file \""_s + path + u"\"?"_s);
    EXPECT_EQ(read(path), QByteArray("keep me\r\n"));

    QTimer::singleShot(0, [&] {
        answerNextBox(nullptr, Qt::Key_Y);
        QTest::mouseClick(button("DeleteBtn"), Qt::LeftButton);
    });
    EXPECT_EQ(viewer->execute(r), QDialog::Rejected);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(pane()->toPlainText().isEmpty());
}

// Two buttons, each doing one thing: a selection does not turn "Delete
// file" into deleting text, and "Delete text" needs a selection.
TEST_F(ShowTextDialogTest, DeleteFileAndDeleteTextAreSeparateButtons)
{
    const QString path = write("one\r\ntwo\r\n");
    open(request(path));
    EXPECT_NE(button("DeleteTextBtn"), nullptr);
    // EXPECT_NE goes on after a failure, so this return keeps the lines below from using a null
    // pointer.
    if (!button("DeleteTextBtn"))
        return;
    EXPECT_FALSE(button("DeleteTextBtn")->isEnabled()) << "nothing selected";
    // Covers "one" and its line end, enough to enable the button for text; the question below must
    // still be about the file.
    select(0, 4);
    EXPECT_TRUE(button("DeleteTextBtn")->isEnabled());
    QString question;
    answerNextBox(&question, Qt::Key_N);
    QTest::mouseClick(button("DeleteBtn"), Qt::LeftButton);
    EXPECT_EQ(question, u"Delete file \""_s + path + u"\"?"_s);
    EXPECT_EQ(read(path), QByteArray("one\r\ntwo\r\n"));
    // The ampersand marks the shortcut letter and is not part of the visible caption.
    EXPECT_EQ(button("DeleteBtn")->text().remove(u'&'), u"Delete file"_s);
    EXPECT_EQ(button("DeleteTextBtn")->text().remove(u'&'), u"Delete text"_s);
}

TEST_F(ShowTextDialogTest, DeletingSelectedTextSavesTheRest)
{
    const QString path = write("one\r\ntwo\r\nthree\r\n");
    open(request(path));
    // "one" and its line end take positions 0 to 3, so the second line runs from 4 up to 8.
    select(4, 8); // "two\n"
    QString question;
    answerNextBox(&question, Qt::Key_Y);
    QTest::mouseClick(button("DeleteTextBtn"), Qt::LeftButton);
    EXPECT_EQ(question, u"Delete selected text?"_s);
    // The file gets its CR LF line ends back, although the loaded text has single ones.
    EXPECT_EQ(read(path), QByteArray("\xEF\xBB\xBFone\r\nthree\r\n")) << "the button writes UTF-8 with a mark";
    EXPECT_TRUE(viewer->isVisible());

    select(0, 4); // "one\n"
    answerNextBox(nullptr, Qt::Key_Y);
    // The key and the button ask and delete alike but save in different encodings, so both ways
    // are tested; here the mark is gone again.
    QTest::keyClick(pane(), Qt::Key_Delete);
    EXPECT_EQ(read(path), platform::encodeSystem(u"three\r\n"_s)) << "the Del key writes the system's code set";

    QTest::keyClick(pane(), Qt::Key_Delete); // nothing selected: no question
    EXPECT_EQ(read(path), platform::encodeSystem(u"three\r\n"_s));
}

TEST_F(ShowTextDialogTest, AModelessViewerReloadsWhenOpenedAgain)
{
    const QString path = write("old\r\n");
    open(request(path));
    // Replaces the file behind the open viewer; the second execute() must read it anew and not
    // just raise the window.
    write("old\r\nnew\r\n");
    viewer->execute(request(path));
    EXPECT_EQ(pane()->toPlainText(), u"old\nnew\n"_s);
    EXPECT_EQ(panel("LinePanel"), u" Line: 3 of 3"_s);
}

TEST_F(ShowTextDialogTest, WidthAndSettingsAreKept)
{
    const QString path = write("x\r\n");
    open(request(path));
    viewer->resize(650, 400);
    viewer->close();
    TShowTextRequest r = request(path);
    r.pos = QPoint(30, 30);
    open(r);
    EXPECT_EQ(viewer->width(), 650) << "the width of the last opening";

    QFont font = pane()->font();
    font.setPointSize(11);
    font.setBold(true);
    pane()->setFont(font);
    viewer->move(70, 90);
    TIniFile ini;
    viewer->saveSettings(ini);
    EXPECT_EQ(ini.readInteger(u"View"_s, u"FontStyle"_s, -1), int(fsBold));

    TShowTextDialog other;
    other.loadSettings(ini);
    other.execute(request(path));
    EXPECT_EQ(other.geometry().topLeft(), viewer->geometry().topLeft())
        << "a position from the settings wins over the requested one";
    EXPECT_EQ(other.size(), QSize(650, viewer->height()));
    EXPECT_EQ(other.findChild<QPlainTextEdit *>()->font().pointSize(), 11);
    EXPECT_TRUE(other.findChild<QPlainTextEdit *>()->font().bold());
}

TEST(WrapPrintLineTest, ContinuationsStartWithAStar)
{
    // One unit per character keeps the expectations readable.
    const auto width = [](const QString &text) { return qreal(text.size()); };
    // The mark "* " takes 2 of the 100 units, so a continued row holds 98 characters: 100 + 98 +
    // 98 + 4 gives the 300 of the line.
    const QStringList rows = WrapPrintLine(QString(300, u'x'), 100, width);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], QString(100, u'x'));
    EXPECT_EQ(rows[1], u"* "_s + QString(98, u'x'));
    EXPECT_EQ(rows[2], u"* "_s + QString(98, u'x'));
    EXPECT_EQ(rows[3], u"* "_s + QString(4, u'x'));

    // A row may end after a blank, a backslash or a closing brace, and that character stays on the
    // row. "aaa bbb " fills its 8 units exactly. In "ab cdefghij" the second word is too long for
    // any row of 6, so it is cut after 4 characters, the room left beside the mark.
    const struct {
        QString line;
        qreal width;
        QStringList rows;
    } cases[] = {
        {u"short"_s, 10, {u"short"_s}},
        {u"aaa bbb ccc"_s, 8, {u"aaa bbb "_s, u"* ccc"_s}},
        {u"C:\\dir\\sub\\file.txt"_s, 12, {u"C:\\dir\\sub\\"_s, u"* file.txt"_s}},
        {u"{a}{bb}{ccc}"_s, 7, {u"{a}{bb}"_s, u"* {ccc}"_s}},
        {u"ab cdefghij"_s, 6, {u"ab "_s, u"* cdef"_s, u"* ghij"_s}},
        {u"aaaa"_s, 5, {u"aaaa"_s}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WrapPrintLine(c.line, c.width, width), c.rows) << c.line.toStdString();

    // Even a character wider than the page ends up printed, one per row.
    const QStringList wide = WrapPrintLine(u"abc"_s, 0.5, width);
    // A row takes at least one character even if that is too wide; otherwise the wrapping would
    // make no progress.
    EXPECT_EQ(wide, (QStringList{u"a"_s, u"* b"_s, u"* c"_s}));
}

TEST_F(ShowTextDialogTest, PrintsToAPdfWithHeaderAndWrappedLines)
{
    // The PDF is checked by turning it back into text with an outside program, so the test is
    // skipped where that is not installed.
    const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Long enough that the path does not fit the page header, which then has to shorten it.
    const QString folder = u"a-rather-long-folder-name-for-the-release-logs/of-the-project/and-the-year"_s;
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    QByteArray text = "first line\r\n" + QByteArray(300, 'x') + "\r\n";
    // With the two lines before them, these 150 short lines are enough to need a third page.
    for (int i = 0; i < 150; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    const QString path = write(text, folder + u"/release.log"_s);
    open(request(path));

    const QString pdf = dir.filePath(u"out.pdf"_s);
    {
        // The writer lives in a block of its own: the PDF file is completed when it is destroyed,
        // before pdftotext reads it.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        EXPECT_EQ(viewer->printTo(writer, false), 3);
    }
    QProcess process;
    // The last argument, a dash, sends the text to standard output, and -layout keeps the printed
    // rows as rows.
    process.start(pdftotext, {u"-layout"_s, pdf, u"-"_s});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');

    // Picks out the rows of the long line: the first begins with x, the continued ones with the
    // star mark.
    QStringList rows;
    for (const QString &line : lines)
        if (line.trimmed().startsWith(u'x') || line.trimmed().startsWith(u"* x"_s))
            rows << line.trimmed();
    ASSERT_GE(rows.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(rows[0].startsWith(u'*'));
    qsizetype printed = rows[0].size();
    for (qsizetype i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].startsWith(u"* "_s)) << rows[i].toStdString();
        // The two characters of the mark are not part of the line. What is left over all rows must
        // add up to 300, so nothing was lost or printed twice at a break.
        printed += rows[i].size() - 2;
    }
    EXPECT_EQ(printed, 300) << "no character lost";

    const QString all = lines.join(u'\n');
    EXPECT_TRUE(all.contains(u"Page: 1"_s));
    EXPECT_TRUE(all.contains(u"Page: 3"_s));
    EXPECT_TRUE(all.contains(u"Relayon"_s));
    const qsizetype file = all.indexOf(u"File: "_s);
    ASSERT_GE(file, 0);
    // From "File: " to the end of that row. The middle of the path is given up for dots, while the
    // file name at its end must stay readable.
    const QString header = all.mid(file, all.indexOf(u'\n', file) - file).trimmed();
    EXPECT_TRUE(header.contains(u"..."_s)) << header.toStdString();
    EXPECT_TRUE(header.endsWith(u"/release.log"_s)) << header.toStdString();
    EXPECT_LE(header.size(), 80);
}

TEST_F(ShowTextDialogTest, PrintingTheSelectionTakesWholeLines)
{
    open(request(write("one\r\ntwo\r\nthree\r\nfour\r\n")));
    // Position 5 is the w of "two" and 10 the r of "three". Both lines are expected whole, though
    // neither is selected from its start to its end.
    select(5, 10); // from "two" into "three"
    EXPECT_EQ(viewer->printLines(true), (QStringList{u"two"_s, u"three"_s}));
    // The empty line after the last line end is not printed: four rows, although the viewer would
    // count five lines.
    EXPECT_EQ(viewer->printLines(false), (QStringList{u"one"_s, u"two"_s, u"three"_s, u"four"_s}));
}
