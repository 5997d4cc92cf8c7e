/*
 * Checks that task file paths survive being stored relative to the task folder. MakeTaskRelative
 * turns a full path into the stored form and ResolveTaskRelative turns it back, so the first test
 * runs both ways while the second feeds in stored values of foreign or untidy shape.
 */
#include "tasks/TaskPaths.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(TaskPaths, RelativeForms)
{
    struct Case {
        QString taskDir, full, stored;
    };
    // Each folder left costs one "..": from /home/a/tasks/ to /opt/build it takes three, for
    // tasks, a and home.
    const Case cases[] = {
        {u"/home/a/tasks/"_s, u"/home/a/tasks/Setup.exe"_s, u"Setup.exe"_s},
        {u"/home/a/tasks/"_s, u"/home/a/tasks/sub/name.exe"_s, u"sub/name.exe"_s},
        {u"/home/a/tasks/"_s, u"/home/a/sibling/name.exe"_s, u"../sibling/name.exe"_s},
        {u"/home/a/tasks/"_s, u"/opt/build/name.exe"_s, u"../../../opt/build/name.exe"_s},
        {u"/home/a/tasks/"_s, u"/home/a/Tasks/x"_s, u"../Tasks/x"_s}, // names are case-sensitive here
        {u"/"_s, u"/srv/x.exe"_s, u"srv/x.exe"_s},
        {u"/home/a/tasks/"_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.full.toStdString());
        EXPECT_EQ(relayon::MakeTaskRelative(c.taskDir, c.full), c.stored);
        // An empty stored value stays empty and does not become the task folder;
        // ReadingStoredValues covers that direction.
        if (!c.full.isEmpty()) {
            EXPECT_EQ(relayon::ResolveTaskRelative(c.taskDir, c.stored), c.full);
        }
    }
}

TEST(TaskPaths, ReadingStoredValues)
{
    struct Case {
        QString stored, resolved;
    };
    const QString dir = u"/data/tasks/"_s;
    // Backslashes become slashes only in relative values.
    const Case cases[] = {
        {u"info\\product"_s, u"/data/tasks/info/product"_s}, // written on Windows
        {u"..\\bin\\app.exe"_s, u"/data/bin/app.exe"_s},
        {u"./a/../b.exe"_s, u"/data/tasks/b.exe"_s},
        {u"/abs/path.exe"_s, u"/abs/path.exe"_s},
        {u"C:\\Build\\Setup.exe"_s, u"C:\\Build\\Setup.exe"_s}, // kept, not mangled
        {u"\\\\server\\share\\x"_s, u"\\\\server\\share\\x"_s},
        {u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(relayon::ResolveTaskRelative(dir, c.stored), c.resolved);
    }
}
