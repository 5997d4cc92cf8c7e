#include "testsupport/ScreenChild.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon::test {
namespace {

constexpr char kCaseVariable[] = "RELAYON_SCREEN_CASE";
constexpr int kChildTimeoutMs = 120000;

} // namespace

QString ScreenCase()
{
    return qEnvironmentVariable(kCaseVariable);
}

void RunOnScreen(const TChildScreen &screen, const char *filter, const QString &caseValue)
{
    const std::string name = QStringLiteral("%1x%2 at scale %3, %4")
                                 .arg(screen.width)
                                 .arg(screen.height)
                                 .arg(QString::fromLatin1(screen.scale), caseValue)
                                 .toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(u"screen.json"_s);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(screen.width)
                   .arg(screen.height)
                   .toUtf8());
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen:configfile="_s + config);
    env.insert(u"QT_SCALE_FACTOR"_s, QString::fromLatin1(screen.scale));
    env.insert(QString::fromLatin1(kCaseVariable), caseValue);
    RunChildTest(env, filter, name);
}

void RunChildTest(const QProcessEnvironment &env, const char *filter, const std::string &name)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo(u"/proc/self/exe"_s).symLinkTarget(),
                {u"--gtest_filter="_s + QString::fromLatin1(filter), u"--gtest_brief=1"_s});
    ASSERT_TRUE(child.waitForFinished(kChildTimeoutMs)) << name;
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(child.exitCode() == 0 && out.contains(u"[  PASSED  ] 1 test"_s)) << name << "\n" << out.toStdString();
}

} // namespace relayon::test
