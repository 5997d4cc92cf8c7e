#include "ui/ShowTextDialog.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "ui/FindDialog.h"
#include "ui/ListSelectDialog.h"
#include "ui/MessageDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QKeyEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

const QString kViewSection = u"View"_s;
constexpr int kCodePageListDesignWidth = 300;

// A button picture made of one letter, for the actions the icon theme
// has no picture for.
QIcon glyphIcon(const QString &glyph, const QPalette &palette)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// "Log files|*.log|all|*.*" to "Log files (*.log);;all (*.*)".
QString qtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Labels and patterns come in pairs; a label without a pattern is dropped. "Logs|*.log;*.txt"
    // becomes "Logs (*.log *.txt)", since Qt separates patterns by blanks.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        filters << parts.at(i) + u" ("_s + patterns.replace(u';', u' ') + u')';
    }
    return filters.join(u";;"_s);
}

QFont paneFont()
{
    QFont font(u"Courier New"_s, 8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// Qt keeps override cursors on a stack, and the destructor pops it on each way out of the scope. A
// copy would pop it twice, hence the deleted copy operations.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace

TShowTextDialog::TShowTextDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"ShowTextDialog"_s);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    buildWidgets();
    m_find = new TFindDialog(this);
    connect(m_find, &TFindDialog::findNext, this, &TShowTextDialog::searchFromDialog);
    resize(720, 480);

    m_pane->installEventFilter(this);
    KeepOnScreen(this);
}

TShowTextDialog::~TShowTextDialog() = default;

// Tab focus alone means that a click leaves the keyboard focus where it was, for example in the
// pane. An empty text selects the picture-only style.
QToolButton *TShowTextDialog::addButton(const char *name, const QString &text, const QIcon &icon,
                                        const QString &hint)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    return button;
}

