// Times the loading of large task files:
//
//   relayon_ini_bench [SIZE_MB [RUNS]]
//
// Writes task files of about SIZE_MB megabytes (5 by default) in a temporary
// folder, in the two shapes that stress the INI reader: many sections (a
// task with a long list of additional files) and one section with many keys.
// Each is read RUNS times (3 by default) into an INI image and into a task;
// the best time of each is printed.

#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/TaskFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace relayon;

struct TShape {
    const char *label;
    QString text;
    qsizetype sections = 0;
    qsizetype keys = 0;
};

// A task whose list of additional files fills the file: one section per file.
TShape manySections(qsizetype bytes)
{
    TShape shape{"many sections", {}, 1, 2};
    QString entries;
    qsizetype count = 0;
    while (entries.size() * 2 < bytes) {
        entries += u"[%1]\r\nName=docs/manual-part-%2.pdf\r\nPrefix=0\r\n\r\n"_s.arg(ListSectionName(u"File"_s, count))
                       .arg(count);
        ++count;
    }
    shape.text = u"[Global]\r\nSetupFile=setup.exe\r\nFileCount=%1\r\n\r\n"_s.arg(count) + entries;
    shape.sections += count;
    shape.keys += 2 * count;
    return shape;
}

// One section with a key for every line: the worst case for key lookups.
TShape oneSection(qsizetype bytes)
{
    TShape shape{"one section", u"[Global]\r\n"_s, 1, 0};
    while (shape.text.size() * 2 < bytes)
        shape.text += u"Key%1=value of key number %1\r\n"_s.arg(shape.keys++, 7, 10, QLatin1Char('0'));
    return shape;
}

bool writeUtf16(const QString &path, const QString &text)
{
    QFile file(path);
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(text);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

template<typename Work>
double bestMilliseconds(int runs, Work work)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

bool measure(const TShape &shape, const QString &path, int runs)
{
    if (!writeUtf16(path, shape.text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    bool loaded = true;
    const double iniMs = bestMilliseconds(runs, [&] { loaded = TIniFile::load(path).has_value() && loaded; });
    const double taskMs = bestMilliseconds(runs, [&] {
        CopyTask task;
        task.TaskName = path;
        loaded = LoadTask(task).loaded && loaded;
    });
    std::printf("  %-14s %6.2f MB %8lld sections %8lld keys   INI %8.1f ms   task %8.1f ms\n", shape.label,
                double(QFile(path).size()) / 1e6, static_cast<long long>(shape.sections),
                static_cast<long long>(shape.keys), iniMs, taskMs);
    return loaded;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const double megabytes = args.value(0, u"5"_s).toDouble();
    const int runs = args.value(1, u"3"_s).toInt();
    if (args.size() > 2 || megabytes <= 0 || runs < 1) {
        std::fputs("usage: relayon_ini_bench [SIZE_MB [RUNS]]\n", stderr);
        return 64;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const auto bytes = qsizetype(megabytes * 1e6);
    std::printf("Loading task files (UTF-16), best of %d:\n", runs);
    bool ok = measure(manySections(bytes), dir.filePath(u"sections.rlt"_s), runs);
    ok = measure(oneSection(bytes), dir.filePath(u"keys.rlt"_s), runs) && ok;
    return ok ? 0 : 1;
}
