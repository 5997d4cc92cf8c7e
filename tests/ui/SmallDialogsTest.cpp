#include "ui/CharTableDialog.h"
#include "ui/EditHistListDialog.h"
#include "ui/InputTextDialog.h"
#include "ui/ListSelectDialog.h"
#include "ui/NumberEdit.h"
#include "ui/SelectDialog.h"

#include "testsupport/GuiApp.h"
#include "testsupport/WhenModal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace relayon;
using relayon::test::WhenModal;

namespace {

// Fixture for the tests that create widgets; Qt needs the application object before the first
// QWidget is constructed.
class SmallDialogs : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureGuiApp(); }
};

QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Replaces the selection but leaves the current row where it was, because Qt keeps the two apart.
// Each row must exist, since item() returns null outside the list.
void selectRows(QListWidget *list, std::initializer_list<int> rows)
{
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
}

} // namespace

// ---- choice dialog ----

TEST_F(SmallDialogs, ChoiceDialogReportsTheButtonPlusTheOptionAndMinusOneForCancel)
{
    TSelectRequest request;
    request.title = u"Delete directory"_s;
    request.caption = u"Delete \"/tmp/x\""_s;
    request.buttons = {u"Definitely"_s, u"To recycle bin"_s};
    request.optionText = u"Remember"_s;

    struct Case {
        const char *name;
        int preselect;
        std::function<void(TSelectDialog *)> act;
        int expected;
    };
    const Case cases[] = {
        {"first button", -1, [](TSelectDialog *d) { d->buttons[0]->click(); }, 0},
        {"second button with the option checked", -1,
         [](TSelectDialog *d) {
             d->cbOption->setChecked(true);
             d->buttons[1]->click();
         },
         1 + kSelectOptionChecked},
        {"preselection bit 8 checks the option", 0x100,
         [](TSelectDialog *d) { d->buttons[0]->click(); }, kSelectOptionChecked},
        {"cancel button even with the option", 0x100,
         [](TSelectDialog *d) { d->buttons.last()->click(); }, -1},
        {"Esc", 0, [](TSelectDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, -1},
    };
    for (const Case &c : cases) {
        request.preselect = c.preselect;
        WhenModal<TSelectDialog>(c.act);
        EXPECT_EQ(SelectOption(request), c.expected) << c.name;
    }
}

TEST_F(SmallDialogs, ChoiceDialogFocusesThePreselectedButtonOrCancel)
{
    TSelectRequest request;
    request.caption = u"Which one?"_s;
    request.buttons = {u"A"_s, u"B"_s, u"C"_s};
    struct Case {
        int preselect;
        int focused; // index in buttons, 3 = the cancel button
    };
    // 0x102 is bit 8 plus index 2, so the third button gets the focus. Both -1 and 7, which lies
    // past the last of three buttons, fall back to cancel.
    for (const Case c : {Case{1, 1}, Case{-1, 3}, Case{7, 3}, Case{0x102, 2}}) {
        request.preselect = c.preselect;
        // Built and shown directly instead of through SelectOption, so nothing blocks and the
        // members can be inspected in place.
        TSelectDialog dialog(request);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(dialog.buttons[c.focused]->isDefault()) << "preselect " << c.preselect;
        // focusWidget() names the child that holds the focus within this window, so the check does
        // not need the window to be active.
        EXPECT_EQ(dialog.focusWidget(), dialog.buttons[c.focused]) << "preselect " << c.preselect;
        EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

TEST_F(SmallDialogs, ChoiceDialogPutsButtonsInRowsOfThreeFilledFromTheRight)
{
    TSelectRequest request;
    request.caption = u"Line one\r\nA much longer second line of the caption"_s;
    request.boldCaption = true;
    request.buttons = {u"One"_s, u"Two"_s, u"Three"_s, u"Four"_s};
    request.cancelText = u"Stop"_s;
    TSelectDialog dialog(request);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Four choices plus the cancel button, which comes last. The rows are One, Two, Three and then
    // Four, Stop. This is an ASSERT because the indexes below rely on the size.
    ASSERT_EQ(dialog.buttons.size(), 5);
    EXPECT_EQ(dialog.buttons.last()->text(), u"Stop"_s);
    const QRect three = dialog.buttons[2]->geometry();
    const QRect four = dialog.buttons[3]->geometry();
    const QRect stop = dialog.buttons[4]->geometry();
    EXPECT_EQ(four.top(), stop.top()) << "the second row";
    EXPECT_GT(four.top(), three.bottom());
    EXPECT_EQ(stop.right(), three.right()) << "the last row is right-aligned";
    EXPECT_TRUE(dialog.stCaption->font().bold());
    // Measured with the label's own font, since bold text is wider than the default.
    EXPECT_GE(dialog.stCaption->width(),
              QFontMetrics(dialog.stCaption->font()).horizontalAdvance(u"A much longer second line of the caption"_s))
        << "the caption is as wide as its widest line";
}

// ---- list editor ----

TEST_F(SmallDialogs, ListEditorMovesSelectedEntriesButNotPastTheEdge)
{
    TEditHistListDialog dialog;
    struct Case {
        const char *name;
        std::initializer_list<int> selected;
        bool up;
        QStringList expected;
    };
    const Case cases[] = {
        {"first entry up stays", {0}, true, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}},
        {"block at the top stays, the rest moves", {0, 1, 3}, true,
         {u"a"_s, u"b"_s, u"d"_s, u"c"_s, u"e"_s}},
        {"two apart move down together", {1, 3}, false, {u"a"_s, u"c"_s, u"b"_s, u"e"_s, u"d"_s}},
        {"last entry down stays", {4}, false, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}},
    };
    for (const Case &c : cases) {
        QStringList list{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
        int index = -1;
        WhenModal<TEditHistListDialog>([&c](TEditHistListDialog *d) {
            selectRows(d->lbxStringList, c.selected);
            (c.up ? d->UpBtn : d->DownBtn)->click();
            EXPECT_EQ(d->lbxStringList->selectedItems().size(), qsizetype(c.selected.size()))
                << c.name << ": the moved entries stay selected";
            d->accept();
        });
        ASSERT_TRUE(dialog.Execute(NoPosition, QString(), QString(), list, true, false, index));
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST_F(SmallDialogs, ListEditorRemovesAndFollowsTheStartEntry)
{
    QStringList list{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    int index = 2; // "c"
    WhenModal<TEditHistListDialog>([](TEditHistListDialog *d) {
        EXPECT_TRUE(d->btnDelete->isVisible());
        EXPECT_FALSE(d->btnEdit->isVisible());
        EXPECT_EQ(d->lbxStringList->currentRow(), 2);
        selectRows(d->lbxStringList, {0, 1});
        d->btnDelete->click();
        EXPECT_EQ(listTexts(d->lbxStringList), (QStringList{u"c"_s, u"d"_s}));
        EXPECT_EQ(d->lbxStringList->currentRow(), 0) << "the entry at the old position";
        EXPECT_EQ(d->DelList, (QStringList{u"a"_s, u"b"_s}));
        d->lbxStringList->setCurrentRow(1);
        d->btnDelete->click();
        EXPECT_EQ(d->lbxStringList->currentRow(), 0) << "or the last";
        d->accept();
    });
    ASSERT_TRUE(EditHistList(NoPosition, u"Tasks"_s, QString(), list, true, false, index));
    EXPECT_EQ(list, QStringList{u"c"_s});
    EXPECT_EQ(index, 0) << "the new position of the entry selected at the start";

    QStringList again{u"a"_s, u"b"_s};
    int removed = 1;
    WhenModal<TEditHistListDialog>([](TEditHistListDialog *d) {
        d->btnDelete->click(); // "b", the preselected entry
        d->accept();
    });
    ASSERT_TRUE(EditHistList(NoPosition, QString(), QString(), again, true, false, removed));
    EXPECT_EQ(removed, -1);

    QStringList kept{u"a"_s, u"b"_s};
    WhenModal<TEditHistListDialog>([](TEditHistListDialog *d) {
        selectRows(d->lbxStringList, {0});
        d->btnDelete->click();
        d->reject();
    });
    EXPECT_FALSE(EditHistList(NoPosition, QString(), QString(), kept));
    EXPECT_EQ(kept, (QStringList{u"a"_s, u"b"_s})) << "Cancel leaves the list alone";
}

TEST_F(SmallDialogs, ListEditorEditsAnEntryAndRefusesADuplicate)
{
    QStringList list{u"alpha"_s, u"beta"_s};
    int index = 0;
    QString boxText;
    WhenModal<TEditHistListDialog>([&boxText](TEditHistListDialog *d) {
        EXPECT_TRUE(d->btnEdit->isVisible());
        WhenModal<TInputTextDialog>([](TInputTextDialog *input) {
            EXPECT_EQ(input->windowTitle(), u"Edit item"_s);
            EXPECT_EQ(input->TextFeld->currentText(), u"alpha"_s);
            input->TextFeld->setEditText(u"beta"_s);
            input->accept();
        });
        WhenModal<QMessageBox>([&boxText](QMessageBox *box) {
            boxText = box->text();
            box->accept();
        });
        d->btnEdit->click();
        WhenModal<TInputTextDialog>([](TInputTextDialog *input) {
            input->TextFeld->setEditText(u"gamma"_s);
            input->accept();
        });
        d->btnEdit->click();
        d->lbxStringList->setCurrentRow(1);
        d->accept();
    });
    ASSERT_TRUE(EditHistList(NoPosition, QString(), u"Entries"_s, list, false, true, index));
    EXPECT_EQ(boxText, u"Item \"beta\" already exists!"_s);
    EXPECT_EQ(list, (QStringList{u"gamma"_s, u"beta"_s}));
    EXPECT_EQ(index, 1) << "with editing, the selected position";
}

// ---- text input and character table ----

TEST_F(SmallDialogs, TextInputReturnsTheTextAndKeepsAHistory)
{
    QStringList history{u"older"_s};
    QString text = u"first"_s;
    WhenModal<TInputTextDialog>([](TInputTextDialog *d) {
        EXPECT_EQ(d->windowTitle(), u"Key ID"_s);
        EXPECT_EQ(d->Descriptor->text(), u"Key ID:"_s);
        EXPECT_EQ(d->TextFeld->lineEdit()->selectedText(), u"first"_s) << "the text is preselected";
        EXPECT_FALSE(d->CharTabBtn->isVisible());
        QTest::keyClicks(d->TextFeld->lineEdit(), u"second"_s);
        QTest::keyClick(d->TextFeld->lineEdit(), Qt::Key_Return);
    });
    ASSERT_TRUE(InputText(NoPosition, u"Key ID"_s, u"Key ID:"_s, text, false, &history));
    EXPECT_EQ(text, u"second"_s);
    EXPECT_EQ(history, (QStringList{u"second"_s, u"older"_s}));

    WhenModal<TInputTextDialog>([](TInputTextDialog *d) {
        d->TextFeld->setEditText(u"ignored"_s);
        QTest::keyClick(d->TextFeld->lineEdit(), Qt::Key_Escape);
    });
    EXPECT_FALSE(InputText(NoPosition, QString(), QString(), text, false, &history));
    EXPECT_EQ(text, u"second"_s);
}

TEST_F(SmallDialogs, CharacterTableFindsTypedHexValuesAndAppendsTheCharacter)
{
    TCharTableDialog table;
    QTest::keyClicks(table.leValue, u"e9"_s);
    EXPECT_EQ(table.selectedCode(), 0xE9);
    EXPECT_EQ(table.CharGrid->currentItem()->text(), u"é"_s);
    EXPECT_EQ(table.CharGrid->rowCount(), 17);

    QString text = u"caf"_s;
    WhenModal<TInputTextDialog>([](TInputTextDialog *d) {
        EXPECT_TRUE(d->CharTabBtn->isVisible());
        WhenModal<TCharTableDialog>([](TCharTableDialog *t) {
            QTest::keyClicks(t->leValue, u"E9"_s);
            t->btnSelect->click();
        });
        d->CharTabBtn->click();
        WhenModal<TCharTableDialog>([](TCharTableDialog *t) { t->reject(); });
        d->CharTabBtn->click(); // cancelled: nothing appended
        d->accept();
    });
    ASSERT_TRUE(InputText(NoPosition, QString(), QString(), text, false, nullptr, QString(), true));
    EXPECT_EQ(text, u"café"_s);
}

// ---- pop-up list ----

TEST_F(SmallDialogs, PopupListSizesToItsEntriesAndHandsOverTheObject)
{
    TListSelectDialog popup;
    popup.ShowList(QPoint(50, 50));
    EXPECT_FALSE(popup.isVisible()) << "an empty list is not shown";

    popup.AddItem(u"short"_s, 1);
    popup.AddItem(u"a considerably longer entry"_s, 2);
    popup.AddItem(u"mid"_s, 3);
    const int widest = popup.lbSelect->fontMetrics().horizontalAdvance(u"a considerably longer entry"_s);

    popup.setMinWidth(widest + 100);
    popup.ShowList(QPoint(50, 50));
    EXPECT_EQ(popup.width(), widest + 100) << "the minimum width when the entries are narrower";
    // Three entries of 17 pixels plus 6 give 57.
    EXPECT_EQ(popup.height(), 3 * 17 + 6);
    popup.close();

    popup.setMinWidth(10);
    popup.ShowList(QPoint(50, 50), 20);
    // Now the entries are wider than the minimum, so the width is the widest text plus 22 pixels.
    EXPECT_EQ(popup.width(), widest + 22);
    EXPECT_EQ(popup.height(), 20) << "a smaller height given is kept";

    QVariant chosen;
    popup.setOnSelect([&chosen](const QVariant &object) { chosen = object; });
    const QRect second = popup.lbSelect->visualItemRect(popup.lbSelect->item(1));
    // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not to
    // the list widget. The second entry carries the object 2.
    QTest::mouseClick(popup.lbSelect->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chosen.toInt(), 2);
    EXPECT_FALSE(popup.isVisible());
}

// ---- numeric edits ----

TEST(NumberEdit, FormatsInEveryMode)
{
    struct Case {
        qint64 value;
        TNumFormat format;
        const char16_t *expected;
    };
    // Without a minimum digit count, hex, octal and binary are padded to the bit width: 16 bits
    // make four hex digits, so 21 becomes $0015, and 8 bits make three octal digits. The last two
    // rows write high and low byte apart: 300 is 1 * 256 + 44, hence 1_44 and $01_2C.
    const Case cases[] = {
        {21, {}, u"21"},
        {-1234567, {TNumMode::nmDecimal, 32, 0, 3}, u"-1 234 567"},
        {42, {TNumMode::nmZeroDec, 32, 5}, u"00042"},
        {21, {TNumMode::nmHex, 16}, u"$0015"},
        {-1, {TNumMode::nmHex, 32}, u"$FFFFFFFF"},
        {255, {TNumMode::nmHex, 32, 2, 0, false}, u"FF"},
        {8, {TNumMode::nmOctal, 8}, u"%010"},
        {5, {TNumMode::nmBin, 8, 0, 4}, u"!0000 0101"},
        {300, {TNumMode::nmHex, 16, 0, 0, true, true}, u"$01_2C"},
        {300, {TNumMode::nmDecimal, 16, 0, 0, true, true}, u"1_44"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatNumber(c.value, c.format), QString::fromUtf16(c.expected)) << c.value;
}

TEST(NumberEdit, ReadsPrefixesGroupsAndReportsWhatIsNoNumber)
{
    struct Case {
        const char16_t *text;
        TNumMode plain;
        qint64 value;
        TNumMode mode;
        bool error;
    };
    // A prefix overrides the plain mode and is reported even when the digits are bad, as with %19.
    // A failed reading gives 0, but in 1_zz the valid high byte survives as 1 * 256 = 256. Empty
    // text counts as 0 without an error.
    const Case cases[] = {
        {u"", TNumMode::nmDecimal, 0, TNumMode::nmDecimal, false},
        {u"  42 ", TNumMode::nmDecimal, 42, TNumMode::nmDecimal, false},
        {u"-5", TNumMode::nmDecimal, -5, TNumMode::nmDecimal, false},
        {u"1 234", TNumMode::nmDecimal, 1234, TNumMode::nmDecimal, false},
        {u"$1f", TNumMode::nmDecimal, 31, TNumMode::nmHex, false},
        {u"%17", TNumMode::nmDecimal, 15, TNumMode::nmOctal, false},
        {u"!101", TNumMode::nmDecimal, 5, TNumMode::nmBin, false},
        {u"1_44", TNumMode::nmDecimal, 300, TNumMode::nmDecimal, false},
        {u"$01_2C", TNumMode::nmDecimal, 300, TNumMode::nmHex, false},
        {u"12x", TNumMode::nmDecimal, 0, TNumMode::nmDecimal, true},
        {u"1_zz", TNumMode::nmDecimal, 256, TNumMode::nmDecimal, true},
        {u"%19", TNumMode::nmDecimal, 0, TNumMode::nmOctal, true},
    };
    for (const Case &c : cases) {
        const TNumReading r = ReadNumber(QString::fromUtf16(c.text), true, c.plain);
        EXPECT_EQ(r.value, c.value) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(r.inputMode, c.mode) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(r.convertError, c.error) << QString::fromUtf16(c.text).toStdString();
    }
    EXPECT_EQ(ReadNumber(u"ff", false, TNumMode::nmHex).value, 255) << "without prefixes, the display mode";
}

TEST_F(SmallDialogs, NumberEditRefusesKeysThatAreNoDigitOfTheInputMode)
{
    TNumberEdit edit;
    // Empties the field so that the typed keys alone make up the text.
    edit.clear();
    QTest::keyClicks(&edit, u"1a2"_s);
    EXPECT_EQ(edit.text(), u"12"_s);
    EXPECT_EQ(edit.value(), 12);

    edit.clear();
    // The $ switches the input mode to hex, which lets the letters through in the case they were
    // typed; g is still refused.
    QTest::keyClicks(&edit, u"$fF"_s);
    EXPECT_EQ(edit.text(), u"$fF"_s);
    EXPECT_EQ(edit.value(), 255);
    EXPECT_EQ(edit.inputMode(), TNumMode::nmHex);
    QTest::keyClicks(&edit, u"g"_s);
    EXPECT_EQ(edit.text(), u"$fF"_s);
}

TEST_F(SmallDialogs, RangeEditClampsSetValuesAndRefusesOutOfRangeInputOnLeaving)
{
    QWidget window;
    auto *edit = new TRangeEdit(&window);
    auto *next = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(next);
    edit->setRange(1, 1024);
    edit->setValue(2121);
    EXPECT_EQ(edit->value(), 1024);
    EXPECT_EQ(edit->text(), u"1024"_s);

    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, u"2121"_s);
    EXPECT_EQ(edit->value(), 2121) << "typing is not clamped";

    QSignalSpy raised(edit, &TRangeEdit::rangeErrorRaised);
    QString boxText;
    WhenModal<QMessageBox>([&boxText](QMessageBox *box) {
        boxText = box->text();
        box->accept();
    });
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxText.isEmpty(); }, 3000));
    EXPECT_EQ(boxText, u"Range check error (1 .. 1024)"_s);
    EXPECT_EQ(raised.size(), 1);
    EXPECT_TRUE(edit->rangeError());
    EXPECT_EQ(window.focusWidget(), edit) << "the focus stays in the field";
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(edit->hasFocus());

    edit->selectAll();
    QTest::keyClicks(edit, u"99"_s);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_FALSE(edit->rangeError());
    EXPECT_EQ(raised.size(), 1);
}

TEST_F(SmallDialogs, RangeErrorTextWritesTheBoundsInTheDisplayMode)
{
    TRangeEdit edit;
    edit.setRange(16, 255);
    EXPECT_EQ(edit.rangeErrorText(), u"Range check error (16 .. 255)"_s);
    edit.setNumMode(TNumMode::nmHex);
    EXPECT_EQ(edit.rangeErrorText(), u"Range check error ($10 .. $FF)"_s);
    edit.setNumMode(TNumMode::nmBin);
    // The bounds are written without padding: 16 is 10000 and 255 is 11111111 in binary.
    EXPECT_EQ(edit.rangeErrorText(), u"Range check error (!10000 .. !11111111)"_s);
    // Equal bounds stand for no range at all, so 9 is kept although it lies outside 5 .. 5.
    edit.setRange(5, 5);
    edit.setValue(9);
    EXPECT_EQ(edit.value(), 9) << "equal bounds do not clamp";
}
