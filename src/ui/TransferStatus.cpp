#include "ui/TransferStatus.h"

#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "base/VisibleText.h"
#include "engine/RunSummary.h"
#include "platform/Translate.h"
#include "tasks/IniFile.h"
#include "ui/MinimizeName.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

constexpr int kDesignWidth = 387;
constexpr int kDesignHeight = 336;
constexpr int kDirIndent = 16;
constexpr int kItemTextMargin = 4; // room the list's style keeps on each side of a line

QLabel *makeLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Keeps a file name that looks like markup, such as "<b>.txt", from being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    // A long text must not widen the window: it is shortened instead.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The labels and the list show one line each; a text from a server or a
// file name may bring line breaks and control characters along.
QString oneVisibleLine(const QString &text)
{
    return VisibleText(text, TLineBreaks::Join);
}

} // namespace

TTransferStatus::TTransferStatus(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(u"TransferStatus"_s);
    setWindowTitle(txd("Transfer status"));
    m_cancelIcon = style()->standardIcon(QStyle::SP_DialogCancelButton);
    m_okIcon = style()->standardIcon(QStyle::SP_DialogOkButton);
    buildWidgets();
    resize(kDesignWidth, kDesignHeight);
    layout()->activate();
    m_cw = width();
    KeepOnScreen(this);
}

TTransferStatus::~TTransferStatus() = default;

void TTransferStatus::buildWidgets()
{
    auto *top = new QVBoxLayout(this);
    top->setSpacing(6);

    m_actionLabel = makeLabel("ActionLabel", this);
    m_destLabel = makeLabel("DestLabel", this);
    m_dirLabel = makeLabel("DirLabel", this);
    m_dirLabel->setContentsMargins(kDirIndent, 0, 0, 0);
    QFont bold = m_actionLabel->font();
    bold.setBold(true);
    m_actionLabel->setFont(bold);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(m_actionLabel);
    heading->addWidget(m_destLabel);
    heading->addWidget(m_dirLabel);
    top->addLayout(heading);

    auto *protocol = new QLabel(txd("Pr&otocol:"), this);
    m_log = new QListWidget(this);
    m_log->setObjectName(u"lbxLog"_s);
    m_log->setUniformItemSizes(true);
    protocol->setBuddy(m_log);
    top->addWidget(protocol);
    top->addWidget(m_log, 1);

    m_statusLabel = makeLabel("StatusLabel", this);
    top->addWidget(m_statusLabel);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(u"pbTransfer"_s);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    top->addWidget(m_bar);

    m_progLabel = makeLabel("ProgLabel", this);
    m_button = new QPushButton(this);
    m_button->setObjectName(u"Button"_s);
    m_button->setDefault(true);
    connect(m_button, &QPushButton::clicked, this, &TTransferStatus::buttonClick);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_progLabel, 1);
    bottom->addWidget(m_button);
    top->addLayout(bottom);

    setStatusLines(1);
    setButton(false);
}

// Without a place of its own the window is placed when it is first shown
// (showWindow): here, before the main window is on screen, it would land
// in a corner.
void TTransferStatus::loadSettings(const TIniFile &ini, const QString &section)
{
    if (RestoreWindowGeometry(ini, section, this))
        return;
    if (!ini.valueExists(section, u"Left"_s) && !ini.valueExists(section, u"Top"_s))
        return;
    const int top = ini.readInteger(section, u"Top"_s, pos().y());
    const int left = ini.readInteger(section, u"Left"_s, pos().x());
    const int width = ini.readInteger(section, u"Width"_s, this->width());
    const int height = ini.readInteger(section, u"Height"_s, this->height());
    move(left, top);
    resize(width, height);
}

void TTransferStatus::saveSettings(TIniFile &ini, const QString &section) const
{
    SaveWindowGeometry(ini, section, this);
}

// The summary's widening lasts as long as the summary shows; a size or a
// place the user gave the window meanwhile stays.
void TTransferStatus::undoWidening()
{
    if (m_widened.isNull())
        return;
    if (geometry() == m_widened)
        setGeometry(m_beforeSummary);
    else if (size() == m_widened.size())
        resize(m_beforeSummary.width(), height());
    m_widened = QRect();
    m_beforeSummary = QRect();
}

void TTransferStatus::showWindow(const QString &title, const QString &dest, const QString &action)
{
    m_stopped = false;
    m_showsResult = false;
    m_simulation = false;
    m_failedTargets = 0;
    m_targets = 0;
    undoWidening();
    setWindowTitle(oneVisibleLine(title));
    m_destLabel->setText(oneVisibleLine(dest));
    m_progLabel->clear();
    setAction(action);
    m_bar->setValue(0);
    m_bar->show();
    setStatusLines(1);
    m_statusLabel->clear();
    m_log->clear();
    m_dirLabel->clear();
    setButton(false);
    // A window that has no place yet opens over the main window. Qt would
    // centre a dialog over its parent by itself, but on a busy desktop it
    // was seen to take the screen's middle instead.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!testAttribute(Qt::WA_Moved) && owner && owner->isVisible())
        CentreOver(this, owner);
    show();
}

