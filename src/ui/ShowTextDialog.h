#pragma once

#include "base/CodePages.h"
#include "base/TextFileIo.h"
#include "ui/TextPrinter.h"
#include "ui/WindowPlacement.h"

#include <QDialog>
#include <QFlags>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QPagedPaintDevice;
class QPlainTextEdit;
class QToolButton;

namespace relayon {

class TFindDialog;
class TListSelectDialog;
class TIniFile;

enum TShowDlgType { stShow, stModal };

enum TShowDlgBtn {
    sbOpen = 1 << 0, // "&Open" and the update button
    sbErase = 1 << 1,
    sbPrint = 1 << 2,
    sbSearch = 1 << 3,
    sbSection = 1 << 4,
    sbError = 1 << 5,
    sbFont = 1 << 6,
    sbCodepage = 1 << 7,
};
Q_DECLARE_FLAGS(TShowDlgButtons, TShowDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShowDlgButtons)

// One opening of the viewer.
struct TShowTextRequest {
    QString title; // caption, print header and title of the open dialog
    QString fileName;
    // Hints of the section buttons and the text that marks a section line.
    QString prevSectHint, nextSectHint, sectText;
    // The same for error lines.
    QString prevErrHint, nextErrHint, errText;
    QString filter; // for "&Open": "Log files|*.log|all|*.*"
    QPoint pos = NoPosition;
    int line = 0; // counted from 1; 0 or out of range: the end of the text
    TShowDlgType dlgType = stModal;
    TShowDlgButtons buttons;
    int codePage = 0; // 0: byte order mark or the system's code set
    std::optional<TPrinterSettings> printerSettings;
};

// A read-only view of a text file with line display, search, section and
// error navigation, printing and deletion. Created once and reused; it
// keeps its width, code page and printer settings from one opening to the
// next.
class TShowTextDialog : public QDialog {
    Q_OBJECT

public:
    explicit TShowTextDialog(QWidget *parent = nullptr);
    ~TShowTextDialog() override;

    // Shows the file. A modal viewer returns when it is closed ("Close",
    // Esc and "Delete &file" give QDialog::Rejected); a modeless one returns at
    // once. A missing file gives an error box and QDialog::Rejected.
    int execute(const TShowTextRequest &request);

    // Section "View": position, size and the pane's font. After loading,
    // the viewer keeps that position instead of the requested one.
    void loadSettings(const TIniFile &ini);
    void saveSettings(TIniFile &ini) const;

    TPrinterSettings &printerSettings() { return m_printerSettings; }
    QString textName() const { return m_textName; }
    int codePage() const { return m_codePage; }

    // The pane's lines, or those that hold the selection.
    QStringList printLines(bool selectionOnly) const;
    // Prints without asking (the "&Print" button asks and then calls it).
    int printTo(QPagedPaintDevice &device, bool selectionOnly);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWidgets();
    QToolButton *addButton(const char *name, const QString &text, const QIcon &icon,
                           const QString &hint);
    void showButtons(const TShowTextRequest &request);
    void prepareShow();
    void selectPrinter();
    bool loadFile(const QString &path);
    void loadText();
    void placeCaret();
    int lineCount() const;
    void updateLinePosition();

    void openClick();
    void fontClick();
    void codePageClick();
    void printClick();
    void deleteClick();
    void deleteTextClick();
    void deleteKey();
    // Ctrl+F, F3 and Del (with a selection), wherever the focus is.
    bool handleKey(const QKeyEvent *event);
    void openSearch();
    void searchFromDialog();
    bool findInPane(const QString &text);
    void navigate(const QString &text, bool down, const QString &noMore);
    bool saveText(TTextEncoding encoding);

    QPlainTextEdit *m_pane = nullptr;
    QLabel *m_linePanel = nullptr;
    QLabel *m_messagePanel = nullptr;
    TFindDialog *m_find = nullptr;
    TListSelectDialog *m_codePageList = nullptr; // made on first use
    QToolButton *m_openBtn = nullptr;
    QToolButton *m_updateBtn = nullptr;
    QToolButton *m_fontBtn = nullptr;
    QToolButton *m_encBtn = nullptr;
    QToolButton *m_printBtn = nullptr;
    QToolButton *m_deleteBtn = nullptr;     // the file
    QToolButton *m_deleteTextBtn = nullptr; // the selected text
    QToolButton *m_searchBtn = nullptr;
    QToolButton *m_prevSectBtn = nullptr;
    QToolButton *m_nextSectBtn = nullptr;
    QToolButton *m_prevErrBtn = nullptr;
    QToolButton *m_nextErrBtn = nullptr;

    QString m_textName;
    QString m_title;
    QString m_filter;
    int m_line = 0;
    QString m_sectText;
    QString m_errText;
    TShowDlgType m_dlgType = stModal;
    int m_codePage = 0;
    QList<TCodePageEntry> m_codePages;
    int m_lastWidth = 0;
    bool m_posFromIni = false;
    TPrinterSettings m_printerSettings;
};

} // namespace relayon
