#include "cli/ConsoleHost.h"

#include "base/ConsoleText.h"
#include "base/SafeFormat.h"
#include "base/VisibleText.h"
#include "platform/CodePage.h"
#include "platform/Translate.h"

#include <QCoreApplication>

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Atomic because the signal handler can change it at any point of the program.
std::atomic<int> g_interrupts{0};

// Ctrl+C, a CI job cancelled (SIGTERM, as docker stop sends it) and a
// terminal that went away: each lets the run stop as Cancel does, removing
// its temporary files and writing its report.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int signal)
{
    // The first signal asks the run to stop; the second ends the program.
    if (g_interrupts.fetch_add(1) >= 1) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

std::optional<QByteArray> readLine()
{
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(char(c));
    // A last line without a line end still counts. Only end of input with nothing read gives no
    // value, which keeps it apart from an empty line.
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// Restores the terminal's echo on every way out.
class EchoOff {
public:
    EchoOff()
    {
        m_ok = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_ok) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the
            // prompt do not end up in the answer.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff()
    {
        if (m_ok)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    // A copy would restore the terminal a second time, possibly while another prompt has the echo
    // off.
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    termios m_saved{};
    bool m_ok = false;
};

QString humanBytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + u" MiB"_s;
}

// An error line without the indentation and the arrow of the progress story.
QString errorLineText(const QString &text)
{
    QString line = text.trimmed();
    if (line.startsWith(u"==>"_s))
        line = line.mid(3).trimmed();
    return line;
}

bool isWarning(const QString &text)
{
    return errorLineText(text).startsWith(tx("Warning:"));
}

} // namespace

TConsoleHost::TConsoleHost(int verbosity)
    : m_verbosity(verbosity)
    , m_stdoutIsTerminal(isatty(STDOUT_FILENO) == 1)
    , m_stdinIsTerminal(isatty(STDIN_FILENO) == 1)
{
    g_interrupts = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

TConsoleHost::~TConsoleHost()
{
    printUnshownFailures();
    for (const int signal : kStopSignals)
        std::signal(signal, SIG_DFL);
}

void TConsoleHost::printStory(const QString &line)
{
    if (m_verbosity >= 0 || isWarning(line))
        PrintOut(line);
}

// Standard error holds every error once; the same error said twice in a
// row (a log line and its box) is written once.
void TConsoleHost::printErrorLine(const QString &text)
{
    const QString line = errorLineText(text);
    m_errorsSeen = true;
    m_unshownFailures.removeIf([&line](const QString &reason) { return line.contains(reason); });
    if (line.isEmpty() || line == m_lastErrorLine)
        return;
    m_lastErrorLine = line;
    PrintError(line);
}

// A failure the run noted without a line for it reaches standard error
// all the same, before the summary at the latest.
void TConsoleHost::printUnshownFailures()
{
    const QStringList unshown = std::exchange(m_unshownFailures, {});
    for (const QString &reason : unshown)
        printErrorLine(reason);
}

void TConsoleHost::failureNoted(const QString &reason)
{
    m_errorsSeen = true;
    if (!reason.isEmpty())
        m_unshownFailures << reason;
}

void TConsoleHost::endProgressLine()
{
    if (m_progressLineOpen) {
        WriteConsoleText(stdout, u"\n"_s);
        m_progressLineOpen = false;
    }
}

void TConsoleHost::showProgress(const QString &title)
{
    endProgressLine();
    printStory(title);
}

void TConsoleHost::setAction(const QString &text)
{
    if (text.isEmpty())
        return;
    endProgressLine();
    printStory(u"  "_s + text);
}

void TConsoleHost::setStatus(const QString &text)
{
    endProgressLine();
    printStory(u"    "_s + text);
}

void TConsoleHost::setErrorStatus(const QString &text)
{
    endProgressLine();
    // Quiet leaves errors to standard error alone.
    if (m_verbosity >= 0)
        PrintOut(u"    "_s + text);
    printErrorLine(text);
}

void TConsoleHost::logLine(int indent, const QString &text)
{
    if (m_verbosity <= 0 || text.isEmpty())
        return;
    endProgressLine();
    PrintOut(QString(qMax(indent, 0), u' ') + text);
}

void TConsoleHost::setFinalStatus(const QString &text)
{
    endProgressLine();
    // A cancelled run is not "Done"; the end of the display says why.
    if (stopped())
        return;
    m_finalShown = true;
    PrintOut(m_errorsSeen ? tx("Finished with errors") : text);
}

void TConsoleHost::setTarget(const QString &)
{
}

void TConsoleHost::setDirectory(const QString &)
{
}

void TConsoleHost::setProgress(qint64 done, qint64 total)
{
    if (!m_stdoutIsTerminal || m_verbosity < 0)
        return;
    const int percent = total > 0 ? int(done * 100 / total) : 100;
    WriteConsoleText(stdout, u"\r      %1 / %2 (%3 %)  "_s.arg(humanBytes(done), humanBytes(total)).arg(percent));
    m_progressLineOpen = true;
}

void TConsoleHost::closeProgress(bool, quint32, quint32 copied)
{
    endProgressLine();
    printUnshownFailures();
    // A run held back before its end has no final word of its own.
    if (m_errorsSeen && !m_finalShown && !stopped()) {
        m_finalShown = true;
        PrintOut(tx("Finished with errors"));
    }
    if (stopped())
        PrintOut(tx("Terminated by user"));
    else if (m_simulation)
        PrintOut(SimulationEndText(copied));
    else if (copied == 0)
        PrintOut(tx("Nothing to do!"));
    else
        PrintOut(SafeFormat(tx("%u file(s) copied"), {copied}));
}

void TConsoleHost::showSummary(const TRunSummary &summary)
{
    endProgressLine();
    m_simulation = summary.simulation;
    printUnshownFailures();
    if (summary.targets.isEmpty())
        return;
    PrintOut(tx("Summary:"));
    for (const QString &line : SummaryLines(summary))
        PrintOut(u"  "_s + line);
}

void TConsoleHost::errorBox(const QString &text)
{
    endProgressLine();
    printErrorLine(text);
}

void TConsoleHost::logOnlyError(const QString &text)
{
    endProgressLine();
    printErrorLine(text);
}

bool TConsoleHost::question(const QString &text, bool defaultYes)
{
    endProgressLine();
    if (!m_stdinIsTerminal) {
        PrintOut(text + u' ' + (defaultYes ? tx("Yes") : tx("No")));
        return defaultYes;
    }
    WriteConsoleText(stdout, VisibleText(text) + (defaultYes ? u" [Y/n] "_s : u" [y/N] "_s));
    const std::optional<QByteArray> answer = readLine();
    if (!answer || answer->trimmed().isEmpty())
        return defaultYes;
    const QString word = platform::decodeSystem(answer->trimmed()).toLower();
    return word.startsWith(u'y') || word.startsWith(tx("Yes").left(1).toLower());
}

std::optional<QByteArray> TConsoleHost::askPassword(const QString &title, const QString &prompt)
{
    endProgressLine();
    // Returns before m_promptRefused is touched: having no terminal is not a refusal by the user.
    // Once set, the flag stays set.
    if (!m_stdinIsTerminal)
        return std::nullopt;
    PrintOut(title);
    std::optional<QByteArray> typed = ReadHiddenLine(prompt);
    // End of input at the prompt (Ctrl+D) is the terminal's Cancel.
    m_promptRefused = m_promptRefused || !typed;
    return typed;
}

std::optional<QByteArray> ReadHiddenLine(const QString &prompt)
{
    if (isatty(STDIN_FILENO) != 1)
        return std::nullopt;
    WriteConsoleText(stdout, VisibleText(prompt) + u' ');
    std::optional<QByteArray> line;
    {
        EchoOff quiet;
        line = readLine();
    }
    WriteConsoleText(stdout, u"\n"_s);
    return line;
}

void TConsoleHost::processEvents()
{
    QCoreApplication::processEvents();
}

bool TConsoleHost::stopped() const
{
    // Stays true after the first Ctrl+C until another host is constructed.
    return g_interrupts.load() > 0;
}

} // namespace relayon