void TTransferStatus::setPosition(int percent)
{
    // QProgressBar ignores a value outside its range, so without the clamp 105 would leave the bar
    // where it was instead of full.
    m_bar->setValue(std::clamp(percent, m_bar->minimum(), m_bar->maximum()));
}

// Keeps the same room on the right as the text has on the left. A label at x 11 with the 16 pixel
// indent starts at 27, which leaves 387 - 2 * 27 = 333 pixels. Resizing the window does not change
// m_cw.
int TTransferStatus::pathWidthFor(const QLabel *label) const
{
    const int leftOffset = label->mapTo(this, QPoint(0, 0)).x() + label->contentsMargins().left();
    return m_cw - 2 * leftOffset;
}

void TTransferStatus::setAction(const QString &text)
{
    m_actionLabel->setText(MinimizeName(oneVisibleLine(text), m_actionLabel->fontMetrics(), pathWidthFor(m_actionLabel)));
}

void TTransferStatus::setDirectory(const QString &text)
{
    m_dirLabel->setText(MinimizeName(oneVisibleLine(text), m_dirLabel->fontMetrics(), pathWidthFor(m_dirLabel)));
    // A target's folder is on show once the run is there: it copies now.
    if (!text.isEmpty())
        setAction(txd("Copying to"));
}

void TTransferStatus::setTarget(const QString &text)
{
    // Nothing of the previous target stays while the run turns to the
    // next one (or to none): what it did, its folder, its last status.
    m_destLabel->setText(oneVisibleLine(text));
    m_actionLabel->clear();
    m_dirLabel->clear();
    m_statusLabel->clear();
}

void TTransferStatus::addLine(const QString &line)
{
    m_log->addItem(oneVisibleLine(line));
    m_log->setCurrentRow(m_log->count() - 1);
    m_log->scrollToBottom();
}

void TTransferStatus::setStatus(const QString &text)
{
    setStatusColour(Qt::blue);
    // The list shows the line indented inside its frame, so it must fit
    // there as well as in the label above the bar.
    const int listWidth = m_log->viewport()->width() - m_log->fontMetrics().horizontalAdvance(u"  "_s)
                          - 2 * kItemTextMargin;
    const QString shortened =
        MinimizeName(oneVisibleLine(text), m_statusLabel->fontMetrics(), std::min(m_bar->width(), listWidth));
    addLine(u"  "_s + shortened);
    // What is still too long (a server's reply) is whole in the list; the
    // label ends it in an ellipsis rather than wherever it cuts it.
    m_statusLabel->setText(
        m_statusLabel->fontMetrics().elidedText(shortened.trimmed(), Qt::ElideRight, m_bar->width()));
}

void TTransferStatus::setError(const QString &text)
{
    setStatusColour(Qt::red);
    // The list keeps the whole line; the label shows what fits.
    m_statusLabel->setText(
        m_statusLabel->fontMetrics().elidedText(oneVisibleLine(text).trimmed(), Qt::ElideRight, m_bar->width()));
    addLine(text);
}

void TTransferStatus::showSummary(const TRunSummary &summary)
{
    m_simulation = summary.simulation;
    m_targets = quint32(summary.targets.size());
    m_failedTargets = quint32(std::count_if(summary.targets.cbegin(), summary.targets.cend(), [](const TTargetResult &t) {
        return t.outcome == TTargetResult::TOutcome::Failed;
    }));
    if (summary.targets.isEmpty())
        return;
    addLine(tx("Summary:"));
    QStringList lines = SummaryLines(summary);
    for (QString &line : lines)
        line = oneVisibleLine(line);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto *item = new QListWidgetItem(u"  "_s + lines[i], m_log);
        item->setToolTip(lines[i]);
        if (summary.targets[i].outcome == TTargetResult::TOutcome::Failed)
            item->setForeground(Qt::red);
    }
    widenFor(lines);
    m_log->scrollToBottom();
}

// The reason of a failed target is the one thing the user came to read, so
// the window grows to show whole summary lines, as far as the screen allows.
// The place and width the user chose come back once the summary is closed.
void TTransferStatus::widenFor(const QStringList &lines)
{
    const QFontMetrics metrics = m_log->fontMetrics();
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(u"  "_s + line));
    const int missing = widest + 2 * metrics.averageCharWidth() + m_log->verticalScrollBar()->sizeHint().width()
        - m_log->viewport()->width();
    if (missing <= 0)
        return;
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int frameExtra = frameGeometry().width() - width();
    const int newWidth = std::min(width() + missing, area.width() - frameExtra);
    if (newWidth <= width())
        return;
    if (m_widened.isNull())
        m_beforeSummary = geometry();
    const int overRight = frameGeometry().left() + newWidth + frameExtra - 1 - area.right();
    if (overRight > 0)
        move(pos().x() - overRight, pos().y());
    resize(newWidth, height());
    m_widened = geometry();
}

