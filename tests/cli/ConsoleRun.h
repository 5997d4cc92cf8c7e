#pragma once

#include "tasks/CopyTask.h"
#include "testsupport/RelayonProcess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace relayon::test {

// A small release tree (the exe with its version resource, a setup) and a
// task that copies it to a local folder; the test adds what it needs, saves
// the task and runs the real program as a CI job would, its standard
// output and error apart and its report in reportFile().
class ConsoleRun : public ::testing::Test {
protected:
    void SetUp() override;

    void saveTask();
    QString taskFile() const { return root + QStringLiteral("/myapp.rlt"); }
    QString reportFile() const { return root + QStringLiteral("/run.json"); }
    QJsonObject report() const;
    // "relayon -force -continue --report=... <options> <task>".
    ProcessResult run(const QStringList &options = {});

    QTemporaryDir m_dir;
    QString root;
    CopyTask task;
    RelayonProcess relayon;
};

// The message of a failed expectation about a run.
std::string describe(const ProcessResult &r);

} // namespace relayon::test