void TShowTextDialog::buildWidgets()
{
    QStyle *st = style();
    m_openBtn = addButton("OpenBtn", txd("&Open"), {}, {});
    m_updateBtn = addButton("UpdateBtn", {}, st->standardIcon(QStyle::SP_BrowserReload), txd("Update"));
    m_fontBtn = addButton("FontBtn", {}, glyphIcon(u"A"_s, palette()), txd("Select font"));
    m_encBtn = addButton("EncBtn", {}, glyphIcon(u"ä"_s, palette()), txd("Select codepage"));
    m_printBtn = addButton("PrintBtn", txd("&Print"), {}, {});
    m_deleteBtn = addButton("DeleteBtn", txd("Delete &file"), {}, {});
    m_deleteTextBtn = addButton("DeleteTextBtn", txd("Delete &text"), {}, {});
    m_deleteTextBtn->setEnabled(false);
    m_searchBtn = addButton("SearchBtn", txd("&Search"), {}, {});
    m_prevSectBtn = addButton("PrevSectBtn", {}, st->standardIcon(QStyle::SP_ArrowUp), {});
    m_nextSectBtn = addButton("NextSectBtn", {}, st->standardIcon(QStyle::SP_ArrowDown), {});
    m_prevErrBtn = addButton("PrevErrBtn", {}, st->standardIcon(QStyle::SP_MediaSkipBackward), {});
    m_nextErrBtn = addButton("NextErrBtn", {}, st->standardIcon(QStyle::SP_MediaSkipForward), {});
    QToolButton *close = addButton("EndeBtn", txd("Close"), {}, {});

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(1);
    for (QToolButton *button : {m_openBtn, m_updateBtn, m_fontBtn, m_encBtn, m_printBtn, m_deleteTextBtn,
                                m_deleteBtn, m_searchBtn, m_prevSectBtn, m_nextSectBtn, m_prevErrBtn, m_nextErrBtn})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(close);
    // Text and picture buttons line up at one height.
    const int height = m_openBtn->sizeHint().height();
    for (QToolButton *button : findChildren<QToolButton *>())
        button->setFixedHeight(height);

    m_pane = new QPlainTextEdit(this);
    m_pane->setObjectName(u"Memo"_s);
    m_pane->setReadOnly(true);
    m_pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pane->setFont(paneFont());
    QPalette palette = m_pane->palette();
    // A window without the focus is drawn in the inactive colours. Giving them the active
    // highlight keeps a hit clearly marked while the find dialog has the focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    m_pane->setPalette(palette);

    auto *statusBar = new QStatusBar(this);
    m_linePanel = new QLabel(statusBar);
    m_linePanel->setObjectName(u"LinePanel"_s);
    m_linePanel->setFixedWidth(200);
    m_messagePanel = new QLabel(statusBar);
    m_messagePanel->setObjectName(u"MessagePanel"_s);
    statusBar->addWidget(m_linePanel);
    statusBar->addWidget(m_messagePanel, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addWidget(m_pane, 1);
    layout->addWidget(statusBar);

    connect(m_openBtn, &QToolButton::clicked, this, &TShowTextDialog::openClick);
    connect(m_updateBtn, &QToolButton::clicked, this, &TShowTextDialog::loadText);
    connect(m_fontBtn, &QToolButton::clicked, this, &TShowTextDialog::fontClick);
    connect(m_encBtn, &QToolButton::clicked, this, &TShowTextDialog::codePageClick);
    connect(m_printBtn, &QToolButton::clicked, this, &TShowTextDialog::printClick);
    connect(m_deleteBtn, &QToolButton::clicked, this, &TShowTextDialog::deleteClick);
    connect(m_deleteTextBtn, &QToolButton::clicked, this, &TShowTextDialog::deleteTextClick);
    // The pane reports when a selection appears or goes away, so the button is enabled only while
    // there is text to delete.
    connect(m_pane, &QPlainTextEdit::copyAvailable, m_deleteTextBtn, &QToolButton::setEnabled);
    connect(m_searchBtn, &QToolButton::clicked, this, &TShowTextDialog::openSearch);
    connect(m_prevSectBtn, &QToolButton::clicked, this,
            [this] { navigate(m_sectText, false, txd("No further sections!")); });
    connect(m_nextSectBtn, &QToolButton::clicked, this,
            [this] { navigate(m_sectText, true, txd("No further sections!")); });
    connect(m_prevErrBtn, &QToolButton::clicked, this,
            [this] { navigate(m_errText, false, txd("No further errors!")); });
    connect(m_nextErrBtn, &QToolButton::clicked, this,
            [this] { navigate(m_errText, true, txd("No further errors!")); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_pane, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::updateLinePosition);
}

int TShowTextDialog::execute(const TShowTextRequest &request)
{
    // A modeless viewer may still be open from an earlier call. It ignores the request, reloads
    // its own file and comes to the front. If that file is gone, the pane stays as it is.
    if (isVisible()) {
        if (QFileInfo::exists(m_textName))
            loadText();
        raise();
        activateWindow();
        return QDialog::Accepted;
    }
    if (request.printerSettings)
        m_printerSettings = *request.printerSettings;
    if (!m_posFromIni)
        PlaceWindowAt(this, request.pos);
    m_title = request.title;
    setWindowTitle(m_title + u" ["_s + request.fileName + u']');
    m_filter = request.filter;
    m_line = request.line;
    showButtons(request);
    // The list is fetched on the first opening that offers the button and then kept. A failure
    // leaves it empty, so the next such opening tries again.
    if (request.buttons.testFlag(sbCodepage) && m_codePages.isEmpty())
        m_codePages = CodePageList().value_or(QList<TCodePageEntry>());
    // 0 means that no code page is settled yet. A page chosen by the user or taken from an earlier
    // request wins over request.codePage.
    if (m_codePage == 0)
        m_codePage = request.codePage;
    m_dlgType = request.dlgType;
    if (!QFileInfo(request.fileName).isFile()) {
        ErrorDialog(txd("File: ") + SafeFormat(txd("\"%s\" not found!"), {request.fileName}));
        return QDialog::Rejected;
    }
    m_textName = request.fileName;
    prepareShow();
    if (m_dlgType == stModal)
        return exec();
    show();
    return QDialog::Accepted;
}

void TShowTextDialog::showButtons(const TShowTextRequest &request)
{
    const TShowDlgButtons shown = request.buttons;
    m_openBtn->setVisible(shown.testFlag(sbOpen));
    m_updateBtn->setVisible(shown.testFlag(sbOpen));
    m_fontBtn->setVisible(shown.testFlag(sbFont));
    m_encBtn->setVisible(shown.testFlag(sbCodepage));
    m_printBtn->setVisible(shown.testFlag(sbPrint));
    m_deleteBtn->setVisible(shown.testFlag(sbErase));
    m_deleteTextBtn->setVisible(shown.testFlag(sbErase));
    m_searchBtn->setVisible(shown.testFlag(sbSearch));
    for (QToolButton *button : {m_prevSectBtn, m_nextSectBtn})
        button->setVisible(shown.testFlag(sbSection));
    for (QToolButton *button : {m_prevErrBtn, m_nextErrBtn})
        button->setVisible(shown.testFlag(sbError));
    if (shown.testFlag(sbSection)) {
        m_sectText = request.sectText;
        m_prevSectBtn->setToolTip(request.prevSectHint);
        m_nextSectBtn->setToolTip(request.nextSectHint);
    }
    if (shown.testFlag(sbError)) {
        m_errText = request.errText;
        m_prevErrBtn->setToolTip(request.prevErrHint);
        m_nextErrBtn->setToolTip(request.nextErrHint);
    }
}

void TShowTextDialog::prepareShow()
{
    // m_lastWidth is 0 until the window has been hidden once or settings have been loaded; until
    // then the constructor's size counts.
    if (m_lastWidth > 0)
        resize(m_lastWidth, height());
    selectPrinter();
    MoveIntoWorkArea(this);
    loadText();
    raise();
}

void TShowTextDialog::selectPrinter()
{
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    // A remembered printer may be gone; the system's default takes its place. With no printer at
    // all the name is empty, and printClick then sets none.
    if (!printers.contains(m_printerSettings.PrtName))
        m_printerSettings.PrtName = printers.isEmpty() ? QString() : QPrinterInfo::defaultPrinterName();
    // Printing to a PDF file needs no printer, so the button stays usable.
    m_printBtn->setEnabled(true);
}

// On false the pane holds a message in place of the text, so there is no line to place the caret
// on.
bool TShowTextDialog::loadFile(const QString &path)
{
    const std::optional<QByteArray> bytes = ReadTextFileBytes(path);
    if (!bytes) {
        m_pane->setPlainText(u"*** "_s + SafeFormat(txd("Error loading file: \"%s\""), {path}));
        return false;
    }
    const TDecodedText decoded = DecodeTextBytes(*bytes, m_codePage);
    if (decoded.codePageRejected) {
        ErrorDialogPos(txd("Invalid code page - Windows default is used!"), BottomRightPos(m_encBtn));
        // Keeping the page the decoder fell back to makes the next load start from it instead of
        // from the rejected one.
        m_codePage = decoded.codePage;
    }
    m_pane->setPlainText(decoded.text);
    return true;
}

void TShowTextDialog::loadText()
{
    if (loadFile(m_textName))
        placeCaret();
    // The panel is refreshed by hand, because the number of lines can change while the caret stays
    // put. The search direction then goes back to upwards, which suits a caret at the end of the
    // text.
    updateLinePosition();
    m_find->setDown(false);
}

void TShowTextDialog::placeCaret()
{
    if (m_line >= 1 && m_line <= lineCount() - 1) {
        m_pane->setTextCursor(QTextCursor(m_pane->document()->findBlockByNumber(m_line - 1)));
    } else {
        m_pane->moveCursor(QTextCursor::End);
    }
    m_pane->ensureCursorVisible();
}

// Lines as the text holds them: a line break at the very end starts no
// further line.
int TShowTextDialog::lineCount() const
{
    const QTextDocument *document = m_pane->document();
    // "a\nb\n" makes three blocks, the last one empty, and counts as 2 lines; "a\nb" makes two
    // blocks and also gives 2. An empty pane has one empty block and gives 0.
    return document->blockCount() - (document->lastBlock().text().isEmpty() ? 1 : 0);
}

void TShowTextDialog::updateLinePosition()
{
    const int line = m_pane->textCursor().blockNumber() + 1;
    m_linePanel->setText(SafeFormat(txd(" Line: %u of %u"), {line, lineCount() + 1}));
}

// Returns true when the key is used up. eventFilter calls it for keys that go to the pane,
// keyPressEvent for those that reach the dialog.
bool TShowTextDialog::handleKey(const QKeyEvent *event)
{
    if (event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_F)) {
        openSearch();
        return true;
    }
    if (event->keyCombination() == QKeyCombination(Qt::Key_F3)) {
        // Once per press: a held key must not run through the whole text.
        if (!event->isAutoRepeat())
            searchFromDialog();
        return true;
    }
    if (event->keyCombination() == QKeyCombination(Qt::Key_Delete) && m_pane->textCursor().hasSelection()) {
        deleteKey();
        return true;
    }
    return false;
}

bool TShowTextDialog::eventFilter(QObject *watched, QEvent *event)
{
    // With the focus in the pane, the key is caught here before the editor can act on it. The cast
    // holds because the event type is tested first.
    if (watched == m_pane && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TShowTextDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys pressed with the focus on a button arrive here, and so do those the pane has ignored.
    // QDialog gets the rest, such as Esc, which closes the window.
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

void TShowTextDialog::hideEvent(QHideEvent *event)
{
    m_lastWidth = width();
    QDialog::hideEvent(event);
}

void TShowTextDialog::loadSettings(const TIniFile &ini)
{
    if (!ini.sectionExists(kViewSection))
        return;
    if (!RestoreWindowGeometry(ini, kViewSection, this)) {
        move(ini.readInteger(kViewSection, u"Left"_s, pos().x()), ini.readInteger(kViewSection, u"Top"_s, pos().y()));
        resize(ini.readInteger(kViewSection, u"Width"_s, width()),
               ini.readInteger(kViewSection, u"Height"_s, height()));
    }
    QFont font = m_pane->font();
    font.setFamily(ini.readString(kViewSection, u"FontName"_s, font.family()));
    font.setPointSize(ini.readInteger(kViewSection, u"FontSize"_s, font.pointSize()));
    ApplyFontStyle(font, ini.readInteger(kViewSection, u"FontStyle"_s, FontStyleOf(font)));
    m_pane->setFont(font);
    m_lastWidth = width();
    m_posFromIni = true;
}

void TShowTextDialog::saveSettings(TIniFile &ini) const
{
    SaveWindowGeometry(ini, kViewSection, this);
    const QFont font = m_pane->font();
    ini.writeString(kViewSection, u"FontName"_s, font.family());
    ini.writeInteger(kViewSection, u"FontSize"_s, font.pointSize());
    ini.writeInteger(kViewSection, u"FontStyle"_s, FontStyleOf(font));
}

void TShowTextDialog::openClick()
{
    const QString path = QFileDialog::getOpenFileName(this, m_title, QFileInfo(m_textName).absolutePath(),
                                                      qtFileFilter(m_filter));
    if (path.isEmpty())
        return;
    // The file on show is the one that "Delete &file" and the update button act on.
    m_textName = path;
    // This is loadFile and not loadText: the requested line belongs to the file of the request, so
    // the new text is shown from its start, where setPlainText leaves the caret.
    loadFile(path);
    setWindowTitle(m_title + u" ["_s + path + u']');
}

void TShowTextDialog::fontClick()
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, m_pane->font(), this, txd("Select font"),
                                            QFontDialog::MonospacedFonts);
    if (ok)
        m_pane->setFont(font);
}

void TShowTextDialog::codePageClick()
{
    if (!m_codePageList) {
        m_codePageList = new TListSelectDialog(this);
        m_codePageList->setObjectName(u"CodePageList"_s);
        m_codePageList->setMinWidth(kCodePageListDesignWidth / 4);
        m_codePageList->setOnSelect([this](const QVariant &object) {
            m_codePage = object.toInt();
            // Reload once the list has closed, so a message box of the
            // reload does not meet the open pop-up.
            QTimer::singleShot(0, this, &TShowTextDialog::loadText);
        });
    }
    // The dialog is reused, so the old entries have to go first. An entry that matches m_codePage
    // is selected right after it is added, when it is the last row.
    m_codePageList->Clear();
    for (const TCodePageEntry &entry : m_codePages) {
        m_codePageList->AddItem(entry.text, entry.codePage);
        if (entry.codePage == m_codePage)
            m_codePageList->lbSelect->setCurrentRow(m_codePageList->count() - 1);
    }
    m_codePageList->ShowList(BottomLeftPos(m_encBtn, QPoint(0, 2)), m_pane->height());
}

QStringList TShowTextDialog::printLines(bool selectionOnly) const
{
    // toPlainText puts a '\n' between two blocks, so an index in this list equals a block number.
    // The selection below relies on that.
    QStringList lines = m_pane->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QTextCursor cursor = m_pane->textCursor();
    if (!selectionOnly || !cursor.hasSelection())
        return lines;
    const QTextDocument *document = m_pane->document();
    const int first = document->findBlock(cursor.selectionStart()).blockNumber();
    const int last = document->findBlock(cursor.selectionEnd()).blockNumber();
    // Lines touched by the selection are taken whole. It may reach into the empty block behind the
    // last line break, which the list no longer has: with "a\nb\n" selected from "b" to the end,
    // first is 1, last is cut from 2 to 1, and one line is left.
    return lines.mid(first, std::min<qsizetype>(last, lines.size() - 1) - first + 1);
}

int TShowTextDialog::printTo(QPagedPaintDevice &device, bool selectionOnly)
{
    // PrintText turns the device to the Orientation in m_printerSettings, so a choice made in the
    // print dialog counts only because printClick copies it there first. The result is the number
    // of pages.
    return PrintText(device, m_printerSettings, {m_title, m_textName, printLines(selectionOnly)});
}

void TShowTextDialog::printClick()
{
    const bool selectionOnly =
        m_pane->textCursor().hasSelection() && ConfirmDialog(txd("Print selected lines?"));
    QPrinter printer;
    if (!m_printerSettings.PrtName.isEmpty())
        printer.setPrinterName(m_printerSettings.PrtName);
    printer.setPageOrientation(m_printerSettings.Orientation);
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // What the user chose in the dialog is kept for the next print.
    m_printerSettings.Orientation = printer.pageLayout().orientation();
    // With PDF output there is no printer to remember, so the name known before is kept.
    if (printer.outputFormat() == QPrinter::NativeFormat)
        m_printerSettings.PrtName = printer.printerName();
    TWaitCursor wait;
    printTo(printer, selectionOnly);
}

// Writes the whole pane back over m_textName. The callers choose the encoding: the button UTF-8
// with a byte order mark, the Del key the system's code set.
bool TShowTextDialog::saveText(TTextEncoding encoding)
{
    QString error;
    if (SaveTextFile(m_textName, m_pane->toPlainText(), encoding, &error))
        return true;
    ErrorDialog(SafeFormat(txd("Cannot create file \"%s\". %s"), {m_textName, error}));
    return false;
}

// The file, whatever is selected: the selection has a button of its own.
void TShowTextDialog::deleteClick()
{
    const QPoint at = frameGeometry().topLeft() + QPoint(200, 100);
    if (ConfirmDialogPos(SafeFormat(txd("Delete file \"%s\"?"), {m_textName}), at)) {
        QFile file(m_textName);
        if (file.remove())
            m_pane->clear();
        else
            ErrorDialog(SafeFormat(txd("Cannot delete file \"%s\". %s"), {m_textName, file.errorString()}));
    }
    // This stands outside the question, so a modal viewer closes after a No or an error too. A
    // modeless one stays open.
    if (m_dlgType == stModal)
        reject();
}

void TShowTextDialog::deleteTextClick()
{
    // textCursor returns a copy, but the copy edits the same document. Read-only holds for input
    // by the user and does not stop removeSelectedText.
    QTextCursor cursor = m_pane->textCursor();
    if (!cursor.hasSelection())
        return;
    if (ConfirmDialogPos(txd("Delete selected text?"), frameGeometry().topLeft() + QPoint(200, 100))) {
        cursor.removeSelectedText();
        saveText(TTextEncoding::Utf8WithBom);
    }
}

// Counts on a selection being there; handleKey tests for it before the call.
void TShowTextDialog::deleteKey()
{
    QTextCursor cursor = m_pane->textCursor();
    if (ConfirmDialogPos(txd("Delete selected text?"), frameGeometry().topLeft() + QPoint(200, 100))) {
        cursor.removeSelectedText();
        saveText(TTextEncoding::SystemCodeSet);
    }
}

void TShowTextDialog::openSearch()
{
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

bool TShowTextDialog::findInPane(const QString &text)
{
    if (text.isEmpty())
        return false;
    // The search starts at the caret. While a hit is still selected it goes on behind it, or
    // before it when searching upwards, so repeating it moves on. It does not wrap around at the
    // ends of the text.
    const QTextCursor found = m_pane->document()->find(text, m_pane->textCursor(), m_find->findFlags());
    if (found.isNull())
        return false;
    m_pane->setTextCursor(found);
    m_pane->ensureCursorVisible();
    return true;
}

void TShowTextDialog::searchFromDialog()
{
    const QString text = m_find->findText();
    if (!findInPane(text))
        PlainMessage(SafeFormat(txd("\"%s\" not found!"), {text}));
    updateLinePosition();
}

void TShowTextDialog::navigate(const QString &text, bool down, const QString &noMore)
{
    // F3 afterwards goes on in the same direction.
    m_find->setFindText(text);
    // Has to come before findInPane, which takes its flags from m_find.
    m_find->setDown(down);
    if (findInPane(text)) {
        const int line = m_pane->textCursor().blockNumber();
        const int firstVisible = m_pane->cursorForPosition(QPoint(0, 0)).blockNumber();
        // A hit further down may come into view only at the lower edge. Scrolling on by two shows
        // some of the text after it; the scroll bar stops at its maximum by itself.
        if (down && line > firstVisible) {
            QScrollBar *bar = m_pane->verticalScrollBar();
            bar->setValue(bar->value() + 2);
        }
        m_messagePanel->clear();
    } else {
        // The caret goes to the end it was heading for, so the opposite button then searches
        // through the whole text.
        m_pane->moveCursor(down ? QTextCursor::End : QTextCursor::Start);
        m_messagePanel->setText(noMore);
    }
    updateLinePosition();
}

} // namespace relayon
