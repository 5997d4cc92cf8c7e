// Running the tools the install tests look with (cmake, dpkg-deb, lintian,
// groff, git, ...), and skipping a test whose tool is not installed.

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace relayon::test {

struct ToolResult {
    int exitCode = -1; // -1 when the tool crashed or did not finish
    QString out;
    QString err;
};

// Runs `program` to its end (ten minutes at most) with nothing on its input.
ToolResult RunTool(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                   const QString &workingDir = {});

// The name of the first tool that is not installed, or an empty string.
QString MissingTool(const QStringList &tools);

} // namespace relayon::test

#define SKIP_WITHOUT(...)                                                                                    \
    if (const QString missing = ::relayon::test::MissingTool({__VA_ARGS__}); !missing.isEmpty())             \
    GTEST_SKIP() << missing.toStdString() << " is not installed; `make deps` installs it"