void TTransferStatus::startDelete()
{
    setAction(txd("Deleting"));
    addLine(txd("Delete files:"));
}

void TTransferStatus::startSync()
{
    setAction(txd("Synchronizing"));
    addLine(txd("Delete files:"));
}

void TTransferStatus::startCopy()
{
    setAction(txd("Copying to"));
    // A lone line is the heading of a phase that found nothing to do.
    if (m_log->count() == 1)
        m_log->clear();
    addLine(txd("Copy files:"));
}

void TTransferStatus::updateProgress(qint64 bytes, qint64 size)
{
    if (size <= 0) {
        setPosition(0);
        m_progLabel->clear();
        return;
    }
    // nearbyint rounds halves to even, like the original's Round.
    const double percent = std::nearbyint(double(bytes) / double(size) * 100.0);
    // Clamped while still a double, so that 150 of 100 bytes ends at 100. 1 of 8 is 12.5 and shows
    // as 12.
    setPosition(int(std::clamp(percent, 0.0, 100.0)));
    m_progLabel->setText(SafeFormat(txd("%s of %s copied"),
                                    {SizeToStr(bytes, false), SizeToStr(size, false)}));
}

void TTransferStatus::closeWindow(int deleted, int copied)
{
    hide();
    m_bar->hide();
    m_progLabel->clear();
    setStatusLines(2);
    QString text;
    if (m_stopped) {
        text = txd("Canceled by user!");
    } else if (deleted < 0 || m_failedTargets > 0) {
        // A run that left a target without the release must not end in
        // the words of a good one, whatever reached the others.
        setStatusColour(Qt::red);
        text = txd("Error during file transfer!");
        if (m_failedTargets > 0)
            text += u"\n"_s + SafeFormat(tx("%u of %u target(s) failed"), {m_failedTargets, m_targets});
    } else {
        setStatusColour(Qt::blue);
        if (m_simulation)
            text = SimulationEndText(quint32(std::max(copied, 0)));
        else if (deleted <= 0 && copied <= 0)
            text = txd("Nothing to do!");
        else if (deleted <= 0)
            text = SafeFormat(txd("%u file(s) copied"), {copied});
        else if (copied <= 0)
            text = SafeFormat(txd("%u file(s) deleted!"), {deleted});
        else
            text = SafeFormat(txd("%u file(s) deleted\r\n%u file(s) copied!"), {deleted, copied});
    }
    m_statusLabel->setText(text.replace(u"\r\n"_s, u"\n"_s));
    m_showsResult = true;
    setButton(true);
    QApplication::beep();
    exec();
    undoWidening();
}

QPoint TTransferStatus::dialogPosition() const
{
    const QRect frame = frameGeometry();
    return {frame.left() + frame.width(), frame.top() + frame.height() - 150};
}

// OK on the result ends its wait and cancels nothing: the run's report
// and exit code still tell how it ended.
void TTransferStatus::buttonClick()
{
    if (m_showsResult) {
        accept();
        return;
    }
    if (m_stopped)
        return;
    m_stopped = true;
    // The run still puts in place or removes what the Cancel left, which
    // may take a moment: the button says so and takes no second press.
    m_button->setText(tx("Cancelling..."));
    m_button->setEnabled(false);
    Q_EMIT cancelRequested();
}

void TTransferStatus::closeEvent(QCloseEvent *event)
{
    // Closing from outside counts as pressing the button: during a run the
    // run decides when the window goes. The run itself closes it plainly.
    if (event->spontaneous()) {
        event->ignore();
        buttonClick();
        return;
    }
    event->accept();
    QDialog::done(QDialog::Rejected);
    undoWidening();
}

// Escape arrives here. Passing it on as a click makes it cancel a run instead of hiding the window
// while the run goes on.
void TTransferStatus::reject()
{
    m_button->click();
}

void TTransferStatus::setStatusColour(const QColor &colour)
{
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_statusLabel->setPalette(palette);
}

void TTransferStatus::setStatusLines(int lines)
{
    m_statusLabel->setWordWrap(lines > 1);
    m_statusLabel->setFixedHeight(m_statusLabel->fontMetrics().lineSpacing() * lines);
}

void TTransferStatus::setButton(bool ok)
{
    m_button->setIcon(ok ? m_okIcon : m_cancelIcon);
    m_button->setText(ok ? txd("OK") : txd("Cancel"));
    m_button->setEnabled(true);
}

} // namespace relayon
