#pragma once

#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace relayon {

class TIniFile;
struct TRunSummary;

// The progress window of a run: what is done, where to, a list of status
// lines, a progress bar with byte counts, and a button that is "Cancel"
// while the run works and "OK" once the result is shown. One instance
// serves every run of the process; the run engine reaches it through
// TWindowHost.
class TTransferStatus : public QDialog {
    Q_OBJECT

public:
    explicit TTransferStatus(QWidget *parent = nullptr);
    ~TTransferStatus() override;

    // Frame geometry in a section of the program settings; the caller reads
    // and writes the file.
    void loadSettings(const TIniFile &ini, const QString &section = QStringLiteral("StatusWindow"));
    void saveSettings(TIniFile &ini, const QString &section = QStringLiteral("StatusWindow")) const;

    // Resets everything for a new run and shows the window without making
    // it modal.
    void showWindow(const QString &title, const QString &dest, const QString &action);

    void setPosition(int percent);
    // Path-like texts, shortened with "..." to the window's designed width.
    // A folder set means the run copies there, and the action says so.
    void setAction(const QString &text);
    void setDirectory(const QString &text);
    // A new target (or none) clears the action, the folder and the status
    // line of the last one.
    void setTarget(const QString &text);
    // A status line in blue, shortened to the bar's width, added indented
    // to the list; an error line in red, added as it is.
    void setStatus(const QString &text);
    void setError(const QString &text);

    void startDelete();
    void startSync();
    void startCopy();

    // Bar and "%s of %s copied"; a size of 0 clears both.
    void updateProgress(qint64 bytes, qint64 size);

    // Adds how each target fared to the list, whole and failures in red;
    // a simulation's result then says what would have been copied.
    void showSummary(const TRunSummary &summary);

    // Shows the result of a run modally until the user presses "OK". A
    // negative `deleted` count, or a failed target in the summary shown
    // before, reports a failed transfer.
    void closeWindow(int deleted, int copied);

    // The user pressed the button since the last showWindow().
    bool stopped() const { return m_stopped; }
    // The result of the last run is on show.
    bool showsResult() const { return m_showsResult; }

    // Where message boxes of a run appear: at the window's right edge,
    // 150 pixels above its bottom edge.
    QPoint dialogPosition() const;

Q_SIGNALS:
    // "Cancel" during a run: the owner stops what can be stopped.
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void buildWidgets();
    void buttonClick();
    void setStatusColour(const QColor &colour);
    void setStatusLines(int lines);
    void setButton(bool ok);
    int pathWidthFor(const QLabel *label) const;
    void addLine(const QString &line);
    void widenFor(const QStringList &lines);
    void undoWidening();

    QLabel *m_actionLabel = nullptr;
    QLabel *m_destLabel = nullptr;
    QLabel *m_dirLabel = nullptr;
    QListWidget *m_log = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progLabel = nullptr;
    QPushButton *m_button = nullptr;
    QIcon m_cancelIcon;
    QIcon m_okIcon;
    int m_cw = 0; // client width as built: the width path texts are fitted to
    bool m_showsResult = false;
    bool m_stopped = false;
    bool m_simulation = false;
    quint32 m_failedTargets = 0; // of the summary on show
    quint32 m_targets = 0;
    QRect m_beforeSummary; // geometry before a summary widened the window
    QRect m_widened;       // the geometry the summary gave it
};

} // namespace relayon
