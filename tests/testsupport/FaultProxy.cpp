#include "testsupport/FaultProxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {

namespace {

const QString kPython = u"/usr/bin/python3"_s;
constexpr int kStartTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 5000;

QString cutName(ProxyCut cut)
{
    switch (cut) {
    case ProxyCut::None:
        return u"none"_s;
    case ProxyCut::Control:
        return u"control"_s;
    case ProxyCut::Data:
        return u"data"_s;
    case ProxyCut::Both:
        return u"both"_s;
    }
    return u"none"_s;
}

} // namespace

FaultProxy::FaultProxy(FaultProxyOptions options)
    : m_options(std::move(options))
{
    start();
}

FaultProxy::~FaultProxy()
{
    stop();
}

bool FaultProxy::isRunning() const
{
    // After stop() the process pointer is null and this is false, although port() still returns
    // the old number.
    return m_process && m_process->state() == QProcess::Running && m_port != 0;
}

QString FaultProxy::log() const
{
    QFile f(m_dir.filePath(u"proxy.log"_s));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

qint64 FaultProxy::uploadedBytes() const
{
    // Tied to the wording of the script's log lines; if that changes, the sum silently becomes 0.
    static const QRegularExpression line(u"upload \\d+: (\\d+) bytes from the client"_s);
    qint64 total = 0;
    for (QRegularExpressionMatchIterator it = line.globalMatch(log()); it.hasNext();)
        total += it.next().captured(1).toLongLong();
    return total;
}

QStringList FaultProxy::arguments() const
{
    const FaultProxyOptions &o = m_options;
    QStringList args{QStringLiteral(RELAYON_TESTS_DIR) + u"/servers/fault_proxy.py"_s,
                     u"--target-host"_s, o.targetHost, u"--target-port"_s, QString::number(o.targetPort),
                     u"--cut"_s, cutName(o.cut), u"--after-data-bytes"_s, QString::number(o.afterDataBytes),
                     u"--cut-upload"_s, QString::number(o.cutUpload)};
    if (o.cutWithFin)
        args << u"--cut-with-fin"_s;
    if (o.stallAtCut)
        args << u"--stall-at-cut"_s;
    if (o.vanishAfterCut)
        args << u"--vanish-after-cut"_s;
    if (o.stream)
        args << u"--stream"_s;
    if (!o.delayReplyMatching.isEmpty())
        args << u"--delay-reply"_s << o.delayReplyMatching << u"--delay-seconds"_s
             << QString::number(o.delaySeconds);
    if (o.delayAfterUpload)
        args << u"--delay-after-upload"_s;
    if (!o.pasvHost.isEmpty())
        args << u"--pasv-host"_s << o.pasvHost;
    return args;
}

void FaultProxy::start()
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder: "_s + m_dir.errorString();
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(kPython);
    m_process->setArguments(arguments());
    m_process->setStandardErrorFile(m_dir.filePath(u"proxy.log"_s));
    m_process->start();
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_error = kPython + u" cannot be started: "_s + m_process->errorString();
        return;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    // Waits in slices of at most 200 ms until a whole line has arrived, the process ends or the
    // time is up.
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running && !m_process->canReadLine())
        m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
    // Text that is no number, or one above 65535, converts to 0 and so ends in the error branch
    // below.
    if (line.startsWith(u"READY "_s))
        m_port = line.mid(6).toUShort();
    if (m_port == 0) {
        m_error = u"the proxy did not start: "_s + line + u'\n' + log();
        stop();
    }
}

void FaultProxy::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the proxy stops at the end of its input
        if (!m_process->waitForFinished(kStopTimeoutMs)) {
            m_process->kill();
            // Waits again after the kill so that the QProcess is not destroyed while its process
            // still runs.
            m_process->waitForFinished(kStopTimeoutMs);
        }
    }
    m_process.reset();
}

} // namespace relayon::test
